// cp437.cpp: CP437 glyph tables (see cp437.h).
#include "platform/terminal/cp437.h"

namespace terminal {
namespace {

// Screen glyphs of codes 0x00..0x1F, 0x7F and 0x80..0xFF; 0x20..0x7E are ASCII.
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kHouse = 0x2302;
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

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

char32_t cp437_to_unicode(uint8_t ch) {
  if (ch < 0x20) return kLow[ch];
  if (ch < 0x7F) return ch;
  if (ch == 0x7F) return kHouse;
  return kHigh[ch - 0x80];
}

int unicode_to_cp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u < 0xA0) return -1;
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == u) return 0x80 + i;
  }
  for (const Alias& a : kAliases) {
    if (a.u == u) return a.ch;
  }
  return -1;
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

int utf8_encode(char32_t u, char* buf) {
  if (u < 0x80) {
    buf[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (u >> 6));
    buf[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (u >> 12));
    buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  buf[0] = static_cast<char>(0xF0 | (u >> 18));
  buf[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  buf[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  buf[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

}  // namespace terminal
