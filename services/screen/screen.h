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
// blank_area, scroll_area, show_text, set_cursor and returned by field_row
// and field_col are screen rows and columns, from 1.
//
// Fields (entry, menu, list bar, pause) are numbered from 1 in the order of
// the description; texts, paints and display fields are not numbered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "services/screen/keys.h"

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

struct Window {
  int rows, cols;
  int attr;                      // window colour
  int row = 0, col = 0;          // fixed place; 0: placed next to the last area used
};

struct ScreenDesc {
  Window window;
  const Element* elements;
  int count;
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
// Sound on or off (beep does nothing when off).
void set_sound(bool on);
// The screen grid as the services keep it, and the cursor (tests read them).
const platform::Grid& grid();
// Shows the grid on the display now if anything changed. The services do this
// themselves before every wait for a key; the end of the program calls it so
// that the last screen is the one left standing.
void flush();
// Back to the state at start: no screen open, a blank grid (white on black),
// cursor hidden at row 25 column 1, no colour override, no alerted keys, no
// key read ahead, last key 0, sound on. Keeps the display, keyboard and clock.
void reset();

// --- screens and fields ---------------------------------------------------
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
