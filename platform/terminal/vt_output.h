// vt_output.h: the pieces of VT output the renderer puts together: colour
// (SGR) changes, glyph bytes and cursor moves, each the shortest form the
// terminal understands. Internal to platform/terminal.
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

enum class Charset { kUtf8, kDec, kAscii };

struct RenderOptions {
  Charset charset = Charset::kUtf8;
  // The Linux console turns bright backgrounds (SGR 100..107) into dark
  // ones; there bright is bold (foreground) and blink (background).
  bool bold_blink_bright = false;
  // NO_COLOR: the terminal's default colours, and reverse video for an
  // attribute with a background (the highlights); a cell whose foreground
  // is its background shows a blank.
  bool no_color = false;
};

// The ANSI colour number (0..7) of PC colour `pc` (0..7): bits 0 and 2 swap.
inline int ansi_colour(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// Appends the SGR sequence that changes the terminal's colours from PC
// attribute `from` (-1: unknown, after ESC[0m) to `to`.
void append_sgr(int from, int to, const RenderOptions& opt, std::string* out);

// The bytes that show CP437 code `ch`. `dec` is set when they are in the
// DEC Special Graphics set.
struct Glyph {
  char bytes[4];
  int len;
  bool dec;
};
Glyph glyph_of(uint8_t ch, Charset charset);

// The cursor as the renderer knows it. col 81 means "after column 80": the
// terminal's pending wrap, where only absolute moves and CR are safe.
struct CursorPos {
  bool known = false;
  int row = 1;
  int col = 1;
};

// Appends the shortest move from `at` to (row, col) among CUP, CHA, CUF,
// CUB, BS, CR, CR LF and LF. The region has no scroll margins when this is
// called.
void append_move(const CursorPos& at, int row, int col, std::string* out);

}  // namespace terminal
