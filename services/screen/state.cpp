// state.cpp: the services' state, set-up, cells and presenting.
#include "services/screen/state.h"

#include <cassert>

namespace screen {
namespace internal {

// Holds the one State the screen services share and the basic operations on it. put() and
// set_attr() change the grid and mark it dirty; present() hands grid and cursor to the display and
// clears the mark. Code that writes through cell() or moves the cursor itself must call touch(),
// or the change may stay unshown.
State& st() {
  static State state;
  return state;
}

bool on_screen(int row, int col) {
  return row >= 1 && row <= platform::kRows && col >= 1 && col <= platform::kCols;
}

platform::Cell& cell(int row, int col) {
  assert(on_screen(row, col));
  return st().grid[(row - 1) * platform::kCols + (col - 1)];
}

void put(int row, int col, uint8_t ch, int attr) {
  if (!on_screen(row, col)) return;
  platform::Cell& c = cell(row, col);
  c.ch = ch;
  if (attr >= 0) c.attr = static_cast<uint8_t>(attr);
  st().dirty = true;
}

void set_attr(int row, int col, int attr) {
  if (!on_screen(row, col) || attr < 0) return;
  cell(row, col).attr = static_cast<uint8_t>(attr);
  st().dirty = true;
}

void touch() { st().dirty = true; }

int effective(int attr) {
  // Zero counts as an override (black on black); only a negative value means none.
  return st().override_attr >= 0 ? st().override_attr : attr;
}

int mono(int attr) {
  if (!st().mono || attr < 0) return attr;
  // 0x4F gives 0x07; 0x44, whose text is hidden, gives 0x00 and stays hidden.
  return (attr & 0x0F) == (attr >> 4) ? 0x00 : 0x07;
}

int mono_high(int attr) { return st().mono && attr >= 0 ? 0x70 : attr; }

int reverse(int attr) {
  // For example, 0x1E becomes 0x61: the mask drops the foreground's intensity bit.
  return ((attr & 0x07) << 4) | ((attr >> 4) & 0x0F);
}

void present() {
  State& s = st();
  // Without a display the dirty mark stays set, so the change remains pending.
  if (!s.display || !s.dirty) return;
  s.display->present(s.grid, s.cursor_row, s.cursor_col, s.cursor_visible);
  s.dirty = false;
}

OpenScreen& top() {
  assert(!st().stack.empty());
  return *st().stack.back();
}

bool any_open() { return !st().stack.empty(); }

const Element& element_of(const OpenScreen& s, int field) {
  return s.desc->elements[s.fields[field - 1].element];
}

int field_count(const OpenScreen& s) { return static_cast<int>(s.fields.size()); }

}  // namespace internal

using namespace internal;

void init(platform::Display* display, platform::Keyboard* keyboard,
          platform::Clock* clock) {
  State& s = st();
  s.display = display;
  s.keyboard = keyboard;
  s.clock = clock;
  reset();
}

platform::Display* current_display() { return st().display; }
platform::Keyboard* current_keyboard() { return st().keyboard; }
platform::Clock* current_clock() { return st().clock; }

void reset() {
  State& s = st();
  // Drops open screens without restoring the cells beneath them; the fill below blanks the whole
  // grid anyway.
  s.stack.clear();
  s.grid.fill(platform::Cell{});
  s.cursor_row = platform::kRows;
  s.cursor_col = 1;
  s.cursor_visible = false;
  s.dirty = true;
  s.sound = true;
  s.mono = false;
  s.override_attr = -1;
  s.anchor = Area{};
  s.last_key = 0;
  s.lookahead = 0;
  s.alerts.clear();
}

void set_sound(bool on) { st().sound = on; }

// Recolours nothing already in the grid; mono() and mono_high() consult it when called.
void set_monochrome(bool on) { st().mono = on; }

const platform::Grid& grid() { return st().grid; }

void flush() { present(); }

}  // namespace screen
