// state.h: the screen services' private state (not for procedures).
//
// One State holds everything the services keep between calls: the cell grid
// that the display shows, the cursor, the colour override, the anchor (the
// area used last, next to which unplaced windows go), the keyboard's
// one-key lookahead and alerted keys, and the stack of open screens. Each
// open screen remembers where its window went, the cells it covers, the
// colours its elements resolved to when it was drawn and the state of its
// fields.
#pragma once

#include <memory>
#include <vector>

#include "services/screen/screen.h"

namespace screen::internal {

// A rectangle in screen coordinates (from 1).
struct Area {
  int row = 1, col = 1, rows = platform::kRows, cols = platform::kCols;
};

// What one numbered field keeps while its screen is open.
struct FieldState {
  int element = 0;          // index into the description's elements
  bool visited = false;     // worked at least once since the screen opened
  int item = -1;            // menu: highlighted item (0-based), -1 before any
  int bar_row = 0;          // list bar: screen row where the bar is drawn, 0 none
  std::vector<uint8_t> bar_saved;  // list bar: the colours under the bar
  int clicked_item = -1;    // menu: the item clicked last, -1 none
  int32_t clicked_at = 0;   // menu: when (clock_time)
};

struct OpenScreen {
  const ScreenDesc* desc = nullptr;
  int top = 1, left = 1;               // screen place of window cell (1, 1)
  std::vector<platform::Cell> beneath; // what the window covers, row-major
  std::vector<int> attr;               // per element: its resolved colour
  std::vector<int> high;               // per element: its resolved highlight
  std::vector<FieldState> fields;      // field n is fields[n - 1]
  int next = 1, current = 0, choice = 0;
  bool pass = false;                   // select_all_fields pass under way
  // Restored when the screen closes.
  int saved_cursor_row = 1, saved_cursor_col = 1;
  bool saved_cursor_visible = false;
  Area saved_anchor;
};

struct State {
  platform::Display* display = nullptr;
  platform::Keyboard* keyboard = nullptr;
  platform::Clock* clock = nullptr;
  platform::Grid grid{};
  int cursor_row = platform::kRows, cursor_col = 1;
  bool cursor_visible = false;
  bool dirty = true;        // grid or cursor changed since the last present
  bool sound = true;
  int override_attr = -1;   // set_colour override, -1 none
  Area anchor;
  int last_key = 0;
  int lookahead = 0;        // a key read ahead by key_waiting, 0 none
  bool mouse_wanted = false;  // the key being read may be a mouse event
  bool mono = false;        // set_monochrome
  std::vector<int> alerts;
  std::vector<std::unique_ptr<OpenScreen>> stack;
};

State& st();

// Cells (screen coordinates, from 1). Writes outside the screen are dropped.
bool on_screen(int row, int col);
platform::Cell& cell(int row, int col);
// Writes ch at (row, col); attr < 0 keeps the cell's colour.
void put(int row, int col, uint8_t ch, int attr);
void set_attr(int row, int col, int attr);
void touch();             // the grid or cursor changed

// The attribute to draw with: the override while one is in force.
int effective(int attr);
// The highlight colour: the reverse of `attr` (fore and back swapped, the
// background losing its intensity bit).
int reverse(int attr);
// The colour an element's normal colour `attr` is drawn in: itself, or in
// monochrome grey on black (black on black where it hides its text, the
// foreground the background). mono_high(): a highlight's, black on grey in
// monochrome.
int mono(int attr);
int mono_high(int attr);

// Shows the grid on the display if anything changed since the last time.
void present();

// The innermost open screen. REQUIRES: one is open.
OpenScreen& top();
bool any_open();
const Element& element_of(const OpenScreen& s, int field);
int field_count(const OpenScreen& s);

// Presents, then looks for a key within timeout_ms (< 0: no limit) and keeps
// it as the lookahead; returns it, or 0.
int poll(int timeout_ms);
// Reads one key for a field: presents, takes the lookahead or waits.
int read_field_key();
// The same, for a field that takes mouse events too (menu, list bar).
int read_mouse_key();
// Shows the innermost screen's help until a key comes (not read); false
// when it has none.
bool show_help();
bool is_alerted(int key);

}  // namespace screen::internal
