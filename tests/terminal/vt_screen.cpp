// vt_screen.cpp: the test terminal (see vt_screen.h).
#include "vt_screen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/cp437.h"

namespace terminal {

// A character with no case here comes back as its own code, so ordinary text written while the DEC
// set is selected stays readable. The cast through unsigned char keeps a byte above 0x7F from
// turning into a huge value where char is signed.
char32_t dec_graphic(char c) {
  switch (c) {
    case 'j': return 0x2518;
    case 'k': return 0x2510;
    case 'l': return 0x250C;
    case 'm': return 0x2514;
    case 'n': return 0x253C;
    case 'q': return 0x2500;
    case 't': return 0x251C;
    case 'u': return 0x2524;
    case 'v': return 0x2534;
    case 'w': return 0x252C;
    case 'x': return 0x2502;
    case 'a': return 0x2592;
    case '`': return 0x25C6;
    case 'f': return 0x00B0;
    case 'g': return 0x00B1;
    case '~': return 0x00B7;
    case 'y': return 0x2264;
    case 'z': return 0x2265;
    case '{': return 0x03C0;
    case '}': return 0x00A3;
    default: return static_cast<unsigned char>(c);
  }
}

namespace {

// For the DEC set the letter goes through the same table that put() uses, so both sides of the
// comparison hold the Unicode character: 'q' is expected as U+2500.
char32_t expected_glyph(uint8_t ch, Charset cs) {
  if (cs == Charset::kUtf8) return utf8_glyph(ch);
  const NarrowGlyph n = cp437_narrow(ch, cs == Charset::kDec);
  return n.dec ? dec_graphic(n.ch) : static_cast<char32_t>(n.ch);
}

// The default stands in for an empty parameter only; an explicit 0 stays 0. The copy gives atoi
// the terminating NUL that a string_view lacks.
int number(std::string_view s, int dflt) {
  if (s.empty()) return dflt;
  return std::atoi(std::string(s).c_str());
}
}  // namespace

std::string grid_mismatch(const VtScreen& vt, const platform::Grid& grid,
                          const RenderOptions& opt, int rows) {
  using platform::kCols;
  // Only the character is checked below the drawn rows, so a coloured blank there passes.
  for (int r = rows + 1; r <= VtScreen::kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (vt.at(r, c).ch != U' ') return "row " + std::to_string(r) + " written";
    }
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const platform::Cell& want = grid[(r - 1) * kCols + c - 1];
      const VtCell& got = vt.at(r, c);
      // The attribute byte holds the foreground in bits 0 to 2, its brightness in bit 3, the
      // background in bits 4 to 6 and its brightness in bit 7. With 0x1F the foreground is 7 and
      // bright, the background 1 and not bright.
      const int fg = ansi_colour(want.attr & 7), bg = ansi_colour((want.attr >> 4) & 7);
      const bool fg_bright = want.attr & 0x08, bg_bright = want.attr & 0x80;
      // A blank shows no foreground.
      const bool blank = want.ch == ' ';
      bool ok = got.ch == expected_glyph(want.ch, opt.charset);
      // Brightness arrives either as bold and blink beside a base colour, or as a colour number
      // raised by 8. Blink counts even for a blank, because it stands for the bright background.
      if (opt.bold_blink_bright) {
        ok = ok && got.bg == bg && got.blink == bg_bright &&
             (blank || (got.fg == fg && got.bold == fg_bright));
      } else {
        ok = ok && got.bg == bg + (bg_bright ? 8 : 0) &&
             (blank || got.fg == fg + (fg_bright ? 8 : 0));
      }
      if (!ok) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "cell %d,%d: want ch %02x attr %02x, got U+%04X fg %d bg %d bold %d blink %d",
                      r, c, want.ch, want.attr, static_cast<unsigned>(got.ch), got.fg, got.bg,
                      got.bold, got.blink);
        return buf;
      }
    }
  }
  return vt.unknown().empty() ? "" : "not understood: " + vt.unknown();
}

// A positive n moves the rows from top to bottom up, a negative one moves them down; only one of
// the two loops runs. Each copies in the direction that reads a row before it is overwritten.
void VtScreen::scroll(int top, int bottom, int n) {
  for (int i = 0; i < n; ++i) {
    for (int r = top; r < bottom; ++r)
      for (int c = 1; c <= kCols; ++c) cell(r, c) = cell(r + 1, c);
    for (int c = 1; c <= kCols; ++c) cell(bottom, c) = erased();
  }
  for (int i = 0; i < -n; ++i) {
    for (int r = bottom; r > top; --r)
      for (int c = 1; c <= kCols; ++c) cell(r, c) = cell(r - 1, c);
    for (int c = 1; c <= kCols; ++c) cell(top, c) = erased();
  }
}

// Only the bottom row of the scroll region scrolls. Below the region the cursor moves down to row
// 25 and stays there. The column is kept, since a carriage return is a separate byte.
void VtScreen::line_feed() {
  if (row_ == bottom_) scroll(top_, bottom_, 1);
  else if (row_ < kRows) ++row_;
}

void VtScreen::reverse_index() {
  if (row_ == top_) scroll(top_, bottom_, -1);
  else if (row_ > 1) --row_;
}

