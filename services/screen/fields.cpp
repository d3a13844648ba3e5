// fields.cpp: moving between fields, and the services over all fields.
//
// accept_field works the next field. A field ends forward (Enter, an alerted
// key, a key its kind hands back) or back (Esc, and Up at a pause). Forward
// ends accept_field; the next field is then the one after, and after the last
// field the last one again (a menu or a list bar is worked again after its
// procedure has acted on it, without going round through the fields before). Back goes to the nearest earlier field that has been visited
// since the screen opened and works it in the same call; a field with
// nothing to take (an entry without width or variable) reached that way ends
// at once, the key still the one that went back. When no visited field is
// left, accept_field ends on field 1 with that key.
#include "services/screen/fields.h"

#include <algorithm>
#include <cstdlib>

namespace screen {

using namespace internal;

namespace internal {

int elem_row(const OpenScreen& s, const Element& e) {
  int row = s.top + e.row - 1;
  if (e.row_var && (e.kind == Kind::kListBar || e.kind == Kind::kDisplay))
    row += std::max(*e.row_var, 1) - 1;
  return row;
}

int elem_col(const OpenScreen& s, const Element& e) { return s.left + e.col - 1; }

int elem_width(const Element& e) {
  switch (e.kind) {
    case Kind::kListBar: return e.cols;
    case Kind::kPause: return static_cast<int>(e.text.size());
    default: return e.picture.width;
  }
}

std::string value_text(const Element& e) {
  int w = std::max(e.picture.width, 0);
  if (!e.var) return std::string(w, ' ');
  if (e.picture.type == Picture::kNumber) return format_number(e.var->number(), e.picture);
  std::string t = e.var->text();
  t.resize(w, ' ');
  return t;
}

void draw_cells(int row, int col, const std::string& text, int attr) {
  for (size_t i = 0; i < text.size(); ++i)
    put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), effective(attr));
}

void draw_value(OpenScreen& s, int i) {
  const Element& e = s.desc->elements[i];
  if (e.picture.width <= 0) return;
  draw_cells(elem_row(s, e), elem_col(s, e), value_text(e), s.attr[i]);
}

}  // namespace internal

namespace {

bool takes_nothing(const Element& e) {
  switch (e.kind) {
    case Kind::kEntry: return !e.var || e.picture.width <= 0;
    case Kind::kMenu: return !e.items || e.item_count <= 0;
    default: return false;
  }
}

End work(OpenScreen& s, int f, bool pass) {
  const Element& e = element_of(s, f);
  if (takes_nothing(e)) return End::kForward;  // passed at once, last key kept
  switch (e.kind) {
    case Kind::kEntry: return work_entry(s, f, pass);
    case Kind::kMenu: return work_menu(s, f, pass);
    case Kind::kListBar: return work_list_bar(s, f, pass);
    case Kind::kPause: return work_pause(s, f, pass);
    default: return End::kForward;
  }
}

Area field_area(int f) {
  return Area{field_row(f), field_col(f), field_height(f), field_width(f)};
}

bool valid(int f) { return any_open() && f >= 1 && f <= field_count(top()); }

}  // namespace

void accept_field() {
  if (!any_open() || field_count(top()) == 0) return;
  OpenScreen& s = top();
  int n = field_count(s);
  int f = (s.next >= 1 && s.next <= n) ? s.next : 1;
  bool pass = s.pass;
  for (;;) {
    s.current = f;
    s.fields[f - 1].visited = true;
    End how = work(s, f, pass);
    st().anchor = field_area(f);
    if (how == End::kForward) {
      if (s.pass && f == n) s.pass = false;  // the pass has reached the end
      s.next = f < n ? f + 1 : n;
      return;
    }
    s.pass = pass = false;
    int g = f - 1;
    while (g >= 1 && !s.fields[g - 1].visited) --g;
    if (g < 1) {
      s.current = 1;
      s.next = n > 1 ? 2 : 1;
      return;
    }
    f = g;
  }
}

