// Opening screens: placement next to the anchor, drawing, save and restore.
#include <gtest/gtest.h>

#include "tests/support/headless.h"

namespace {

using screen::Element;
using screen::Kind;

// The top-left corner of the first cell in `attr`, scanning row by row.
std::pair<int, int> find_attr(const headless::Machine& m, int attr) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (m.attr(r, c) == attr) return {r, c};
  return {0, 0};
}

struct Placement {
  int row, col, rows, cols;  // anchor, set by blank_area
  int win_rows, win_cols;
  int top, left;
};

TEST(OpenScreen, PlacesNextToTheAnchor) {
  const Placement cases[] = {
      {1, 1, 25, 80, 13, 30, 2, 26},   // whole screen blanked: the main menu
      {6, 32, 1, 17, 25, 67, 1, 7},    // a menu item: the list fills the height
      {6, 9, 1, 59, 18, 41, 7, 20},    // list bar row 6: the form below it
      {7, 9, 1, 59, 18, 41, 8, 20},
      {8, 9, 1, 59, 18, 41, 4, 20},    // neither below nor above: centred
      {19, 9, 1, 59, 18, 41, 1, 20},   // above the bar
      {22, 9, 1, 59, 18, 41, 4, 20},
      {5, 10, 1, 5, 3, 20, 6, 15},     // to the right of the anchor
      {5, 70, 1, 5, 3, 20, 6, 51},     // left of it: col - cols + 1
  };
  for (const Placement& p : cases) {
    headless::Machine m;
    screen::blank_area(p.row, p.col, p.rows, p.cols);
    static const Element none[1] = {};
    screen::ScreenDesc d{{p.win_rows, p.win_cols, 0x5A}, none, 0};
    auto scope = screen::open_screen(d);
    screen::flush();
    EXPECT_EQ(find_attr(m, 0x5A), std::make_pair(p.top, p.left))
        << "anchor " << p.row << "," << p.col << " " << p.rows << "x" << p.cols
        << " window " << p.win_rows << "x" << p.win_cols;
  }
}

// A text written directly (the list's locator) leaves the window that opens
// next beside the area used before it; a shown text becomes that area.
TEST(OpenScreen, WrittenTextLeavesTheAnchor) {
  static const Element none[1] = {};
  const screen::ScreenDesc form{{18, 41, 0x5A}, none, 0};
  for (bool shown : {false, true}) {
    headless::Machine m;
    screen::set_colour(7, 1);
    screen::blank_area();
    screen::set_colour();
    screen::blank_area(6, 9, 1, 59);  // a list bar on screen row 6
    if (shown)
      screen::show_text(4, 29, "abc");
    else
      screen::write_text(4, 29, "abc");
    screen::flush();
    EXPECT_EQ(m.text(4, 29, 3), "abc");
    EXPECT_EQ(m.attr(4, 29), 0x17) << "colours kept";
    auto scope = screen::open_screen(form);
    screen::flush();
    EXPECT_EQ(find_attr(m, 0x5A), shown ? std::make_pair(5, 32) : std::make_pair(7, 20))
        << (shown ? "show_text" : "write_text");
  }
}

TEST(OpenScreen, FixedPlaceAndRestoreBeneath) {
  headless::Machine m;
  screen::set_colour(7, 0);
  screen::blank_area();
  screen::show_text(3, 3, "UNDER THE WINDOW");
  screen::set_colour();
  const platform::Grid before = screen::grid();
  static const Element els[] = {
      {Kind::kText, 1, 1, 1, 0, screen::kUnder, screen::kReverse, "\xC9\xFF\xCD\x03\xBB"},
      {Kind::kPaint, 2, 2, 1, 3, 0x70},
      {Kind::kText, 2, 1, 1, 0, 0x1B, screen::kReverse, std::string_view("A\0B", 3)},
  };
  static const screen::ScreenDesc d{{3, 5, 0x1F, 2, 4}, els, 3};
  {
    auto scope = screen::open_screen(d);
    screen::flush();
    EXPECT_EQ(m.text(2, 4, 5), "\xC9\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.attr(2, 4), 0x1F);
    EXPECT_EQ(m.text(3, 4, 3), "A B");   // 0 leaves the cell as it was
    EXPECT_EQ(m.attr(3, 5), 0x70);       // painted, and the 0 kept the paint
    EXPECT_EQ(m.attr(4, 8), 0x1F);
  }
  EXPECT_EQ(screen::grid(), before);
}

TEST(OpenScreen, TextRunsOnToTheNextWindowRow) {
  headless::Machine m;
  static const Element els[] = {
      {Kind::kText, 1, 3, 1, 0, screen::kUnder, screen::kReverse, "abcdef"},
  };
  static const screen::ScreenDesc d{{2, 4, 0x07, 1, 1}, els, 1};
  auto scope = screen::open_screen(d);
  screen::flush();
  EXPECT_EQ(m.text(1, 1, 4), "  ab");
  EXPECT_EQ(m.text(2, 1, 4), "cdef");
}

TEST(OpenScreen, ColourOverrideDrawsTheWholeWindow) {
  headless::Machine m;
  static const Element els[] = {{Kind::kText, 1, 1, 1, 0, 0x1B, screen::kReverse, "x"}};
  static const screen::ScreenDesc d{{1, 2, 0x1F, 5, 5}, els, 1};
  screen::set_colour(0, 7);
  auto scope = screen::open_screen(d);
  screen::flush();
  EXPECT_EQ(m.attr(5, 5), 0x70);
  EXPECT_EQ(m.attr(5, 6), 0x70);
}

TEST(Drawing, BlankScrollShow) {
  headless::Machine m;
  screen::set_colour(7, 1);
  screen::blank_area();
  screen::set_colour();
  screen::show_text(2, 1, "row2");
  screen::show_text(3, 1, "row3");
  screen::show_text(4, 1, "row4");
  screen::blank_area(4, 1, 1, 2);   // colours kept
  screen::flush();
  EXPECT_EQ(m.text(4, 1, 4), "  w4");
  EXPECT_EQ(m.attr(4, 1), 0x17);
  screen::scroll_area(2, 1, 3, 4, 1);
  screen::flush();
  EXPECT_EQ(m.text(2, 1, 4), "row3");
  EXPECT_EQ(m.text(3, 1, 4), "  w4");
  EXPECT_EQ(m.text(4, 1, 4), "    ");
  EXPECT_EQ(m.display.scrolls(), 1);
  screen::scroll_area(2, 1, 3, 4, -1);
  screen::flush();
  EXPECT_EQ(m.text(2, 1, 4), "    ");
  EXPECT_EQ(m.text(3, 1, 4), "row3");
  screen::show_text(25, 78, "abcdef");  // clipped at the edge
  screen::flush();
  EXPECT_EQ(m.text(25, 78, 3), "abc");
}

TEST(Drawing, ScrollMovesCharactersNotColours) {
  headless::Machine m;
  screen::set_colour(0, 7);
  screen::show_text(1, 1, "A");
  screen::set_colour(15, 1);
  screen::show_text(2, 1, "B");
  screen::set_colour();
  screen::scroll_area(1, 1, 2, 1, 1);
  screen::flush();
  EXPECT_EQ(m.ch(1, 1), 'B');
  EXPECT_EQ(m.attr(1, 1), 0x70);
  EXPECT_EQ(m.attr(2, 1), 0x1F);
}

}  // namespace
