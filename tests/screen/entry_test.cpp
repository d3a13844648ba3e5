// Entry fields: editing keys, what a picture admits, required fields, and
// moving between fields (Esc back, pauses, the select_all_fields pass).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/headless.h"

namespace {

using screen::Element;
using screen::Kind;
using screen::Picture;

// One scripted edit of a one-field screen and what it must leave behind. The picture's type picks
// the pair in use: start_text and text for a kText picture, start_number and number otherwise; the
// unused pair is filled with "" and 0. start_text is copied into a five-byte buffer, so it may be
// at most five characters long.
struct EditCase {
  const char* name;
  Picture pic;
  const char* start_text;  // text fields
  double start_number;     // number fields
  std::vector<int> keys;
  const char* text;        // expected text (clipped) for text fields
  double number;           // expected value for number fields
  int beeps;
};

// Turns a string into key codes and appends the closing keys, Enter by default. A caller that
// passes its own list must end it with Enter, or nothing in the script ends the field. The cast
// through unsigned char keeps characters above 0x7F from becoming negative codes.
std::vector<int> typed(const char* s, std::vector<int> after = {keys::kEnter}) {
  std::vector<int> k;
  for (; *s; ++s) k.push_back(static_cast<unsigned char>(*s));
  k.insert(k.end(), after.begin(), after.end());
  return k;
}

const Picture kText5{Picture::kText, 5};
const Picture kTwoDigits{Picture::kNumber, 2, 0, false, false};
// The width counts the sign: of "123" only 12 is taken and the 3 beeps, while "-12" fills the
// three places.
const Picture kSigned3{Picture::kNumber, 3, 0, true, false};
const Picture kMoney{Picture::kNumber, 7, 2, true, false};

TEST(EntryField, EditingAndRefusals) {
  using namespace keys;
  // Each row starts with the field's old value untouched, so the first character typed replaces
  // it: "LONDO" and P give "P". A moving key first, such as End, switches to editing: "LOND", End,
  // X gives "LONDX". A refused key costs one beep and leaves the value alone, and the keys after
  // it still count: "1.2.3" drops the second point and ends as 1.23.
  const EditCase cases[] = {
      {"type text", kText5, "", 0, typed("abc"), "abc", 0, 0},
      {"too long", kText5, "", 0, typed("abcdef"), "abcde", 0, 1},
      {"first key replaces", kText5, "LONDO", 0, typed("P"), "P", 0, 0},
      {"End then append", kText5, "LOND", 0, {kEnd, 'X', kEnter}, "LONDX", 0, 0},
      {"insert in the middle", kText5, "", 0, typed("abc", {kLeft, kLeft, 'X', kEnter}), "aXbc", 0, 0},
      {"Ins overwrites", kText5, "", 0, typed("abc", {kHome, kIns, 'Z', kEnter}), "Zbc", 0, 0},
      {"Backspace", kText5, "", 0, typed("abc", {kBackspace, kEnter}), "ab", 0, 0},
      {"Del at Home", kText5, "", 0, typed("abc", {kHome, kDel, kEnter}), "bc", 0, 0},
      {"Backspace at start beeps", kText5, "ab", 0, {kHome, kBackspace, kEnter}, "ab", 0, 1},
      {"full insert beeps", kText5, "abcde", 0, {kEnd, 'f', kEnter}, "abcde", 0, 1},
      {"Enter keeps the value", kText5, "keep", 0, {kEnter}, "keep", 0, 0},
      {"function and unnamed keys beep", kText5, "ab", 0, {kF1, kOther, kEnter}, "ab", 0, 2},
      {"two digits", kTwoDigits, "", 0, typed("75"), "", 75, 0},
      {"third digit refused", kTwoDigits, "", 0, typed("123"), "", 12, 1},
      {"letter refused", kTwoDigits, "", 0, typed("4a"), "", 4, 1},
      {"no sign: minus refused", kTwoDigits, "", 0, typed("-5"), "", 5, 1},
      {"signed", kSigned3, "", 0, typed("-12"), "", -12, 0},
      {"second minus refused", kSigned3, "", 0, typed("--1"), "", -1, 1},
      {"minus after a digit refused", kSigned3, "", 0, typed("1-"), "", 1, 1},
      {"signed: two digits only", kSigned3, "", 0, typed("123"), "", 12, 1},
      {"number replaced by typing", kSigned3, "", 45, typed("7"), "", 7, 0},
      {"number edited", kSigned3, "", 45, {kEnd, kBackspace, '1', kEnter}, "", 41, 0},
      {"decimals", kMoney, "", 0, typed("12.345"), "", 12.34, 1},
      {"second point refused", kMoney, "", 0, typed("1.2.3"), "", 1.23, 1},
      {"lone minus is 0", kSigned3, "", 5, typed("-"), "", 0, 0},
      {"Left Right Home End move", kText5, "", 0, typed("ace", {kHome, kRight, 'b', kEnd, kLeft, 'd', kEnter}), "abcde", 0, 0},
  };
  for (const EditCase& c : cases) {
    // A new machine for each row, so that beeps and leftover keys of one case can't be counted in
    // the next.
    headless::Machine m;
    char buf[5];
    // The variable is blank-padded to its full width and has no terminating NUL; the copy below
    // therefore takes just strlen bytes and leaves the rest as blanks.
    std::memset(buf, ' ', sizeof buf);
    std::memcpy(buf, c.start_text, std::strlen(c.start_text));
    screen::TextVar text(buf, 5);
    double number = c.start_number;
    screen::NumberVar num(&number);
    // The element sits at row 1, column 1 of the window, and its variable is chosen by the
    // picture's type. The cast gives both branches of the conditional a common pointer type.
    Element els[] = {{Kind::kEntry, 1, 1, 1, 0, 0x1F, 0x70, {}, c.pic,
                      c.pic.type == Picture::kText ? static_cast<screen::Var*>(&text) : &num}};
    screen::ScreenDesc d{{1, 10, 0x1F, 5, 5}, els, 1};
    // Declared after the machine, the variables and the description, so it is destroyed before
    // them and they outlive the open screen.
    auto scope = screen::open_screen(d);
    for (int k : c.keys) m.keyboard.key(k);
    screen::accept_field();
    // The buffer is compared with its trailing blanks clipped, so the table can give "ab" and not
    // "ab   ".
    if (c.pic.type == Picture::kText)
      EXPECT_EQ(screen::clip_text(std::string(buf, 5)), c.text) << c.name;
    else
      EXPECT_DOUBLE_EQ(number, c.number) << c.name;
    EXPECT_EQ(m.beeps(), c.beeps) << c.name;
    EXPECT_EQ(screen::last_key(), keys::kEnter) << c.name;
    // An empty queue together with Enter as the last key shows that the field ended on the
    // script's final key and not earlier.
    EXPECT_EQ(m.keyboard.pending(), 0u) << c.name;
  }
}

// The highlight exists only during the edit, so it has to be looked at from inside accept_field.
// The window starts at row 5, column 5 and the field at its row 1, column 2, which gives screen
// position 5, 6.
TEST(EntryField, HighlightAndCursorWhileEdited) {
  headless::Machine m;
  char buf[5] = {'a', 'b', ' ', ' ', ' '};
  screen::TextVar v(buf, 5);
  static Element els[1];
  els[0] = {Kind::kEntry, 1, 2, 1, 0, 0x4F, screen::kReverse, {}, kText5, &v};
  screen::ScreenDesc d{{1, 10, 0x4F, 5, 5}, els, 1};
  auto scope = screen::open_screen(d);
  int attr = 0, crow = 0, ccol = 0;
  // The probe is queued ahead of Enter and runs when accept_field waits for that key. The values
  // are kept in locals because the field is back to normal by the time the call returns.
  m.at([&] { attr = m.attr(5, 6); crow = m.cursor_row(); ccol = m.cursor_col(); });
  m.keys({keys::kEnter});
  screen::accept_field();
  EXPECT_EQ(attr, 0x74);   // the reverse of bright white on red: red on grey
  EXPECT_EQ(crow, 5);
  EXPECT_EQ(ccol, 6);
  screen::flush();
  EXPECT_EQ(m.attr(5, 6), 0x4F);  // normal again once done
  EXPECT_FALSE(m.cursor_visible());
}

// A form-shaped screen: 1 invisible, 2 required name, 3 number, 4 pause,
// 5 invisible.
struct FormScreen {
  // Six blank-padded characters without a terminating NUL, so the tests compare all six.
  char name[6];
  double value = 0;
  screen::TextVar name_var{name, 6};
  screen::NumberVar value_var{&value};
  // The elements hold the addresses of name_var and value_var in this same object. Use a
  // FormScreen where it was made: the elements of a copy would still point at the original's
  // variables.
  Element els[6];
  // Six elements but five fields, since the kText element gets no field number. The window is 5
  // rows by 40 columns with its corner at row 10, column 10.
  screen::ScreenDesc desc{{5, 40, 0x4F, 10, 10}, els, 6};
  FormScreen() {
    std::memset(name, ' ', sizeof name);
    // With neither picture nor variable the field has width 0 and reads no key.
    els[0] = {Kind::kEntry, 1, 1};
    // The closing true makes the field required: Enter on a blank name is refused.
    els[1] = {Kind::kEntry, 2, 2, 1, 0, screen::kUnder, 0x70, {}, {Picture::kText, 6}, &name_var, true};
    els[2] = {Kind::kEntry, 3, 2, 1, 0, screen::kUnder, 0x70, {}, kSigned3, &value_var};
    // Placed at the same row and column as the text in els[5], so the prompt covers "underneath"
    // while the pause waits and has to uncover it afterwards.
    els[3] = {Kind::kPause, 4, 2, 1, 0, screen::kUnder, screen::kReverse, "Press any key"};
    els[4] = {Kind::kEntry, 4, 30};
    els[5] = {Kind::kText, 4, 2, 1, 0, screen::kUnder, screen::kReverse, "underneath"};
  }
};

// One accept_field call handles field 1 without a key and reports 0 as the last key; next_field
// then tells where the following call will start.
TEST(Fields, InvisibleFieldsPassAndEnterGoesOn) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 1);
  EXPECT_EQ(screen::last_key(), 0);
  EXPECT_EQ(screen::next_field(), 2);
  m.type("ab").keys({keys::kEnter});
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 2);
  EXPECT_EQ(std::string(f.name, 6), "ab    ");
}

