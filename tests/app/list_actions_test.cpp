// list_actions_test.cpp: add, change and delete from the distance list, with
// the real location pair form scripted by its keys, and the empty file.
//
// In the form: typing into the From field replaces it, Ctrl-Enter records
// the pair at once, Enter confirms a delete, Esc on the From field (or at the
// delete prompt) and Ctrl-Esc leave without writing. The form's window has
// its top-left corner (201) at screen column 20.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/app/list_fixture.h"

namespace {

using listtest::ListTest;
using listtest::pname;

bool form_open(const headless::Machine& m, int top) {
  return m.ch(top, 20) == 201 && m.ch(top, 60) == 187;
}

// The form's action message, on its third row.
std::string form_message(const headless::Machine& m, int top) {
  std::string t = m.text(top + 2, 26, 30);
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

class ListActions : public ListTest {
 protected:
  void fill(int n) {
    for (int i = 1; i <= n; ++i) add(pname(i), "To", i);
  }
  void expect_page(int first, int last) {
    for (int k = 1; k <= 17; ++k) {
      const int i = first + k - 1;
      EXPECT_EQ(from(k), i <= last ? pname(i) : "") << "row " << k;
    }
  }
  void down(int n) {
    for (int i = 0; i < n; ++i) m.keys({keys::kDown});
  }
};

// --- empty file --------------------------------------------------------------

TEST_F(ListActions, EmptyFileOpensTheFormAndLeavingItLeavesTheList) {
  probe([&] {
    EXPECT_TRUE(form_open(m, 7)) << "next to the bar on screen row 6";
    EXPECT_EQ(form_message(m, 7), "Record will be Added");
    EXPECT_EQ(m.ch(1, 7), 201) << "over the empty list";
  });
  m.keys({keys::kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_FALSE(m.keyboard.ran_dry()) << "the list returned by itself";
  EXPECT_EQ(m.ch(1, 7), ' ');
}

TEST_F(ListActions, EmptyFileAddShowsThePairOnRowOne) {
  m.type("Lima");
  m.keys({keys::kCtrlEnter});
  look([&] {
    EXPECT_FALSE(form_open(m, 7));
    EXPECT_EQ(from(1), "Lima");
    EXPECT_EQ(row(2), blank_row());
    EXPECT_EQ(bar_row(), 1);
  });
  EXPECT_EQ(run(), -1);
}

// --- add ---------------------------------------------------------------------

TEST_F(ListActions, AddLandsOnThePageThatStartsWithThePair) {
  fill(40);
  m.keys({keys::kIns});
  m.type("P05x");
  m.keys({keys::kCtrlEnter});
  look([&] {
    EXPECT_EQ(from(1), "P05x");
    EXPECT_EQ(from(2), "P06");
    EXPECT_EQ(bar_row(), 1);
  });
  // Near the end: the last page, the bar on the new pair's row.
  m.keys({keys::kIns});
  m.type("P35x");
  m.keys({keys::kCtrlEnter});
  look([&] {
    EXPECT_EQ(from(1), "P25");
    EXPECT_EQ(from(12), "P35x");
    EXPECT_EQ(from(17), "P40");
    EXPECT_EQ(bar_row(), 12);
  });
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 0);
}

// The form opens next to the bar even after the locator was written.
TEST_F(ListActions, FormOpensNextToTheBar) {
  fill(20);
  m.type("p");
  m.keys({keys::kIns});
  look([&] { EXPECT_TRUE(form_open(m, 7)); });
  m.keys({keys::kCtrlEsc});
  down(14);  // bar on list row 15, screen row 20
  m.keys({keys::kIns});
  look([&] { EXPECT_TRUE(form_open(m, 2)); });
  m.keys({keys::kCtrlEsc});
  run();
}

// --- change ------------------------------------------------------------------

TEST_F(ListActions, ChangeLandsOnThePageThatStartsWithThePair) {
  fill(40);
  down(9);
  m.keys({keys::kEnter});
  look([&] {
    EXPECT_TRUE(form_open(m, 4));
    EXPECT_EQ(form_message(m, 4), "Record will be Changed");
  });
  m.keys({keys::kCtrlEnter});  // nothing touched
  look([&] {
    EXPECT_EQ(from(1), "P10");
    EXPECT_EQ(bar_row(), 1);
  });
  // A new From name moves the pair to its new place.
  m.keys({keys::kCtrlEnter});  // Ctrl-Enter on the list changes as Enter does
  m.type("P30x");
  m.keys({keys::kCtrlEnter});
  look([&] {
    EXPECT_EQ(from(1), "P25");
    EXPECT_EQ(from(7), "P30x");
    EXPECT_EQ(from(17), "P40");
    EXPECT_EQ(bar_row(), 7);
  });
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(count_in_key(), 40);
}

// --- delete ------------------------------------------------------------------

TEST_F(ListActions, DeleteKeepsThePageAndTheBarRow) {
  fill(40);
  down(2);
  m.keys({keys::kDel});
  look([&] { EXPECT_EQ(form_message(m, 4), "Press Enter to Delete"); });
  m.keys({keys::kEnter});
  look([&] {
    EXPECT_EQ(from(2), "P02");
    EXPECT_EQ(from(3), "P04");
    EXPECT_EQ(from(17), "P18");
    EXPECT_EQ(bar_row(), 3);
  });
  m.keys({keys::kHome, keys::kDel, keys::kEnter});  // the first pair on the page
  look([&] {
    EXPECT_EQ(from(1), "P02");
    EXPECT_EQ(bar_row(), 1);
  });
  run();
}

TEST_F(ListActions, DeleteTheLastPairOnRow17) {
  fill(40);
  m.keys({keys::kCtrlPgDn, keys::kDel, keys::kEnter});
  look([&] {
    expect_page(23, 39);
    EXPECT_EQ(bar_row(), 17);
  });
  run();
}

TEST_F(ListActions, DeleteTheOnlyPairOpensTheFormForANewOne) {
  fill(1);
  m.keys({keys::kDel, keys::kEnter});
  look([&] {
    EXPECT_TRUE(form_open(m, 7));
    EXPECT_EQ(form_message(m, 7), "Record will be Added");
    for (int k = 1; k <= 17; ++k)  // columns 10 to 19, left of the form
      EXPECT_EQ(m.text(listtest::screen_row(k), 10, 10), std::string(10, ' ')) << k;
  });
  m.keys({keys::kCtrlEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(m.keyboard.dry_reads(), 0) << "the list returned by itself";
}

// Leaving the form without writing leaves the rows and the bar as they were
// and clears the locator; ACTION is back to its value on entry.
TEST_F(ListActions, LeavingTheFormWithoutSaving) {
  struct Case {
    int key;
    int leave;
  };
  fill(30);
  down(3);
  m.type("p0");  // first page, bar on P01
  for (Case c : {Case{keys::kIns, keys::kEsc}, Case{keys::kIns, keys::kCtrlEsc},
                 Case{keys::kEnter, keys::kEsc}, Case{keys::kCtrlEnter, keys::kCtrlEsc},
                 Case{keys::kDel, keys::kEsc}, Case{keys::kDel, keys::kCtrlEsc}}) {
    m.keys({keys::kDown, c.key, c.leave});
    look([&, c] {
      SCOPED_TRACE(testing::Message() << c.key << " then " << c.leave);
      expect_page(1, 17);
      EXPECT_EQ(bar_row(), 2);
      EXPECT_EQ(locator(), std::string(30, ' '));
      EXPECT_FALSE(form_open(m, 7));
      EXPECT_EQ(ACTION, 5);
    });
    m.keys({keys::kHome});
  }
  ACTION = 5;
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 5);
  EXPECT_EQ(count_in_key(), 30) << "nothing added or deleted";
}

// A highlighted pair that is gone from the file opens no form: Del does
// nothing, Enter rebuilds the list from the start.
TEST_F(ListActions, APairThatCanNoLongerBeRead) {
  fill(20);
  down(2);
  probe([&] {
    data::GET(DIST, 3);
    data::DELETE(DIST);
    ASSERT_EQ(ERRORCODE(), 0) << ERROR();
  });
  m.keys({keys::kDel});
  look([&] {
    EXPECT_FALSE(form_open(m, 7));
    EXPECT_EQ(from(3), "P03") << "the row stays as it was";
    EXPECT_EQ(bar_row(), 3);
  });
  m.keys({keys::kEnter});
  look([&] {
    EXPECT_FALSE(form_open(m, 7));
    EXPECT_EQ(from(2), "P02");
    EXPECT_EQ(from(3), "P04");
    EXPECT_EQ(from(17), "P18");
  });
  run();
}

}  // namespace
