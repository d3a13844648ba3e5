// list_bytes_test.cpp: what the distance list costs on the wire. The real
// list runs headless over a fixed file of pairs; every frame it presents goes
// through the renderer into the test terminal, which must then show exactly
// that frame. The bytes of every one-row scroll and bar move are counted, on
// names of mixed lengths and on names that fill their fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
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

// Names from these parts, none in order, so that rows differ all along:
// of mixed lengths, or cut to the field's full 30 characters.
std::string name(int i, size_t length) {
  static const char* const kParts[] = {"San", "ta", "Ber", "gen", "Lis", "bon", "Kra",
                                       "kow", "Val", "en", "cia", "Tam", "pe", "re"};
  std::string s;
  unsigned h = static_cast<unsigned>(i) * 2654435761u;
  for (int k = 0; k < 2 + static_cast<int>(h % 4); ++k, h /= 14) s += kParts[h % 14];
  while (length > 0 && s.size() < length) s += s;
  return length > 0 ? s.substr(0, length) : s;
}

struct Fixture {
  const char* what;
  size_t name_length;  // 0: each name as its parts make it
  double km_base, km_step;
};

const Fixture kFixtures[] = {
    {"mixed names", 0, 0, 37.5},
    // Both names filling their fields, distances of six positions in
    // miles and in kilometres: the most cells a row can change.
    {"full-length names", 30, 19000, 13.7},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.what; }

class ListBytes : public ::testing::TestWithParam<Fixture> {
 protected:
  ListBytes() {
    const Fixture& f = GetParam();
    data::CREATE(DIST);
    for (int i = 1; i <= 60; ++i) {
      data::CLEAR(DIST);
      DIS_NAME1.set(name(i, f.name_length));
      DIS_NAME2.set(name(i + 1000, f.name_length));
      DIS_DIST.set(f.km_base + f.km_step * i);
      data::ADD(DIST);
      EXPECT_EQ(ERRORCODE(), 0) << ERROR();
    }
    screen::init(&wire, &m.keyboard, &m.clock);
  }

  // What a key did to the list, and the least and most bytes it cost.
  enum Kind { kBarDown, kBarUp, kScrollUp, kScrollDown, kKinds };
  struct Cost {
    int keys = 0;
    size_t least = SIZE_MAX, most = 0;
  };

  // Scripts `key`, and then a Left (which the bar ignores) and a probe, so
  // that the key's frames are over when its bytes are counted.
  void count(int key, Kind kind, int times) {
    for (int i = 0; i < times; ++i) {
      m.keyboard.at([this] { start_ = wire.bytes; });
      m.keys({key, keys::kLeft});
      m.keyboard.at([this, kind] {
        Cost& c = costs[kind];
        const size_t bytes = wire.bytes - start_;
        ++c.keys;
        c.least = std::min(c.least, bytes);
        c.most = std::max(c.most, bytes);
      });
    }
  }

  headless::Machine m;
  WireDisplay wire;
  Cost costs[kKinds];

 private:
  size_t start_ = 0;
};

// Every key of a walk down the page and back: the bar from list row 1 to
// 17, the list up by a row three times, the bar back to row 1, the list
// down by a row three times.
TEST_P(ListBytes, ScrollAndBarMove) {
  count(keys::kDown, kBarDown, 16);
  count(keys::kDown, kScrollUp, 3);
  count(keys::kUp, kBarUp, 16);
  count(keys::kUp, kScrollDown, 3);
  EXPECT_EQ(m.run(SHO_NAME), -1);
  EXPECT_EQ(wire.mismatch, "");
  EXPECT_EQ(wire.scrolls(), 6);
  const struct {
    Kind kind;
    const char* what;
    int keys;
    size_t limit;
  } kLimits[] = {{kBarDown, "bar down", 16, 150},
                 {kBarUp, "bar up", 16, 150},
                 {kScrollUp, "list up a row", 3, 200},
                 {kScrollDown, "list down a row", 3, 200}};
  for (const auto& l : kLimits) {
    const Cost& c = costs[l.kind];
    std::printf("%s, %s: %zu to %zu bytes\n", GetParam().what, l.what, c.least, c.most);
    EXPECT_EQ(c.keys, l.keys) << l.what;
    EXPECT_LE(c.most, l.limit) << GetParam().what << ", " << l.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ListBytes, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           return std::string(info.param.name_length ? "FullLength" : "Mixed");
                         });

}  // namespace
}  // namespace terminal
