// screen.h: screen, field and keyboard services.
//
// Every screen of the program is a static description (a ScreenDesc): its
// window and an ordered list of elements: texts, painted rectangles, display
// fields, and the fields the user works (entry, menu, list bar, pause).
// A procedure opens exactly one screen at its start; open_screen() returns a
// scope object, and when it goes out of scope (the procedure returns) the
// screen is closed and what lay beneath it is put back.
//
// The services below work on the innermost open screen. They write only to
// a 25 x 80 cell grid; the display (platform::Display) shows it. Rows and
// columns of elements count from 1 inside the window; those passed to
// blank_area, scroll_area, show_text, write_text, set_cursor and returned by
// field_row and field_col are screen rows and columns, from 1.
//
// Fields (entry, menu, list bar, pause) are numbered from 1 in the order of
// the description; texts, paints and display fields are not numbered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/platform.h"

namespace screen {

// Colour values: a PC attribute byte 0..255, or one of these.
constexpr int kUnder = -1;    // the colour already under the element's first cell
constexpr int kReverse = -2;  // highlight: the reverse of the normal colour

// The value behind a field. The screen services read and write it through
// this interface and know nothing of what it means.
class Var {
 public:
  virtual ~Var() = default;
  virtual std::string text() const { return {}; }      // text variables
  virtual void set_text(std::string_view) {}
  virtual double number() const { return 0; }          // numeric variables
  virtual void set_number(double) {}
};

// Stock variables: a fixed-length blank-padded char array, and a double.
class TextVar : public Var {
 public:
  constexpr TextVar(char* buf, int len) : buf_(buf), len_(len) {}
  std::string text() const override;
  void set_text(std::string_view s) override;
 private:
  char* buf_;
  int len_;
};
class NumberVar : public Var {
 public:
  constexpr explicit NumberVar(double* v) : v_(v) {}
  double number() const override { return *v_; }
  void set_number(double v) override { *v_ = v; }
 private:
  double* v_;
};

// How a field shows its value.
struct Picture {
  enum Type : uint8_t { kText, kNumber };
  Type type = kText;
  int width = 0;        // positions on the screen
  int decimals = 0;     // kNumber: digits after the point
  bool sign = false;    // kNumber: a minus sign may be shown / typed
  bool grouped = false; // kNumber: a comma before each group of three digits
};

// Formats `value` through a numeric picture: rounded to its decimals (the
// value first written with 14 significant digits, then rounded half away from
// zero on the first dropped digit), grouped, right-aligned with blank leading
// positions, zero shown as a single 0; a value that does not fit fills the
// picture with asterisks.
std::string format_number(double value, const Picture& pic);
// Rounds `value` the same way, to `decimals` places: what a numeric field holds.
double round_to_field(double value, int decimals);

struct MenuItem {
  int row, col;            // within the window
  std::string_view text;
};

enum class Kind : uint8_t {
  kText,     // fixed text: `text` holds CP437 bytes; 255, ch, n repeats ch n times; 0 leaves a cell unchanged
  kPaint,    // colour a rectangle rows x cols with `attr`, characters kept
  kDisplay,  // display field: shows `var` through `picture`
  kEntry,    // entry field: edits `var` through `picture`; width 0 and no var: passed at once
  kMenu,     // menu: `items`; `var` (text) receives the chosen item's text
  kListBar,  // list bar: `rows` positions down one column, `cols` wide; bar row in *row_var
  kPause,    // pause: shows the prompt `text` at (row, col) and waits for one key
};

struct Element {
  Kind kind = Kind::kText;
  int row = 1, col = 1;          // within the window
  int rows = 1, cols = 0;        // kPaint: the rectangle; kListBar: positions and width
  int attr = kUnder;             // normal colour
  int highlight = kReverse;      // colour while worked (entry, menu highlight, bar)
  std::string_view text = {};    // kText bytes; kPause prompt
  Picture picture = {};          // kDisplay, kEntry
  Var* var = nullptr;            // kDisplay, kEntry, kMenu
  bool required = false;         // kEntry: may not be left blank (or 0)
  const MenuItem* items = nullptr;  // kMenu
  int item_count = 0;
  bool wrap = false;             // kMenu: wraps at its ends
  int* row_var = nullptr;        // kListBar: the bar row (1..rows); kDisplay: its
                                 // row in the repeat of the list bar that precedes it
};

// A fixed text of a screen's table: CP437 bytes at (row, col) of its window.
constexpr Element text(int row, int col, std::string_view s, int attr = kUnder) {
  Element e;
  e.kind = Kind::kText;
  e.row = row;
  e.col = col;
  e.attr = attr;
  e.text = s;
  return e;
}

struct Window {
  int rows, cols;
  int attr;                      // window colour
  int row = 0, col = 0;          // fixed place; 0: placed next to the last area used
};

struct ScreenDesc {
  Window window;
  const Element* elements;
  int count;
  // The screen's keys, shown in a window over it on F1 (see the keyboard below):
  // lines apart by '\n', the first its title. Empty: F1 is a key like any
  // other.
  std::string_view help = {};
};

// Closes its screen when it goes out of scope.
class ScreenScope {
 public:
  explicit ScreenScope(int depth) : depth_(depth) {}
  ~ScreenScope();
  ScreenScope(const ScreenScope&) = delete;
  ScreenScope& operator=(const ScreenScope&) = delete;
 private:
  int depth_;
};

// --- set-up -------------------------------------------------------------
// Hands the services their display, keyboard and clock (once, at start).
void init(platform::Display* display, platform::Keyboard* keyboard,
          platform::Clock* clock);
// What init was last given, so that a caller lending the services another
// keyboard for a while can hand the first one back.
platform::Display* current_display();
platform::Keyboard* current_keyboard();
platform::Clock* current_clock();
// Sound on or off (beep does nothing when off).
void set_sound(bool on);
// Monochrome on or off: every colour is drawn grey on black (black on black
// where it hides text) and every highlight and bar black on grey, for a
// display that shows the one in its default colours and the other in
// reverse video.
void set_monochrome(bool on);
// The screen grid as the services keep it, and the cursor (tests read them).
const platform::Grid& grid();
// Shows the grid on the display now if anything changed. The services do this
// themselves before every wait for a key; the end of the program calls it so
// that the last screen is the one left standing.
void flush();
// Back to the state at start: no screen open, a blank grid (white on black),
// cursor hidden at row 25 column 1, no colour override, no alerted keys, no
// key read ahead, last key 0, sound on, monochrome off. Keeps the display, keyboard and clock.
void reset();

// --- screens and fields ---------------------------------------------------
//
// How fields are worked (accept_field):
// - A field ends forward or back. Forward ends accept_field: current_field()
//   is that field and next_field() the one after it; after the last field,
//   the last field again. Back (Esc; at a pause also Up; in an entry field
//   also Shift-Tab; at a list bar Shift-Tab on row 1) goes to the nearest
//   earlier field visited since open_screen and works it within the same
//   call. An entry without width or variable takes nothing: it ends at once
//   with last_key() unchanged, so one reached by going back ends with the
//   key that went back. When no visited field is left, accept_field ends on
//   field 1 with that key.
// - An alerted key (alert_keys) ends any field forward at once, without a
//   menu choice and without the required check; last_key() gives it.
// - Entry: shown in its highlight while edited, with the cursor in it. The
//   first character typed replaces the value; after an editing key (Left,
//   Right, Home, End, Backspace, Del, Ins = insert/overwrite) typing edits in
//   place. Keys the picture does not admit (too long, a letter in a number,
//   a misplaced or second minus, too many digits or decimals) beep. Enter or
//   Tab end it forward, Esc or Shift-Tab back; the edit is taken into the
//   variable either way. A required entry ending forward (not by an alerted
//   key) blank or 0 fills with 219 in its highlight colour until a key
//   comes, and is edited again starting with that key.
// - Menu: see services/screen/menu.cpp; Enter chooses (menu_choice(), the
//   variable gets the item's text), Esc goes back; the highlight stays drawn.
// - List bar: see services/screen/listbar.cpp; the bar is drawn by
//   recolouring its row and stays drawn when the field ends; all rows blank:
//   passed at once with last_key() 0.
// - Pause: the prompt shows only while it waits; any key ends it forward,
//   except Esc and Up, which go back.
// - select_all_fields(): each accept_field then ends its field at once as if
//   Enter were pressed (last_key() stays 0; an entry keeps its variable, a
//   menu chooses its highlighted item, a pause waits for nothing) until the
//   last field has ended, or a blank required entry stops the pass and waits.
//   select_field() also ends a pass.
// - update_fields(): entries take the text on the screen; a menu's variable
//   takes its highlighted item's text.
// - An element with a row variable (the list bar, and a display field that
//   repeats with it) stands on window row `row` + *row_var - 1; display and
//   erase work on the current row. Texts run on at column 1 of the next
//   window row when they pass the window's right edge (write embedded zero
//   bytes with a sized string_view, e.g. "..."sv).
// - The anchor for placing a window without a fixed place is the area last
//   blanked (blank_area), shown (show_text), scrolled (scroll_area) or worked
//   as a field (its area when it ended); closing a screen puts back the
//   anchor, the cursor and the cells it had when it opened.
// Draws `s` (window placed by the rule for windows without a fixed place),
// saves what it covers, makes field 1 the next field, sets last key to 0.
[[nodiscard]] ScreenScope open_screen(const ScreenDesc& s);
void accept_field();          // works the next field until it ends
void select_field(int n);     // the next field to work is n
void select_all_fields();     // the fields from the next one on end in turn as if Enter were pressed; last key 0
void update_fields();         // screen to variables (all fields)
void display_fields();        // variables to screen (all fields and display fields)
void erase_fields();          // blanks fields and variables
int current_field();          // the field worked last (0 before any)
int next_field();             // the field to be worked next
int menu_choice();            // the item chosen on the last menu field; none: 0

// --- keyboard -----------------------------------------------------------
// F1, while a field is worked and the innermost open screen has a help
// text, shows it in a framed window until the next key, which closes it
// (the screen is as it was) and is not read. Mouse events (keys::is_mouse)
// reach only the menu and list-bar fields; elsewhere they are dropped.
int last_key();               // the last key code read (0 after open_screen and select_all_fields)
int key_waiting();            // the code of a waiting keystroke, kept; none: 0
int read_key();               // waits for a keystroke and reads it
void alert_keys(int code);    // the key ends any field like Enter, without a choice
void clear_alerts();
// Waits at most `hundredths` for a keystroke (kept, not read); returns key_waiting().
int wait_key(int hundredths);

// --- cursor and geometry (screen coordinates) -----------------------------
void set_cursor(int row, int col);
void hide_cursor();
int field_row(int f);         // in a repeat, at its current row
int field_col(int f);
int field_height(int f);
int field_width(int f);

// --- drawing (screen coordinates) -----------------------------------------
void blank_area();                                   // the whole screen
void blank_area(int row, int col, int rows, int cols);
void scroll_area(int row, int col, int rows, int cols, int n = 1);  // up n; down if n < 0
void set_colour(int fg, int bg);                     // colour override for later output
void set_colour();                                   // ends the override
void show_text(int row, int col, std::string_view text);
// Writes `text` like show_text but leaves the anchor where it is: for a
// field that a procedure writes directly while the user works another one
// (the list's locator), so that a window opened next still goes beside the
// field worked last.
void write_text(int row, int col, std::string_view text);
std::string center_text(std::string_view text, int width);
std::string clip_text(std::string_view text);
// The framed stop box; Esc, Ctrl-Esc or Ctrl-Q end the program (code 0),
// Enter or Ctrl-Enter return.
void stop_box(std::string_view message);
void beep();

// --- clock ----------------------------------------------------------------
platform::DateTime today();
int32_t clock_time();         // hundredths of a second since midnight

}  // namespace screen
