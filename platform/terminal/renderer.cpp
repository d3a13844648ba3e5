// renderer.cpp: grid diffing and scroll regions (see renderer.h).
#include "platform/terminal/renderer.h"

#include <cassert>
#include <cstdlib>

namespace terminal {
namespace {

using platform::kCols;
using platform::kRows;

constexpr int index_of(int row, int col) { return (row - 1) * kCols + (col - 1); }

// A blank shows only its background: one in another foreground looks the
// same, and any pen of that background draws it.
bool looks_same(platform::Cell a, platform::Cell b) {
  return a == b || (a.ch == ' ' && b.ch == ' ' && (a.attr >> 4) == (b.attr >> 4));
}

}  // namespace

Renderer::Renderer(RenderOptions opt) : opt_(opt) {}

void Renderer::set_rows(int rows) {
  rows_ = rows < 1 ? 1 : rows > kRows ? kRows : rows;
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
  if (top < 1 || rows < 2 || top + rows - 1 > rows_ || n == 0 || std::abs(n) >= rows) return;
  scrolls_.push_back({top, rows, n});
}

// The colours worth trying for the rows a scroll uncovers: -1 (not known
// afterwards) and, when the terminal blanks in the current colour, each
// colour of the blanks those rows are to show.
std::vector<int> Renderer::blank_choices(const Scroll& s, const platform::Grid& grid) const {
  std::vector<int> choices = {-1};
  if (!opt_.bce) return choices;
  const int first = s.n > 0 ? s.top + s.rows - s.n : s.top;
  bool seen[16] = {};
  for (int r = first; r < first + std::abs(s.n); ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const platform::Cell& cell = grid[index_of(r, c)];
      if (cell.ch == ' ' && !seen[cell.attr >> 4]) {
        seen[cell.attr >> 4] = true;
        choices.push_back(cell.attr);
      }
    }
  }
  return choices;
}

// Moves the remembered rows the way the terminal moves them. The rows the
// scroll uncovers are blanks in colour `blank` (-1: not known).
void Renderer::shift_rows(const Scroll& s, int blank) {
  const int bottom = s.top + s.rows - 1;
  const int step = s.n > 0 ? 1 : -1;
  const int first = s.n > 0 ? s.top : bottom;
  const int last = s.n > 0 ? bottom : s.top;
  for (int r = first; r != last + step; r += step) {
    const int src = r + s.n;
    for (int c = 1; c <= kCols; ++c) {
      const int to = index_of(r, c);
      if (src >= s.top && src <= bottom) {
        shown_[to] = shown_[index_of(src, c)];
        known_[to] = known_[index_of(src, c)];
      } else {
        shown_[to] = {' ', static_cast<uint8_t>(blank)};
        known_[to] = blank >= 0;
      }
    }
  }
}

