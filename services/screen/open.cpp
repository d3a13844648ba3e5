// open.cpp: opening and closing screens.
//
// open_screen places the window (a fixed place, or next to the anchor: the
// area blanked, shown, scrolled or worked as a field last), saves the cells it
// covers, clears it to the window colour and draws the elements in order.
// Each element's colour is resolved once, when it is drawn: "the colour
// under its first cell" means the colour there at that moment, so a display
// field over a paint takes the paint colour for good, whatever is drawn
// over it later (a list bar, say).
#include <algorithm>

#include "services/screen/fields.h"

namespace screen {

using namespace internal;

namespace {

int place_row(int rows) {
  const Area& a = st().anchor;
  int r = a.row + 1;
  if (r + rows - 1 <= platform::kRows) return r;
  r = a.row - rows;
  if (r >= 1) return r;
  return std::max(1, (platform::kRows - rows) / 2 + 1);
}

int place_col(int cols) {
  const Area& a = st().anchor;
  int c = a.col + a.cols;
  if (c + cols - 1 <= platform::kCols) return c;
  c = a.col - cols + 1;
  if (c >= 1) return c;
  return std::max(1, (platform::kCols - cols) / 2 + 1);
}

bool is_field(Kind k) {
  return k == Kind::kEntry || k == Kind::kMenu || k == Kind::kListBar || k == Kind::kPause;
}

// Text bytes from the element's place on, running on at column 1 of the
// next window row when they pass the window's right edge.
void draw_text(OpenScreen& s, const Element& e, int attr) {
  const Window& w = s.desc->window;
  int r = e.row, c = e.col;
  auto emit = [&](uint8_t ch) {
    if (c > w.cols) { c = 1; ++r; }
    if (r > w.rows) return;
    if (ch != 0) put(s.top + r - 1, s.left + c - 1, ch, effective(attr));
    ++c;
  };
  const std::string_view t = e.text;
  for (size_t i = 0; i < t.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(t[i]);
    if (b == 255 && i + 2 < t.size()) {
      uint8_t ch = static_cast<uint8_t>(t[i + 1]);
      int n = static_cast<uint8_t>(t[i + 2]);
      for (int k = 0; k < n; ++k) emit(ch);
      i += 2;
    } else {
      emit(b);
    }
  }
}

void paint(OpenScreen& s, const Element& e, int attr) {
  for (int r = 0; r < e.rows; ++r)
    for (int c = 0; c < e.cols; ++c)
      set_attr(s.top + e.row - 1 + r, s.left + e.col - 1 + c, effective(attr));
}

void draw_element(OpenScreen& s, int i) {
  const Element& e = s.desc->elements[i];
  int under_row = elem_row(s, e), under_col = elem_col(s, e);
  int under = on_screen(under_row, under_col) ? cell(under_row, under_col).attr : s.desc->window.attr;
  s.attr[i] = e.attr == kUnder ? under : e.attr;
  s.high[i] = mono_high(e.highlight == kReverse ? reverse(s.attr[i]) : e.highlight);
  s.attr[i] = mono(s.attr[i]);
  switch (e.kind) {
    case Kind::kText: draw_text(s, e, s.attr[i]); break;
    case Kind::kPaint: paint(s, e, s.attr[i]); break;
    case Kind::kDisplay:
    case Kind::kEntry: draw_value(s, i); break;
    default: break;
  }
}

}  // namespace

ScreenScope open_screen(const ScreenDesc& desc) {
  State& g = st();
  auto s = std::make_unique<OpenScreen>();
  const Window& w = desc.window;
  s->desc = &desc;
  s->top = w.row > 0 ? w.row : place_row(w.rows);
  s->left = w.col > 0 ? w.col : place_col(w.cols);
  s->saved_cursor_row = g.cursor_row;
  s->saved_cursor_col = g.cursor_col;
  s->saved_cursor_visible = g.cursor_visible;
  s->saved_anchor = g.anchor;
  for (int r = 0; r < w.rows; ++r)
    for (int c = 0; c < w.cols; ++c) {
      int sr = s->top + r, sc = s->left + c;
      s->beneath.push_back(on_screen(sr, sc) ? cell(sr, sc) : platform::Cell{});
      put(sr, sc, ' ', effective(mono(w.attr)));
    }
  s->attr.assign(desc.count, mono(w.attr));
  s->high.assign(desc.count, mono_high(reverse(w.attr)));
  for (int i = 0; i < desc.count; ++i) {
    if (is_field(desc.elements[i].kind)) {
      FieldState fs;
      fs.element = i;
      s->fields.push_back(fs);
    }
  }
  OpenScreen& ref = *s;
  g.stack.push_back(std::move(s));
  for (int i = 0; i < desc.count; ++i) draw_element(ref, i);
  for (int f = 1; f <= field_count(ref); ++f)
    if (element_of(ref, f).kind == Kind::kMenu) draw_menu(ref, f);
  g.last_key = 0;
  return ScreenScope(static_cast<int>(g.stack.size()));
}

ScreenScope::~ScreenScope() {
  State& g = st();
  while (static_cast<int>(g.stack.size()) >= depth_ && depth_ > 0) {
    OpenScreen& s = *g.stack.back();
    const Window& w = s.desc->window;
    for (int r = 0; r < w.rows; ++r)
      for (int c = 0; c < w.cols; ++c) {
        int sr = s.top + r, sc = s.left + c;
        if (on_screen(sr, sc)) cell(sr, sc) = s.beneath[r * w.cols + c];
      }
    g.cursor_row = s.saved_cursor_row;
    g.cursor_col = s.saved_cursor_col;
    g.cursor_visible = s.saved_cursor_visible;
    g.anchor = s.saved_anchor;
    g.stack.pop_back();
    touch();
  }
}

}  // namespace screen
