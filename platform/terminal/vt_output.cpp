// vt_output.cpp: SGR, glyph and cursor-move output (see vt_output.h).
#include "platform/terminal/vt_output.h"

#include <cstdio>

#include "platform/terminal/cp437.h"

namespace terminal {
namespace {

void add_param(int v, std::string* params) {
  // The separator goes before every parameter but the first, so the "0" that append_sgr may put in
  // stays in front.
  if (!params->empty()) params->push_back(';');
  *params += std::to_string(v);
}

// One half (foreground or background) of an SGR change.
void colour_params(int from, int to, bool bg, const RenderOptions& opt, std::string* p) {
  const bool bright = to & 8;
  // PC colour 9 as a foreground is ANSI 4 plus bright: 30 + 4 + 60 gives 94.
  const int base = (bg ? 40 : 30) + ansi_colour(to & 7);
  if (!opt.bold_blink_bright) {
    if (from != to) add_param(base + (bright ? 60 : 0), p);
    return;
  }
  const bool was_bright = from >= 0 && (from & 8);
  // After a reset bold and blink are off, so only a bright target needs a parameter. From 9 to 1
  // the foreground sends just 22.
  if (from < 0 ? bright : bright != was_bright) {
    add_param(bright ? (bg ? 5 : 1) : (bg ? 25 : 22), p);
  }
  if (from < 0 || (from & 7) != (to & 7)) add_param(base, p);
}

std::string csi(const std::string& params, char final) {
  return "\x1b[" + params + final;
}

std::string cup(int row, int col) {
  if (row == 1 && col == 1) return "\x1b[H";
  if (col == 1) return csi(std::to_string(row), 'H');
  return csi(std::to_string(row) + ";" + std::to_string(col), 'H');
}

// The cheapest move along one row, from column `from` (81: pending wrap).
std::string horizontal(int from, int to) {
  if (from == to) return {};
  if (to == 1) return "\r";
  std::string best = csi(std::to_string(to), 'G');
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  // In the pending wrap, relative moves are unreliable, so only CR or the absolute column is used.
  if (from > 80) return best;
  if (to > from) {
    const int n = to - from;
    consider(n == 1 ? csi("", 'C') : csi(std::to_string(n), 'C'));
  } else {
    const int n = from - to;
    consider(n == 1 ? "\b" : csi(std::to_string(n), 'D'));
    // Four backspaces could never win, as ESC[4D is four bytes too.
    if (n <= 3) consider(std::string(n, '\b'));
  }
  return best;
}

}  // namespace

void append_sgr(int from, int to, const RenderOptions& opt, std::string* out) {
  // Past this point some colour or bright bit differs, so the parameter list below is never empty;
  // an empty one would reset everything.
  if (from == to) return;
  if (opt.no_color) {
    const bool reverse = (to >> 4) != 0;
    // Only a change between zero and nonzero background is sent: 0x07 to 0x0F adds nothing, 0x07
    // to 0x70 turns reverse on.
    if (from < 0 || ((from >> 4) != 0) != reverse) *out += reverse ? "\x1b[0;7m" : "\x1b[0m";
    return;
  }
  std::string p;
  if (from < 0) p = "0";
  colour_params(from < 0 ? -1 : from & 0x0F, to & 0x0F, false, opt, &p);
  colour_params(from < 0 ? -1 : from >> 4, to >> 4, true, opt, &p);
  *out += csi(p, 'm');
}

Glyph glyph_of(uint8_t ch, Charset charset) {
  Glyph g{};
  if (charset == Charset::kUtf8) {
    // The bytes carry no terminator; len says how many count.
    g.len = utf8_encode(utf8_glyph(ch), g.bytes);
    return g;
  }
  const NarrowGlyph n = cp437_narrow(ch, charset == Charset::kDec);
  g.bytes[0] = n.ch;
  g.len = 1;
  g.dec = n.dec;
  return g;
}

void append_move(const CursorPos& at, int row, int col, std::string* out) {
  if (at.known && at.row == row && at.col == col) return;
  std::string best = cup(row, col);
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  if (at.known && at.row == row) consider(horizontal(at.col, col));
  if (at.known && at.row + 1 == row) {
    consider("\r\n" + horizontal(1, col));
    // Raw mode turns off output processing, so LF keeps the column: (5,10) to (6,10) is one byte.
    if (at.col <= 80) consider("\n" + horizontal(at.col, col));
  }
  *out += best;
}

}  // namespace terminal
