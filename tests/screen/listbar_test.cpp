// The list-bar field: moves, ends, blank rows, colours, and its repeat.
#include <gtest/gtest.h>

#include "tests/support/headless.h"

namespace {

using screen::Element;
using screen::Kind;

// A window at (1, 1): fields 1 and 2 invisible, field 3 a bar of 5 rows by 6
// columns from window row 2, column 2, over a paint of 0x70. A display field
// repeats with the bar's row.
struct BarScreen {
  // The bar and the display field share this variable through row_var, so setting it moves both
  // the bar and the row the display field draws on.
  int bar_row = 1;
  char cell_text[3] = {' ', ' ', ' '};
  screen::TextVar cell_var{cell_text, 3};
  Element els[6];
  screen::ScreenDesc desc{{8, 10, 0x1F, 1, 1}, els, 6};
  BarScreen() {
    els[0] = {Kind::kPaint, 2, 2, 5, 6, 0x70};
    els[1] = {Kind::kEntry, 1, 9};
    els[2] = {Kind::kEntry, 1, 9};
    els[3] = {Kind::kListBar, 2, 2, 5, 6};
    // The elements point at members of this same object, so a BarScreen must not be copied or
    // moved, and it must outlive the open screen. The tests declare it before the scope, which
    // therefore closes first.
    els[3].row_var = &bar_row;
    els[4] = {Kind::kDisplay, 2, 3, 1, 0, screen::kUnder, screen::kReverse, {},
              {screen::Picture::kText, 3}, &cell_var};
    els[4].row_var = &bar_row;
    els[5] = {Kind::kText, 1, 1, 1, 0, screen::kUnder, screen::kReverse, "x"};
  }
  // Fills list rows 1..n with text through the repeated display field.
  void fill(int n) {
    // All five rows are written, the blank ones too: fill(2) gives "r1", "r2" and three empty
    // rows. bar_row has to be set before display_fields, because it picks the row drawn.
    for (int r = 1; r <= 5; ++r) {
      bar_row = r;
      cell_var.set_text(r <= n ? "r" + std::to_string(r) : "");
      screen::display_fields();
    }
    bar_row = 1;
  }
};

struct BarCase {
  const char* name;
  int filled, start;
  std::vector<int> keys;
  int end_key, end_row, field, beeps;
};

TEST(ListBar, Rules) {
  using namespace keys;
  // A move that has nowhere to go ends the field: from row 4 the first Down reaches row 5 and the
  // second ends there with kDown. End stops on the last filled row (4 of 4), while Down also walks
  // over blank rows as far as row 5.
  const BarCase cases[] = {
      {"Up on row 1 ends", 5, 1, {kUp}, kUp, 1, 3, 0},
      {"Down moves, Down on the last row ends", 5, 4, {kDown, kDown}, kDown, 5, 3, 0},
      {"Down runs over blank rows to the edge", 3, 3, {kDown}, kDown, 5, 3, 0},
      {"Tab on the last row ends", 5, 5, {kTab}, kTab, 5, 3, 0},
      {"Tab moves", 5, 2, {kTab, kEnter}, kEnter, 3, 3, 0},
      {"Shift-Tab on row 1 goes back", 5, 1, {kShiftTab}, kShiftTab, 1, 2, 0},
      {"Shift-Tab moves up", 5, 3, {kShiftTab, kEnter}, kEnter, 2, 3, 0},
      {"Esc goes back", 5, 3, {kEsc}, kEsc, 3, 2, 0},
      {"Home and End", 4, 2, {kEnd, kIns}, kIns, 4, 3, 0},
      {"Home", 4, 3, {kHome, kDel}, kDel, 1, 3, 0},
      {"Left and Right do nothing", 5, 2, {kLeft, kRight, kPgDn}, kPgDn, 2, 3, 0},
      {"a character ends", 5, 2, {'n'}, 'n', 2, 3, 0},
      {"Backspace ends", 5, 2, {kBackspace}, kBackspace, 2, 3, 0},
      {"Ctrl-Esc ends", 5, 2, {kCtrlEsc}, kCtrlEsc, 2, 3, 0},
      {"Ctrl-PgUp ends", 5, 2, {kCtrlPgUp}, kCtrlPgUp, 2, 3, 0},
      {"other keys beep", 5, 2, {kOther, kF1, kF12, kEnter}, kEnter, 2, 3, 3},
      {"a blank start row goes to the first filled", 2, 4, {kEnter}, kEnter, 1, 3, 0},
      {"all blank: passed at once", 0, 2, {}, 0, 2, 3, 0},
  };
  for (const BarCase& c : cases) {
    headless::Machine m;
    BarScreen b;
    auto scope = screen::open_screen(b.desc);
    b.fill(c.filled);
    // These two calls pass the invisible fields 1 and 2 while no key is queued yet, so every key
    // of the case goes to the bar.
    screen::accept_field();
    screen::accept_field();
    screen::select_field(3);
    // Set only now, because fill leaves bar_row at 1.
    b.bar_row = c.start;
    for (int k : c.keys) m.keyboard.key(k);
    screen::accept_field();
    EXPECT_EQ(screen::last_key(), c.end_key) << c.name;
    EXPECT_EQ(b.bar_row, c.end_row) << c.name;
    EXPECT_EQ(screen::current_field(), c.field) << c.name;
    EXPECT_EQ(m.beeps(), c.beeps) << c.name;
    // Running dry would mean that the bar wanted more keys than the case gives. In the all-blank
    // case this shows that it waited for none.
    EXPECT_FALSE(m.keyboard.ran_dry()) << c.name;
  }
}

TEST(ListBar, BarColourFollowsTheBarAndKeepsThroughScroll) {
  headless::Machine m;
  BarScreen b;
  auto scope = screen::open_screen(b.desc);
  b.fill(5);
  screen::select_field(3);
  std::vector<int> row2, row3;
  // Each look runs inside accept_field, before the key queued behind it: the first sees the bar on
  // list row 2, the second on row 3, after Down. List row r lies on screen row r + 1.
  m.at([&] { row2 = {m.attr(3, 2), m.attr(3, 7), m.attr(4, 2)}; }).keys({keys::kDown});
  m.at([&] { row3 = {m.attr(3, 2), m.attr(4, 2), m.attr(4, 7)}; }).keys({keys::kEnter});
  b.bar_row = 2;
  screen::accept_field();
  EXPECT_EQ(row2, (std::vector<int>{0x07, 0x07, 0x70}));  // reverse of the paint under it
  EXPECT_EQ(row3, (std::vector<int>{0x70, 0x07, 0x07}));
  // The bar stays drawn when the field ends, and a scroll moves only text.
  screen::scroll_area(screen::field_row(3) - 2, screen::field_col(3), 5, 6, 1);
  screen::flush();
  // With bar_row 3 field_row gives 4, so the scroll starts on screen row 2, the list's first row.
  // "r4" moves from screen row 5 to 4, and the colour there stays the bar's.
  EXPECT_EQ(m.attr(4, 2), 0x07);
  EXPECT_EQ(m.text(4, 3, 2), "r4");
}

TEST(ListBar, GeometryAndRepeatFollowTheRow) {
  headless::Machine m;
  BarScreen b;
  auto scope = screen::open_screen(b.desc);
  b.bar_row = 4;
  EXPECT_EQ(screen::field_row(3), 5);
  EXPECT_EQ(screen::field_col(3), 2);
  // The geometry is that of the bar, not of the 5-row list: one row high, on row 2 + 4 - 1 = 5.
  EXPECT_EQ(screen::field_height(3), 1);
  EXPECT_EQ(screen::field_width(3), 6);
  b.cell_var.set_text("abc");
  screen::display_fields();
  screen::flush();
  EXPECT_EQ(m.text(5, 3, 3), "abc");
  EXPECT_EQ(m.attr(5, 3), 0x70);  // the paint under its first cell
  EXPECT_EQ(m.text(2, 3, 3), "   ");
}

TEST(ListBar, WindowOpenedFromTheBarGoesNextToIt) {
  headless::Machine m;
  BarScreen b;
  auto scope = screen::open_screen(b.desc);
  b.fill(5);
  screen::select_field(3);
  b.bar_row = 2;
  m.keys({keys::kEnter});
  screen::accept_field();   // bar on screen row 3, columns 2..7
  static const Element none[1] = {};
  // No place is given here, so open_screen chooses one beside the bar.
  static const screen::ScreenDesc pop{{3, 4, 0x4F}, none, 0};
  auto inner = screen::open_screen(pop);
  screen::flush();
  EXPECT_EQ(m.attr(4, 8), 0x4F);  // row below the bar's, column after its end
  EXPECT_EQ(m.attr(3, 8), 0x1F);
}

}  // namespace
