// Real-terminal tests on 80 x 24, the size most terminals open at: screen
// row 1 holds only window frames, so the terminal's rows 1 to 24 show
// screen rows 2 to 25, the cursor with them. And a terminal that cannot
// show the screen at all is refused before anything is drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dist.h"
#include "services/data/data_ops.h"
#include "tmux_session.h"

namespace terminal {
namespace {

constexpr int kPairs = 30;  // "PAIR 01" to "PAIR 30"

void make_pairs(const std::string& dir) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(dir.c_str()) != 0) return;
  data::set_durable(false);
  data::CREATE(DIST);
  for (int i = 1; i <= kPairs; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PAIR %02d", i);
    data::CLEAR(DIST);
    DIS_NAME1.set(name);
    DIS_NAME2.set("TO");
    DIS_DIST.set(10.0 * i);
    data::ADD(DIST);
  }
  data::CLOSE(DIST);
  data::durability_from_environment();
  if (chdir(here) != 0) return;
}

// The background colour (SGR 40..47, 100..107; 49 default) in force where
// `text` starts in a line captured with its colours; -1 when not found.
int background_at(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  int bg = 49;
  for (size_t i = line.find("\x1b["); i < at; i = line.find("\x1b[", i + 1)) {
    const size_t m = line.find('m', i);
    if (m == std::string::npos || m > at) break;
    std::string params = line.substr(i + 2, m - i - 2);
    for (size_t p = 0; p <= params.size();) {
      size_t q = params.find(';', p);
      if (q == std::string::npos) q = params.size();
      const int v = std::atoi(params.substr(p, q - p).c_str());
      if ((v >= 40 && v <= 49) || (v >= 100 && v <= 107)) bg = v;
      if (v == 0 && q > p) bg = 49;
      p = q + 1;
    }
  }
  return bg;
}

class Rows24 : public ::testing::Test {
 protected:
  Rows24() : t("", make_pairs, 24) {}
  void SetUp() override {
    const std::string why = TmuxSession::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(t.started()) << "tmux new-session failed";
    ASSERT_TRUE(t.wait_for_text(U"Distance Calculations")) << "no menu:\n" << t.screen_text();
  }
  // The bar (light grey on black, the rows black on light grey) is on
  // terminal line `row`, which shows `name`.
  bool bar_on(int row, const std::string& name) const {
    return TmuxSession::wait_for([&] { return background_at(t.line_with_colours(row), name) == 40; });
  }
  void open_list() {
    t.send("Enter");  // Show Dist By Name
    ASSERT_TRUE(t.wait_for_text(U"Show Air Distance by Location")) << t.screen_text();
  }
  TmuxSession t;
};

TEST_F(Rows24, MenuFromTheFirstRow) {
  EXPECT_EQ(t.tmux("display -p -t 0 '#{pane_height}'"), "24\n");
  const auto lines = t.screen();
  ASSERT_GE(lines[0].size(), 55u) << t.screen_text();
  EXPECT_EQ(lines[0][25], U'\u2554') << t.screen_text();  // screen row 2: the menu's top edge
  EXPECT_EQ(lines[1].substr(30, 21), U"Distance Calculations");
}

TEST_F(Rows24, ListRowsBarAndCursor) {
  open_list();
  const auto lines = t.screen();
  EXPECT_NE(lines[0].find(U"Show Air Distance by Location \"From\""), std::u32string::npos)
      << "screen row 2 on the first line:\n" << t.screen_text();
  EXPECT_EQ(lines[4].substr(9, 7), U"PAIR 01") << "list row 1 is screen row 6";
  EXPECT_EQ(lines[20].substr(9, 7), U"PAIR 17") << "list row 17 is screen row 22";
  EXPECT_NE(lines[21].find(U"Ins to Add"), std::u32string::npos);
  EXPECT_EQ(lines[23][6], U'\u255A') << "the bottom edge on the last line";
  EXPECT_TRUE(bar_on(5, "PAIR 01")) << t.line_with_colours(5);
  EXPECT_EQ(t.cursor(), std::make_pair(3, 29)) << "the cursor at the locator, screen row 4";
  EXPECT_EQ(background_at(t.line_with_colours(6), "PAIR 02"), 47) << "a row without the bar";
  t.send("Down");
  EXPECT_TRUE(bar_on(6, "PAIR 02")) << t.line_with_colours(6);
  t.send("C-NPage");  // the last page, bar on row 17
  EXPECT_TRUE(bar_on(21, "PAIR 30")) << t.screen_text();
  EXPECT_EQ(t.screen()[4].substr(9, 7), U"PAIR 14");
  t.send("-l p");  // the locator: the cursor follows the text
  ASSERT_TRUE(t.wait_for([&] { return t.cursor() == std::make_pair(3, 30); })) << t.screen_text();
  EXPECT_TRUE(bar_on(5, "PAIR 01")) << t.screen_text();
}

