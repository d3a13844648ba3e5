// F1 and the mouse on the program's screens: the help window shows the
// screen's keys and leaves the screen as it was, the key that closes it
// unread; the wheel moves the list's bar as Up and Down do, a click moves it
// to a row; a click highlights a menu item and a double click chooses it;
// elsewhere the mouse does nothing.
#include <gtest/gtest.h>

#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "list_fixture.h"
#include "platform/keys.h"
#include "tests/support/headless.h"

namespace {

using keys::click;
using listtest::screen_row;

// The menu's items on the screen: Show, Print, Quit.
constexpr int kItemRow[] = {6, 8, 10};
constexpr int kItemCol[] = {32, 32, 39};

struct Seen {
  platform::Grid grid{};
  int cursor_row = 0, cursor_col = 0;
  bool cursor_visible = false;
  bool operator==(const Seen&) const = default;
};
Seen seen(const headless::Machine& m) {
  return {m.display.grid(), m.cursor_row(), m.cursor_col(), m.cursor_visible()};
}
bool shows(const headless::Machine& m, const std::string& text) {
  for (int r = 1; r <= platform::kRows; ++r)
    if (m.row_text(r).find(text) != std::string::npos) return true;
  return false;
}

// Which menu item is highlighted (1..3), 0 when none or more than one.
int highlighted(const headless::Machine& m) {
  int lit = 0;
  for (int i = 0; i < 3; ++i)
    if (m.attr(kItemRow[i], kItemCol[i]) == 0x70) lit = lit ? -1 : i + 1;
  return lit < 0 ? 0 : lit;
}

TEST(Help, F1ShowsTheMenusKeysAndAnyKeyPutsTheScreenBack) {
  headless::Machine m;
  Seen before, after;
  bool shown = false;
  m.at([&] { before = seen(m); }).keys({keys::kF1});
  m.at([&] { shown = shows(m, "Keys of the main menu") && shows(m, "Ctrl-X for Ctrl-Esc") &&
                     !m.cursor_visible(); })
      .keys({keys::kDown});  // closes the window, and does not move the highlight
  m.at([&] { after = seen(m); }).keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(after == before);
  EXPECT_EQ(m.beeps(), 0);
}

class ListHelpMouse : public listtest::ListTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 30; ++i) add(listtest::pname(i), "TO", 10.0 * i);
  }
};

TEST_F(ListHelpMouse, F1OnTheListAndOnTheForm) {
  Seen list_before, list_after, form_before, form_after;
  bool list_help = false, form_help = false;
  probe([&] { list_before = seen(m); });
  m.keys({keys::kF1});
  probe([&] { list_help = shows(m, "Keys of the list") && shows(m, "Ctrl-PgUp, Ctrl-PgDn"); });
  m.keys({keys::kEnd});
  probe([&] { list_after = seen(m); });
  m.keys({keys::kIns});
  probe([&] { form_before = seen(m); });
  m.keys({keys::kF1});
  probe([&] { form_help = shows(m, "Keys of the form") && !m.cursor_visible(); });
  m.keys({'x'});
  probe([&] { form_after = seen(m); });
  m.keys({keys::kCtrlEsc, keys::kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(list_help);
  EXPECT_TRUE(list_after == list_before);
  EXPECT_TRUE(form_help);
  EXPECT_TRUE(form_after == form_before);
  EXPECT_TRUE(form_before.cursor_visible);
  EXPECT_EQ(count_in_key(), 30);
}

TEST_F(ListHelpMouse, WheelAndClicksMoveTheBar) {
  struct Step {
    int key;
    int bar;           // the bar's list row after it
    std::string first;  // the From name on list row 1 after it
  };
  const Step steps[] = {
      {keys::kWheelDown, 2, "P01"},
      {keys::kWheelDown, 3, "P01"},
      {keys::kWheelUp, 2, "P01"},
      {click(screen_row(12), 30), 12, "P01"},
      {click(screen_row(17), 66), 17, "P01"},
      {keys::kWheelDown, 17, "P02"},  // at the last row the list scrolls, as Down does
      {click(screen_row(5), 8), 17, "P02"},   // left of the bar: nothing
      {click(screen_row(18), 30), 17, "P02"},  // below the rows: nothing
      {click(3, 30), 17, "P02"},
      {keys::kWheelUp, 16, "P02"},
  };
  for (const Step& s : steps) {
    m.keys({s.key});
    look([&, s] {
      EXPECT_EQ(bar_row(), s.bar) << "after key " << s.key;
      EXPECT_EQ(from(1), s.first) << "after key " << s.key;
    });
  }
  m.keys({keys::kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(m.beeps(), 0);
}

TEST_F(ListHelpMouse, MouseInTheFormDoesNothing) {
  Seen before, after;
  m.keys({keys::kIns});
  probe([&] { before = seen(m); });
  m.keys({keys::kWheelDown, click(10, 30), keys::kWheelUp});
  probe([&] { after = seen(m); });
  m.keys({keys::kCtrlEsc, keys::kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(after == before);
  EXPECT_EQ(m.beeps(), 0);
}

// Two clicks on the menu, the second `pause` hundredths after the first.
TEST(MenuMouse, ClickHighlightsDoubleClickChooses) {
  struct Case {
    const char* what;
    int first, second;  // the items clicked
    int pause;          // hundredths between the clicks
    bool chosen;        // Quit chosen: the program ends without reading on
  };
  for (const Case& c : {Case{"double click on Quit ends the program", 3, 3, 20, true},
                        Case{"at the interval's edge", 3, 3, 50, true},
                        Case{"two slow clicks only highlight", 3, 3, 60, false},
                        Case{"quick clicks on two items", 2, 3, 10, false}}) {
    SCOPED_TRACE(c.what);
    headless::Machine m;
    int lit_after_first = 0, lit_after_second = 0;
    m.keyboard.key(click(kItemRow[c.first - 1], kItemCol[c.first - 1] + 1));
    m.at([&] { lit_after_first = highlighted(m); });
    m.keyboard.key(click(kItemRow[c.second - 1], kItemCol[c.second - 1]), c.pause);
    m.at([&] { lit_after_second = highlighted(m); });
    m.keys({keys::kEsc, keys::kEsc});
    EXPECT_EQ(m.run(GEOSPAN), -1);
    EXPECT_EQ(lit_after_first, c.first);
    if (c.chosen) {
      EXPECT_EQ(m.keyboard.pending(), 3u);  // the probe and both Esc never reached
    } else {
      EXPECT_EQ(lit_after_second, c.second);
      EXPECT_LE(m.keyboard.pending(), 1u);
    }
    EXPECT_EQ(m.beeps(), 0);
  }
}

}  // namespace