// Going back happens inside a single accept_field call, so current_field afterwards may be lower
// than the field the call began with. Field 1 reads no key of its own, which is why Esc is still
// the last key when the way back ends there.
TEST(Fields, EscGoesBackToTheFieldVisitedBefore) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  screen::accept_field();                       // 1
  m.type("ab").keys({keys::kEnter});
  screen::accept_field();                       // 2
  // In field 3, Esc goes back into field 2 within the same call; Enter there
  // ends it.
  m.keys({'5', keys::kEsc, keys::kEnd, 'c', keys::kEnter});
  // 5 goes into field 3 and Esc returns to field 2. End is needed before c, as a character typed
  // first would replace "ab"; with it the name becomes "abc", and Enter leads on to field 3 again.
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 2);
  EXPECT_EQ(screen::last_key(), keys::kEnter);
  EXPECT_EQ(screen::next_field(), 3);
  EXPECT_EQ(std::string(f.name, 6), "abc   ");
  EXPECT_EQ(f.value, 5);                        // the edit was taken on the way back
  // Esc in field 2 reaches field 1, which has nothing to take: it ends there.
  screen::select_field(2);
  m.keys({keys::kEsc});
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 1);
  EXPECT_EQ(screen::last_key(), keys::kEsc);
}

// Esc follows the fields visited, not their numbers. select_field jumps from 1 to 4, so 2 and 3
// were never entered and the way back from the pause leads straight to 1.
TEST(Fields, EscSkipsFieldsNotVisited) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  screen::accept_field();          // 1
  screen::select_field(4);
  m.keys({keys::kEsc});
  screen::accept_field();          // the pause: back skips 2 and 3
  EXPECT_EQ(screen::current_field(), 1);
  EXPECT_EQ(screen::last_key(), keys::kEsc);
}