// A click on terminal line 9 is on screen row 10, list row 5.
TEST_F(Rows24, ClickMovesTheBarToTheRowClicked) {
  open_list();
  t.send("-H 1b 5b 3c 30 3b 32 30 3b 39 4d");  // ESC [ < 0 ; 20 ; 9 M
  EXPECT_TRUE(bar_on(9, "PAIR 05")) << t.screen_text();
}

TEST_F(Rows24, FormAndItsCursor) {
  open_list();
  t.send("IC");  // Ins: the form for a new pair
  ASSERT_TRUE(t.wait_for_text(U"Enter or Modify a Pair of Locations")) << t.screen_text();
  t.send("-l OSLO");
  ASSERT_TRUE(t.wait_for_text(U"FROM:OSLO")) << t.screen_text();
  const auto lines = t.screen();
  int row = 0;
  size_t col = 0;
  for (int i = 0; i < 24 && row == 0; ++i) {
    if ((col = lines[i].find(U"FROM:OSLO")) != std::u32string::npos) row = i + 1;
  }
  ASSERT_TRUE(t.wait_for([&] { return t.cursor() == std::make_pair(row, static_cast<int>(col) + 10); }))
      << "the cursor after OSLO, at " << t.cursor().first << "," << t.cursor().second << ":\n"
      << t.screen_text();
  t.send("-H 18");  // Ctrl-Esc: leaves without recording
  ASSERT_TRUE(t.wait_for([&] {
    return t.screen_text().find("Enter or Modify") == std::string::npos;
  })) << t.screen_text();
  EXPECT_EQ(t.screen()[4].substr(9, 7), U"PAIR 01");
}

TEST_F(Rows24, EndsWithTheCursorOnTheLastRow) {
  t.send("Escape");
  ASSERT_TRUE(t.wait_for_file("rc")) << "the program did not end:\n" << t.screen_text();
  EXPECT_EQ(std::stoi(t.file("rc")), 0);
  EXPECT_EQ(t.file("after"), t.file("before"));
  EXPECT_EQ(t.tmux("display -p -t 0 '#{cursor_y} #{cursor_x} #{cursor_flag}'"), "23 0 1\n");
}

// TERM=dumb, or no TERM: a message and exit code 1, nothing drawn.
class NoScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(NoScreen, RefusedBeforeAnythingIsDrawn) {
  const std::string why = TmuxSession::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  TmuxSession t(GetParam());
  ASSERT_TRUE(t.started()) << "tmux new-session failed";
  ASSERT_TRUE(t.wait_for_file("rc")) << "the program did not end:\n" << t.screen_text();
  EXPECT_EQ(std::stoi(t.file("rc")), 1);
  EXPECT_EQ(t.file("after"), t.file("before"));
  const std::string shown = t.screen_text();
  EXPECT_NE(shown.find("geospan: this terminal cannot show the screen"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\u2554"), std::string::npos) << "nothing drawn:\n" << shown;
  EXPECT_EQ(t.file("DIST.DAT"), "") << "no file opened";
}

INSTANTIATE_TEST_SUITE_P(Terms, NoScreen, ::testing::Values("TERM=dumb", "TERM=; unset TERM"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "dumb" : "unset");
                         });

}  // namespace
}  // namespace terminal
