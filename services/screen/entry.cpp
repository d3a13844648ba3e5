// entry.cpp: the entry field editor.
//
// The field shows the text being edited, left-aligned in its highlight colour,
// with the cursor in it. The first character typed replaces what the field
// held; after any editing key (Left, Right, Home, End, Backspace, Del, Ins)
// typing edits in place, inserting (the start) or overwriting (Ins toggles).
// A keystroke is admitted only if the text stays within what the picture
// holds: the width, digits only in a number field, one leading minus where
// the picture has a sign, a point and that many decimals where it has any,
// no more whole digits than it can show. Anything else beeps.
//
// Enter and Tab end the field forward; Esc and Shift-Tab end it back; an
// alerted key ends it forward at once. The edited text is taken into the
// variable however the field ends. A required field ending forward (not by
// an alerted key) while blank or 0 is refused: it fills with character 219 in
// its highlight colour until a key comes, and is then edited again with that
// key.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "services/screen/fields.h"

namespace screen {
namespace internal {
namespace {

// Whole digits a numeric picture can show.
int whole_digits(const Picture& p) {
  int room = p.width - (p.sign ? 1 : 0) - (p.decimals > 0 ? p.decimals + 1 : 0);
  if (room <= 0) return 0;
  if (!p.grouped) return room;
  int d = 0;
  while (d + 1 + d / 3 <= room) ++d;  // d digits need d + (d - 1) / 3 places
  return d;
}

bool admits(const Picture& p, const std::string& t) {
  if (static_cast<int>(t.size()) > p.width) return false;
  if (p.type == Picture::kText) return true;
  size_t i = 0;
  if (i < t.size() && t[i] == '-') {
    if (!p.sign) return false;
    ++i;
  }
  int whole = 0, frac = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' && !point && p.decimals > 0) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      (point ? frac : whole)++;
    } else {
      return false;
    }
  }
  return whole <= whole_digits(p) && frac <= p.decimals;
}

// The text a field starts editing with: its value without padding or commas.
std::string start_text(const Element& e) {
  if (e.picture.type == Picture::kText) {
    std::string t = clip_text(e.var->text());
    if (static_cast<int>(t.size()) > e.picture.width) t.resize(e.picture.width);
    return t;
  }
  Picture wide{Picture::kNumber, 40, e.picture.decimals, true, false};
  std::string t = format_number(e.var->number(), wide);
  t.erase(0, t.find_first_not_of(' '));
  return t;
}

double parse_number(const std::string& t) {
  std::string digits;
  for (char c : t)
    if (c != ',' && c != ' ') digits += c;
  return std::strtod(digits.c_str(), nullptr);
}

// The value of a number field's text; "-0" (a degree of 0 South or West)
// stays a negative zero, which rounding would make plain 0.
double number_of_text(const std::string& t, int decimals) {
  const double v = parse_number(t);
  return v == 0 ? v : round_to_field(v, decimals);
}

void store(const Element& e, const std::string& t) {
  if (e.picture.type == Picture::kText)
    e.var->set_text(t);
  else
    e.var->set_number(number_of_text(t, e.picture.decimals));
}

bool blank(const Element& e) {
  if (e.picture.type == Picture::kText) return clip_text(e.var->text()).empty();
  return e.var->number() == 0;
}

class Editor {
 public:
  Editor(OpenScreen& s, int f)
      : s_(s), i_(s.fields[f - 1].element), e_(s.desc->elements[i_]),
        row_(elem_row(s, e_)), col_(elem_col(s, e_)), text_(start_text(e_)) {}

  End run(bool refuse_first) {
    State& g = st();
    int cur_row = g.cursor_row, cur_col = g.cursor_col;
    bool cur_vis = g.cursor_visible;
    if (refuse_first) refuse();
    End how = loop();
    store(e_, text_);
    draw_value(s_, i_);
    g.cursor_row = cur_row;
    g.cursor_col = cur_col;
    g.cursor_visible = cur_vis;
    touch();
    return how;
  }

