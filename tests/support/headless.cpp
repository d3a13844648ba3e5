// headless.cpp: the headless display, clock and keyboard.
#include "tests/support/headless.h"

#include <algorithm>

namespace headless {

// --- Display ---------------------------------------------------------------

Display::Display() { grid_.fill(platform::Cell{}); }

void Display::present(const platform::Grid& grid, int cursor_row, int cursor_col,
                      bool cursor_visible) {
  grid_ = grid;
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
  ++presents_;
  if (watcher_) watcher_->present(grid, cursor_row, cursor_col, cursor_visible);
}

void Display::scrolled(int top, int left, int rows, int cols, int n) {
  ++scrolls_;
  if (watcher_) watcher_->scrolled(top, left, rows, cols, n);
}

const platform::Cell& Display::at(int row, int col) const {
  static const platform::Cell outside{};
  if (row < 1 || row > platform::kRows || col < 1 || col > platform::kCols) return outside;
  // Rows and columns count from 1, so row 2, column 1 is the cell at index kCols.
  return grid_[(row - 1) * platform::kCols + (col - 1)];
}

// --- Clock -------------------------------------------------------------------

namespace {

constexpr int64_t kDay = 24LL * 60 * 60 * 100;

int days_in(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

platform::DateTime Clock::now() {
  platform::DateTime t{year_, month_, day_, 0};
  // Rolls a copy of the set date forward one day at a time, leaving the stored date alone: 31
  // December 1989 with ticks_ at kDay + 5 gives 1 January 1990, hundredths 5.
  for (int64_t d = ticks_ / kDay; d > 0; --d) {
    if (++t.day > days_in(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) { t.month = 1; ++t.year; }
    }
  }
  t.hundredths = static_cast<int32_t>(ticks_ % kDay);
  return t;
}

void Clock::set(const platform::DateTime& t) {
  year_ = t.year;
  month_ = t.month;
  day_ = t.day;
  ticks_ = t.hundredths;
}

void Clock::set_date(int year, int month, int day) {
  // Going through now() reduces ticks_ to the time of day, so days already run past midnight are
  // not added to the new date.
  platform::DateTime t = now();
  set({year, month, day, t.hundredths});
}

void Clock::set_time(int32_t hundredths) {
  platform::DateTime t = now();
  t.hundredths = hundredths;
  set(t);
}

// A negative step counts as zero, so advancing can't turn the clock back.
void Clock::advance(int64_t hundredths) { ticks_ += std::max<int64_t>(hundredths, 0); }

// --- Keyboard ----------------------------------------------------------------

void Keyboard::key(int code, int pause) { script_.push_back({code, pause, nullptr}); }

void Keyboard::keys(std::initializer_list<int> codes) {
  for (int c : codes) key(c);
}

void Keyboard::type(std::string_view text) {
  // Without the cast, bytes above 127 would become negative codes where char is signed.
  for (char c : text) key(static_cast<unsigned char>(c));
}

void Keyboard::at(std::function<void()> probe) { script_.push_back({0, 0, std::move(probe)}); }

void Keyboard::clear() {
  script_.clear();
  // Otherwise the next key queued would inherit the arrival time of a discarded one.
  arrival_set_ = false;
}

int Keyboard::next_key(int timeout_ms) {
  while (!script_.empty() && script_.front().probe) {
    // Moved out and popped before the call, so the probe may itself queue keys or clear the
    // script.
    auto probe = std::move(script_.front().probe);
    script_.pop_front();
    probe();
  }
  if (script_.empty()) {
    // The first 1000 dry reads answer Ctrl-Esc; the next one ends the program.
    if (++dry_reads_ > kDryLimit) platform::end_program(kDryExit, "key script ran dry");
    return 279;  // Ctrl-Esc
  }
  // The arrival is fixed once per key and survives timeouts, so repeated polls use up the same
  // pause.
  if (!arrival_set_) {
    arrival_ = clock_->ticks() + script_.front().pause;
    arrival_set_ = true;
  }
  int64_t wait = arrival_ - clock_->ticks();
  if (wait > 0) {
    // Timeouts are in milliseconds, the clock in hundredths; a negative timeout waits for the key.
    // With a pause of 50 and a timeout of 200, two calls advance 20 each and return 0, and the
    // third advances 10 and delivers the key.
    if (timeout_ms >= 0 && wait > timeout_ms / 10) {
      // Not in time. Even a zero wait lets a hundredth pass, so a program
      // polling in a loop sees the clock move.
      clock_->advance(std::max(timeout_ms / 10, 1));
      return 0;
    }
    clock_->advance(wait);
  }
  int code = script_.front().code;
  script_.pop_front();
  arrival_set_ = false;
  return code;
}

}  // namespace headless
