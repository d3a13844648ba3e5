// renderer.h: turns screen grids into the bytes that show them on a VT
// terminal.
//
// The renderer remembers what the terminal shows. Each render() appends the
// bytes that change it into the new grid: only the cells that look
// different (a blank shows only its background, so any pen of that
// background draws it), with SGR colour changes as deltas, the cheapest
// cursor moves, long runs of blanks erased (ECH) where erasing uses the
// current colour, and the cursor hidden while cells are written, unless the
// frame is small. An unchanged frame costs nothing. A scroll hint (the list
// moving by a row) becomes a scroll region and a line feed or reverse index
// when that saves bytes: the moved rows need not be sent again. Each frame
// is drawn a few ways (rows from the top or from the bottom; a cursor that
// is to end where it starts saved with DECSC and put back with DECRC, which
// also restores the pen) and the shortest is kept. DECSC and DECRC are
// VT100: every terminal in use has them. It does no I/O: the caller writes
// the bytes in one write().
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/vt_output.h"

namespace terminal {

class Renderer {
 public:
  // A frame of at most this many bytes is written with the cursor left
  // showing, if it is to show afterwards.
  static constexpr size_t kSmallFrame = 256;

  explicit Renderer(RenderOptions opt = {});

  // Appends to *out the bytes that make the terminal show `grid`, with the
  // cursor at (row, col) when `cursor_visible`.
  void render(const platform::Grid& grid, int cursor_row, int cursor_col,
              bool cursor_visible, std::string* out);

  // Rows top..top+rows-1 moved up by n (down if n < 0) since the last
  // render (see platform::Display::scrolled). Columns outside left..left+cols-1
  // may differ; the diff mends them.
  void scrolled(int top, int left, int rows, int cols, int n);

  // Draws only the grid's rows 1..rows (a terminal of fewer rows than the
  // grid); forgets what the terminal shows.
  void set_rows(int rows);

  // Forgets what the terminal shows (after a resize, a resume, another
  // program's output): the next render clears the screen and draws it all.
  void invalidate();

 private:
  struct Scroll {
    int top, rows, n;
  };
  // How a frame is drawn; render() tries each and sends the shortest.
  struct Plan {
    bool bottom_up = false;  // the rows from the bottom
    bool save = false;       // the cursor saved and restored (DECSC, DECRC)
  };
  struct Saved {
    CursorPos at;
    int attr = -1;
  };
  void draw(const platform::Grid& grid, bool bottom_up, std::string* out);
  void frame(const platform::Grid& grid, const std::vector<Scroll>& scrolls, int blank, Plan plan,
             int cursor_row, int cursor_col, bool cursor_visible, std::string* out);
  void clear_screen(const platform::Grid& grid, std::string* out);
  std::vector<int> blank_choices(const Scroll& s, const platform::Grid& grid) const;
  void apply_scroll(const Scroll& s, int blank, std::string* out);
  void shift_rows(const Scroll& s, int blank);
  void move_to(const platform::Grid& grid, int row, int col, std::string* out);
  int blank_run(const platform::Grid& grid, int row, int col) const;
  void erase_cells(const platform::Grid& grid, int row, int col, int n, std::string* out);
  void draw_cell(const platform::Grid& grid, int row, int col, std::string* out);
  std::string gap_bytes(const platform::Grid& grid, int row, int from, int to, bool* ok) const;
  void place_cursor(int row, int col, bool visible, std::string* out);
  void set_charset(bool dec, std::string* out);
  int pen_for(const platform::Cell& cell) const;
  void save_cursor(int pen, std::string* out);
  bool shows_cursor(int row, int col, bool visible) const;

  RenderOptions opt_;
  int rows_ = platform::kRows;
  platform::Grid shown_{};
  std::bitset<platform::kRows * platform::kCols> known_;
  bool clear_ = true;
  int attr_ = -1;          // the terminal's current SGR as a PC attribute; -1 unknown
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  bool dec_on_ = false;    // G0 is DEC Special Graphics
  CursorPos at_;
  std::vector<Scroll> scrolls_;
  bool save_pending_ = false;  // the frame saves the cursor before it first moves it
  Saved saved_;
};

}  // namespace terminal
