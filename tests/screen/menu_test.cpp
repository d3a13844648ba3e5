// The menu field as a service: start item, moves, letters, wrap, choice.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/headless.h"

namespace {

using screen::Element;
using screen::Kind;

// A choice is the item's place in this array, counted from 1, so reordering the items changes the
// expected numbers below. Beta and Bravo share a first letter for the letter cases.
constexpr screen::MenuItem kItems[] = {
    {1, 1, "Alpha"}, {2, 1, "Beta"}, {3, 5, "Bravo"}, {4, 1, "Gamma"}};

struct MenuScreen {
  // Blank-padded to 10 characters with no terminator, so the tests read it with an explicit
  // length.
  char var_text[10];
  screen::TextVar var{var_text, 10};
  Element els[2];
  screen::ScreenDesc desc{{5, 12, 0x3F, 1, 1}, els, 2};
  // The blanks go in first and start is copied over them without its terminator; start may have at
  // most 10 characters.
  explicit MenuScreen(bool wrap, const char* start = "") {
    std::memset(var_text, ' ', sizeof var_text);
    std::memcpy(var_text, start, std::strlen(start));
    els[0] = {Kind::kEntry, 1, 12};
    els[1] = {Kind::kMenu, 1, 1, 1, 0, 0x31, 0x70, {}, {}, &var, false, kItems, 4, wrap};
  }
};

struct MenuCase {
  const char* name;
  bool wrap;
  const char* start;
  std::vector<int> keys;
  int choice;        // after the last key; 0 none
  int beeps;
};

TEST(MenuField, Keys) {
  using namespace keys;
  // A letter searches from the item after the highlighted one, in either case of letter: from
  // Alpha, 'b' finds Beta and 'B' then Bravo; from Bravo the search goes round to Beta. Right from
  // Beta lands on Alpha, although Bravo stands one row below in column 5.
  const MenuCase cases[] = {
      {"Enter chooses the first", true, "", {kEnter}, 1, 0},
      {"start on the variable's item", true, "Bravo", {kEnter}, 3, 0},
      {"unknown text starts on the first", true, "Zulu", {kEnter}, 1, 0},
      {"Down", true, "", {kDown, kEnter}, 2, 0},
      {"Up wraps", true, "", {kUp, kEnter}, 4, 0},
      {"Down wraps", true, "Gamma", {kDown, kEnter}, 1, 0},
      {"no wrap: Up stays", false, "", {kUp, kEnter}, 1, 0},
      {"no wrap: Down stays", false, "Gamma", {kDown, kEnter}, 4, 0},
      {"Tab and Shift-Tab", true, "", {kTab, kTab, kShiftTab, kEnter}, 2, 0},
      {"Home End", true, "Beta", {kEnd, kEnter}, 4, 0},
      {"Home", true, "Gamma", {kHome, kEnter}, 1, 0},
      {"letter: next item beginning with it", true, "", {'b', kEnter}, 2, 0},
      {"letter again: the one after", true, "", {'b', 'B', kEnter}, 3, 0},
      {"letter goes round", true, "Bravo", {'b', kEnter}, 2, 0},
      {"letter no item has beeps", true, "", {'x', kEnter}, 1, 1},
      {"Right: nearest other item", true, "Beta", {kRight, kEnter}, 1, 0},
      {"other keys beep", true, "", {kPgDn, kEnter}, 1, 1},
      {"function and unnamed keys beep", true, "", {kF1, kF12, kOther, kEnter}, 1, 3},
  };
  for (const MenuCase& c : cases) {
    headless::Machine m;
    MenuScreen s(c.wrap, c.start);
    auto scope = screen::open_screen(s.desc);
    // Passes field 1 before any key is queued, so the next accept_field is the menu's and gets all
    // the keys.
    screen::accept_field();
    for (int k : c.keys) m.keyboard.key(k);
    screen::accept_field();
    EXPECT_EQ(screen::menu_choice(), c.choice) << c.name;
    // choice - 1 indexes kItems, so each case in this table must end in a choice; endings without
    // one belong in the next test.
    EXPECT_EQ(screen::clip_text(std::string(s.var_text, 10)),
              std::string(kItems[c.choice - 1].text)) << c.name;
    EXPECT_EQ(m.beeps(), c.beeps) << c.name;
    EXPECT_EQ(m.keyboard.pending(), 0u) << c.name;
  }
}

TEST(MenuField, EscGoesBackAndAlertedKeyEndsWithoutChoice) {
  headless::Machine m;
  MenuScreen s(true);
  auto scope = screen::open_screen(s.desc);
  screen::accept_field();
  // Down moves the highlight, but Esc leaves without a choice and goes back to field 1.
  m.keys({keys::kDown, keys::kEsc});
  screen::accept_field();
  EXPECT_EQ(screen::current_field(), 1);
  EXPECT_EQ(screen::last_key(), keys::kEsc);
  EXPECT_EQ(screen::menu_choice(), 0);
  screen::alert_keys(keys::kCtrlEnter);
  screen::select_field(2);
  m.keys({keys::kDown, keys::kCtrlEnter});
  screen::accept_field();
  EXPECT_EQ(screen::last_key(), keys::kCtrlEnter);
  EXPECT_EQ(screen::menu_choice(), 0);
  // The highlight is on Beta by now, yet the variable is still blank: moving alone does not write
  // it. Beta, not Bravo, also shows that this second visit began on Alpha again.
  EXPECT_EQ(screen::clip_text(std::string(s.var_text, 10)), "");
  // update_fields takes the highlighted item; a pass then chooses it.
  screen::update_fields();
  EXPECT_EQ(screen::clip_text(std::string(s.var_text, 10)), "Beta");
  screen::select_field(2);
  screen::select_all_fields();
  // No key is queued here, so the choice comes from the pass alone and last_key is 0.
  screen::accept_field();
  EXPECT_EQ(screen::menu_choice(), 2);
  EXPECT_EQ(screen::last_key(), 0);
  EXPECT_EQ(screen::next_field(), 2);
}

TEST(MenuField, ColoursAndGeometry) {
  headless::Machine m;
  MenuScreen s(true, "Beta");
  auto scope = screen::open_screen(s.desc);
  screen::accept_field();
  std::vector<int> attrs;
  // Runs while the menu waits for Enter. The bar covers just the text of Beta, columns 1 to 4;
  // column 5 keeps the window's colour.
  m.at([&] { attrs = {m.attr(1, 1), m.attr(2, 1), m.attr(2, 4), m.attr(2, 5)}; });
  m.keys({keys::kEnter});
  screen::accept_field();
  EXPECT_EQ(attrs, (std::vector<int>{0x31, 0x70, 0x70, 0x3F}));
  EXPECT_EQ(screen::field_row(2), 2);
  EXPECT_EQ(screen::field_width(2), 4);
}

}  // namespace
