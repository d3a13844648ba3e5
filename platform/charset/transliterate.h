// transliterate.h: the plain letter for a Latin letter code page 437 lacks.
//
// Code page 437 holds the letters of western Europe (é, ü, ñ, å, ß, æ) but
// not those of most other Latin alphabets: "ã", "ł", "ő", "ș", "ẞ". Such a
// letter is taken as its plain letter, the letter its accents are written
// over ("ã" a, "ő" o, "ș" s), or for the few letters with a stroke the letter
// it is made from ("ł" l, "đ" d, "ø" o, "ħ" h, "ı" i). A letter code page 437
// holds stays as it is, and a character that is no such letter (a CJK
// character, "œ", an emoji) has none: the callers refuse it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace charset {

// The plain ASCII letter of `u`, or 0 when it has none (code page 437 holds
// `u` itself, or it is no Latin letter with a plain one).
char plain_letter(char32_t u);

// The plain ASCII letter of any Latin letter with accents or a stroke ("é"
// e, "ł" l), whether code page 437 holds it or not; 0 for any other
// character. For comparing names without their accents.
char base_letter(char32_t u);

// utf8_to_cp437 with each letter code page 437 lacks taken as its plain
// letter; *changed (when given) is the number of letters so taken. Fails
// as utf8_to_cp437 does, on the first character with no byte and no plain
// letter.
bool utf8_to_cp437_plain(std::string_view text, std::string* bytes, size_t* at,
                         std::string* bad, size_t* changed = nullptr);

// The text as stored bytes, as far as it can be: letters taken as their
// plain letters and any other character code page 437 lacks (or a byte that
// is not UTF-8) left out. For names from elsewhere that are shown and
// stored, never refused.
std::string utf8_to_cp437_lossy(std::string_view text);

}  // namespace charset
