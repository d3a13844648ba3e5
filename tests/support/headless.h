// headless.h: a test machine without a terminal.
//
// headless::Display keeps what the screen services present (the grid, the
// cursor, whether it is shown) and counts beeps; headless::Clock is a clock
// the test sets and advances; headless::Keyboard plays a script of keys, each
// arriving a given number of hundredths after the one before was read, and
// moves the clock on as it waits. When the script runs out it answers
// Ctrl-Esc (279) every time and notes that it ran dry, so a procedure that
// waits for more keys than the test gave ends instead of hanging; after
// kDryLimit such answers it ends the program with exit code kDryExit.
//
// headless::Machine puts these together for a test: it makes a fresh
// temporary directory the current one (the data files go there), hands the
// parts to the screen services, makes the program's end throw ProgramEnded,
// and on destruction puts everything back (the directory, the screen
// services, the shared variables, the DIST file).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/end.h"
#include "platform/platform.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/screen.h"

#ifdef GEOSPAN_TERMINAL_CHECK
#include <gtest/gtest.h>

#include <memory>

#include "tests/emulator/emulator.h"
#endif

namespace headless {

class Display : public platform::Display {
 public:
  Display();
  void present(const platform::Grid& grid, int cursor_row, int cursor_col,
               bool cursor_visible) override;
  void scrolled(int top, int left, int rows, int cols, int n) override;
  void beep() override { ++beeps_; }

  const platform::Grid& grid() const { return grid_; }
  const platform::Cell& at(int row, int col) const;
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  int scrolls() const { return scrolls_; }
  // Another display that is given every frame and scroll too (nullptr: none).
  void watch(platform::Display* watcher) { watcher_ = watcher; }

 private:
  platform::Display* watcher_ = nullptr;
  platform::Grid grid_{};
  int cursor_row_ = platform::kRows, cursor_col_ = 1;
  bool cursor_visible_ = false;
  int beeps_ = 0, presents_ = 0, scrolls_ = 0;
};

// Starts on 4 July 1989 at 10:00:00.00.
class Clock : public platform::Clock {
 public:
  platform::DateTime now() override;
  void set(const platform::DateTime& t);
  void set_date(int year, int month, int day);
  void set_time(int32_t hundredths);
  void advance(int64_t hundredths);  // runs over midnight into the next days
  int64_t ticks() const { return ticks_; }  // hundredths since the set date's midnight

 private:
  int year_ = 1989, month_ = 7, day_ = 4;
  int64_t ticks_ = 36000 * 100;
};

class Keyboard : public platform::Keyboard {
 public:
  static constexpr int kDryLimit = 1000;
  static constexpr int kDryExit = 254;

  explicit Keyboard(Clock* clock) : clock_(clock) {}
  // Queues a key that arrives `pause` hundredths after the previous key was
  // read (or after the program first asks, for the first key).
  void key(int code, int pause = 0);
  void keys(std::initializer_list<int> codes);
  void type(std::string_view text);          // one key per byte
  // Runs `probe` when the program next asks for a key past this point (the
  // screen has been presented then): the place to look at the screen.
  void at(std::function<void()> probe);
  void clear();

  int next_key(int timeout_ms) override;
  bool ran_dry() const { return dry_reads_ > 0; }
  int dry_reads() const { return dry_reads_; }
  size_t pending() const { return script_.size(); }

 private:
  struct Entry {
    int code = 0;
    int pause = 0;
    std::function<void()> probe;
  };
  Clock* clock_;
  std::deque<Entry> script_;
  bool arrival_set_ = false;
  int64_t arrival_ = 0;
  int dry_reads_ = 0;
};

// Thrown by the Machine's end handler: the program ended with `code`.
struct ProgramEnded {
  int code;
  std::string message;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a procedure: the exit code it ended the program with, or -1 when it
  // returned. The screen is presented when it returns.
  int run(void (*proc)());
  const std::string& end_message() const { return end_message_; }

  // What the user sees (the display as last presented), rows and columns from 1.
  std::string text(int row, int col, int len) const;
  std::string row_text(int row) const { return text(row, 1, platform::kCols); }
  int ch(int row, int col) const { return display.at(row, col).ch; }
  int attr(int row, int col) const { return display.at(row, col).attr; }
  int cursor_row() const { return display.cursor_row(); }
  int cursor_col() const { return display.cursor_col(); }
  bool cursor_visible() const { return display.cursor_visible(); }
  int beeps() const { return display.beeps(); }
  const std::string& dir() const { return dir_; }

  // Script shortcuts.
  Machine& keys(std::initializer_list<int> codes) { keyboard.keys(codes); return *this; }
  Machine& type(std::string_view t) { keyboard.type(t); return *this; }
  Machine& at(std::function<void()> probe) { keyboard.at(std::move(probe)); return *this; }

  Display display;
  Clock clock;
  Keyboard keyboard{&clock};

 private:
  std::string dir_;
  std::string old_dir_;
  std::string end_message_;
#ifdef GEOSPAN_TERMINAL_CHECK
  // Every frame also through the renderer into terminal emulators.
  std::unique_ptr<emulator::FrameCheck> terminal_check_ = std::make_unique<emulator::FrameCheck>();
#endif
};

// --- Machine (inline: it reaches into the app and data layers, which a
// library below them must not link against) ---------------------------------

inline void end_by_throwing(int code, const char* message) {
  screen::flush();  // the last screen is the one the user is left with
  throw ProgramEnded{code, message ? message : ""};
}

inline Machine::Machine() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) old_dir_ = cwd;
  char tmpl[] = "/tmp/geospan-test-XXXXXX";
  if (mkdtemp(tmpl)) {
    dir_ = tmpl;
    if (chdir(tmpl) != 0) dir_.clear();
  }
  reset_globals();
#ifdef GEOSPAN_TERMINAL_CHECK
  display.watch(terminal_check_.get());
#endif
  screen::init(&display, &keyboard, &clock);
  platform::set_end_handler(end_by_throwing);
}

inline Machine::~Machine() {
#ifdef GEOSPAN_TERMINAL_CHECK
  if (!terminal_check_->failure().empty()) {
    ADD_FAILURE() << "the terminal shows another screen than the program holds: "
                  << terminal_check_->failure();
  }
#endif
  data::CLOSE(DIST);
  data::CLEAR(DIST);
  data::post_error(0);
  screen::reset();
  screen::init(nullptr, nullptr, nullptr);
  platform::set_end_handler(nullptr);
  reset_globals();
  if (!old_dir_.empty() && chdir(old_dir_.c_str()) != 0) {}
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

inline int Machine::run(void (*proc)()) {
  try {
    proc();
  } catch (const ProgramEnded& e) {
    end_message_ = e.message;
    return e.code;
  }
  screen::flush();
  return -1;
}

inline std::string Machine::text(int row, int col, int len) const {
  std::string out;
  for (int i = 0; i < len; ++i) out += static_cast<char>(display.at(row, col + i).ch);
  return out;
}

}  // namespace headless
