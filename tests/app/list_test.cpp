// list_test.cpp: the distance list (SHO_NAME) through the headless screen:
// its screen, the rows, paging and scrolling, the bar, the locator.
//
// Screen places: the window is at screen row 1, column 7; list row k is
// screen row 5 + k; the bar covers screen columns 9 to 67; the From name
// starts at column 10, the To name at 32, miles at 53, kilometres at 61; the
// locator at row 4, column 29.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/list_fixture.h"

namespace {

using listtest::kLocCol;
using listtest::kLocRow;
using listtest::ListTest;
using listtest::pname;
using listtest::row_of;

TEST_F(ListTest, ScreenLayoutAndFirstPage) {
  add("Amsterdam", "Berlin", 576.5);
  add("Zurich", "Vienna", 0);
  look([&] {
    EXPECT_EQ(m.ch(1, 7), 201);
    EXPECT_EQ(m.ch(1, 8), 205);
    EXPECT_EQ(m.ch(1, 72), 205);
    EXPECT_EQ(m.ch(1, 73), 187);
    EXPECT_EQ(m.ch(2, 7), 186);
    EXPECT_EQ(m.ch(24, 73), 186);
    EXPECT_EQ(m.ch(25, 7), 200);
    EXPECT_EQ(m.ch(25, 73), 188);
    EXPECT_EQ(m.ch(1, 6), ' ');
    EXPECT_EQ(m.attr(1, 7), 0x1F);
    EXPECT_EQ(m.attr(2, 8), 0x1F);
    EXPECT_EQ(m.text(2, 22, 36), "Show Air Distance by Location \"From\"");
    EXPECT_EQ(m.text(4, 22, 7), "LOCATE:");
    EXPECT_EQ(m.attr(4, 22), 0x1B);
    EXPECT_EQ(m.text(5, 10, 62),
              "From                  To                    Miles   Kilometers");
    EXPECT_EQ(m.attr(5, 10), 0x1F);
    EXPECT_EQ(m.text(23, 11, 10), "Ins to Add");
    EXPECT_EQ(m.text(23, 55, 15), "Enter to Change");
    EXPECT_EQ(m.text(24, 11, 13), "Del to Delete");
    EXPECT_EQ(m.text(24, 54, 16), "Ctrl-Esc to Exit");
    EXPECT_EQ(m.attr(23, 11), 0x1B);
    EXPECT_EQ(m.attr(24, 54), 0x1B);

    EXPECT_EQ(row(1), row_of("Amsterdam", "Berlin", "   358", "   577"));
    EXPECT_EQ(row(2), row_of("Zurich", "Vienna", "     0", "     0"));
    EXPECT_EQ(row(3), blank_row());
    EXPECT_EQ(bar_row(), 1);
    // Under the bar: the paints, the kilometre field's 0x70 over the grey.
    EXPECT_EQ(m.attr(7, 9), 0x70);
    EXPECT_EQ(m.attr(7, 62), 0x70);
    EXPECT_EQ(m.attr(7, 66), 0x70);
    EXPECT_EQ(m.attr(7, 67), 0x78);
    EXPECT_EQ(m.attr(8, 61), 0x70);
    EXPECT_EQ(m.attr(8, 62), 0x78) << "a blank row keeps the grey paint";
    EXPECT_EQ(m.attr(7, 71), 0x78);
    EXPECT_EQ(m.attr(7, 72), 0x1F);
    EXPECT_EQ(m.attr(22, 9), 0x70);
    EXPECT_EQ(m.attr(23, 9), 0x1F);
    EXPECT_TRUE(m.cursor_visible());
    EXPECT_EQ(m.cursor_row(), kLocRow);
    EXPECT_EQ(m.cursor_col(), kLocCol);
  });
  EXPECT_EQ(run(), -1);
}

TEST_F(ListTest, NamesCutTo20AndDistancesFormatted) {
  struct Case {
    std::string from, to;
    double km;
    std::string miles, shown_km;
  };
  const std::vector<Case> cases = {
      {"A12345678901234567890123456789", "B1234567890123456789XYZ", 1234.5, "   767", " 1,235"},
      {"Bfar", "Away", 99999.5, "62,137", "******"},
      {"Cnear", "By", 99999.49, "62,137", "99,999"},
      {"Dzero", "Same", 0, "     0", "     0"},
      {"Esmall", "Round", 1.61, "     1", "     2"},
  };
  for (const Case& c : cases) add(c.from, c.to, c.km);
  look([&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      EXPECT_EQ(row(static_cast<int>(i) + 1),
                row_of(c.from.substr(0, 20), c.to.substr(0, 20), c.miles, c.shown_km))
          << c.from;
    }
  });
  run();
}

