// menu.cpp: the menu field.
//
// The highlight starts on the item whose text equals the menu variable
// (trailing blanks aside), else on the first. Up and Down, Tab and Shift-Tab
// move to the previous and next item (wrapping when the menu wraps); Home and
// End to the first and last; Left and Right to the nearest other item on the
// screen; a character to the next item after the highlighted one (always
// searching round) whose text begins with it, case ignored, or a beep when
// none does. Enter chooses: menu_choice() gives the item's number and the
// variable its text. Esc ends the field back; an alerted key ends it forward
// without a choice. Any other key beeps. The highlight stays drawn when the
// field ends. A click on an item highlights it; a second click on it within
// kDoubleClick hundredths (the screen's clock) chooses it, as Enter does.
#include <cctype>
#include <cstdlib>

#include "services/screen/fields.h"

namespace screen {
namespace internal {
namespace {

void draw_item(OpenScreen& s, int f, int item, bool lit) {
  const Element& e = element_of(s, f);
  int i = s.fields[f - 1].element;
  const MenuItem& it = e.items[item];
  draw_cells(s.top + it.row - 1, s.left + it.col - 1, std::string(it.text),
             lit ? s.high[i] : s.attr[i]);
}

void move_to(OpenScreen& s, int f, int item) {
  FieldState& fs = s.fields[f - 1];
  if (fs.item >= 0 && fs.item != item) draw_item(s, f, fs.item, false);
  fs.item = item;
  draw_item(s, f, item, true);
}

int step(const Element& e, int item, int by) {
  int n = e.item_count, next = item + by;
  if (next >= 0 && next < n) return next;
  return e.wrap ? (next + n) % n : item;
}

int nearest(const Element& e, int item) {
  int best = item;
  long best_d = -1;
  const MenuItem& from = e.items[item];
  for (int k = 0; k < e.item_count; ++k) {
    if (k == item) continue;
    long dr = e.items[k].row - from.row, dc = e.items[k].col - from.col;
    long d = 4 * dr * dr + dc * dc;  // a cell is about twice as tall as wide
    if (best_d < 0 || d < best_d) { best = k; best_d = d; }
  }
  return best;
}

int first_letter(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  return i == std::string_view::npos ? -1 : std::toupper(static_cast<unsigned char>(text[i]));
}

// The next item after `item`, going round, that begins with `key`; -1 none.
int by_letter(const Element& e, int item, int key) {
  int want = std::toupper(key & 0xFF);
  for (int k = 1; k <= e.item_count; ++k) {
    int cand = (item + k) % e.item_count;
    if (first_letter(e.items[cand].text) == want) return cand;
  }
  return -1;
}

int start_item(const Element& e) {
  if (!e.var) return 0;
  std::string want = clip_text(e.var->text());
  for (int k = 0; k < e.item_count; ++k)
    if (clip_text(e.items[k].text) == want) return k;
  return 0;
}

constexpr int32_t kDoubleClick = 50;

// A click: highlights the item under it. true when it is the second click
// of a double click on that item.
bool clicked(OpenScreen& s, int f, int key) {
  const Element& e = element_of(s, f);
  FieldState& fs = s.fields[f - 1];
  const int row = keys::click_row(key), col = keys::click_col(key);
  for (int k = 0; k < e.item_count; ++k) {
    const MenuItem& it = e.items[k];
    const int r = s.top + it.row - 1, c = s.left + it.col - 1;
    if (row != r || col < c || col >= c + static_cast<int>(it.text.size())) continue;
    const int32_t now = clock_time();
    const bool twice = fs.clicked_item == k && fs.item == k && now >= fs.clicked_at &&
                       now - fs.clicked_at <= kDoubleClick;
    move_to(s, f, k);
    fs.clicked_item = twice ? -1 : k;
    fs.clicked_at = now;
    return twice;
  }
  return false;
}

void choose(OpenScreen& s, int f) {
  const Element& e = element_of(s, f);
  int item = s.fields[f - 1].item;
  s.choice = item + 1;
  if (e.var) e.var->set_text(e.items[item].text);
}

}  // namespace

void draw_menu(OpenScreen& s, int f) {
  const Element& e = element_of(s, f);
  for (int k = 0; k < e.item_count; ++k) draw_item(s, f, k, k == s.fields[f - 1].item);
}

End work_menu(OpenScreen& s, int f, bool pass) {
  const Element& e = element_of(s, f);
  s.choice = 0;
  move_to(s, f, start_item(e));
  if (pass) {
    choose(s, f);
    return End::kForward;
  }
  for (;;) {
    int key = read_mouse_key();
    int item = s.fields[f - 1].item;
    if (keys::is_mouse(key)) {
      if (key >= keys::kClick && clicked(s, f, key)) {
        st().last_key = keys::kEnter;
        choose(s, f);
        return End::kForward;
      }
      continue;
    }
    s.fields[f - 1].clicked_item = -1;
    if (is_alerted(key)) return End::kForward;
    switch (key) {
      case keys::kEnter: choose(s, f); return End::kForward;
      case keys::kEsc: return End::kBack;
      case keys::kUp:
      case keys::kShiftTab: move_to(s, f, step(e, item, -1)); break;
      case keys::kDown:
      case keys::kTab: move_to(s, f, step(e, item, +1)); break;
      case keys::kHome: move_to(s, f, 0); break;
      case keys::kEnd: move_to(s, f, e.item_count - 1); break;
      case keys::kLeft:
      case keys::kRight: move_to(s, f, nearest(e, item)); break;
      default: {
        int found = keys::is_character(key) ? by_letter(e, item, key) : -1;
        if (found < 0) beep(); else move_to(s, f, found);
      }
    }
  }
}

}  // namespace internal
}  // namespace screen
