// cp437.h: the PC character set (code page 437) and how a terminal shows it.
//
// The screen grid holds CP437 codes. A UTF-8 terminal shows each code as its
// character in the one code page 437 table (platform/charset/cp437.h: 0x01 a
// smiling face, 0x7F a house, 0xE1 sharp s), except code 0, shown as a
// space. A terminal that takes no UTF-8 gets DEC line graphics for the
// box-drawing codes and a close ASCII letter for the rest, never '?' or '_'.
// Keys typed as UTF-8 text are turned back into codes with the same table.
#pragma once

#include <cstdint>

#include "platform/charset/cp437.h"

namespace terminal {

// The character a UTF-8 terminal draws for screen code `ch`: the code's
// character in code page 437 (platform/charset/cp437.h), except that code 0,
// a cell never written, is drawn as a blank U+0020 rather than as the
// symbol for null.
char32_t utf8_glyph(uint8_t ch);

// The screen code a typed character `u` gives, or -1 for none: ASCII
// 0x20..0x7E itself, the other characters of code page 437 from 0x80 up,
// and a few other spellings of them that keyboards produce; a letter code
// page 437 lacks gives its plain letter ("ã" gives 'a',
// platform/charset/transliterate.h). The glyphs of the control range
// (0x00..0x1F, 0x7F) are never typed: control characters come as keys, and
// so do the Unicode control characters, which give -1.
int typed_code(char32_t u);

// How a terminal without UTF-8 shows CP437 code `ch`.
struct NarrowGlyph {
  char ch;    // the byte to write
  bool dec;   // true: `ch` is written in the DEC Special Graphics set
};
// `dec_ok` false: plain ASCII only (lines become + - |).
NarrowGlyph cp437_narrow(uint8_t ch, bool dec_ok);

using charset::utf8_encode;

}  // namespace terminal
