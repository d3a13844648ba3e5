// form.cpp: the location pair form (UPD_DIST).
//
// The form edits the DIST record buffer in place: the user types the From
// and To names and positions, the form recomputes the air distance before
// each field it takes and shows it in miles and kilometres, and once the user
// has gone through the form it adds, changes or deletes the record by ACTION.
// The file is divided into the form's static screen description, its
// working values, and the cycle of UPD_DIST.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/dist.h"
#include "app/distance.h"
#include "app/field_var.h"
#include "app/globals.h"
#include "app/help.h"
#include "app/pick.h"
#include "services/data/status.h"
#include "services/screen/screen.h"

namespace {

using namespace std::string_view_literals;
using screen::Element;
using screen::Kind;
using screen::text;
using screen::Picture;

// --- colours ---------------------------------------------------------------
constexpr int kFormColour = 0x4F;   // bright white on red
constexpr int kHidden = 0x44;       // red on red: the held angles
constexpr int kEditing = 0x70;      // black on light grey
constexpr int kEditingLast = 0x74;  // red on light grey (the To longitude minutes)

// --- working values held in the form's numeric fields -----------------------
distance::Held held;
screen::NumberVar a1_var(&held.a1), b1_var(&held.b1);
screen::NumberVar a2_var(&held.a2), b2_var(&held.b2);
screen::NumberVar kilos_var(&held.kilos), miles_var(&held.miles);
screen::TextVar message_var(MESSAGE, sizeof MESSAGE);

app::FieldVar name1(DIS_NAME1), lat1(DIS_LAT1), lm1(DIS_LM1);
app::FieldVar lon1(DIS_LON1), lnm1(DIS_LNM1);
app::FieldVar name2(DIS_NAME2), lat2(DIS_LAT2), lm2(DIS_LM2);
app::FieldVar lon2(DIS_LON2), lnm2(DIS_LNM2);

// --- pictures --------------------------------------------------------------
constexpr Picture kName{Picture::kText, 30};
constexpr Picture kLatitude{Picture::kNumber, 3, 0, true};    // -99..99
constexpr Picture kLongitude{Picture::kNumber, 4, 0, true};   // -999..999
constexpr Picture kMinutes{Picture::kNumber, 2, 0, false};    // 0..99
constexpr Picture kAngle{Picture::kNumber, 8, 4, true};       // radians
constexpr Picture kDistance{Picture::kNumber, 6, 0, false, true};  // 12,435

// --- element builders ------------------------------------------------------
constexpr Element display(int row, int col, Picture pic, screen::Var* var,
                          int attr = screen::kUnder) {
  Element e;
  e.kind = Kind::kDisplay;
  e.row = row;
  e.col = col;
  e.attr = attr;
  e.picture = pic;
  e.var = var;
  return e;
}

constexpr Element entry(int row, int col, Picture pic, screen::Var* var,
                        int highlight = kEditing, bool required = false) {
  Element e = display(row, col, pic, var);
  e.kind = Kind::kEntry;
  e.highlight = highlight;
  e.required = required;
  return e;
}

// An entry field without width or variable: passed at once.
constexpr Element start(int row, int col) {
  return entry(row, col, Picture{}, nullptr);
}

constexpr Element pause(int row, int col, std::string_view prompt) {
  Element e = text(row, col, prompt);
  e.kind = Kind::kPause;
  return e;
}

// Frame rows: double-line box characters, 39 repeated between the ends.
constexpr auto kTop = "\xC9\xFF\xCD\x27\xBB"sv;
constexpr auto kSeparator = "\xCC\xFF\xCD\x27\xB9"sv;
constexpr auto kSides = "\xBA\xFF\x20\x27\xBA"sv;
constexpr auto kBottom = "\xC8\xFF\xCD\x27\xBC"sv;

// Field numbers, in the order of the description below.
enum FormField {
  kStartField = 1, kFromName = 2, kToName = 7, kCalculate = 12, kWrite = 13, kDeletePrompt = 14,
};

constexpr Element kElements[] = {
    text(1, 1, kTop), text(2, 1, kSides), text(3, 1, kSides),
    text(4, 1, kSeparator),
    text(5, 1, kSides), text(6, 1, kSides), text(7, 1, kSides),
    text(8, 1, kSides), text(9, 1, kSides), text(10, 1, kSides),
    text(11, 1, kSides), text(12, 1, kSides), text(13, 1, kSides),
    text(14, 1, kSides),
    text(15, 1, kSeparator), text(16, 1, kSides), text(17, 1, kSides),
    text(18, 1, kBottom),

    text(2, 4, "Enter or Modify a Pair of Locations"),
    text(5, 8, "Use + for North and East"),
    text(6, 8, "Use - for South and West"),
    text(8, 4, "FROM:"),
    text(9, 4, "LAT1:"), text(9, 13, "MIN:"),
    text(9, 21, "LON1:"), text(9, 31, "MIN:"),
    text(11, 6, "TO:"),
    text(12, 4, "LAT2:"), text(12, 13, "MIN:"),
    text(12, 21, "LON2:"), text(12, 31, "MIN:"),
    text(14, 3, "DISTANCE:"), text(14, 19, "Miles ="), text(14, 34, "Kilos"),
    text(17, 8, "Then press Enter to Record"),

    display(3, 7, kName, &message_var),
    display(10, 11, kAngle, &a1_var, kHidden),
    display(10, 29, kAngle, &b1_var, kHidden),
    display(13, 11, kAngle, &a2_var, kHidden),
    display(13, 29, kAngle, &b2_var, kHidden),
    display(14, 12, kDistance, &miles_var),
    display(14, 27, kDistance, &kilos_var),

    start(14, 33),                                          // 1
    entry(8, 9, kName, &name1, kEditing, true),             // 2
    entry(9, 9, kLatitude, &lat1),                          // 3
    entry(9, 17, kMinutes, &lm1),                           // 4
    entry(9, 26, kLongitude, &lon1),                        // 5
    entry(9, 35, kMinutes, &lnm1),                          // 6
    entry(11, 9, kName, &name2),                            // 7
    entry(12, 9, kLatitude, &lat2),                         // 8
    entry(12, 17, kMinutes, &lm2),                          // 9
    entry(12, 26, kLongitude, &lon2),                       // 10
    entry(12, 35, kMinutes, &lnm2, kEditingLast),           // 11
    pause(16, 8, "Press any key to Calculate"),             // 12
    start(16, 34),                                          // 13
    pause(16, 34, ""),                                      // 14
};

constexpr screen::ScreenDesc kForm{
    {18, 41, kFormColour}, kElements,
    static_cast<int>(sizeof kElements / sizeof kElements[0]), app::kFormHelp};

// --- the cycle ---------------------------------------------------------------

void set_message(std::string_view s) {
  std::memset(MESSAGE, ' ', sizeof MESSAGE);
  std::memcpy(MESSAGE, s.data(), std::min(s.size(), sizeof MESSAGE));
}

void center_message() {
  set_message(screen::center_text({MESSAGE, sizeof MESSAGE}, sizeof MESSAGE));
}

void message_by_action() {
  switch (ACTION) {
    case 1: set_message("Record will be Added"); break;
    case 2: set_message("Record will be Changed"); break;
    case 3: set_message("Press Enter to Delete"); break;
    default: break;
  }
}

// A pass through the remaining fields (after Ctrl-Enter) is under way: the
// last field taken ended by the pass (key 0) and the pass moves forward.
bool passing() {
  const int taken = screen::current_field();
  return taken > kStartField && screen::last_key() == keys::kNone &&
         screen::next_field() > taken;
}

// Shows the message and the distance recomputed from the buffer.
void recalculate() {
  held = distance::compute_dist();
  screen::display_fields();
}

// Writes the record by ACTION; a failed write is shown in the stop box,
// after which the form counts the operation as done, like a success.
void write_record() {
  const char* what = nullptr;
  switch (ACTION) {
    case 1: data::ADD(DIST); what = "Adding to DIST"; break;
    case 2: data::PUT(DIST); what = "Changing DIST"; break;
    case 3: data::DELETE(DIST); what = "Deleting from DIST"; break;
    default: break;
  }
  if (what != nullptr && *ERROR() != '\0') {
    screen::stop_box(std::string("Error: ") + ERROR() + " " + what);
  }
  ACTION = 0;
}

// Ctrl-Enter: every field as it stands on the screen, then a pass from the
// field just taken through the rest as if Enter were pressed in each.
void start_pass() {
  screen::update_fields();
  screen::select_field(screen::current_field());
  screen::select_all_fields();
}

bool is_enter(int key) {
  return key == keys::kEnter || key == keys::kCtrlEnter;
}

// F2 (or Ctrl-F) in a name field: the place picked fills the name and its
// four position fields, and the form goes on as after Enter; Esc in the pick
// window, or no match, takes the name field again. Elsewhere the key beeps.
void look_up_place() {
  const int f = screen::current_field();
  const bool from = f == kFromName;
  if (f != kFromName && f != kToName) {
    screen::beep();
    screen::select_field(f);
    return;
  }
  const data::Field& name = from ? DIS_NAME1 : DIS_NAME2;
  app::places::Place place;
  std::string message;
  switch (app::pick_place(name.str(), &place, &message)) {
    case app::Picked::kChosen: {
      const auto lat = app::places::to_degrees_minutes(place.latitude);
      const auto lon = app::places::to_degrees_minutes(place.longitude);
      name.set(app::places::stored_name(place));
      (from ? DIS_LAT1 : DIS_LAT2).set(lat.degrees);
      (from ? DIS_LM1 : DIS_LM2).set(lat.minutes);
      (from ? DIS_LON1 : DIS_LON2).set(lon.degrees);
      (from ? DIS_LNM1 : DIS_LNM2).set(lon.minutes);
      message_by_action();
      screen::select_field(f + 1);
      return;
    }
    case app::Picked::kNone: set_message(message); break;
    case app::Picked::kLeft: break;
  }
  screen::select_field(f);
}

// Acts on the field just taken; returns false when the form is to close.
bool act_on_field() {
  const int key = screen::last_key();
  switch (screen::current_field()) {
    case kStartField:
      if (key == keys::kEsc) return false;
      if (ACTION == 3) screen::select_field(kDeletePrompt);
      return true;
    case kCalculate:
      if (!is_enter(key) && key != keys::kNone) {
        screen::beep();
        screen::select_field(kCalculate);
      }
      return true;
    case kWrite:
      write_record();
      return false;
    case kDeletePrompt:
      if (is_enter(key)) {
        screen::select_field(kWrite);
      } else {
        screen::beep();
        screen::select_field(kStartField);
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

void UPD_DIST() {
  screen::ScreenScope scope = screen::open_screen(kForm);
  screen::hide_cursor();
  screen::display_fields();
  for (;;) {
    center_message();
    if (!passing()) recalculate();
    screen::clear_alerts();
    screen::alert_keys(keys::kCtrlEnter);
    screen::alert_keys(keys::kCtrlEsc);
    for (int key : app::kLookupKeys) screen::alert_keys(key);
    screen::accept_field();
    if (screen::last_key() == keys::kCtrlEsc) return;
    if (app::is_lookup_key(screen::last_key())) {
      look_up_place();
      continue;
    }
    message_by_action();
    if (screen::last_key() == keys::kCtrlEnter &&
        screen::current_field() != kDeletePrompt) {
      start_pass();
      continue;
    }
    if (!act_on_field()) return;
  }
}
