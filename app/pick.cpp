// pick.cpp: the pick window (see pick.h).
#include "app/pick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/charset/cp437.h"
#include "platform/charset/transliterate.h"
#include "platform/keys.h"
#include "services/screen/screen.h"

namespace app {
namespace {

using namespace std::string_view_literals;
using screen::Element;
using screen::Kind;
using screen::text;

constexpr int kColour = 0x1F;   // bright white on blue
constexpr int kRows = 15;       // list rows
constexpr int kTop = 3, kLeft = 2;  // the window's place on the screen
constexpr int kWidth = 76;      // a row of the list

// The bar's row within the list, from 1, not an index into the matches. The list bar element
// points at it, so the screen services and pick_place() share it, and pick_place() resets it for a
// new window.
int g_bar_row = 1;

// Frame rows: double-line box characters, 76 repeated between the ends.
constexpr auto kFrameTop = "\xC9\xFF\xCD\x4C\xBB"sv;
// As in the top row, 255 is followed by a character and a count: \x4C is 76, which with the two
// ends makes the window's 78 columns.
constexpr auto kFrameSeparator = "\xCC\xFF\xCD\x4C\xB9"sv;
constexpr auto kFrameSides = "\xBA\xFF\x20\x4C\xBA"sv;
constexpr auto kFrameBottom = "\xC8\xFF\xCD\x4C\xBC"sv;

// The list takes window rows 4 to 18, which are kRows rows; a change of kRows means changing the
// side rows, the lower separator and the window's height too.
constexpr Element kElements[] = {
    text(1, 1, kFrameTop),  text(2, 1, kFrameSides),  text(3, 1, kFrameSeparator),
    text(4, 1, kFrameSides), text(5, 1, kFrameSides), text(6, 1, kFrameSides),
    text(7, 1, kFrameSides), text(8, 1, kFrameSides), text(9, 1, kFrameSides),
    text(10, 1, kFrameSides), text(11, 1, kFrameSides), text(12, 1, kFrameSides),
    text(13, 1, kFrameSides), text(14, 1, kFrameSides), text(15, 1, kFrameSides),
    text(16, 1, kFrameSides), text(17, 1, kFrameSides), text(18, 1, kFrameSides),
    text(19, 1, kFrameSeparator), text(20, 1, kFrameSides), text(21, 1, kFrameBottom),
    text(20, 3, "Up Down PgUp PgDn move   Enter chooses   Esc leaves   * own place"),
    Element{.kind = Kind::kListBar, .row = 4, .col = 2, .rows = kRows, .cols = kWidth,
            .highlight = 0x70, .row_var = &g_bar_row},
};

constexpr screen::ScreenDesc kPick{{21, 78, kColour, kTop, kLeft}, kElements,
                                   static_cast<int>(sizeof kElements / sizeof kElements[0])};

// `s` in code page 437, cut or blank-padded to `width`.
std::string cell(std::string_view utf8, size_t width) {
  // Converting comes first because a code page 437 character is one byte and one column, while "é"
  // in UTF-8 is two bytes and would upset the padding.
  std::string s = charset::utf8_to_cp437_lossy(utf8);
  s.resize(width, ' ');
  return s;
}

// "51\xF830'N" in code page 437.
std::string position(double decimal, bool latitude) {
  const places::DegreesMinutes dm = places::to_degrees_minutes(decimal);
  // signbit also recognises minus zero, which a test for less than 0 would miss, so a place less
  // than a degree south or west can keep its S or W.
  const bool negative = std::signbit(dm.degrees);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%d\xF8%02d'%c", int(std::fabs(dm.degrees)), int(dm.minutes),
                latitude ? (negative ? 'S' : 'N') : (negative ? 'W' : 'E'));
  return buf;
}

// The widths add up to kWidth: 1 + 26 + 1 + 16 + 1 + 14 + 1 + 16 = 76. The last 16 just hold the
// longest position, such as 89 degrees 59 S and 179 degrees 59 W with a blank between.
std::string row_text(const places::Place& p) {
  std::string pos = position(p.latitude, true) + " " + position(p.longitude, false);
  pos.resize(16, ' ');
  return std::string(p.own ? "*" : " ") + cell(p.name, 26) + " " + cell(p.region, 16) + " " +
         cell(p.country, 14) + " " + pos;
}

// Writes at screen positions, not window ones: window row 4 is screen row kTop + 3. Rows past the
// last match are written blank.
void draw_rows(const std::vector<places::Place>& m, size_t top) {
  for (int r = 0; r < kRows; ++r) {
    const size_t i = top + size_t(r);
    const std::string t = i < m.size() ? row_text(m[i]) : std::string(kWidth, ' ');
    screen::write_text(kTop + 3 + r, kLeft + 1, t);
  }
}

// With 40 matches and top 15 the title ends in "40, 16 to 30 shown". Padding to the full width
// wipes what a longer title left behind; a very long name pushes the counts out of the row.
void draw_title(std::string_view name, size_t count, size_t top) {
  std::string t = "Places for \"" + std::string(name) + "\": " + std::to_string(count);
  if (count > size_t(kRows))
    t += ", " + std::to_string(top + 1) + " to " +
         std::to_string(std::min(count, top + size_t(kRows))) + " shown";
  t.resize(kWidth, ' ');
  screen::write_text(kTop + 1, kLeft + 1, t);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

bool is_lookup_key(int key) {
  return std::find(std::begin(kLookupKeys), std::end(kLookupKeys), key) != std::end(kLookupKeys);
}

// The name comes in code page 437 and is looked up as UTF-8. *out is set only with kChosen and
// *message only with kNone.
Picked pick_place(std::string_view name, places::Place* out, std::string* message) {
  name = trimmed(name);
  const places::Lookup found = places::look_up(charset::cp437_to_utf8(name));
  if (!found.error.empty() || found.matches.empty()) {
    screen::beep();
    *message = name.empty() ? "Type a name, then F2" : "No place of that name";
    if (!found.error.empty() && !name.empty()) {
      const size_t line = found.error.find(": line ");
      *message = line == std::string::npos
                     ? "Places file cannot be read"
                     : "Places file: " + found.error.substr(line + 2, found.error.find(':', line + 2) - line - 2) + " is bad";
    }
    return Picked::kNone;
  }
  const std::vector<places::Place>& m = found.matches;
  screen::ScreenScope scope = screen::open_screen(kPick);
  screen::hide_cursor();
  size_t top = 0;
  g_bar_row = 1;
  // The highest `top` that still fills the window: 40 matches give 25, showing 26 to 40. With 15
  // or fewer it is 0 and the list does not scroll.
  const size_t last_top = m.size() > size_t(kRows) ? m.size() - kRows : 0;
  for (;;) {
    draw_title(name, m.size(), top);
    draw_rows(m, top);
    // Down past the last of fewer matches than rows leaves the bar on a
    // blank row, from which it would start again at the top.
    g_bar_row = std::min(g_bar_row, int(std::min(m.size() - top, size_t(kRows))));
    screen::select_field(1);
    screen::accept_field();
    const int key = screen::last_key();
    switch (key) {
      // The bar counts from 1: top 15 and bar row 3 give index 17, the 18th match.
      case keys::kEnter:
      case keys::kCtrlEnter:
        *out = m[top + size_t(g_bar_row) - 1];
        return Picked::kChosen;
      case keys::kEsc:
      case keys::kCtrlEsc:
        return Picked::kLeft;
      // Up and Down shift the list by one here and leave g_bar_row alone.
      case keys::kUp:
        if (top > 0) --top;
        break;
      case keys::kDown:
      case keys::kTab:
        if (top < last_top) ++top;
        break;
      case keys::kPgUp:
        // Tested before `top` changes, so the page that reaches the start keeps the bar's row and
        // a further PgUp moves it to the first match.
        if (top == 0) g_bar_row = 1;
        // Compared before subtracting because size_t would wrap below 0: from top 10 the result is
        // 0.
        top = top > size_t(kRows) ? top - kRows : 0;
        break;
      case keys::kPgDn:
        // The mirror of PgUp: on the last page the bar goes to the last match, row 7 of 7 or row
        // 15 of 40.
        if (top == last_top) g_bar_row = int(std::min(m.size(), size_t(kRows)));
        top = std::min(last_top, top + kRows);
        break;
      default:
        screen::beep();
        break;
    }
  }
}

}  // namespace app
