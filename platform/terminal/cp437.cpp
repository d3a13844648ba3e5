// cp437.cpp: how a terminal shows CP437 and which codes keys type (see
// cp437.h); the characters themselves are platform/charset/cp437.h's.
#include "platform/terminal/cp437.h"

#include "platform/charset/transliterate.h"

namespace terminal {
namespace {

// Narrow forms, 16 codes to a line. In the DEC lines a blank means "no DEC
// glyph: use the ASCII one".
constexpr char kLowAscii[] = " oov*&^.ooomfdd*><|!PS-|^v><L-^v";
constexpr char kLowDec[] = "    `  ~                        ";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNaoi--24!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBGnSsutFOOd8oen" "=+><()/~o..vn2# ";
constexpr char kHighDec[] =
    "                " "            }   " "                " "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv" "vwwmmllnnjlaaaaa" "   {            " " gzy    f~~     ";
static_assert(sizeof(kLowAscii) == 33 && sizeof(kLowDec) == 33);
static_assert(sizeof(kHighAscii) == 129 && sizeof(kHighDec) == 129);

// Other spellings of a few glyphs that keyboards and input methods produce.
struct Alias {
  char32_t u;
  uint8_t ch;
};
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2205, 0xED},  // empty set for phi
    {0x03D5, 0xED},
    {0x2208, 0xEE},  // element of for epsilon
    {0x2211, 0xE4},  // n-ary sum for sigma
};

}  // namespace

char32_t utf8_glyph(uint8_t ch) {
  return ch == 0 ? U' ' : charset::cp437_to_unicode(ch);
}

int typed_code(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u < 0xA0) return -1;
  // The glyphs of 0x01..0x1F and 0x7F stand for control codes, which the
  // keys never type.
  const int ch = charset::unicode_to_cp437(u);
  if (ch >= 0x80) return ch;
  for (const Alias& a : kAliases) {
    if (a.u == u) return a.ch;
  }
  const char letter = charset::plain_letter(u);
  return letter ? letter : -1;
}

NarrowGlyph cp437_narrow(uint8_t ch, bool dec_ok) {
  char ascii = 0, dec = ' ';
  if (ch < 0x20) {
    ascii = kLowAscii[ch];
    dec = kLowDec[ch];
  } else if (ch < 0x7F) {
    return {static_cast<char>(ch), false};
  } else if (ch == 0x7F) {
    ascii = '^';
  } else {
    ascii = kHighAscii[ch - 0x80];
    dec = kHighDec[ch - 0x80];
  }
  if (dec_ok && dec != ' ') return {dec, true};
  return {ascii, false};
}

}  // namespace terminal
