// platform.h: the seam between geospan and the machine it runs on.
//
// geospan was designed for a PC text screen, its keyboard, its clock and
// speaker, a printer device and disk files. These small interfaces stand in
// for them. app/main.cpp builds the real ones (a terminal, the system clock,
// POSIX files, a printer); tests build headless ones. Nothing under services/
// or app/ talks to the operating system except through these interfaces.
//
// The file interface is platform/files/env.h and the printer interface is
// platform/printer/printer.h; the screen, keyboard and clock are here.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int kRows = 25;
constexpr int kCols = 80;

// One character cell of the text screen: a CP437 character code and a PC
// attribute byte (background in the high four bits, foreground in the low).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The whole screen, row-major: cell (row r, column c), both counted from 1,
// is cells[(r - 1) * kCols + (c - 1)].
using Grid = std::array<Cell, kRows * kCols>;

// The text screen. The screen services keep the grid; the display shows it.
class Display {
 public:
  virtual ~Display() = default;
  // Shows `grid`, with the hardware cursor at (row, col) when visible. Called
  // once per screen update; an implementation writes only what changed.
  virtual void present(const Grid& grid, int cursor_row, int cursor_col,
                       bool cursor_visible) = 0;
  // Announces that cells in rows top..top+rows-1 (whole-row span given by
  // left..left+cols-1) moved up by n rows (down if n < 0) since the last
  // present. A hint only: a display may use it to scroll instead of redraw.
  virtual void scrolled(int top, int left, int rows, int cols, int n) {
    (void)top; (void)left; (void)rows; (void)cols; (void)n;
  }
  // Sounds the speaker (the terminal bell), unless sound is turned off.
  virtual void beep() = 0;
};

// The keyboard, delivering key codes (see services/screen/keys.h): a
// character below 256, a named key from 256 up.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits at most timeout_ms milliseconds for a keystroke (timeout_ms < 0:
  // without limit) and returns its key code, or 0 when none came in time.
  virtual int next_key(int timeout_ms) = 0;
};

struct DateTime {
  int year = 1989;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int32_t hundredths = 0;  // hundredths of a second since midnight
};

// The system clock: today's date and the time of day.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
};

}  // namespace platform
