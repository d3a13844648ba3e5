// list_locator_test.cpp: the distance list's locator. Typed characters build
// a text; after a half-second pause without another character the list
// jumps to the first "From" name at or after it, case ignored.
//
// The file: A01..A20, Nairobi, Nebraska, Newark, Z01..Z20 (43 pairs). A probe
// scripted right after a key runs in the pause after that key, before its
// search; look() shows the state after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/list_fixture.h"

namespace {

using listtest::kLocCol;
using listtest::kLocRow;

std::string numbered(char letter, int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%c%02d", letter, i);
  return b;
}

class Locator : public listtest::ListTest {
 protected:
  Locator() {
    for (int i = 1; i <= 20; ++i) add(numbered('A', i), "To", i);
    for (const char* n : {"Nairobi", "Nebraska", "Newark"}) add(n, "To", 1);
    for (int i = 1; i <= 20; ++i) add(numbered('Z', i), "To", i);
  }
  std::string typed() const {
    std::string t = locator();
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
};

TEST_F(Locator, QuicklyTypedTextSearchesOnce) {
  for (const char* text : {"ne", "NE", "nE"}) {
    SCOPED_TRACE(text);
    m.type(text);
    probe([&, text] {
      EXPECT_EQ(from(1), "A01") << "no search before the last character";
      EXPECT_EQ(typed(), text);
      EXPECT_EQ(m.cursor_row(), kLocRow);
      EXPECT_EQ(m.cursor_col(), kLocCol + 2);
    });
    look([&] {
      EXPECT_EQ(from(1), "Nebraska");
      EXPECT_EQ(from(2), "Newark");
      EXPECT_EQ(bar_row(), 1);
      EXPECT_EQ(m.attr(kLocRow, kLocCol), 0x1F);
    });
    m.keys({keys::kCtrlPgUp});  // clears the text, back to the first page
    look([&] { EXPECT_EQ(typed(), ""); });
  }
  run();
}

TEST_F(Locator, PauseBetweenCharactersSearchesTwice) {
  m.type("n");
  m.keyboard.key('e', 51);
  probe([&] {
    EXPECT_EQ(from(1), "Nairobi") << "searched for n during the pause";
    EXPECT_EQ(typed(), "ne");
  });
  look([&] { EXPECT_EQ(from(1), "Nebraska"); });
  run();
}

TEST_F(Locator, AQuickSecondCharacterWithinHalfASecond) {
  m.type("n");
  m.keyboard.key('e', 50);
  probe([&] { EXPECT_EQ(from(1), "A01"); });
  look([&] { EXPECT_EQ(from(1), "Nebraska"); });
  run();
}

// Only a character or Backspace waits for the next key: any other key acts
// at once, so a probe right after it sees its result, with no time gone.
TEST_F(Locator, OtherKeysActWithoutAPause) {
  struct Case {
    const char* name;
    std::vector<int> before;  // keys that set the case up
    int key;
    const char* first;        // the first row after it
    int bar;
  };
  const std::vector<Case> table = {
      {"PgDn", {}, keys::kPgDn, "A18", 1},
      {"Ctrl-PgDn", {}, keys::kCtrlPgDn, "Z04", 17},
      {"Ctrl-PgUp", {keys::kCtrlPgDn}, keys::kCtrlPgUp, "A01", 1},
      {"PgUp", {keys::kCtrlPgDn}, keys::kPgUp, "A10", 17},
      {"Down on row 17", std::vector<int>(16, keys::kDown), keys::kDown, "A02", 17},
      {"Up on row 1", {keys::kPgDn}, keys::kUp, "A17", 1},
  };
  int64_t at = 0;
  for (const Case& c : table) {
    for (int k : c.before) m.keys({k});
    m.at([&] { at = m.clock.ticks(); });
    m.keys({c.key});
    probe([&, c] {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(m.clock.ticks(), at) << "no pause";
      EXPECT_EQ(from(1), c.first);
      EXPECT_EQ(bar_row(), c.bar);
    });
    m.keys({keys::kCtrlPgUp, keys::kHome});
  }
  run();
}

// A pause that runs over midnight still ends after half a second.
TEST_F(Locator, PauseOverMidnight) {
  m.clock.set_time(24 * 360000 - 20);
  m.type("ne");
  m.keyboard.key(keys::kLeft, 60);
  probe([&] { EXPECT_EQ(from(1), "Nebraska"); });
  run();
}

TEST_F(Locator, NearAndBeyondTheEnd) {
  struct Case {
    const char* text;
    const char* at;  // the pair the bar is on
    int bar;
  };
  for (Case c : {Case{"z1", "Z10", 7}, Case{"zz", "Z20", 17}, Case{"~", "Z20", 17}}) {
    m.type(c.text);
    look([&, c] {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(from(1), "Z04") << "the last page";
      EXPECT_EQ(from(17), "Z20");
      EXPECT_EQ(bar_row(), c.bar);
      EXPECT_EQ(from(c.bar), c.at);
    });
    m.keys({keys::kCtrlPgUp});
  }
  run();
}

TEST_F(Locator, BackspaceShortensAndSearchesAgain) {
  m.type("new");
  look([&] { EXPECT_EQ(from(1), "Newark"); });
  m.keys({keys::kBackspace});
  look([&] {
    EXPECT_EQ(from(1), "Nebraska");
    EXPECT_EQ(typed(), "ne");
    EXPECT_EQ(m.cursor_col(), kLocCol + 2);
  });
  m.keys({keys::kBackspace, keys::kBackspace, keys::kBackspace});
  look([&] {
    EXPECT_EQ(from(1), "Nebraska") << "nothing left to search for";
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(m.cursor_col(), kLocCol);
  });
  m.type("a");
  look([&] { EXPECT_EQ(from(1), "A01"); });
  run();
}

// Any key that is no character clears the text; the key still acts.
TEST_F(Locator, OtherKeyClearsTheText) {
  m.type("ne");
  m.keys({keys::kPgDn});
  look([&] {
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(m.cursor_col(), kLocCol);
    EXPECT_EQ(from(1), "Z04") << "PgDn from the page that starts with Nebraska";
  });
  m.type("a");
  look([&] {
    EXPECT_EQ(typed(), "a");
    EXPECT_EQ(from(1), "A01");
  });
  run();
}

// A move key followed at once by a character: the move is not lost.
TEST_F(Locator, TypeAheadAfterAMoveKeepsTheMove) {
  m.keys({keys::kPgDn});
  m.type("n");
  probe([&] {
    EXPECT_EQ(from(1), "A18");
    EXPECT_EQ(typed(), "n");
  });
  look([&] { EXPECT_EQ(from(1), "Nairobi"); });
  run();
}

TEST_F(Locator, ThirtyCharactersAtMost) {
  const std::string text = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzXY";
  m.type(text);
  look([&] {
    EXPECT_EQ(typed(), text.substr(0, 30));
    EXPECT_EQ(m.cursor_col(), kLocCol + 30);
    EXPECT_EQ(m.text(kLocRow, kLocCol + 30, 1), " ") << "the window frame is untouched";
  });
  run();
}

}  // namespace