void select_field(int n) {
  if (!any_open()) return;
  OpenScreen& s = top();
  s.next = std::clamp(n, 1, std::max(field_count(s), 1));
  s.pass = false;
}

void select_all_fields() {
  if (!any_open()) return;
  top().pass = true;
  st().last_key = 0;
}

void update_fields() {
  if (!any_open()) return;
  for (int f = 1; f <= field_count(top()); ++f) read_back(top(), f);
}

void display_fields() {
  if (!any_open()) return;
  OpenScreen& s = top();
  for (int i = 0; i < s.desc->count; ++i) {
    Kind k = s.desc->elements[i].kind;
    if (k == Kind::kDisplay || k == Kind::kEntry) draw_value(s, i);
  }
  for (int f = 1; f <= field_count(s); ++f)
    if (element_of(s, f).kind == Kind::kMenu) draw_menu(s, f);
}

void erase_fields() {
  if (!any_open()) return;
  OpenScreen& s = top();
  for (int i = 0; i < s.desc->count; ++i) {
    const Element& e = s.desc->elements[i];
    if (e.kind != Kind::kDisplay && e.kind != Kind::kEntry) continue;
    if (e.var) {
      e.var->set_text("");
      e.var->set_number(0);
    }
    int w = std::max(e.picture.width, 0);
    for (int c = 0; c < w; ++c) put(elem_row(s, e), elem_col(s, e) + c, ' ', -1);
  }
}

int current_field() { return any_open() ? top().current : 0; }
int next_field() { return any_open() ? top().next : 0; }
int menu_choice() { return any_open() ? top().choice : 0; }

namespace {

// A menu field stands where its highlighted item is (its first item before
// it has been worked); nullptr for other kinds.
const MenuItem* menu_item(const OpenScreen& s, int f) {
  const Element& e = element_of(s, f);
  if (e.kind != Kind::kMenu || !e.items || e.item_count <= 0) return nullptr;
  return &e.items[std::clamp(s.fields[f - 1].item, 0, e.item_count - 1)];
}

}  // namespace

int field_row(int f) {
  if (!valid(f)) return 0;
  const OpenScreen& s = top();
  const MenuItem* it = menu_item(s, f);
  return it ? s.top + it->row - 1 : elem_row(s, element_of(s, f));
}

int field_col(int f) {
  if (!valid(f)) return 0;
  const OpenScreen& s = top();
  const MenuItem* it = menu_item(s, f);
  return it ? s.left + it->col - 1 : elem_col(s, element_of(s, f));
}

int field_height(int f) { return valid(f) ? 1 : 0; }

int field_width(int f) {
  if (!valid(f)) return 0;
  const MenuItem* it = menu_item(top(), f);
  return it ? static_cast<int>(it->text.size()) : std::max(elem_width(element_of(top(), f)), 0);
}

namespace internal {

// A pause shows its prompt only while it waits; the cells under the prompt
// are put back when the key has come.
End work_pause(OpenScreen& s, int f, bool pass) {
  if (pass) return End::kForward;
  const Element& e = element_of(s, f);
  int i = s.fields[f - 1].element;
  int row = elem_row(s, e), col = elem_col(s, e);
  std::vector<platform::Cell> under;
  for (size_t c = 0; c < e.text.size(); ++c)
    under.push_back(on_screen(row, col + static_cast<int>(c)) ? cell(row, col + static_cast<int>(c))
                                                              : platform::Cell{});
  draw_cells(row, col, std::string(e.text), s.attr[i]);
  int key = read_field_key();
  for (size_t c = 0; c < under.size(); ++c)
    if (on_screen(row, col + static_cast<int>(c))) cell(row, col + static_cast<int>(c)) = under[c];
  touch();
  if (is_alerted(key)) return End::kForward;
  if (key == keys::kEsc || key == keys::kUp) return End::kBack;
  return End::kForward;
}

}  // namespace internal
}  // namespace screen
