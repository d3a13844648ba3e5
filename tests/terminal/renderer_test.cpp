// Tests of the renderer: its bytes are run through a small VT terminal and
// the cells it leaves are compared with the grid; byte counts for the
// frames that matter (unchanged, one-row list scroll, bar move).
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal.h"
#include "vt_screen.h"

namespace terminal {
namespace {

using platform::Cell;
using platform::Grid;
using platform::kCols;
using platform::kRows;

Cell& at(Grid& g, int row, int col) { return g[(row - 1) * kCols + col - 1]; }

// A renderer and the terminal it draws on.
struct Pair {
  explicit Pair(RenderOptions o = {}) : opt(o), renderer(o) { vt.bce = o.bce; }
  size_t show(const Grid& g, int row = 25, int col = 1, bool visible = false) {
    std::string out;
    renderer.render(g, row, col, visible, &out);
    vt.feed(out);
    last = out;
    return out.size();
  }
  RenderOptions opt;
  Renderer renderer;
  VtScreen vt;
  std::string last;
};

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
  unsigned h = static_cast<unsigned>(entry * 2654435761u + salt * 40503u);
  for (int i = 0; i < 3; ++i, h /= 14) s += kParts[h % 14];
  return s;
}
void list_row(Grid& g, int row, int entry, bool bar) {
  char text[64];
  std::snprintf(text, sizeof text, " %-24.24s %-24.24s %6d ", place(entry, 1).c_str(),
                place(entry, 2).c_str(), entry * 131 % 9999);
  for (int c = 9; c <= 67; ++c) {
    at(g, row, c) = {static_cast<uint8_t>(text[c - 9]), static_cast<uint8_t>(bar ? 0x70 : 0x1F)};
  }
}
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
  Pair p;
  Grid g = list_screen(1, 6);
  std::printf("first frame of the list screen: %zu bytes\n", p.show(g, 10, 20, true));
  EXPECT_EQ(grid_mismatch(p.vt, g, p.opt), "");
  EXPECT_EQ(p.vt.row(), 10);
  EXPECT_EQ(p.vt.col(), 20);
  EXPECT_TRUE(p.vt.cursor_visible());
  EXPECT_EQ(p.vt.drawn_with_cursor(), 0);
}

TEST(Renderer, UnchangedFrameWritesNothing) {
  for (bool visible : {false, true}) {
    Pair p;
    Grid g = list_screen(1, 6);
    p.show(g, 3, 4, visible);
    EXPECT_EQ(p.show(g, 3, 4, visible), 0u) << "cursor visible " << visible;
  }
}

TEST(Renderer, OneRowListScrollIsCheap) {
  Pair p;
  p.show(list_screen(1, 22));
  Grid next = list_screen(2, 22);
  p.renderer.scrolled(6, 9, 17, 59, 1);
  const size_t bytes = p.show(next);
  EXPECT_EQ(grid_mismatch(p.vt, next, p.opt), "");
  std::printf("one-row list scroll up: %zu bytes\n", bytes);
  EXPECT_LE(bytes, 200u);

  p.renderer.scrolled(6, 9, 17, 59, -1);
  Grid back = list_screen(1, 22);
  const size_t down = p.show(back);
  EXPECT_EQ(grid_mismatch(p.vt, back, p.opt), "");
  std::printf("one-row list scroll down: %zu bytes\n", down);
  EXPECT_LE(down, 200u);
}

TEST(Renderer, ScrollWithoutHintStillCorrect) {
  Pair p;
  p.show(list_screen(1, 22));
  Grid next = list_screen(2, 22);
  const size_t bytes = p.show(next);
  EXPECT_EQ(grid_mismatch(p.vt, next, p.opt), "");
  std::printf("one-row list scroll without the hint: %zu bytes\n", bytes);
}

TEST(Renderer, BarMoveIsCheap) {
  Pair p;
  p.show(list_screen(1, 10));
  Grid next = list_screen(1, 11);
  const size_t bytes = p.show(next);
  EXPECT_EQ(grid_mismatch(p.vt, next, p.opt), "");
  std::printf("bar moved one row: %zu bytes\n", bytes);
  EXPECT_LE(bytes, 2u * 59 + 30);  // the two rows' cells and a few moves and colours
}

