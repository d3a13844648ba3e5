// listbar.cpp: the list-bar field.
//
// A bar one row high and `cols` wide stands on one of `rows` positions down
// the field's column; *row_var holds its position. A row is blank when every
// cell under the bar holds a blank. The bar is drawn by recolouring its cells
// in the highlight colour; the colours under it are kept and put back when it
// moves. It stays drawn when the field ends, so the screen does not flicker
// while the procedure acts on the key; scroll_area moves characters only, so
// the bar keeps its row through a scroll.
//
// On entry the bar goes to the first row that is not blank when its own row
// is blank; when every row is blank the field is passed at once (last key 0).
// Keys (the bar does not wrap):
//   Up / Down       previous / next row; on row 1 / the last row the field
//                   ends with that key
//   Tab             next row; on the last row the field ends with Tab
//   Shift-Tab       previous row; on row 1 the field ends back
//   Home / End      row 1 / the last row that is not blank
//   Left, Right     nothing
//   Esc             the field ends back
//   Enter, Backspace, PgUp, PgDn, Ins, Del, Ctrl-PgUp, Ctrl-PgDn, Ctrl-Esc,
//   Ctrl-Enter, a character 32..255, an alerted key: the field ends
//   any other      a beep
// A move onto a blank row goes on in the same direction to a row that is not
// blank; reaching the edge on a blank row ends the field as the key would at
// that edge. The mouse wheel acts as Up and Down (last_key() gives those);
// a click on a row that is not blank moves the bar there.
#include <algorithm>

#include "services/screen/fields.h"

namespace screen {
namespace internal {
namespace {

class Bar {
 public:
  Bar(OpenScreen& s, int f)
      : s_(s), fs_(s.fields[f - 1]), e_(element_of(s, f)), i_(fs_.element),
        first_row_(s.top + e_.row - 1), col_(s.left + e_.col - 1) {}

  bool blank(int row) const {
    for (int c = 0; c < e_.cols; ++c) {
      int sr = first_row_ + row - 1, sc = col_ + c;
      if (!on_screen(sr, sc)) continue;
      uint8_t ch = cell(sr, sc).ch;
      if (ch != ' ' && ch != 0) return false;
    }
    return true;
  }
  int first_filled() const {
    for (int r = 1; r <= e_.rows; ++r)
      if (!blank(r)) return r;
    return 0;
  }
  int last_filled() const {
    for (int r = e_.rows; r >= 1; --r)
      if (!blank(r)) return r;
    return 0;
  }
  int rows() const { return e_.rows; }
  // The row a click at screen (row, col) is on; 0 outside the field.
  int row_at(int row, int col) const {
    const int r = row - first_row_ + 1;
    return r >= 1 && r <= e_.rows && col >= col_ && col < col_ + e_.cols ? r : 0;
  }

  // Moves the bar to `row`, putting back the colours under its old place.
  void draw(int row) {
    remove();
    int sr = first_row_ + row - 1;
    fs_.bar_row = sr;
    fs_.bar_saved.clear();
    for (int c = 0; c < e_.cols; ++c) {
      int sc = col_ + c;
      fs_.bar_saved.push_back(on_screen(sr, sc) ? cell(sr, sc).attr : 0);
      set_attr(sr, sc, effective(s_.high[i_]));
    }
    *e_.row_var = row;
  }

  void remove() {
    if (fs_.bar_row == 0) return;
    for (int c = 0; c < e_.cols && c < static_cast<int>(fs_.bar_saved.size()); ++c)
      set_attr(fs_.bar_row, col_ + c, fs_.bar_saved[c]);
    fs_.bar_row = 0;
  }

  // Moves by `by` rows, running over blank rows. Returns false when the move
  // reaches the edge on a blank row, or cannot move at all.
  bool move(int by) {
    int r = *e_.row_var + by;
    if (r < 1 || r > e_.rows) return false;
    while (blank(r) && r + by >= 1 && r + by <= e_.rows) r += by;
    draw(r);
    return !blank(r);
  }

 private:
  OpenScreen& s_;
  FieldState& fs_;
  const Element& e_;
  int i_;
  int first_row_, col_;
};

bool ends_field(int key) {
  switch (key) {
    case keys::kEnter: case keys::kBackspace: case keys::kPgUp: case keys::kPgDn:
    case keys::kIns: case keys::kDel: case keys::kCtrlPgUp: case keys::kCtrlPgDn:
    case keys::kCtrlEsc: case keys::kCtrlEnter:
      return true;
    default:
      return key >= 32 && key <= 255;
  }
}

}  // namespace

End work_list_bar(OpenScreen& s, int f, bool pass) {
  const Element& e = element_of(s, f);
  if (!e.row_var || e.rows <= 0) return End::kForward;
  Bar bar(s, f);
  int row = std::clamp(*e.row_var, 1, e.rows);
  if (bar.first_filled() == 0) {
    bar.remove();
    *e.row_var = row;
    st().last_key = 0;
    return End::kForward;
  }
  if (bar.blank(row)) row = bar.first_filled();
  bar.draw(row);
  if (pass) return End::kForward;
  for (;;) {
    int key = read_mouse_key();
    int at = *e.row_var;
    if (key == keys::kWheelUp || key == keys::kWheelDown) {
      key = key == keys::kWheelUp ? keys::kUp : keys::kDown;
      st().last_key = key;
    } else if (keys::is_mouse(key)) {
      const int r = bar.row_at(keys::click_row(key), keys::click_col(key));
      if (r > 0 && !bar.blank(r)) bar.draw(r);
      continue;
    }
    if (is_alerted(key) || ends_field(key)) return End::kForward;
    switch (key) {
      case keys::kUp:
        if (at == 1 || !bar.move(-1)) return End::kForward;
        break;
      case keys::kDown:
      case keys::kTab:
        if (at == bar.rows() || !bar.move(+1)) return End::kForward;
        break;
      case keys::kShiftTab:
        if (at == 1 || !bar.move(-1)) return End::kBack;
        break;
      case keys::kEsc: return End::kBack;
      case keys::kHome: bar.draw(bar.first_filled() ? 1 : at); break;
      case keys::kEnd: bar.draw(bar.last_filled()); break;
      case keys::kLeft: case keys::kRight: break;
      default: beep();
    }
  }
}

}  // namespace internal
}  // namespace screen
