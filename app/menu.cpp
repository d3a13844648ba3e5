// menu.cpp: the main menu (MAIN).
//
// A framed 13 x 30 window, bright white on cyan, placed by the screen
// services next to the area used last (after the start has blanked the
// screen: rows 2 to 14, columns 26 to 55). Two invisible entry fields come
// before the menu field, so that Esc on the menu backs out through them and
// ends the menu. Ctrl-Esc ends it at once; Ctrl-Enter chooses the
// highlighted item through a select_all_fields pass.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/globals.h"
#include "app/help.h"
#include "services/report/output.h"
#include "services/screen/screen.h"

using namespace std::literals;

namespace {

char MENU_ITEM[32];     // the item chosen last: the highlight starts there
char DATE_TEXT[8];      // the date field's text, " 7/04/89"
screen::TextVar menu_item_var(MENU_ITEM, sizeof MENU_ITEM);
screen::TextVar date_var(DATE_TEXT, sizeof DATE_TEXT);

// The frame as one text running down the window: 255, c, n repeats c n
// times; 0 leaves the window's blank cells as they are.
#define TOP_ROW "\xC9\xFF\xCD\x1C\xBB"
#define SIDE_ROW "\xBA\xFF\x00\x1C\xBA"
#define TEE_ROW "\xCC\xFF\xCD\x1C\xB9"
#define BOTTOM_ROW "\xC8\xFF\xCD\x1C\xBC"
constexpr std::string_view kFrame =
    TOP_ROW SIDE_ROW SIDE_ROW SIDE_ROW SIDE_ROW SIDE_ROW SIDE_ROW SIDE_ROW SIDE_ROW
    TEE_ROW SIDE_ROW SIDE_ROW BOTTOM_ROW ""sv;
#undef TOP_ROW
#undef SIDE_ROW
#undef TEE_ROW
#undef BOTTOM_ROW

constexpr int kWindow = 0x3F;     // bright white on cyan
constexpr int kItems = 0x31;      // blue on cyan
constexpr int kHighlight = 0x70;  // black on light grey

constexpr screen::MenuItem kMenuItems[] = {
    {5, 7, "Show Dist By Name"},
    {7, 7, "Print Dist By Name"},
    {9, 14, "Quit"},
};

using screen::Kind;
const screen::Element kMenuElements[] = {
    {Kind::kText, 1, 1, 1, 0, kWindow, screen::kReverse, kFrame},
    {Kind::kText, 2, 6, 1, 0, kWindow, screen::kReverse, "Distance Calculations"},
    {Kind::kText, 11, 4, 1, 0, kWindow, screen::kReverse, "Locations and air miles."},
    {Kind::kText, 12, 6, 1, 0, kWindow, screen::kReverse, "geospan, release " GEOSPAN_VERSION},
    {Kind::kDisplay, 3, 12, 1, 0, kWindow, screen::kReverse, {}, {screen::Picture::kText, 8},
     &date_var},
    {Kind::kEntry, 3, 20},  // field 1: invisible
    {Kind::kEntry, 3, 20},  // field 2: invisible
    {Kind::kMenu, 5, 7, 1, 0, kItems, kHighlight, {}, {}, &menu_item_var, false, kMenuItems, 3,
     true},                 // field 3: the menu
};

const screen::ScreenDesc kMenuScreen{{13, 30, kWindow}, kMenuElements,
                                     static_cast<int>(std::size(kMenuElements)), app::kMenuHelp};

constexpr std::string_view kNotWhole =
    "Report not printed whole: a printer fault was failed or ignored.";
constexpr int kNoteCol = 9;  // row 25, within the columns the windows use
bool g_note_shown = false;

// Today as month/day/year, two digits each, a month below 10 led by a blank.
void show_date() {
  platform::DateTime t = screen::today();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
  date_var.set_text(buf);
  screen::display_fields();
}

// RPT_NAME, and after it a note on row 25 when a printer fault was
// answered Fail or Ignore: the printout lacks a part. The next print
// blanks it. (write_text: no window is placed after the note.)
void print_report() {
  if (g_note_shown) screen::write_text(25, kNoteCol, std::string(kNotWhole.size(), ' '));
  g_note_shown = false;
  const uint64_t before = report::given_up_count();
  RPT_NAME();
  if (report::given_up_count() == before) return;
  screen::write_text(25, kNoteCol, kNotWhole);
  g_note_shown = true;
}

}  // namespace

void MAIN() {
  auto scope = screen::open_screen(kMenuScreen);
  screen::hide_cursor();
  std::memset(MENU_ITEM, ' ', sizeof MENU_ITEM);
  for (;;) {
    show_date();
    screen::clear_alerts();
    screen::alert_keys(keys::kCtrlEsc);
    screen::alert_keys(keys::kCtrlEnter);
    screen::accept_field();
    if (screen::last_key() == keys::kCtrlEsc) return;
    if (screen::last_key() == keys::kCtrlEnter) {
      screen::update_fields();
      screen::select_field(screen::current_field());
      screen::select_all_fields();
      continue;
    }
    switch (screen::current_field()) {
      case 1:
        if (screen::last_key() == keys::kEsc) return;
        break;
      case 2:
        screen::select_field(screen::last_key() == keys::kEsc ? 1 : 3);
        break;
      case 3:
        switch (screen::menu_choice()) {
          case 1: SHO_NAME(); break;
          case 2: print_report(); break;
          case 3: return;
          default: break;
        }
        break;
      default:
        break;
    }
  }
}