 private:
  End loop() {
    for (;;) {
      show();
      int key = read_field_key();
      if (is_alerted(key)) return End::kForward;
      if (key == keys::kEsc || key == keys::kShiftTab) return End::kBack;
      if (key == keys::kEnter || key == keys::kTab) {
        store(e_, text_);
        if (!e_.required || !blank(e_)) return End::kForward;
        refuse();
        continue;
      }
      if (!edit(key)) beep();
    }
  }

  // Shows 219 over the field until a key comes; that key edits the field.
  void refuse() {
    draw_cells(row_, col_, std::string(e_.picture.width, '\xDB'), s_.high[i_]);
    hide_cursor();
    poll(-1);
    text_.clear();
    pos_ = 0;
    fresh_ = true;
  }

  bool edit(int key) {
    int len = static_cast<int>(text_.size());
    switch (key) {
      case keys::kLeft: pos_ = std::max(pos_ - 1, 0); break;
      case keys::kRight: pos_ = std::min(pos_ + 1, len); break;
      case keys::kHome: pos_ = 0; break;
      case keys::kEnd: pos_ = len; break;
      case keys::kIns: insert_ = !insert_; break;
      case keys::kBackspace:
        if (pos_ == 0) return false;
        return apply(text_.substr(0, pos_ - 1) + text_.substr(pos_), pos_ - 1);
      case keys::kDel:
        if (pos_ >= len) return false;
        return apply(text_.substr(0, pos_) + text_.substr(pos_ + 1), pos_);
      default:
        if (!keys::is_character(key) && key != 255) return false;
        return type(static_cast<char>(key));
    }
    fresh_ = false;
    return true;
  }

  bool type(char c) {
    if (fresh_) return apply(std::string(1, c), 1);
    std::string t = text_;
    if (insert_ || pos_ >= static_cast<int>(t.size()))
      t.insert(t.begin() + pos_, c);
    else
      t[pos_] = c;
    return apply(t, pos_ + 1);
  }

  bool apply(const std::string& t, int pos) {
    if (!admits(e_.picture, t)) return false;
    text_ = t;
    pos_ = pos;
    fresh_ = false;
    return true;
  }

  void show() {
    std::string shown = text_;
    shown.resize(e_.picture.width, ' ');
    draw_cells(row_, col_, shown, s_.high[i_]);
    set_cursor(row_, col_ + std::min(pos_, e_.picture.width - 1));
  }

  OpenScreen& s_;
  int i_;
  const Element& e_;
  int row_, col_;
  std::string text_;
  int pos_ = 0;
  bool fresh_ = true;
  bool insert_ = true;
};

}  // namespace

End work_entry(OpenScreen& s, int f, bool pass) {
  const Element& e = element_of(s, f);
  if (pass) {
    draw_value(s, s.fields[f - 1].element);
    if (!e.required || !blank(e)) return End::kForward;
    s.pass = false;  // a blank required field stops the pass and waits
    return Editor(s, f).run(true);
  }
  return Editor(s, f).run(false);
}

void read_back(OpenScreen& s, int f) {
  const Element& e = element_of(s, f);
  if (e.kind == Kind::kMenu) {
    int item = s.fields[f - 1].item;
    if (e.var && item >= 0 && item < e.item_count) e.var->set_text(e.items[item].text);
    return;
  }
  if (e.kind != Kind::kEntry || !e.var || e.picture.width <= 0) return;
  std::string t;
  for (int c = 0; c < e.picture.width; ++c) {
    int col = elem_col(s, e) + c;
    t += on_screen(elem_row(s, e), col) ? static_cast<char>(cell(elem_row(s, e), col).ch) : ' ';
  }
  if (e.picture.type == Picture::kText) {
    e.var->set_text(t);
  } else if (t.find('*') == std::string::npos) {
    store(e, t);
  }
}

}  // namespace internal
}  // namespace screen