void Renderer::apply_scroll(const Scroll& s, int blank, std::string* out) {
  shift_rows(s, blank);
  save_cursor(blank, out);
  if (blank >= 0) {
    append_sgr(attr_, blank, opt_, out);
    attr_ = blank;
  }
  const int bottom = s.top + s.rows - 1;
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

std::string Renderer::gap_bytes(const platform::Grid& grid, int row, int from, int to,
                                bool* ok) const {
  std::string s;
  *ok = from <= to && to - from <= 8;
  for (int c = from; *ok && c < to; ++c) {
    const platform::Cell& cell = grid[index_of(row, c)];
    const Glyph g = glyph_of(cell.ch, opt_.charset);
    *ok = known_[index_of(row, c)] && pen_for(cell) == attr_ && g.dec == dec_on_;
    s.append(g.bytes, g.len);
  }
  return s;
}

// The pen that draws `cell`: the current one for a blank of its background.
int Renderer::pen_for(const platform::Cell& cell) const {
  return attr_ >= 0 && looks_same(cell, {' ', static_cast<uint8_t>(attr_)}) ? attr_ : cell.attr;
}

void Renderer::set_charset(bool dec, std::string* out) {
  if (dec == dec_on_) return;
  *out += dec ? "\x1b(0" : "\x1b(B";
  dec_on_ = dec;
}

void Renderer::move_to(const platform::Grid& grid, int row, int col, std::string* out) {
  bool gap_ok = false;
  const std::string gap =
      at_.known && at_.row == row ? gap_bytes(grid, row, at_.col, col, &gap_ok) : std::string();
  append_move(at_, row, col, gap, gap_ok, out);
  at_ = {true, row, col};
}

// The cells from (row, col) on that erasing characters (ECH) blanks for
// fewer bytes than writing them: blanks of the colour of the one at col, up
// to the last of them that differs from what the terminal shows. 0: none.
int Renderer::blank_run(const platform::Grid& grid, int row, int col) const {
  if (!opt_.bce) return 0;
  const platform::Cell first = grid[index_of(row, col)];
  if (first.ch != ' ') return 0;
  int run = 0;
  for (int c = col; c <= kCols; ++c) {
    const int i = index_of(row, c);
    if (!looks_same(grid[i], first)) break;
    if (!known_[i] || !looks_same(shown_[i], first)) run = c - col + 1;
  }
  // ECH and the move over the blanked cells, against the blanks themselves.
  const int cost = 2 * (3 + static_cast<int>(std::to_string(run).size()));
  return cost < run ? run : 0;
}

void Renderer::erase_cells(const platform::Grid& grid, int row, int col, int n, std::string* out) {
  const int pen = pen_for(grid[index_of(row, col)]);
  save_cursor(pen, out);
  move_to(grid, row, col, out);
  append_sgr(attr_, pen, opt_, out);
  attr_ = pen;
  *out += "\x1b[" + std::to_string(n) + "X";
  for (int c = col; c < col + n; ++c) {
    shown_[index_of(row, c)] = {' ', static_cast<uint8_t>(pen)};
    known_[index_of(row, c)] = true;
  }
}

void Renderer::draw_cell(const platform::Grid& grid, int row, int col, std::string* out) {
  const platform::Cell& cell = grid[index_of(row, col)];
  const int pen = pen_for(cell);
  save_cursor(pen, out);
  move_to(grid, row, col, out);
  append_sgr(attr_, pen, opt_, out);
  attr_ = pen;
  const Glyph g = glyph_of(cell.ch, opt_.charset);
  set_charset(g.dec, out);
  out->append(g.bytes, g.len);
  shown_[index_of(row, col)] = {cell.ch, static_cast<uint8_t>(pen)};
  known_[index_of(row, col)] = true;
  at_ = {true, row, col + 1};  // col 81: the pending wrap after the last column
}

// With a save planned, before the frame first moves the cursor: saves its
// position and the pen (DECSC), which the end of the frame restores (DECRC)
// for fewer bytes than a move back. The pen saved is `pen` (-1: the current
// one), the colour the frame starts with, so that a frame like this one
// after it needs no colour change to start.
void Renderer::save_cursor(int pen, std::string* out) {
  if (!save_pending_) return;
  save_pending_ = false;
  if (pen >= 0) {
    append_sgr(attr_, pen, opt_, out);
    attr_ = pen;
  }
  *out += "\x1b" "7";
  saved_ = {at_, attr_};
}

bool Renderer::shows_cursor(int row, int col, bool visible) const {
  return visible && row >= 1 && row <= rows_ && col >= 1 && col <= kCols;
}

// Hides the cursor (visible false), or moves it and shows it.
void Renderer::place_cursor(int row, int col, bool visible, std::string* out) {
  if (!visible) {
    if (cursor_shown_ != 0) *out += "\x1b[?25l";
    cursor_shown_ = 0;
    return;
  }
  append_move(at_, row, col, {}, false, out);
  at_ = {true, row, col};
  if (cursor_shown_ != 1) *out += "\x1b[?25h";
  cursor_shown_ = 1;
}

// Clears the whole terminal. Where it blanks in the current colour, that
// is the commonest colour of the grid's blanks, and those need no drawing.
void Renderer::clear_screen(const platform::Grid& grid, std::string* out) {
  *out += "\x1b[0m\x1b(B\x1b[r";
  attr_ = -1;
  dec_on_ = false;
  int count[256] = {};
  for (int i = 0; i < rows_ * kCols; ++i) count[grid[i].attr] += grid[i].ch == ' ';
  int blank = 0;
  for (int a = 1; a < 256; ++a) blank = count[a] > count[blank] ? a : blank;
  if (opt_.bce && count[blank] > 0) {
    append_sgr(attr_, blank, opt_, out);
    attr_ = blank;
    shown_.fill({' ', static_cast<uint8_t>(blank)});
    known_.set();
  }
  *out += "\x1b[2J";
  at_ = {true, 1, 1};
  clear_ = false;
}

// Clears first after invalidate(), then writes each cell that differs,
// the rows from the top or from the bottom.
void Renderer::draw(const platform::Grid& grid, bool bottom_up, std::string* out) {
  if (clear_) clear_screen(grid, out);
  for (int k = 1; k <= rows_; ++k) {
    const int row = bottom_up ? rows_ + 1 - k : k;
    for (int col = 1; col <= kCols; ++col) {
      const int i = index_of(row, col);
      if (known_[i] && looks_same(shown_[i], grid[i])) continue;
      if (const int run = blank_run(grid, row, col)) {
        erase_cells(grid, row, col, run, out);
        col += run - 1;
        continue;
      }
      draw_cell(grid, row, col, out);
    }
  }
  set_charset(false, out);
}

// Appends the frame's scrolls and cells, with the cursor hidden while they
// are written unless it shows before and after a small frame (a bar move, a
// scroll). A small frame reaches the terminal in
// one read, which it takes in whole before it shows the cursor again.
void Renderer::frame(const platform::Grid& grid, const std::vector<Scroll>& scrolls, int blank,
                     Plan plan, int cursor_row, int cursor_col, bool cursor_visible,
                     std::string* out) {
  const bool visible = shows_cursor(cursor_row, cursor_col, cursor_visible);
  // render() plans a save only where the cursor is to end.
  const bool saving = plan.save;
  assert(!saving || (visible && at_.known && at_.row == cursor_row && at_.col == cursor_col));
  save_pending_ = saving;
  std::string body;
  for (size_t i = 0; i < scrolls.size(); ++i) {
    apply_scroll(scrolls[i], i + 1 == scrolls.size() ? blank : -1, &body);
  }
  draw(grid, plan.bottom_up, &body);
  if (saving && !save_pending_) {
    body += "\x1b" "8";
    at_ = saved_.at;
    attr_ = saved_.attr;
  }
  save_pending_ = false;
  std::string tail;
  if (visible) append_move(at_, cursor_row, cursor_col, {}, false, &tail);
  if (!body.empty() &&
      (cursor_shown_ != 1 || !visible || body.size() + tail.size() > kSmallFrame)) {
    place_cursor(0, 0, false, out);
  }
  *out += body;
  place_cursor(cursor_row, cursor_col, visible, out);
}

// The frame is drawn each way (rows from the top and from the bottom; with
// scroll hints, also with the scrolls and each colour for the uncovered
// rows), and the shortest one is sent.
void Renderer::render(const platform::Grid& grid, int cursor_row, int cursor_col,
                      bool cursor_visible, std::string* out) {
  std::vector<Scroll> hints;
  hints.swap(scrolls_);
  if (clear_) {
    frame(grid, {}, -1, {}, cursor_row, cursor_col, cursor_visible, out);
    return;
  }
  const bool can_save = shows_cursor(cursor_row, cursor_col, cursor_visible) && at_.known &&
                        at_.row == cursor_row && at_.col == cursor_col;
  Renderer best = *this;
  std::string best_out;
  bool first = true;
  auto consider = [&](const std::vector<Scroll>& scrolls, int blank) {
    // The other ways save a few bytes of moves and colours: worth trying
    // on a small frame (a key's), not on a whole screen.
    size_t plain = 0;
    for (int way = 0; way < 4; ++way) {
      const Plan plan = {.bottom_up = (way & 1) != 0, .save = (way & 2) != 0};
      if (way > 0 && plain > kSmallFrame) break;
      if (plan.save && !can_save) continue;
      Renderer trial = *this;
      std::string trial_out;
      trial.frame(grid, scrolls, blank, plan, cursor_row, cursor_col, cursor_visible,
                  &trial_out);
      if (way == 0) plain = trial_out.size();
      if (first || trial_out.size() < best_out.size()) {
        best = trial;
        best_out.swap(trial_out);
        first = false;
      }
    }
  };
  consider({}, -1);
  if (!hints.empty()) {
    // The last scroll as hinted, and without the row it brings in last (the
    // bottom one going up, the top one going down): that row keeps what it
    // showed, and a row that only changes colour (the bar's) is drawn over
    // itself instead of uncovered and drawn whole.
    Scroll last = hints.back();
    std::vector<Scroll> shapes = {last};
    if (last.rows - 1 > std::abs(last.n) + 1) {
      Scroll s = last;
      --s.rows;
      if (s.n < 0) ++s.top;
      shapes.push_back(s);
    }
    for (const Scroll& shape : shapes) {
      hints.back() = shape;
      for (int blank : blank_choices(shape, grid)) consider(hints, blank);
    }
  }
  *this = best;
  *out += best_out;
}

}  // namespace terminal