TEST_F(ListTest, EqualAndCaseDifferentNamesInRecordOrder) {
  add("paris", "First", 1);
  add("Oslo", "O", 1);
  add("PARIS", "Second", 1);
  add("Paris", "Third", 1);
  add("Madrid", "M", 1);
  add("paris", "Fourth", 1);
  add("", "Blank From", 1);
  look([&] {
    EXPECT_EQ(from_to(1), "Madrid|M");
    EXPECT_EQ(from_to(2), "Oslo|O");
    EXPECT_EQ(from_to(3), "paris|First");
    EXPECT_EQ(from_to(4), "PARIS|Second");
    EXPECT_EQ(from_to(5), "Paris|Third");
    EXPECT_EQ(from_to(6), "paris|Fourth");
    EXPECT_EQ(row(7), blank_row()) << "a blank From name is not in the key";
  });
  run();
}

// Equal names across page edges: the rows are told apart by record position,
// so scrolling and paging neither skip nor repeat a pair.
TEST_F(ListTest, EqualNamesScrollAndPageByPosition) {
  for (int i = 1; i <= 20; ++i) add("Same", pname(i), 1);
  m.keys({keys::kEnd, keys::kDown, keys::kDown});
  look([&] {
    EXPECT_EQ(from_to(1), "Same|P03");
    EXPECT_EQ(from_to(17), "Same|P19");
    EXPECT_EQ(bar_row(), 17);
  });
  m.keys({keys::kHome, keys::kUp});
  look([&] { EXPECT_EQ(from_to(1), "Same|P02"); });
  m.keys({keys::kPgDn});
  look([&] {
    EXPECT_EQ(from_to(1), "Same|P04");
    EXPECT_EQ(from_to(17), "Same|P20");
  });
  m.keys({keys::kPgUp});
  look([&] { EXPECT_EQ(from_to(1), "Same|P01"); });
  run();
}

