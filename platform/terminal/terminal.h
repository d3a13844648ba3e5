// terminal.h: the real screen and keyboard, on the terminal geospan runs in.
//
// Terminal draws the 25 x 80 grid at the terminal's top left (terminal row
// r, column c shows screen row r, column c) and reads keys from it. A
// terminal of exactly 24 rows shows screen rows 2 to 25 on its rows 1 to 24,
// the cursor with them: row 1 holds only window frames. It opens
// /dev/tty, puts it in raw mode (no echo, no signals from Ctrl-C or Ctrl-Z,
// no XON/XOFF, so Ctrl-Q arrives) and asks for the kitty and xterm key
// forms that tell Ctrl-Enter and Ctrl-Esc apart. The terminal is put back as
// it was at the normal end, at exit 255, on SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE and on crash signals; the last screen stays (no alternate screen)
// with the cursor at row 25, column 1. Ctrl-Z suspends; on resume the screen
// is drawn again. A resize redraws; while the terminal is smaller than
// 80 x 24 it shows a one-line message instead and keys wait unread.
//
// Settings from the environment:
//   GEOSPAN_SOUND=off       beep() is silent
//   GEOSPAN_ESCDELAY=ms     how long a lone Esc waits for more bytes (25)
//   GEOSPAN_CHARSET=utf8|dec|ascii   how CP437 is shown (default: UTF-8
//                           when the locale's character set is, else DEC
//                           line graphics and ASCII)
//
// Usage (app/main.cpp):
//   std::string error;
//   if (!terminal::Terminal::can_show(&error)) { /* message, exit 1 */ }
//   std::unique_ptr<terminal::Terminal> term = terminal::Terminal::open(&error);
//   if (!term) { std::fprintf(stderr, "geospan: %s\n", error.c_str()); return 255; }
//   screen::init(term.get(), term.get(), &terminal::system_clock());
//   // the end handler, before it prints its message and exits:
//   terminal::terminal_restore_for_exit();
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/renderer.h"

namespace terminal {

// The renderer's options for the terminal the environment names: the
// character set (GEOSPAN_CHARSET, the locale), whether bold shows as
// bright (TERM=linux) and whether colours are shown (not when NO_COLOR is
// set and not empty).
RenderOptions options_from_environment();

class Terminal : public platform::Display, public platform::Keyboard {
 public:
  // false, and *error set, when TERM says the terminal cannot show the
  // screen at all (dumb, or not set).
  static bool can_show(std::string* error);
  // Opens the controlling terminal; nullptr and *error set when there is
  // none or it cannot be put in raw mode. At most one per process.
  static std::unique_ptr<Terminal> open(std::string* error);
  ~Terminal() override;  // restore()

  void present(const platform::Grid& grid, int cursor_row, int cursor_col,
               bool cursor_visible) override;
  void scrolled(int top, int left, int rows, int cols, int n) override;
  void beep() override;
  int next_key(int timeout_ms) override;

  // Puts the terminal back as it was (the same as terminal_restore_for_exit).
  void restore();
  // NO_COLOR is set: the screens are to be drawn in monochrome.
  bool monochrome() const { return no_color_; }

 private:
  Terminal(int fd, RenderOptions options, int esc_delay_ms);
  void wake_up();
  void check_size();
  void repaint();
  void write_frame(const std::string& bytes);
  bool read_input();

  int fd_;
  Renderer renderer_;
  KeyDecoder decoder_;
  platform::Grid grid_{};
  bool have_grid_ = false;
  int cursor_row_ = 25, cursor_col_ = 1;
  bool cursor_visible_ = false;
  bool small_ = false;  // smaller than 80 x 24: the message is up
  int rows_ = 0, cols_ = 0;
  bool console_;        // the Linux console: modifiers read with TIOCLINUX
  bool no_color_;
  bool sound_;
};

// The system clock: local date and time of day.
platform::Clock& system_clock();

// Puts the terminal back (keyboard modes, colours, scroll region, cursor
// shown at row 25, column 1, the saved settings). Safe in a signal handler;
// does nothing when no terminal is open or it is already back.
void terminal_restore_for_exit();

}  // namespace terminal
