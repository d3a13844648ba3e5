// cp437.h: the PC character set (code page 437) and how a terminal shows it.
//
// The screen grid holds CP437 codes. A UTF-8 terminal shows each code as its
// screen glyph (the table of the PC's character generator: 0x01 is a smiling
// face, 0x7F a house, 0xE1 sharp s); code 0 shows as a space. A terminal that
// takes no UTF-8 gets DEC line graphics for the box-drawing codes and a close
// ASCII letter for the rest, never '?' or '_'. Keys typed as UTF-8 text are
// turned back into CP437 codes with the same table.
#pragma once

#include <cstdint>

#include "platform/charset/cp437.h"

namespace terminal {

// The Unicode code point shown for CP437 code `ch`: its character in
// platform/charset/cp437.h, except that 0 gives U+0020.
char32_t cp437_to_unicode(uint8_t ch);

// The CP437 code for Unicode code point `u`, or -1 when CP437 has none.
// ASCII 0x20..0x7E maps to itself; control characters give -1.
int unicode_to_cp437(char32_t u);

// The CP437 code a typed character `u` gives: its own, else that of its
// plain letter ("ã" gives 'a', platform/charset/transliterate.h), else -1.
int typed_cp437(char32_t u);

// How a terminal without UTF-8 shows CP437 code `ch`.
struct NarrowGlyph {
  char ch;    // the byte to write
  bool dec;   // true: `ch` is written in the DEC Special Graphics set
};
// `dec_ok` false: plain ASCII only (lines become + - |).
NarrowGlyph cp437_narrow(uint8_t ch, bool dec_ok);

using charset::utf8_encode;

}  // namespace terminal
