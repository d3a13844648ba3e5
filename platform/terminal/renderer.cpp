// renderer.cpp: grid diffing and scroll regions (see renderer.h).
#include "platform/terminal/renderer.h"

#include <cassert>
#include <cstdlib>

namespace terminal {
namespace {

using platform::kCols;
using platform::kRows;

constexpr int index_of(int row, int col) { return (row - 1) * kCols + (col - 1); }

}  // namespace

Renderer::Renderer(RenderOptions opt) : opt_(opt) {}

void Renderer::set_rows(int rows) {
  rows_ = rows < kRows - 1 ? kRows - 1 : rows > kRows ? kRows : rows;
  hidden_ = kRows - rows_;
  invalidate();
}

void Renderer::invalidate() {
  known_.reset();
  clear_ = true;
  attr_ = -1;
  cursor_shown_ = -1;
  at_.known = false;
  scrolls_.clear();
}

void Renderer::scrolled(int top, int left, int rows, int cols, int n) {
  (void)left;
  (void)cols;
  top -= hidden_;  // a scroll that takes in a hidden row is left to the diff
  if (top < 1 || rows < 2 || top + rows - 1 > rows_ || n == 0 || std::abs(n) >= rows) return;
  scrolls_.push_back({top, rows, n});
}

// Scrolls the terminal's rows as the hint says, and what is remembered of
// them with it; the rows it uncovers are not known and get written.
void Renderer::apply_scroll(const Scroll& s, std::string* out) {
  const int bottom = s.top + s.rows - 1;
  const int step = s.n > 0 ? 1 : -1;
  const int first = s.n > 0 ? s.top : bottom;
  const int last = s.n > 0 ? bottom : s.top;
  for (int r = first; r != last + step; r += step) {
    const int src = r + s.n;
    for (int c = 1; c <= kCols; ++c) {
      const int to = index_of(r, c);
      const bool inside = src >= s.top && src <= bottom;
      if (inside) shown_[to] = shown_[index_of(src, c)];
      known_[to] = inside && known_[index_of(src, c)];
    }
  }
  *out += "\x1b[" + std::to_string(s.top) + ";" + std::to_string(bottom) + "r";
  if (s.n > 0) {
    *out += "\x1b[" + std::to_string(bottom) + "H";
    out->append(s.n, '\n');
  } else {
    *out += "\x1b[" + std::to_string(s.top) + "H";
    for (int i = 0; i < -s.n; ++i) *out += "\x1bM";
  }
  *out += "\x1b[r";  // also homes the cursor
  at_ = {true, 1, 1};
}

void Renderer::move_to(int row, int col, std::string* out) {
  append_move(at_, row, col, out);
  at_ = {true, row, col};
}

void Renderer::draw_cell(const platform::Cell& cell, int row, int col, std::string* out) {
  move_to(row, col, out);
  append_sgr(attr_, cell.attr, opt_, out);
  attr_ = cell.attr;
  const bool hidden = opt_.no_color && (cell.attr & 0x0F) == (cell.attr >> 4);
  const Glyph g = glyph_of(hidden ? ' ' : cell.ch, opt_.charset);
  if (g.dec != dec_on_) {
    *out += g.dec ? "\x1b(0" : "\x1b(B";
    dec_on_ = g.dec;
  }
  out->append(g.bytes, g.len);
  shown_[index_of(row, col)] = cell;
  known_[index_of(row, col)] = true;
  at_ = {true, row, col + 1};  // col 81: the pending wrap after the last column
}

void Renderer::show_cursor(bool visible, std::string* out) {
  if (cursor_shown_ == (visible ? 1 : 0)) return;
  *out += visible ? "\x1b[?25h" : "\x1b[?25l";
  cursor_shown_ = visible ? 1 : 0;
}

// Clears the whole terminal (also what lies right of and below the grid).
void Renderer::clear_screen(std::string* out) {
  *out += "\x1b[0m\x1b(B\x1b[r\x1b[2J";
  attr_ = -1;
  dec_on_ = false;
  at_.known = false;  // ESC[r homes the cursor, but it is moved before use anyway
  known_.reset();
  clear_ = false;
}

void Renderer::render(const platform::Grid& grid, int cursor_row, int cursor_col,
                      bool cursor_visible, std::string* out) {
  const int row = cursor_row - hidden_;
  const bool visible = cursor_visible && row >= 1 && row <= rows_ && cursor_col >= 1 &&
                       cursor_col <= kCols;
  std::string body;
  if (clear_) {
    scrolls_.clear();
    clear_screen(&body);
  }
  for (const Scroll& s : scrolls_) apply_scroll(s, &body);
  scrolls_.clear();
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const int i = index_of(r, c);
      const platform::Cell& cell = grid[i + hidden_ * kCols];
      if (!known_[i] || shown_[i] != cell) draw_cell(cell, r, c, &body);
    }
  }
  if (dec_on_) {
    body += "\x1b(B";
    dec_on_ = false;
  }
  if (!body.empty()) show_cursor(false, out);
  *out += body;
  if (visible) move_to(row, cursor_col, out);
  show_cursor(visible, out);
}

}  // namespace terminal
