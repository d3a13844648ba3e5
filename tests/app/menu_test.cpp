// The main menu, driven from the program start: its cells and colours, keys,
// wrap, letters, beep, Esc, Ctrl-Esc, Ctrl-Enter, "Quit", and the highlight
// after the list returns.
#include <gtest/gtest.h>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/printer/capture.h"
#include "services/data/data_ops.h"
#include "tests/support/headless.h"

namespace {

constexpr int kTop = 2, kWinLeft = 26;  // the window's place after the start

// Screen place of window cell (r, c).
int R(int r) { return kTop + r - 1; }
int C(int c) { return kWinLeft + c - 1; }

// Which item is highlighted (1..3), 0 when none or more than one.
int highlighted(const headless::Machine& m) {
  const int rows[] = {5, 7, 9}, cols[] = {7, 7, 14};
  int lit = 0;
  for (int i = 0; i < 3; ++i)
    if (m.attr(R(rows[i]), C(cols[i])) == 0x70) lit = lit ? -1 : i + 1;
  return lit < 0 ? 0 : lit;
}

TEST(Menu, CellsAndColours) {
  headless::Machine m;
  m.clock.set({1989, 7, 4, 3600 * 100});
  headless::Machine* pm = &m;
  std::vector<std::string> rows;
  std::vector<int> attrs;
  m.at([&] {
    for (int r = 1; r <= 13; ++r) rows.push_back(pm->text(R(r), C(1), 30));
    attrs = {m.attr(R(1), C(1)), m.attr(R(2), C(6)), m.attr(R(3), C(12)),
             m.attr(R(5), C(7)), m.attr(R(7), C(7)), m.attr(R(9), C(14)),
             m.attr(R(11), C(4)), m.attr(R(4), C(15)), m.attr(R(2), C(31))};
  }).keys({keys::kEsc});
  ASSERT_EQ(m.run(GEOSPAN), -1);
  ASSERT_EQ(rows.size(), 13u);
  const std::string side = "\xBA" + std::string(28, ' ') + "\xBA";
  const std::string line(28, '\xCD');
  EXPECT_EQ(rows[0], "\xC9" + line + "\xBB");
  EXPECT_EQ(rows[1].substr(0, 1) + rows[1].substr(29), "\xBA\xBA");
  EXPECT_EQ(rows[1].substr(5, 21), "Distance Calculations");
  EXPECT_EQ(rows[2].substr(11, 8), " 7/04/89");
  EXPECT_EQ(rows[3], side);
  EXPECT_EQ(rows[4].substr(6, 17), "Show Dist By Name");
  EXPECT_EQ(rows[6].substr(6, 18), "Print Dist By Name");
  EXPECT_EQ(rows[8].substr(13, 4), "Quit");
  EXPECT_EQ(rows[9], "\xCC" + line + "\xB9");
  EXPECT_EQ(rows[10].substr(3, 24).find_last_not_of(' '), 23u);  // 24 characters
  EXPECT_EQ(rows[10][27], ' ');
  EXPECT_EQ(rows[11].substr(5, 20).find_last_not_of(' '), 19u);  // 20 characters
  EXPECT_EQ(rows[11][25], ' ');
  EXPECT_EQ(rows[12], "\xC8" + line + "\xBC");
  // frame, title, date: 0x3F; highlight on Show: 0x70; items 0x31.
  EXPECT_EQ(attrs, (std::vector<int>{0x3F, 0x3F, 0x3F, 0x70, 0x31, 0x31, 0x3F, 0x3F, 0x07}));
}

TEST(Menu, DateForms) {
  struct D { int y, m, d; const char* shown; };
  for (const D& c : {D{1989, 7, 4, " 7/04/89"}, D{2001, 12, 25, "12/25/01"}, D{2000, 1, 9, " 1/09/00"}}) {
    headless::Machine m;
    m.clock.set({c.y, c.m, c.d, 0});
    std::string date;
    m.at([&] { date = m.text(R(3), C(12), 8); }).keys({keys::kEsc});
    m.run(GEOSPAN);
    EXPECT_EQ(date, c.shown);
  }
}

struct KeyCase {
  const char* name;
  std::vector<int> keys;  // ending with a key that leaves the menu
  int lit_before_last;    // the highlighted item when the last key comes
  int beeps;
};

TEST(Menu, Keys) {
  using namespace keys;
  const KeyCase cases[] = {
      {"Esc ends", {kEsc}, 1, 0},
      {"Ctrl-Esc ends", {kDown, kCtrlEsc}, 2, 0},
      {"Down on Quit wraps to Show", {kDown, kDown, kDown, kEsc}, 1, 0},
      {"Up on Show wraps to Quit", {kUp, kEsc}, 3, 0},
      {"q highlights Quit and does not quit", {'q', kEsc}, 3, 0},
      {"Q too", {'Q', kEsc}, 3, 0},
      {"x beeps", {'x', kEsc}, 1, 1},
      {"p", {'p', kEsc}, 2, 0},
      {"s from Print goes round to Show", {kDown, 's', kEsc}, 1, 0},
      {"Tab, Shift-Tab", {kTab, kTab, kShiftTab, kEsc}, 2, 0},
      {"End, Home", {kEnd, kHome, kEsc}, 1, 0},
      {"Left from Quit goes to Print", {kEnd, kLeft, kEsc}, 2, 0},
      {"Right from Print goes to Show", {kDown, kRight, kEsc}, 1, 0},
      {"Right from Show goes to Print", {kRight, kEsc}, 2, 0},
      {"other keys beep", {kPgDn, kIns, kEsc}, 1, 2},
      {"Enter on Quit", {kUp, kEnter}, 3, 0},
      {"Ctrl-Enter chooses the highlighted Quit", {'q', kCtrlEnter}, 3, 0},
  };
  for (const KeyCase& c : cases) {
    headless::Machine m;
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) m.keyboard.key(c.keys[i]);
    int lit = -1;
    m.at([&] { lit = highlighted(m); });
    m.keyboard.key(c.keys.back());
    EXPECT_EQ(m.run(GEOSPAN), -1) << c.name;
    EXPECT_EQ(lit, c.lit_before_last) << c.name;
    EXPECT_EQ(m.beeps(), c.beeps) << c.name;
    EXPECT_FALSE(m.keyboard.ran_dry()) << c.name;
    EXPECT_NE(m.ch(R(1), C(1)), 201) << c.name;  // the menu window is gone
  }
}