// The test terminal's ECH: blanks in the current background (or the default
// colours without background colour erase), clipped at the last column, and
// the cursor stays.
TEST(VtScreen, EraseCharacters) {
  for (bool bce : {true, false}) {
    VtScreen vt;
    vt.bce = bce;
    vt.feed("\x1b[3;70Habcdefghijk\x1b[3;72H\x1b[31;44m\x1b[20X");
    EXPECT_EQ(vt.row() * 100 + vt.col(), 372);
    EXPECT_EQ(vt.at(3, 71).ch, U'b');
    for (int c = 72; c <= 80; ++c) {
      EXPECT_EQ(vt.at(3, c).ch, U' ') << c;
      EXPECT_EQ(vt.at(3, c).bg, bce ? 4 : -1) << c;
      EXPECT_EQ(vt.at(3, c).fg, -1) << c;
    }
    EXPECT_EQ(vt.at(4, 1).bg, -1);
    EXPECT_EQ(vt.unknown(), "");
  }
}

// The test terminal's DECSC and DECRC: the cursor, the pen and the
// character set come back as they were saved.
TEST(VtScreen, SaveAndRestoreCursor) {
  VtScreen vt;
  vt.feed("\x1b[3;5H\x1b[31;44m\x1b(0\x1b" "7\x1b[9;9H\x1b[32;41m\x1b(Bx\x1b" "8q");
  EXPECT_EQ(vt.row() * 100 + vt.col(), 306);
  EXPECT_EQ(vt.at(3, 5).ch, U'\u2500');
  EXPECT_EQ(vt.at(3, 5).fg, 1);
  EXPECT_EQ(vt.at(3, 5).bg, 4);
  EXPECT_EQ(vt.at(9, 9).ch, U'x');
  EXPECT_EQ(vt.unknown(), "");
}

// A blank that changes only its foreground looks the same: it is not
// written again, and a blank of the pen's background is written in it.
TEST(Renderer, BlanksShowOnlyTheirBackground) {
  Pair p;
  Grid g = blank(0x17);
  p.show(g, 3, 4, true);
  for (int c = 1; c <= kCols; ++c) at(g, 2, c).attr = 0x1E;
  EXPECT_EQ(p.show(g, 3, 4, true), 0u);
  at(g, 5, 10) = {'A', 0x1F};
  at(g, 5, 11) = {' ', 0x17};
  at(g, 5, 12) = {'B', 0x1F};
  p.show(g, 3, 4, true);
  EXPECT_EQ(grid_mismatch(p.vt, g, p.opt), "");
  EXPECT_NE(p.last.find("A B"), std::string::npos) << p.last;
}

// A long run of blanks in a new colour is erased, not written, where the
// terminal erases in the current colour; short runs are written.
TEST(Renderer, LongBlankRunsErased) {
  for (bool bce : {true, false}) {
    RenderOptions opt;
    opt.bce = bce;
    Pair p(opt);
    Grid g = blank();
    p.show(g);
    for (int c = 11; c <= 50; ++c) at(g, 3, c) = {' ', 0x1F};
    for (int c = 61; c <= 70; ++c) at(g, 3, c) = {' ', 0x1F};
    at(g, 3, 55) = {'x', 0x1F};
    p.show(g);
    EXPECT_EQ(grid_mismatch(p.vt, g, p.opt), "");
    EXPECT_EQ(p.last.find("\x1b[40X") != std::string::npos, bce) << p.last;
    EXPECT_EQ(p.last.find("\x1b[10X"), std::string::npos) << p.last;
  }
}

// The cursor is hidden while cells are written, except in a small frame
// that leaves it showing; it ends where it is asked to be.
TEST(Renderer, CursorHiddenWhileDrawing) {
  struct Case {
    int cells;  // cells changed, spread over the screen
    bool visible_after;
    bool hidden_while_drawing;
  };
  for (const Case& c : {Case{2, true, false}, Case{400, true, true}, Case{2, false, true},
                        Case{400, false, true}}) {
    Pair p;
    Grid g = blank();
    p.show(g, 5, 5, true);
    for (int i = 0; i < c.cells; ++i) at(g, 1 + i * 24 / c.cells, 1 + i * 79 % 80) = {'X', 0x4E};
    const int before = p.vt.drawn_with_cursor();
    const size_t bytes = p.show(g, 7, 7, c.visible_after);
    const std::string what = std::to_string(c.cells) + " cells, " + std::to_string(bytes) + " bytes";
    EXPECT_EQ(grid_mismatch(p.vt, g, p.opt), "") << what;
    EXPECT_EQ(bytes > Renderer::kSmallFrame, c.cells > 2) << what;
    EXPECT_EQ(p.vt.drawn_with_cursor() == before, c.hidden_while_drawing) << what;
    EXPECT_EQ(p.vt.cursor_visible(), c.visible_after) << what;
    if (c.visible_after) {
      EXPECT_EQ(p.vt.row() * 100 + p.vt.col(), 707) << what;
    }
  }
}