TEST(Fields, RequiredFieldRefusesBlank) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  screen::accept_field();
  std::string shown;
  int attr = 0;
  // The order matters: Enter on the blank field causes the refusal, the probe looks while the
  // program waits for the next key, and only then does x arrive. The refusal shows as six full
  // blocks in the field's selected colours.
  m.keys({keys::kEnter}).at([&] { shown = m.text(11, 11, 6); attr = m.attr(11, 11); });
  m.type("x").keys({keys::kEnter});
  screen::accept_field();
  EXPECT_EQ(shown, std::string(6, '\xDB'));
  EXPECT_EQ(attr, 0x70);
  EXPECT_EQ(screen::current_field(), 2);
  EXPECT_EQ(std::string(f.name, 6), "x     ");   // the key that ended the refusal typed
}

TEST(Fields, PauseShowsItsPromptOnlyWhileWaiting) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  screen::accept_field();
  // Serves the next two calls: n and Enter fill the required name, 3 and Enter fill field 3, and
  // the third call then reaches the pause.
  m.type("n").keys({keys::kEnter, '3', keys::kEnter});
  screen::accept_field();
  screen::accept_field();
  std::string during;
  m.at([&] { during = m.text(13, 11, 13); }).keys({'q'});
  screen::accept_field();
  EXPECT_EQ(during, "Press any key");
  EXPECT_EQ(screen::current_field(), 4);
  EXPECT_EQ(screen::last_key(), 'q');
  screen::flush();
  EXPECT_EQ(m.text(13, 11, 10), "underneath");
  // Up at the pause goes back like Esc: into field 3.
  screen::select_field(4);
  // Up leaves the pause and 9 is the first key in field 3, so it replaces the 3 typed earlier: the
  // value is 9, not 39.
  m.keys({keys::kUp, '9', keys::kEnter});
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 3);
  EXPECT_EQ(f.value, 9);
}

