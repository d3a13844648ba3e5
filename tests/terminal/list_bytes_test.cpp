// list_bytes_test.cpp: what the distance list costs on the wire. The real
// list runs headless over a fixed file of pairs; every frame it presents goes
// through the renderer into the test terminal, which must then show exactly
// that frame. The bytes of a one-row scroll and of a bar move are counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "platform/terminal/renderer.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "tests/support/headless.h"
#include "vt_screen.h"

namespace terminal {
namespace {

// The headless display, with each frame also rendered onto a test terminal.
class WireDisplay : public headless::Display {
 public:
  void present(const platform::Grid& grid, int cursor_row, int cursor_col,
               bool cursor_visible) override {
    headless::Display::present(grid, cursor_row, cursor_col, cursor_visible);
    std::string out;
    renderer.render(grid, cursor_row, cursor_col, cursor_visible, &out);
    vt.feed(out);
    bytes += out.size();
    if (mismatch.empty()) {
      mismatch = grid_mismatch(vt, grid, RenderOptions{});
      if (mismatch.empty() && cursor_visible &&
          (vt.row() != cursor_row || vt.col() != cursor_col || !vt.cursor_visible())) {
        mismatch = "cursor not at " + std::to_string(cursor_row) + "," +
                   std::to_string(cursor_col);
      }
    }
  }
  void scrolled(int top, int left, int rows, int cols, int n) override {
    headless::Display::scrolled(top, left, rows, cols, n);
    renderer.scrolled(top, left, rows, cols, n);
  }

  Renderer renderer;
  VtScreen vt;
  size_t bytes = 0;
  std::string mismatch;  // the first frame the terminal did not show right
};

// Names of mixed lengths, none in order, so that rows differ all along.
std::string name(int i) {
  static const char* const kParts[] = {"San", "ta", "Ber", "gen", "Lis", "bon", "Kra",
                                       "kow", "Val", "en", "cia", "Tam", "pe", "re"};
  std::string s;
  unsigned h = static_cast<unsigned>(i) * 2654435761u;
  for (int k = 0; k < 2 + static_cast<int>(h % 4); ++k, h /= 14) s += kParts[h % 14];
  return s;
}

class ListBytes : public ::testing::Test {
 protected:
  ListBytes() {
    data::CREATE(DIST);
    for (int i = 1; i <= 60; ++i) {
      data::CLEAR(DIST);
      DIS_NAME1.set(name(i));
      DIS_NAME2.set(name(i + 1000));
      DIS_DIST.set(37.5 * i);
      data::ADD(DIST);
      EXPECT_EQ(ERRORCODE(), 0) << ERROR();
    }
    screen::init(&wire, &m.keyboard, &m.clock);
  }

  // Scripts `key`, and then a Left (which the bar ignores) and a probe, so
  // that the key's frames are over; returns where its byte count will be.
  size_t* count(int key) {
    counts_[n_] = 0;
    size_t* slot = &counts_[n_++];
    m.keyboard.at([this] { start_ = wire.bytes; });
    m.keys({key, keys::kLeft});
    m.keyboard.at([this, slot] { *slot = wire.bytes - start_; });
    return slot;
  }
  void keys(int key, int times) {
    for (int i = 0; i < times; ++i) m.keys({key});
  }

  headless::Machine m;
  WireDisplay wire;

 private:
  size_t counts_[8] = {};
  int n_ = 0;
  size_t start_ = 0;
};

TEST_F(ListBytes, ScrollAndBarMove) {
  size_t* move = count(keys::kDown);  // the bar from list row 1 to 2
  keys(keys::kDown, 15);              // to list row 17, the last
  size_t* scroll = count(keys::kDown);
  size_t* scroll_up = count(keys::kUp);  // the bar up within the page
  keys(keys::kUp, 15);
  size_t* scroll_back = count(keys::kUp);  // on list row 1: the list moves down
  EXPECT_EQ(m.run(SHO_NAME), -1);
  EXPECT_EQ(wire.mismatch, "");
  std::printf("bar move %zu bytes, one-row scroll %zu, bar move up %zu, scroll down %zu\n",
              *move, *scroll, *scroll_up, *scroll_back);
  EXPECT_GT(wire.scrolls(), 0);
  EXPECT_LE(*move, 150u);
  EXPECT_LE(*scroll_up, 150u);
  EXPECT_LE(*scroll, 200u);
  EXPECT_LE(*scroll_back, 200u);
}

}  // namespace
}  // namespace terminal
