// renderer.h: turns screen grids into the bytes that show them on a VT
// terminal.
//
// The renderer remembers what the terminal shows. Each render() appends the
// bytes that change it into the new grid: every cell that differs is
// written, character and colours, with SGR colour changes as deltas and the
// shortest cursor moves, the cursor hidden while cells are written. An
// unchanged frame costs nothing. A scroll hint (the list moving by a row)
// becomes a scroll region and line feeds or reverse indexes, so that the
// moved rows need not be sent again; the rows it uncovers are written whole.
// Cells are never left to an erase: terminals differ in what an erased cell
// keeps (tmux keeps only the background, GNU screen not even that), and the
// cursor's cell shows its foreground. It does no I/O: the caller writes the
// bytes in one write().
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/vt_output.h"

namespace terminal {

class Renderer {
 public:
  explicit Renderer(RenderOptions opt = {});

  // Appends to *out the bytes that make the terminal show `grid`, with the
  // cursor at screen (row, col) when `cursor_visible`.
  void render(const platform::Grid& grid, int cursor_row, int cursor_col,
              bool cursor_visible, std::string* out);

  // Screen rows top..top+rows-1 moved up by n (down if n < 0) since the last
  // render (see platform::Display::scrolled). Columns outside left..left+cols-1
  // may differ; the diff mends them.
  void scrolled(int top, int left, int rows, int cols, int n);

  // A terminal of `rows` rows (24 or 25) shows the grid's last `rows` rows
  // on its rows 1..rows (on 24 rows, screen row 1, which holds only window
  // frames, goes unseen, and a cursor there is hidden); forgets what the
  // terminal shows.
  void set_rows(int rows);

  // Forgets what the terminal shows (after a resize, a resume, another
  // program's output): the next render clears the screen and draws it all.
  void invalidate();

 private:
  struct Scroll {
    int top, rows, n;  // terminal rows
  };
  void clear_screen(std::string* out);
  void apply_scroll(const Scroll& s, std::string* out);
  void draw_cell(const platform::Cell& cell, int row, int col, std::string* out);
  void move_to(int row, int col, std::string* out);
  void show_cursor(bool visible, std::string* out);

  RenderOptions opt_;
  int rows_ = platform::kRows;
  int hidden_ = 0;  // screen rows above the terminal's first
  platform::Grid shown_{};  // terminal rows 1..rows_
  std::bitset<platform::kRows * platform::kCols> known_;
  bool clear_ = true;
  int attr_ = -1;          // the terminal's current SGR as a PC attribute; -1 unknown
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  bool dec_on_ = false;    // G0 is DEC Special Graphics
  CursorPos at_;
  std::vector<Scroll> scrolls_;
};

}  // namespace terminal
