// Tests of the renderer: its bytes go into a real terminal emulator
// (libvterm) and the cells it shows are compared with the grid, by the rules
// of the weakest common terminal (tests/emulator/emulator.h).
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal.h"
#include "tests/emulator/emulator.h"

namespace terminal {
namespace {

using emulator::Pair;
using platform::Cell;
using platform::Grid;
using platform::kCols;
using platform::kRows;

// Rows and columns count from 1 and the grid is stored row by row: with 80 columns, (1,1) is index
// 0 and (2,1) is index 80. The arguments aren't checked.
Cell& at(Grid& g, int row, int col) { return g[(row - 1) * kCols + col - 1]; }

Grid blank(uint8_t attr = 0x07) {
  Grid g;
  for (Cell& c : g) c = {' ', attr};
  return g;
}

// The list screen: a framed window over rows 5..23, its 17 entries on
// rows 6..22 in columns 9..67, the bar (0x70) on `bar_row`.
// A made-up place name, different for each entry.
std::string place(int entry, int salt) {
  static const char* const kParts[] = {"Ber", "lin", "Mad", "rid", "Os", "lo", "Ro", "ma",
                                       "Wien", "Kiel", "Porto", "Gent", "Bonn", "Lyon"};
  std::string s;
  // Unsigned arithmetic wraps, so an entry gets the same name on every call, which the scroll
  // tests rely on. The base-14 digits of h pick the three parts: entry 1 with salt 1 gives h =
  // 2654476264, digits 6, 3 and 10, and so "RoridPorto".
  unsigned h = static_cast<unsigned>(entry * 2654435761u + salt * 40503u);
  for (int i = 0; i < 3; ++i, h /= 14) s += kParts[h % 14];
  return s;
}
void list_row(Grid& g, int row, int entry, bool bar) {
  char text[64];
  // %-24.24s both pads and cuts, so the columns stay in place whatever the length of the names.
  std::snprintf(text, sizeof text, " %-24.24s %-24.24s %6d ", place(entry, 1).c_str(),
                place(entry, 2).c_str(), entry * 131 % 9999);
  for (int c = 9; c <= 67; ++c) {
    at(g, row, c) = {static_cast<uint8_t>(text[c - 9]), static_cast<uint8_t>(bar ? 0x70 : 0x1F)};
  }
}
// Row r shows entry first_entry + r - 6, so raising first_entry by one moves each entry up a row
// and brings a new one in at row 22. This is how the tests make a list scroll while the bar stays
// where it is.
Grid list_screen(int first_entry, int bar_row) {
  Grid g = blank();
  for (int r = 5; r <= 23; ++r) {
    for (int c = 8; c <= 68; ++c) {
      const bool edge_row = r == 5 || r == 23, edge_col = c == 8 || c == 68;
      uint8_t ch = edge_row ? (edge_col ? (r == 5 ? (c == 8 ? 201 : 187) : (c == 8 ? 200 : 188)) : 205)
                            : (edge_col ? 186 : ' ');
      at(g, r, c) = {ch, 0x1F};
    }
  }
  for (int r = 6; r <= 22; ++r) list_row(g, r, first_entry + r - 6, r == bar_row);
  return g;
}

TEST(Renderer, FirstFrameDrawsEveryCell) {
  for (int rows : {kRows, kRows - 1}) {
    Pair p({}, rows, true);
    Grid g = list_screen(1, 6);
    p.show(g, 10, 20, true);
    EXPECT_EQ(p.check(g, 10, 20, true), "") << rows << " rows";
  }
}

TEST(Renderer, UnchangedFrameWritesNothing) {
  for (bool visible : {false, true}) {
    Pair p({}, kRows, true);
    Grid g = list_screen(1, 6);
    p.show(g, 3, 4, visible);
    EXPECT_EQ(p.show(g, 3, 4, visible), 0u) << "cursor visible " << visible;
  }
}

// The list moving by a row, up and down: the terminal's scroll region moves
// the rows that stay, and they are not written again; on 24 rows the same,
// one row higher.
TEST(Renderer, OneRowScrollUsesTheScrollRegion) {
  for (int rows : {kRows, kRows - 1}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const std::string region = rows == kRows ? "\x1b[6;22r" : "\x1b[5;21r";
    Pair p({}, rows, true);
    p.show(list_screen(1, 22));
    for (int n : {1, -1}) {
      Grid next = list_screen(n > 0 ? 2 : 1, 22);
      p.renderer.scrolled(6, 9, 17, 59, n);
      const size_t bytes = p.show(next);
      EXPECT_EQ(p.check(next, kRows, 1, false), "") << n;
      EXPECT_NE(p.last.find(region), std::string::npos) << n;
      EXPECT_LT(bytes, 16u * 59) << n;  // fewer than the moved rows' cells
    }
  }
}

TEST(Renderer, ScrollWithoutHintStillCorrect) {
  Pair p({}, kRows, true);
  p.show(list_screen(1, 22));
  Grid next = list_screen(2, 22);
  p.show(next);
  EXPECT_EQ(p.check(next, kRows, 1, false), "");
}

// An entry field cleared with the cursor on its first cell (an empty From
// field, the list's LOCATE field), in every terminal setting: the cursor's
// cell keeps its foreground, which a block cursor is drawn in.
TEST(Renderer, ClearedFieldUnderTheCursorKeepsItsColours) {
  struct Case {
    const char* what;
    int row, col;
    uint8_t screen_attr, field_attr;
  };
  for (const Case& c : {Case{"From", 11, 28, 0x07, 0x70}, Case{"LOCATE", 4, 29, 0x17, 0x1F}}) {
    for (const emulator::Setting& s : emulator::all_settings()) {
      SCOPED_TRACE(std::string(c.what) + ", " + s.name());
      RenderOptions opt;
      opt.charset = s.charset;
      Pair p(opt, s.rows, s.erase_in_colour);
      Grid g = blank(c.screen_attr);
      for (int i = 0; i < 30; ++i) at(g, c.row, c.col + i) = {' ', c.field_attr};
      p.show(g, c.row, c.col, true);
      EXPECT_EQ(p.check(g, c.row, c.col, true), "");
      for (int i = 0; i < 4; ++i) at(g, c.row, c.col + i).ch = static_cast<uint8_t>("Bonn"[i]);
      p.show(g, c.row, c.col + 4, true);
      for (int i = 0; i < 4; ++i) at(g, c.row, c.col + i).ch = ' ';
      p.show(g, c.row, c.col, true);
      EXPECT_EQ(p.check(g, c.row, c.col, true), "");
    }
  }
}

TEST(Renderer, LinuxConsoleUsesBoldAndBlinkForBright) {
  RenderOptions opt;
  opt.bold_blink_bright = true;
  Pair p(opt, kRows, true);
  Grid g = blank();
  for (int i = 0; i < 256; ++i) at(g, 1 + i / 80, 1 + i % 80) = {'A', static_cast<uint8_t>(i)};
  p.show(g);
  EXPECT_EQ(p.check(g, kRows, 1, false), "");
  // The console turns the bright background codes into dark ones.
  EXPECT_EQ(p.last.find("\x1b[10"), std::string::npos);
  EXPECT_EQ(p.last.find(";10"), std::string::npos);
}

// NO_COLOR: what the monochrome screens hold (grey on black, black on grey,
// black on black) in the default colours, reversed, and hidden.
TEST(Renderer, NoColourShowsDefaultColoursAndReverseVideo) {
  RenderOptions opt;
  opt.no_color = true;
  Pair p(opt, kRows, true);
  Grid g = blank();
  for (int c = 1; c <= 20; ++c) at(g, 3, c) = {'A', 0x07};
  for (int c = 21; c <= 40; ++c) at(g, 3, c) = {'B', 0x70};
  for (int c = 41; c <= 60; ++c) at(g, 3, c) = {'C', 0x00};
  p.show(g, 3, 25, true);
  EXPECT_EQ(p.check(g, 3, 25, true), "");
  const emulator::Shown a = p.vt.at(3, 1), b = p.vt.at(3, 21), hidden = p.vt.at(3, 41);
  EXPECT_EQ(a.ch, U'A');
  EXPECT_FALSE(a.reverse);
  EXPECT_EQ(b.ch, U'B');
  EXPECT_TRUE(b.reverse);
  EXPECT_EQ(b.fg, -1);
  EXPECT_EQ(b.bg, -1);
  EXPECT_EQ(hidden.ch, U' ');
}

// NO_COLOR set and not empty turns colours off.
TEST(RendererOptions, NoColourFromTheEnvironment) {
  const char* old = std::getenv("NO_COLOR");
  const std::string saved = old ? old : "";
  for (const char* v : {"1", "", static_cast<const char*>(nullptr)}) {
    if (v) setenv("NO_COLOR", v, 1); else unsetenv("NO_COLOR");
    EXPECT_EQ(options_from_environment().no_color, v != nullptr && *v != '\0') << (v ? v : "unset");
  }
  if (old) setenv("NO_COLOR", saved.c_str(), 1); else unsetenv("NO_COLOR");
}

TEST(Renderer, EveryCharacterInEveryCharset) {
  for (Charset cs : {Charset::kUtf8, Charset::kDec, Charset::kAscii}) {
    RenderOptions opt;
    opt.charset = cs;
    Pair p(opt, kRows, true);
    Grid g = blank();
    for (int i = 0; i < 256; ++i) at(g, 2 + i / 64, 1 + i % 64) = {static_cast<uint8_t>(i), 0x07};
    p.show(g);
    EXPECT_EQ(p.check(g, kRows, 1, false), "") << "charset " << static_cast<int>(cs);
    if (cs != Charset::kUtf8) {
      for (int i = 0; i < 256; ++i) {
        if (i == '?' || i == '_') continue;
        const NarrowGlyph n = cp437_narrow(static_cast<uint8_t>(i), cs == Charset::kDec);
        EXPECT_TRUE(n.ch != '?' && n.ch != '_' && n.ch >= 0x20 && n.ch < 0x7f)
            << "code " << i << " charset " << static_cast<int>(cs);
      }
    }
  }
  EXPECT_EQ(utf8_glyph(0), U' ');
  EXPECT_EQ(utf8_glyph(0xE1), U'\u00DF');
  EXPECT_EQ(utf8_glyph(0xC9), U'\u2554');
}

// Random frames with random scroll hints, right and wrong ones, the cursor
// staying put in half of them, in every terminal setting and on the Linux
// console: after every frame the terminal shows exactly the grid and the
// cursor.
TEST(Renderer, RandomFramesMatch) {
  const unsigned seed = 20240611;
  std::vector<emulator::Setting> settings = emulator::all_settings();
  std::vector<RenderOptions> options;
  for (const emulator::Setting& s : settings) options.push_back({.charset = s.charset});
  settings.push_back({Charset::kUtf8, kRows, true});
  options.push_back({.charset = Charset::kUtf8, .bold_blink_bright = true});
  settings.push_back({Charset::kDec, kRows - 1, false});
  options.push_back({.charset = Charset::kDec, .no_color = true});
  for (size_t variant = 0; variant < settings.size(); ++variant) {
    const emulator::Setting& s = settings[variant];
    SCOPED_TRACE(s.name() + (options[variant].bold_blink_bright ? ", Linux console" : "") +
                 (options[variant].no_color ? ", NO_COLOR" : ""));
    std::mt19937 rng(seed + static_cast<unsigned>(variant));
    auto p = std::make_unique<Pair>(options[variant], s.rows, s.erase_in_colour);
    Grid g = list_screen(1, 6);
    int row = 1, col = 1;
    for (int frame = 0; frame < 300; ++frame) {
      const int what = rng() % 4;
      if (what == 0) {
        for (int i = rng() % 20; i >= 0; --i)
          g[rng() % g.size()] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      } else if (what == 1) {
        const int top = 1 + rng() % 20, rows = 2 + rng() % (26 - top - 1), n = rng() % 2 ? 1 : -1;
        for (int r = n > 0 ? top : top + rows - 1; n > 0 ? r < top + rows - 1 : r > top; r += n)
          for (int c = 1; c <= kCols; ++c) at(g, r, c) = at(g, r + n, c);
        p->renderer.scrolled(top, 1, rows, kCols, n);
      } else if (what == 2) {
        p->renderer.scrolled(1 + rng() % 10, 1, 2 + rng() % 10, kCols, 1);  // a wrong hint
      } else if (rng() % 10 == 0) {
        p = std::make_unique<Pair>(options[variant], s.rows, s.erase_in_colour);
      }
      if (rng() % 2) {
        row = 1 + rng() % kRows;
        col = 1 + rng() % kCols;
      }
      const bool visible = rng() % 2;
      p->show(g, row, col, visible);
      ASSERT_EQ(p->check(g, row, col, visible), "") << "seed " << seed << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace terminal
