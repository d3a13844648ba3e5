// Numeric pictures: rounding, grouping, zero, sign and overflow.
#include <gtest/gtest.h>

#include <string>

#include "services/screen/number.h"
#include "services/screen/screen.h"

namespace {

using screen::Picture;

struct Case {
  double value;
  int width, decimals;
  bool sign, grouped;
  const char* shown;
};

TEST(FormatNumber, Table) {
  const Case cases[] = {
      {0, 6, 0, false, true, "     0"},
      {-0.4, 6, 0, true, true, "     0"},      // rounds to zero: no minus
      {0.5, 6, 0, false, true, "     1"},
      {2.5, 6, 0, false, true, "     3"},       // half away from zero
      {-2.5, 6, 0, true, false, "    -3"},
      {1234, 6, 0, false, true, " 1,234"},
      {1234, 6, 0, false, false, "  1234"},
      {99999.4, 6, 0, false, true, "99,999"},
      {99999.5, 6, 0, false, true, "******"},    // 100,000 needs 7 places
      {123456, 6, 0, false, false, "123456"},
      {1234567, 6, 0, false, false, "******"},
      {1.005, 6, 2, false, false, "  1.01"},     // 14 digits first: 1.0050000000000
      {0.125, 6, 2, false, false, "  0.13"},
      {0.004, 6, 2, false, false, "     0"},
      {-12, 3, 0, true, false, "-12"},
      {-123, 3, 0, true, false, "***"},
      {99, 2, 0, false, false, "99"},
      {1234567.891, 12, 2, true, true, "1,234,567.89"},
      {0.6, 1, 0, false, false, "1"},
      {999.5, 3, 0, false, false, "***"},
      {62.137, 6, 0, false, true, "    62"},
      {-0.0, 3, 0, true, false, " -0"},          // a degree of 0 South or West
      {-0.0, 4, 0, true, false, "  -0"},
      {-0.0, 1, 0, true, false, "*"},
      {-0.0, 6, 2, true, false, " -0.00"},
      {-0.0, 6, 0, false, true, "     0"},         // no sign in the picture
  };
  for (const Case& c : cases) {
    Picture p{Picture::kNumber, c.width, c.decimals, c.sign, c.grouped};
    EXPECT_EQ(screen::format_number(c.value, p), c.shown)
        << "value " << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

// The report fills its fields through format_into: a negative zero shows
// there as on the screen.
TEST(FormatNumber, NegativeZeroIntoAFixedField) {
  for (int width : {2, 3, 4, 8}) {
    const Picture p{Picture::kNumber, width, 0, true, false};
    std::string got(width, '?');
    screen::numbers::format_into(-0.0, p, got.data());
    EXPECT_EQ(got, screen::format_number(-0.0, p)) << width;
    EXPECT_EQ(got.substr(width - 2), "-0");
  }
}

TEST(FormatNumber, NotANumberFillsWithAsterisks) {
  Picture p{Picture::kNumber, 4, 0, false, false};
  EXPECT_EQ(screen::format_number(1.0 / 0.0 * 0.0, p), "****");
}

TEST(RoundToField, Table) {
  struct R { double value; int decimals; double held; };
  const R cases[] = {
      {2.5, 0, 3}, {-2.5, 0, -3}, {1.005, 2, 1.01}, {0.0049, 2, 0},
      {12345.678, 1, 12345.7}, {-0.5, 0, -1}, {99999.5, 0, 100000},
  };
  for (const R& c : cases)
    EXPECT_DOUBLE_EQ(screen::round_to_field(c.value, c.decimals), c.held)
        << "value " << c.value << " decimals " << c.decimals;
}

TEST(TextHelpers, CenterAndClip) {
  EXPECT_EQ(screen::center_text("  abc  ", 8), "   abc  ");   // margin (8-3+1) div 2 = 3
  EXPECT_EQ(screen::center_text("Record will be Added", 30), "     Record will be Added     ");
  EXPECT_EQ(screen::center_text("Record will be Changed", 30).find('R'), 4u);
  EXPECT_EQ(screen::center_text("", 4), "    ");
  EXPECT_EQ(screen::center_text("abcdef", 4), "abcd");
  EXPECT_EQ(screen::clip_text("DIST.DAT    "), "DIST.DAT");
  EXPECT_EQ(screen::clip_text("   "), "");
  EXPECT_EQ(screen::clip_text("  a b "), "  a b");
}

}  // namespace
