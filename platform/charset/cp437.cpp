// cp437.cpp: the code page 437 table and UTF-8 (see cp437.h).
#include "platform/charset/cp437.h"

#include <cstdio>

namespace charset {
namespace {

// Characters of bytes 0x00..0x1F, 0x7F and 0x80..0xFF; 0x20..0x7E are ASCII.
// Byte 0 is the symbol for null U+2400, so that no text made of stored
// bytes ever holds a control character.
constexpr char16_t kLow[32] = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kHouse = 0x2302;
// Indexed by byte minus 0x80, so the order of the entries is the mapping itself: byte 0x81 reads
// kHigh[1], U+00FC. The smallest value in either table is U+00A0, the last entry here, and
// unicode_to_cp437 relies on that to reject early.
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

}  // namespace

char32_t cp437_to_unicode(uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b < 0x7F) return b;
  if (b == 0x7F) return kHouse;
  return kHigh[b - 0x80];
}

// The reverse of cp437_to_unicode by linear search of the same tables, so a changed table entry
// changes both directions at once.
int unicode_to_cp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  // Rejects the control characters, U+007F to U+009F included, before any search. A line feed
  // U+000A gives -1 although byte 0x0A exists, because that byte's character is U+25D9.
  if (u < 0xA0) return -1;
  // The house is in neither table, so the searches below would miss it.
  if (u == kHouse) return 0x7F;
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == u) return 0x80 + i;
  for (int i = 0; i < 32; ++i)
    if (kLow[i] == u) return i;
  return -1;
}

// Writes from buf[0] without a terminating zero, so buf needs room for 4 bytes and the caller must
// use the returned length. The value is not checked for surrogates or range. U+263A takes the
// three-byte branch and becomes E2 98 BA.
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

// Needs pos < text.size(), since the first byte is read unchecked. *u is written only on success.
size_t utf8_decode(std::string_view text, size_t pos, char32_t* u) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    *u = b0;
    return 1;
  }
  size_t len;
  char32_t v, min;
  // min is the smallest value that needs this many bytes. 0x80 to 0xBF are continuation bytes, and
  // 0xC0 and 0xC1 could only start overlong forms, so none of them is accepted as a first byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, v = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, v = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, v = b0 & 0x07, min = 0x10000;
  else return 0;
  // Must come before the loop, which would otherwise read past the end of a sequence that the text
  // cuts short.
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // The byte pattern alone lets some bad values through: E0 80 AF yields 0x2F, below min 0x800,
  // and F4 90 80 80 yields 0x110000.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *u = v;
  return len;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char buf[4];
  for (char c : bytes) {
    const int n = utf8_encode(cp437_to_unicode(static_cast<uint8_t>(c)), buf);
    out.append(buf, n);
  }
  return out;
}

bool utf8_to_cp437(std::string_view text, std::string* bytes, size_t* at,
                   std::string* bad) {
  // On failure bytes keeps what was converted before the bad character; on success *at and *bad
  // are left untouched.
  bytes->clear();
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    // Counts characters, not bytes: after two two-byte letters, a character at byte offset 4 is
    // number 3.
    ++count;
    char32_t u = 0;
    const size_t len = utf8_decode(text, pos, &u);
    if (len == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(text[pos]));
      *at = count;
      *bad = hex;
      return false;
    }
    const int b = unicode_to_cp437(u);
    // Reached by well-formed characters without a byte, control characters among them, so text
    // with a line feed or a tab is refused here.
    if (b < 0) {
      *at = count;
      bad->assign(text.substr(pos, len));
      return false;
    }
    *bytes += static_cast<char>(b);
    pos += len;
  }
  return true;
}

}  // namespace charset
