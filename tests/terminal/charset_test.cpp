// Code page 437 against Unicode and UTF-8: every byte has a character of its
// own and comes back from it; malformed UTF-8 is refused, not guessed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/charset/cp437.h"
#include "platform/charset/transliterate.h"
#include "platform/terminal/cp437.h"

namespace {

TEST(Charset, EveryByteRoundTripsThroughItsCharacterAndUtf8) {
  std::set<char32_t> seen;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const char32_t u = charset::cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_EQ(charset::unicode_to_cp437(u), b) << "byte " << b;
    seen.insert(u);
    all += static_cast<char>(b);
  }
  EXPECT_EQ(seen.size(), 256u);
  const std::string text = charset::cp437_to_utf8(all);
  std::string back, bad;
  size_t at = 0;
  ASSERT_TRUE(charset::utf8_to_cp437(text, &back, &at, &bad)) << at << " " << bad;
  EXPECT_EQ(back, all);
}

TEST(Charset, NamedCharacters) {
  struct Case {
    uint8_t b;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, "\u2400"}, {0x01, "\u263A"}, {0x0A, "\u25D9"},
      {0x41, "A"}, {0x7F, "\u2302"}, {0x81, "\u00FC"}, {0xC9, "\u2554"},
      {0xE1, "\u00DF"}, {0xFF, "\u00A0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.b));
    EXPECT_EQ(charset::cp437_to_utf8(std::string(1, char(c.b))), c.utf8);
  }
  // The terminal shows byte 0 as a blank and types no control glyphs.
  EXPECT_EQ(terminal::utf8_glyph(0), U' ');
  EXPECT_EQ(terminal::utf8_glyph(0x01), U'\u263A');
  EXPECT_EQ(terminal::typed_code(U'\u263A'), -1);
  EXPECT_EQ(terminal::typed_code(U'\u00FC'), 0x81);
  EXPECT_EQ(terminal::typed_code(U'\u03B2'), 0xE1);  // Greek beta for sharp s
  EXPECT_EQ(terminal::typed_code(U'\t'), -1);
}

TEST(Charset, UnstorableAndMalformedTextIsNamedByItsPlace) {
  struct Case {
    std::string text;
    size_t at;
    std::string bad;
  };
  const Case cases[] = {
      {"Z\u0159ich", 2, "\u0159"},   // not in code page 437
      {"ab\tc", 3, "\t"},            // a control character
      {std::string("a\0b", 3), 2, std::string(1, '\0')},
      {"\u20AC", 1, "\u20AC"},       // euro sign
      {"Z\x81rich", 2, "\\x81"},     // a code page 437 byte, not UTF-8
      {"\xC0\x80", 1, "\\xC0"},      // overlong
      {"\xED\xA0\x80", 1, "\\xED"},  // a surrogate
      {"\xF5\x80\x80\x80", 1, "\\xF5"},
      {"ok\xC3", 3, "\\xC3"},        // cut short
      {"\xC3\x28", 1, "\\xC3"},      // a continuation missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes, bad;
    size_t at = 0;
    EXPECT_FALSE(charset::utf8_to_cp437(c.text, &bytes, &at, &bad));
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(bad, c.bad);
  }
}

// Letters code page 437 lacks become their plain letters; the letters it
// holds, and what is no Latin letter, have none.
TEST(Transliterate, PlainLetters) {
  struct Case {
    char32_t u;
    char plain;
  };
  const Case cases[] = {
      {U'\u00e3', 'a'}, {U'\u00c3', 'A'}, {U'\u0142', 'l'}, {U'\u0141', 'L'},
      {U'\u0151', 'o'}, {U'\u0219', 's'}, {U'\u021b', 't'}, {U'\u0111', 'd'},
      {U'\u00f8', 'o'}, {U'\u0131', 'i'}, {U'\u1ebd', 'e'}, {U'\u01b0', 'u'},
      {U'\u00e9', 0},   {U'\u00f1', 0},   {U'\u00df', 0},   {U'\u00e6', 0},
      {U'a', 0},         {U'\u0153', 0},   {U'\u20ac', 0},   {U'\u4e2d', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(charset::plain_letter(c.u), c.plain) << std::hex << unsigned(c.u);
  // Every plain letter stands for a character code page 437 lacks.
  for (char32_t u = 0; u < 0x2000; ++u) {
    if (charset::plain_letter(u)) {
      ASSERT_LT(charset::unicode_to_cp437(u), 0) << unsigned(u);
    }
  }
}

TEST(Transliterate, NamesAndTheirCount) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
    size_t changed;
  };
  const Case cases[] = {
      {"S\u00e3o Paulo", true, "Sao Paulo", 1},
      {"\u0141\u00f3d\u017a", true, "L\xA2" "dz", 2},
      {"Bucure\u0219ti", true, "Bucuresti", 1},
      {"M\u00e1laga", true, "M\xA0laga", 0},
      {"Mo\u0153ul \u0219", false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes, bad;
    size_t at = 0, changed = 0;
    EXPECT_EQ(charset::utf8_to_cp437_plain(c.text, &bytes, &at, &bad, &changed), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      EXPECT_EQ(bad, "\u0153");
    }
    EXPECT_EQ(changed, c.changed);
  }
  EXPECT_EQ(charset::utf8_to_cp437_lossy("Mo\u0153ul \u0219\xff!"), "Moul s!");
}

}  // namespace