// Escape and Ctrl-Esc leave; ACTION is as it was on entry.
TEST_F(ListTest, EscLeavesThroughTheInvisibleFields) {
  add("Lima", "Quito", 1);
  ACTION = 7;
  m.keys({keys::kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_FALSE(m.keyboard.ran_dry()) << "Esc alone left the list";
  EXPECT_EQ(ACTION, 7);
  EXPECT_EQ(m.ch(1, 7), ' ') << "the list window is gone";
  EXPECT_FALSE(m.cursor_visible());
}

TEST_F(ListTest, CtrlEscLeaves) {
  add("Lima", "Quito", 1);
  m.keys({keys::kCtrlEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_FALSE(m.keyboard.ran_dry());
}

// Shift-Tab on row 1 goes back to the invisible fields, which hand the
// keyboard straight back to the bar.
TEST_F(ListTest, ShiftTabOnRowOneComesBack) {
  add("Lima", "Quito", 1);
  add("Oslo", "Bergen", 1);
  m.keys({keys::kShiftTab, keys::kDown});
  look([&] { EXPECT_EQ(bar_row(), 2); });
  run();
}

// --- fewer than 18 pairs --------------------------------------------------

class ShortList : public ListTest {
 protected:
  ShortList() {
    for (int i = 1; i <= 5; ++i) add(pname(i), "To", i);
  }
  void expect_rows() {
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(from(k), pname(k)) << k;
    for (int k = 6; k <= 17; ++k) EXPECT_EQ(row(k), blank_row()) << k;
  }
};

TEST_F(ShortList, PagingKeysShowTheSameRows) {
  struct Case {
    int key;
    int bar;
  };
  for (Case c : {Case{keys::kPgDn, 3}, Case{keys::kPgUp, 3}, Case{keys::kCtrlPgDn, 5},
                 Case{keys::kCtrlPgUp, 1}}) {
    m.keys({keys::kDown, keys::kDown, c.key});
    look([&, c] {
      SCOPED_TRACE(c.key);
      expect_rows();
      EXPECT_EQ(bar_row(), c.bar);
    });
    m.keys({keys::kHome});
  }
  run();
}

TEST_F(ShortList, DownOnTheLastPairGoesToRow17AndBackToRow1) {
  m.keys({keys::kEnd});
  look([&] { EXPECT_EQ(bar_row(), 5); });
  m.keys({keys::kDown});
  look([&] {
    expect_rows();
    EXPECT_EQ(bar_row(), 1);
  });
  m.keys({keys::kUp});  // row 1: Up ends the field; there is no pair before
  look([&] {
    expect_rows();
    EXPECT_EQ(bar_row(), 1);
  });
  run();
}

// --- more than 17 pairs ---------------------------------------------------

class LongList : public ListTest {
 protected:
  LongList() {
    for (int i = 1; i <= 40; ++i) add(pname(i), "To " + pname(i), i);
  }
  // The page starting with pair `first`.
  void expect_page(int first) {
    for (int k = 1; k <= 17; ++k) EXPECT_EQ(from(k), pname(first + k - 1)) << "row " << k;
  }
};

TEST_F(LongList, DownOnRow17ScrollsAndUpOnRow1ScrollsBack) {
  m.keys({keys::kEnd, keys::kDown});
  look([&] {
    expect_page(2);
    EXPECT_EQ(bar_row(), 17);
    EXPECT_EQ(row(17), row_of("P18", "To P18", "    11", "    18"));
  });
  m.keys({keys::kHome, keys::kUp});
  look([&] {
    expect_page(1);
    EXPECT_EQ(bar_row(), 1);
  });
  m.keys({keys::kUp});  // at the first pair: nothing
  look([&] { expect_page(1); });
  run();
  EXPECT_GE(m.display.scrolls(), 2) << "a one-row move scrolls rather than redraws";
}

TEST_F(LongList, PgDnNearTheEndGivesTheLastFullPage) {
  m.keys({keys::kPgDn});
  look([&] { expect_page(18); });
  m.keys({keys::kPgDn});
  look([&] {
    expect_page(24);
    EXPECT_EQ(bar_row(), 1);
  });
  m.keys({keys::kPgDn});  // at the end: the same page
  look([&] { expect_page(24); });
  m.keys({keys::kPgUp});
  look([&] { expect_page(7); });
  m.keys({keys::kPgUp});
  look([&] { expect_page(1); });
  run();
}

TEST_F(LongList, CtrlPgDnPutsTheBarOnRow17) {
  m.keys({keys::kCtrlPgDn});
  look([&] {
    expect_page(24);
    EXPECT_EQ(bar_row(), 17);
  });
  m.keys({keys::kDown});  // the last pair: nothing more
  look([&] {
    expect_page(24);
    EXPECT_EQ(bar_row(), 17);
  });
  m.keys({keys::kCtrlPgUp});
  look([&] {
    expect_page(1);
    EXPECT_EQ(bar_row(), 1);
  });
  run();
}

TEST_F(LongList, BarRowKeptByPaging) {
  m.keys({keys::kDown, keys::kDown, keys::kDown, keys::kPgDn});
  look([&] {
    expect_page(18);
    EXPECT_EQ(bar_row(), 4);
  });
  run();
}

}  // namespace