// A first run makes the files; one pair in them keeps the list open.
void make_file_with_one_pair(headless::Machine& m) {
  m.keys({keys::kEsc});
  ASSERT_EQ(m.run(GEOSPAN), -1);
  data::CLEAR(DIST);
  DIS_NAME1.set("ALPHA");
  DIS_NAME2.set("BETA");
  data::ADD(DIST);
  ASSERT_EQ(ERRORCODE(), 0);
  data::CLOSE(DIST);
  screen::reset();
}

TEST(Menu, HighlightReturnsToTheItemUsed) {
  headless::Machine m;
  make_file_with_one_pair(m);
  int lit = -1;
  bool list_open = false;
  m.keys({keys::kEnter}).at([&] { list_open = m.ch(1, 7) == 201; });
  m.keys({keys::kEsc});   // Show, then Esc in the list
  m.at([&] { lit = highlighted(m); });
  m.keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  EXPECT_TRUE(list_open);
  EXPECT_EQ(lit, 1);
  EXPECT_FALSE(m.keyboard.ran_dry());
}

// After the report the highlight is on "Print Dist By Name" (so Up goes to
// "Show Dist By Name", not round to "Quit"); after the list on "Show".
TEST(Menu, HighlightAfterTheReport) {
  headless::Machine m;
  make_file_with_one_pair(m);
  platform::CapturePrinter printer;
  platform::set_printer(&printer);
  int after_up = -1, after_list = -1;
  m.keys({keys::kDown, keys::kEnter});
  // The report drops the keys waiting while it prints: this one comes later.
  m.keyboard.key(keys::kUp, 200);
  m.at([&] { after_up = highlighted(m); });
  m.keys({keys::kEnter, keys::kEsc});  // the list and back
  m.at([&] { after_list = highlighted(m); });
  m.keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  platform::set_printer(nullptr);
  EXPECT_EQ(after_up, 1);
  EXPECT_EQ(after_list, 1);
  EXPECT_NE(printer.bytes().find("ALPHA"), std::string::npos);
  EXPECT_FALSE(m.keyboard.ran_dry());
}

// The date is drawn on every pass of the menu: left standing over midnight
// it keeps the old date until a choice returns.
TEST(Menu, DateOverMidnightChangesWhenAChoiceReturns) {
  headless::Machine m;
  make_file_with_one_pair(m);
  m.clock.set({1989, 7, 4, 24 * 360000 - 100});  // 23:59:59.00
  std::string waiting, moved, returned;
  m.at([&] { waiting = m.text(R(3), C(12), 8); });
  m.keyboard.key(keys::kDown, 300);  // three seconds later: past midnight
  m.at([&] { moved = m.text(R(3), C(12), 8); });
  m.keys({keys::kUp, keys::kEnter, keys::kEsc});  // the list and back
  m.at([&] { returned = m.text(R(3), C(12), 8); });
  m.keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  EXPECT_EQ(waiting, " 7/04/89");
  EXPECT_EQ(moved, " 7/04/89");
  EXPECT_EQ(returned, " 7/05/89");
  EXPECT_FALSE(m.keyboard.ran_dry());
}

TEST(Menu, CtrlEnterChoosesTheHighlightedItem) {
  headless::Machine m;
  make_file_with_one_pair(m);
  bool list_open = false;
  int lit = -1;
  m.keys({keys::kCtrlEnter}).at([&] { list_open = m.ch(1, 7) == 201; });
  m.keys({keys::kEsc}).at([&] { lit = highlighted(m); });
  m.keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  EXPECT_TRUE(list_open);
  EXPECT_EQ(lit, 1);   // after the list returns the menu waits again
  EXPECT_FALSE(m.keyboard.ran_dry());
}

}  // namespace
