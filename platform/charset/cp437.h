// cp437.h: code page 437, the PC character set, against Unicode.
//
// One table for everything that turns the stored bytes into text or back:
// the terminal (platform/terminal/cp437.h) and the CSV of export and import.
// Every byte has a character of its own, so the two directions are exact
// inverses over all 256 values: 0x20..0x7E are ASCII, 0x01..0x1F and 0x7F
// the glyphs the PC showed for them (0x01 a smiling face U+263A, 0x0A an
// inverse circle U+25D9, 0x7F a house U+2302), 0x80..0xFF the PC's letters,
// lines and signs (0x81 u with diaeresis U+00FC, 0xE1 sharp s U+00DF), and
// 0x00 the symbol for null U+2400. Unicode control characters (a NUL, a
// tab, a line feed) have no byte, so text made of stored bytes never holds
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace charset {

// The Unicode character of byte `b`.
char32_t cp437_to_unicode(uint8_t b);

// The byte whose character is `u`, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t u);

// Appends the UTF-8 form of `u` to buf; returns the number of bytes (1..4).
int utf8_encode(char32_t u, char* buf);

// Decodes the UTF-8 character at text[pos]: its code point in *u and its
// length in bytes, or 0 for a byte that starts no well-formed character
// (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8_decode(std::string_view text, size_t pos, char32_t* u);

// The stored bytes as UTF-8 text.
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text as stored bytes. On a character code page 437 cannot hold (or
// bytes that are not UTF-8) returns false with *at the character's number
// in the text, from 1, and *bad that character as written (or "\\xNN" for
// the byte that is not UTF-8).
bool utf8_to_cp437(std::string_view text, std::string* bytes, size_t* at,
                   std::string* bad);

}  // namespace charset
