// vt_screen.h: a small VT terminal for tests. It reads the bytes the
// renderer writes and keeps the 25 x 80 cells they leave (glyph, colours),
// the cursor and the scroll region, so tests compare cells, not byte strings.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/terminal/vt_output.h"

namespace terminal {

struct VtCell {
  char32_t ch = ' ';
  int fg = -1;  // ANSI colour 0..15, -1 default
  int bg = -1;
  bool bold = false;
  bool blink = false;
};

class VtScreen {
 public:
  static constexpr int kRows = 25, kCols = 80;
  // Erase in the current background colour (false: in the default colours,
  // as GNU screen does by default).
  bool bce = true;
  void feed(std::string_view bytes);
  const VtCell& at(int row, int col) const { return cells_[(row - 1) * kCols + col - 1]; }
  int row() const { return row_; }
  int col() const { return col_ > kCols ? kCols : col_; }
  bool cursor_visible() const { return cursor_visible_; }
  // Printable characters written while the cursor was visible.
  int drawn_with_cursor() const { return drawn_with_cursor_; }
  // Anything the interpreter did not understand, for the failure message.
  const std::string& unknown() const { return unknown_; }

 private:
  void put(char32_t ch);
  void line_feed();
  void reverse_index();
  void restore();  // DECRC
  void scroll(int top, int bottom, int n);
  void csi(std::string_view params, char final, char priv);
  void sgr(std::string_view params);
  // A cell erased (ED, ECH, a scroll): a blank in the current background
  // colour (background colour erase), with blink, which the Linux console
  // keeps with it and shows as a bright background; the foreground is the
  // default.
  VtCell erased() const { return bce ? VtCell{' ', -1, pen_.bg, false, pen_.blink} : VtCell{}; }
  VtCell& cell(int row, int col) { return cells_[(row - 1) * kCols + col - 1]; }

  std::array<VtCell, kRows * kCols> cells_{};
  VtCell pen_;
  int row_ = 1, col_ = 1;  // col_ 81: pending wrap
  int top_ = 1, bottom_ = kRows;
  bool cursor_visible_ = true;
  bool dec_ = false;
  int drawn_with_cursor_ = 0;
  // What DECSC saves and DECRC restores: the cursor (with a pending wrap),
  // the pen and the character set.
  struct Saved {
    int row = 1, col = 1;
    VtCell pen;
    bool dec = false;
  } saved_;
  std::string pending_;  // an unfinished escape sequence or UTF-8 character
  std::string unknown_;
};

// The Unicode character a DEC Special Graphics byte shows.
char32_t dec_graphic(char c);

// Every cell of `vt` against `grid` drawn with `opt` (its first `rows` rows;
// the rows below must hold no character), and anything `vt` did not
// understand; returns the first difference, or "".
std::string grid_mismatch(const VtScreen& vt, const platform::Grid& grid,
                          const RenderOptions& opt, int rows = platform::kRows);

}  // namespace terminal