void VtScreen::put(char32_t ch) {
  // The wrap waits for the next character: writing column 80 leaves col_ at 81, so a full last row
  // does not scroll until something more is printed.
  if (col_ > kCols) {
    col_ = 1;
    line_feed();
  }
  if (dec_) ch = dec_graphic(static_cast<char>(ch));
  VtCell& c = cell(row_, col_);
  c = pen_;
  c.ch = ch;
  ++col_;
  if (cursor_visible_) ++drawn_with_cursor_;
}

// An empty list still runs the loop once and gives 0, the reset. "1;31" sets bold, then foreground
// 1.
void VtScreen::sgr(std::string_view params) {
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    const int v = number(params.substr(start, end - start), 0);
    if (v == 0) pen_ = VtCell{};
    else if (v == 1) pen_.bold = true;
    else if (v == 5) pen_.blink = true;
    else if (v == 22) pen_.bold = false;
    else if (v == 25) pen_.blink = false;
    else if (v >= 30 && v <= 37) pen_.fg = v - 30;
    else if (v >= 40 && v <= 47) pen_.bg = v - 40;
    else if (v >= 90 && v <= 97) pen_.fg = v - 90 + 8;
    else if (v >= 100 && v <= 107) pen_.bg = v - 100 + 8;
    else unknown_ += "SGR " + std::to_string(v) + " ";
    start = end + 1;
  }
}

void VtScreen::csi(std::string_view p, char final, char priv) {
  const size_t semi = p.find(';');
  // Missing parameters count as 1, so a bare H goes to row 1, column 1.
  const int a = number(p.substr(0, semi), 1);
  const int b = semi == std::string_view::npos ? 1 : number(p.substr(semi + 1), 1);
  if (priv == '?') {
    if (p == "25") cursor_visible_ = final == 'h';
    return;
  }
  if (priv != 0) return;  // keyboard protocol requests
  switch (final) {
    case 'H': row_ = a; col_ = b; break;
    case 'G': col_ = a; break;
    // Clamping col_ to 80 first drops a pending wrap: from 81, moving back by 1 lands on 79.
    case 'C': col_ = std::min(kCols, std::min(col_, kCols) + a); break;
    case 'D': col_ = std::max(1, std::min(col_, kCols) - a); break;
    case 'm': sgr(p); break;
    case 'r':
      top_ = p.empty() ? 1 : a;
      bottom_ = semi == std::string_view::npos ? kRows : b;
      row_ = col_ = 1;
      break;
    case 'X':  // erases from the cursor on, which stays where it is
      for (int c = col(); c <= std::min(kCols, col() + a - 1); ++c) cell(row_, c) = erased();
      break;
    case 'J':
      if (a == 2)
        for (VtCell& c : cells_) c = erased();
      break;
    default: unknown_ += std::string("CSI ") + std::string(p) + final + " ";
  }
}

void VtScreen::restore() {
  row_ = saved_.row;
  col_ = saved_.col;
  pen_ = saved_.pen;
  dec_ = saved_.dec;
}

void VtScreen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // pending_ outlives the call, so a sequence or character split between two feeds is completed
    // by the next.
    if (!pending_.empty()) {
      pending_ += ch;
      const auto lead = static_cast<unsigned char>(pending_[0]);
      if (lead == 0x1b) {
        if (pending_.size() == 2 && pending_[1] != '[' && pending_[1] != '(') {
          if (pending_[1] == 'M') reverse_index();
          else if (pending_[1] == '7') saved_ = {row_, col_, pen_, dec_};
          else if (pending_[1] == '8') restore();
          else unknown_ += "ESC " + pending_.substr(1) + " ";
          pending_.clear();
        } else if (pending_[1] == '(' && pending_.size() == 3) {
          dec_ = pending_[2] == '0';
          // A final byte counts only from the third byte on, because '[' itself lies in the range
          // 0x40 to 0x7e. For ESC [ ? 2 5 h the body is "?25", which splits into priv '?' and
          // "25". The body is a view into pending_, so the clear must come after csi().
          pending_.clear();
        } else if (pending_[1] == '[' && pending_.size() > 2 && b >= 0x40 && b <= 0x7e) {
          std::string_view body(pending_);
          body = body.substr(2, body.size() - 3);
          char priv = 0;
          if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<')) {
            priv = body[0];
            body.remove_prefix(1);
          }
          csi(body, ch, priv);
          pending_.clear();
        }
        continue;
      }
      const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (pending_.size() == len) {
        // The mask keeps the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4. E2 95 94
        // gives 2, then 0x95, then 0x2554.
        char32_t u = lead & (0x3F >> (len - 1));
        for (size_t i = 1; i < len; ++i) u = (u << 6) | (pending_[i] & 0x3F);
        put(u);
        pending_.clear();
      }
      continue;
    }
    if (b == 0x1b || b >= 0xC0) pending_ = ch;
    else if (b == '\r') col_ = 1;
    else if (b == '\n') line_feed();
    else if (b == '\b') col_ = std::max(1, std::min(col_, kCols) - 1);
    else if (b >= 0x20 && b < 0x7f) put(b);
    else unknown_ += "byte " + std::to_string(b) + " ";
  }
}

}  // namespace terminal