// The name is blank and required, yet an alerted key ends the field with no refusal and no beep.
// Once the alerts are cleared the same key is refused like other unusable keys.
TEST(Fields, AlertedKeyEndsAtOnceWithoutTheRequiredCheck) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  screen::alert_keys(keys::kCtrlEnter);
  screen::accept_field();
  m.keys({keys::kCtrlEnter});
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 2);
  EXPECT_EQ(screen::last_key(), keys::kCtrlEnter);
  EXPECT_EQ(m.beeps(), 0);
  screen::clear_alerts();
  screen::select_field(2);
  m.keys({keys::kCtrlEnter, keys::kEsc});  // not alerted: a beep, then Esc
  screen::accept_field();
  EXPECT_EQ(m.beeps(), 1);
}

// During the pass each call takes one field, pause included, and reports 0 as the last key. A
// blank required field ends the pass, and the fields after it wait for keys again.
TEST(Fields, SelectAllFieldsPassesWithoutKeysAndStopsAtBlankRequired) {
  headless::Machine m;
  FormScreen f;
  std::memcpy(f.name, "name", 4);
  auto scope = screen::open_screen(f.desc);
  screen::accept_field();
  screen::select_field(2);
  screen::select_all_fields();
  for (int want : {2, 3, 4, 5}) {
    screen::accept_field();
    EXPECT_EQ(screen::current_field(), want);
    EXPECT_EQ(screen::last_key(), 0);
  }
  EXPECT_EQ(screen::next_field(), 5);   // the last field stays next
  // Reading from an empty script would set ran_dry, so this proves that the four calls read no key
  // at all.
  EXPECT_FALSE(m.keyboard.ran_dry());
  // With the name blank the pass stops there and waits for the user.
  std::memset(f.name, ' ', sizeof f.name);
  // Clearing the variable doesn't change what is shown; this brings the screen into line with it
  // before the second pass.
  screen::display_fields();
  screen::select_field(2);
  screen::select_all_fields();
  m.type("z").keys({keys::kEnter});
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 2);
  EXPECT_EQ(screen::last_key(), keys::kEnter);
  EXPECT_EQ(std::string(f.name, 6), "z     ");
  // Field 3 now needs a key of its own. Were the pass still on, the last key would be 0 and this
  // Enter would be left in the queue.
  m.keys({keys::kEnter});
  screen::accept_field();          // no longer a pass: field 3 waits
  EXPECT_EQ(screen::last_key(), keys::kEnter);
  EXPECT_EQ(m.keyboard.pending(), 0u);
}

// Follows values both ways: update_fields reads the screen cells into the variables,
// display_fields writes the variables to the cells, and erase_fields clears both.
TEST(Fields, UpdateDisplayErase) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  // Written straight to the cells of fields 2 and 3, bypassing the editor, so the variables can
  // only get these values from update_fields.
  screen::show_text(11, 11, "typed ");
  screen::show_text(12, 11, "-42");
  screen::update_fields();
  EXPECT_EQ(std::string(f.name, 6), "typed ");
  EXPECT_EQ(f.value, -42);
  f.value = 7;
  screen::display_fields();
  screen::flush();
  EXPECT_EQ(m.text(12, 11, 3), "  7");
  screen::erase_fields();
  screen::flush();
  EXPECT_EQ(std::string(f.name, 6), "      ");
  EXPECT_EQ(f.value, 0);
  EXPECT_EQ(m.text(11, 11, 6), "      ");
  // An erased number is 0 in the variable but blank on the screen, whereas display_fields shows a
  // 7 right-aligned as "  7".
  EXPECT_EQ(m.text(12, 11, 3), "   ");
}

// Positions are screen positions, counted from 1: field 3 is at row 3, column 2 of a window at 10,
// 10, so 10 + 3 - 1 = 12 and 10 + 2 - 1 = 11. The width comes from the picture, or for a pause
// from its 13-character prompt. A number beyond the last field gives 0.
TEST(Fields, Geometry) {
  headless::Machine m;
  FormScreen f;
  auto scope = screen::open_screen(f.desc);
  EXPECT_EQ(screen::field_row(3), 12);
  EXPECT_EQ(screen::field_col(3), 11);
  EXPECT_EQ(screen::field_width(3), 3);
  EXPECT_EQ(screen::field_height(3), 1);
  EXPECT_EQ(screen::field_width(4), 13);
  EXPECT_EQ(screen::field_width(1), 0);
  EXPECT_EQ(screen::field_row(9), 0);
}

}  // namespace
