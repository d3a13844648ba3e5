// The program start: creating, opening, rebuilding, and the stop box when the
// data file cannot be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/files/env.h"
#include "platform/files/fault_env.h"
#include "services/data/data_ops.h"
#include "tests/support/headless.h"

namespace {

namespace fs = std::filesystem;

// The menu window's top-left corner, where the start leaves it.
bool menu_shown(const headless::Machine& m) {
  return m.ch(2, 26) == 201 && m.attr(2, 26) == 0x3F;
}

TEST(Start, EmptyDirectoryCreatesTheFilesAndShowsTheMenuOnABlankScreen) {
  headless::Machine m;
  bool menu = false;
  std::string row25 = "x";
  int outside_attr = 0;
  m.at([&] {
    menu = menu_shown(m);
    row25 = m.row_text(25);
    outside_attr = m.attr(20, 5);
  }).keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  EXPECT_TRUE(menu);
  EXPECT_EQ(row25, std::string(80, ' '));     // the opening text is gone
  EXPECT_EQ(outside_attr, 0x07);
  EXPECT_TRUE(fs::exists(m.dir() + "/DIST.DAT"));
  EXPECT_TRUE(fs::exists(m.dir() + "/DIST.K01"));
  EXPECT_TRUE(fs::exists(m.dir() + "/DIST.K02"));
  EXPECT_FALSE(m.keyboard.ran_dry());
}

// A display that remembers row 25 of every frame presented.
struct Row25Display : headless::Display {
  std::vector<std::string> rows;
  std::vector<int> attrs;
  void present(const platform::Grid& g, int r, int c, bool v) override {
    headless::Display::present(g, r, c, v);
    std::string row;
    for (int col = 0; col < 80; ++col) row += static_cast<char>(g[24 * 80 + col].ch);
    rows.push_back(row);
    attrs.push_back(g[24 * 80].attr);
  }
};

TEST(Start, StatusTextsOnRow25ThenTheMenu) {
  headless::Machine m;
  Row25Display display;
  screen::init(&display, &m.keyboard, &m.clock);
  m.keys({keys::kEsc});
  ASSERT_EQ(m.run(GEOSPAN), -1);
  data::CLOSE(DIST);
  ASSERT_FALSE(display.rows.empty());
  EXPECT_EQ(display.rows.front().find("OPENING FILE: DIST.DAT"), 29u);  // column 30
  EXPECT_EQ(display.attrs.front(), 0x07);
  // Second start, with a key file missing: the black-on-white rebuild bar.
  std::filesystem::remove(m.dir() + "/DIST.K01");
  display.rows.clear();
  display.attrs.clear();
  screen::reset();
  bool menu = false;
  m.at([&] { menu = display.at(2, 26).ch == 201 && display.at(2, 26).attr == 0x3F; });
  m.keys({keys::kEsc});
  ASSERT_EQ(m.run(GEOSPAN), -1);
  bool bar = false;
  for (size_t i = 0; i < display.rows.size(); ++i)
    if (display.rows[i].find("REBUILDING KEY FILES FOR DIST.DAT") == 24u && display.attrs[i] == 0x70)
      bar = true;  // column 25, black on white over the whole row
  EXPECT_TRUE(bar);
  EXPECT_TRUE(fs::exists(m.dir() + "/DIST.K01"));
  EXPECT_TRUE(menu);
  EXPECT_EQ(display.rows.back(), std::string(80, ' '));
  screen::init(&m.display, &m.keyboard, &m.clock);
}

TEST(Start, DataFileThatCannotBeOpenedStopsForGood) {
  headless::Machine m;
  platform::files::FaultEnv env(platform::files::posix_env());
  env.fail(platform::files::Op::kOpen, 1, EACCES, 0, false);
  data::set_env(&env);
  std::vector<std::string> boxes;
  auto look = [&] { boxes.push_back(m.row_text(13)); };
  m.at(look).keys({keys::kEnter});
  m.at(look).keys({'x', keys::kEsc});
  int code = m.run(GEOSPAN);
  data::set_env(nullptr);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(boxes.size(), 2u);       // Enter shows the box again
  EXPECT_NE(boxes[0].find("'Cannot Open DIST.DAT - Error: "), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0], boxes[1]);
  EXPECT_NE(m.ch(2, 26), 201);       // no menu
  EXPECT_EQ(m.ch(10, 16), ' ');      // the box is gone: the screen under it is back
  EXPECT_FALSE(m.keyboard.ran_dry());
}

}  // namespace