TEST(Renderer, LinuxConsoleUsesBoldAndBlinkForBright) {
  RenderOptions opt;
  opt.bold_blink_bright = true;
  Pair p(opt);
  Grid g = blank();
  for (int i = 0; i < 256; ++i) at(g, 1 + i / 80, 1 + i % 80) = {'A', static_cast<uint8_t>(i)};
  p.show(g);
  EXPECT_EQ(grid_mismatch(p.vt, g, p.opt), "");
  EXPECT_EQ(p.last.find("\x1b[10"), std::string::npos);  // no bright background codes
  EXPECT_EQ(p.last.find(";10"), std::string::npos);
}

TEST(Renderer, EveryCharacterInEveryCharset) {
  for (Charset cs : {Charset::kUtf8, Charset::kDec, Charset::kAscii}) {
    RenderOptions opt;
    opt.charset = cs;
    Pair p(opt);
    Grid g = blank();
    for (int i = 0; i < 256; ++i) at(g, 2 + i / 64, 1 + i % 64) = {static_cast<uint8_t>(i), 0x07};
    p.show(g);
    EXPECT_EQ(grid_mismatch(p.vt, g, p.opt), "") << "charset " << static_cast<int>(cs);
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

// Random frames with random scroll hints, right and wrong ones, and the
// cursor staying put in half of them: after every frame the terminal shows
// exactly the grid; drawing 24 rows only, nothing below them is written and
// a cursor on row 25 is hidden.
TEST(Renderer, RandomFramesMatch) {
  const unsigned seed = 20240611;
  std::printf("seed %u\n", seed);
  for (int variant = 0; variant < 6; ++variant) {
    const int rows = variant == 5 ? kRows - 1 : kRows;
    RenderOptions opt;
    opt.charset = variant == 1 ? Charset::kDec : variant == 2 ? Charset::kAscii : Charset::kUtf8;
    opt.bold_blink_bright = variant == 3;
    opt.bce = variant != 4;
    std::mt19937 rng(seed + variant);
    Pair p(opt);
    p.renderer.set_rows(rows);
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
        p.renderer.scrolled(top, 1, rows, kCols, n);
      } else if (what == 2) {
        p.renderer.scrolled(1 + rng() % 10, 1, 2 + rng() % 10, kCols, 1);  // a wrong hint
      } else if (rng() % 10 == 0) {
        p.renderer.invalidate();
        p.vt = VtScreen();
        p.vt.bce = opt.bce;
      }
      if (rng() % 2) {
        row = 1 + rng() % kRows;
        col = 1 + rng() % kCols;
      }
      const bool visible = rng() % 2;
      const int drawn_before = p.vt.drawn_with_cursor();
      p.show(g, row, col, visible);
      const std::string diff = grid_mismatch(p.vt, g, opt, rows);
      ASSERT_EQ(diff, "") << "variant " << variant << " frame " << frame;
      ASSERT_EQ(p.vt.cursor_visible(), visible && row <= rows) << "frame " << frame;
      if (visible && row <= rows) {
        ASSERT_EQ(p.vt.row() * 100 + p.vt.col(), row * 100 + col) << "frame " << frame;
      }
      if (!visible || p.last.size() > Renderer::kSmallFrame) {
        ASSERT_EQ(p.vt.drawn_with_cursor(), drawn_before) << "frame " << frame;
      }
    }
  }
}

}  // namespace
// Erasing uses the current background except under GNU screen, which
// erases in the default colours: inside tmux as well, since which of the two
// is the inner one cannot be told from their variables.
TEST(RendererOptions, ErasingInTheCurrentColourOnlyOutsideScreen) {
  struct Case {
    const char* sty;
    const char* tmux;
    bool bce;
  };
  const char* sty = std::getenv("STY");
  const char* tmux = std::getenv("TMUX");
  const std::string old_sty = sty ? sty : "", old_tmux = tmux ? tmux : "";
  for (Case c : {Case{nullptr, nullptr, true}, Case{nullptr, "/tmp/tmux-0/default,1,0", true},
                 Case{"123.pts-0.host", nullptr, false},
                 Case{"123.pts-0.host", "/tmp/tmux-0/default,1,0", false}}) {
    SCOPED_TRACE(std::string(c.sty ? "STY " : "") + (c.tmux ? "TMUX" : ""));
    if (c.sty) setenv("STY", c.sty, 1); else unsetenv("STY");
    if (c.tmux) setenv("TMUX", c.tmux, 1); else unsetenv("TMUX");
    EXPECT_EQ(options_from_environment().bce, c.bce);
  }
  if (sty) setenv("STY", old_sty.c_str(), 1); else unsetenv("STY");
  if (tmux) setenv("TMUX", old_tmux.c_str(), 1); else unsetenv("TMUX");
}

}  // namespace terminal
