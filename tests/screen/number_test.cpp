// Numbers as text: the numeric pictures (rounding, grouping, zero, sign and
// overflow), the report's fields, the held value, and the plain text of the
// commands' files.
#include "services/screen/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "services/screen/screen.h"

namespace {

using screen::Picture;

// width counts every position, with sign, commas and decimal point, so shown must be exactly width
// characters long.
struct Case {
  double value;
  int width, decimals;
  bool sign, grouped;
  const char* shown;
};

TEST(FormatNumber, Table) {
  // The value is first cut to 14 significant digits, then rounded half away from zero at the last
  // decimal, and only then measured against the width. So 99999.5 becomes 100,000 and overflows
  // six places, though the value itself is below that. A positive value that rounds to zero shows
  // a bare "0" even with decimals, but a true negative zero in a signed picture keeps them: "
  // -0.00".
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
      {1e15, 21, 0, true, true, "1,000,000,000,000,000"},  // beyond 14 digits: zeros
      {-1234567890123456789.0, 20, 0, true, false, "-1234567890123500000"},
      {1e300, 20, 0, false, true, "********************"},
      {12.5, 20, 11, true, true, "      12.50000000000"},
      {0.000005, 8, 5, false, false, " 0.00001"},  // 14 digits: 5.0000000000000e-06
      {0.0000049999, 8, 5, false, false, "       0"},
  };
  for (const Case& c : cases) {
    Picture p{Picture::kNumber, c.width, c.decimals, c.sign, c.grouped};
    EXPECT_EQ(screen::format_number(c.value, p), c.shown)
        << "value " << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

// The report fills its fields through format_field: a negative zero shows
// there as on the screen.
TEST(FormatNumber, NegativeZeroIntoAFixedField) {
  // Two is the narrowest width that holds "-0"; at width 1 the table above expects an asterisk.
  for (int width : {2, 3, 4, 8}) {
    const Picture p{Picture::kNumber, width, 0, true, false};
    // format_field writes into a plain buffer of exactly width characters. Any position it missed
    // would still hold '?' and fail the comparison.
    std::string got(width, '?');
    screen::format_field(-0.0, p, got.data());
    EXPECT_EQ(got, screen::format_number(-0.0, p)) << width;
    EXPECT_EQ(got.substr(width - 2), "-0");
  }
}

TEST(FormatNumber, NotANumberFillsWithAsterisks) {
  Picture p{Picture::kNumber, 4, 0, false, false};
  // Infinity times zero is not a number in IEEE arithmetic.
  EXPECT_EQ(screen::format_number(1.0 / 0.0 * 0.0, p), "****");
}

// The report's distance columns (six positions, grouped, no decimals):
// format_field writes these bytes and nothing beyond the field.
TEST(FormatField, DistancePicture) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double value; const char* shown; };
  const Case cases[] = {
      {0, "     0"}, {-0.0, "     0"}, {-0.4, "     0"}, {5e-324, "     0"},
      {0.49999999999999994, "     1"},  // 14 digits: 5.0000000000000e-01
      {0.4999999, "     0"}, {0.5, "     1"}, {-0.5, "    -1"},
      {1, "     1"}, {1.5, "     2"}, {2.5, "     3"}, {-2.5, "    -3"},
      {2.4999999999999996, "     3"},  // 14 digits: 2.5000000000000
      {1.005, "     1"},
      {4, "     4"}, {4 * 0.62137, "     2"},            // 4 km, in miles
      {1609, " 1,609"}, {1609 * 0.62137, " 1,000"},     // 1609 km: 999.78 miles
      {999.4999, "   999"}, {999.5, " 1,000"}, {-999.6, "-1,000"},
      {31068.5, "31,069"}, {99999.4, "99,999"},
      {99999.5, "******"}, {100000, "******"},          // 100,000 needs 7
      {-9999, "-9,999"}, {-9999.5, "******"}, {-10000, "******"},
      {1e9, "******"}, {1e300, "******"}, {-1e300, "******"},
      {inf, "******"}, {-inf, "******"}, {std::numeric_limits<double>::quiet_NaN(), "******"},
  };
  // The sign flag is off, yet results below zero still show their minus, which takes one of the
  // six positions: -9,999 just fits, while -9999.5 rounds to -10,000 and needs seven. What the
  // flag changes is negative zero, shown here as a plain 0.
  const Picture pic{Picture::kNumber, 6, 0, false, true};
  for (const Case& c : cases) {
    std::string field(8, '?');
    screen::format_field(c.value, pic, field.data());
    EXPECT_EQ(field, std::string(c.shown) + "??") << "value " << c.value;
  }
}

TEST(RoundToField, Table) {
  struct R { double value; int decimals; double held; };
  // The held value follows the same rounding as the text but knows no width: 99999.5 is held as
  // 100000, where a six-place field shows asterisks. 0.45 * 3 is a little over 1.35, becomes 1.35
  // at 14 digits, and then rounds to 1.4.
  const R cases[] = {
      {2.5, 0, 3}, {-2.5, 0, -3}, {1.005, 2, 1.01}, {0.0049, 2, 0},
      {12345.678, 1, 12345.7}, {-0.5, 0, -1}, {99999.5, 0, 100000},
      {-0.004, 2, 0}, {1.0 / 3, 4, 0.3333}, {0.45 * 3, 1, 1.4},  // 1.35 as 1.3500000000000002
      {1234567890123456789.0, 0, 1234567890123500000.0},  // 14 digits, then zeros
  };
  // EXPECT_DOUBLE_EQ takes 0 and -0 as equal, so these rows do not check the sign of a zero
  // result.
  for (const R& c : cases)
    EXPECT_DOUBLE_EQ(screen::round_to_field(c.value, c.decimals), c.held)
        << "value " << c.value << " decimals " << c.decimals;
}

// The commands' coordinates (5 decimals) and kilometres (3): no picture, a
// sign only before a result other than zero, every decimal written.
TEST(DecimalText, Table) {
  // Both texts are rounded from v itself, never one from the other: 179.9999949 gives 179.99999
  // with five decimals but 180.000 with three. The minus depends on each rounded result, so
  // -0.000005 is "-0.00001" in one column and "0.000" in the other.
  const struct {
    double v;
    const char* five;
    const char* three;
  } cases[] = {
      {0, "0.00000", "0.000"},
      {-0.0, "0.00000", "0.000"},
      {-0.000004, "0.00000", "0.000"},
      {-1e-300, "0.00000", "0.000"},
      {0.000005, "0.00001", "0.000"},
      {-0.000005, "-0.00001", "0.000"},
      {0.0000049999, "0.00000", "0.000"},
      {0.000015, "0.00002", "0.000"},
      {0.015625, "0.01563", "0.016"},  // an exact half
      {-0.015625, "-0.01563", "-0.016"},
      {12.345675, "12.34568", "12.346"},
      {97.858414999999866, "97.85842", "97.858"},  // 14 digits: 97.858415000000
      {0.999995, "1.00000", "1.000"},
      {-0.999995, "-1.00000", "-1.000"},
      {99.999995, "100.00000", "100.000"},
      {179.999995, "180.00000", "180.000"},
      {179.9999949, "179.99999", "180.000"},
      {180, "180.00000", "180.000"},
      {-180, "-180.00000", "-180.000"},
      {-179.999995, "-180.00000", "-180.000"},
      {90, "90.00000", "90.000"},
      {0.0005, "0.00050", "0.001"},
      {-0.0005, "-0.00050", "-0.001"},
      {20003.9315, "20003.93150", "20003.932"},
      {1e12, "1000000000000.00000", "1000000000000.000"},
      {-5e13, "-50000000000000.00000", "-50000000000000.000"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
  };
  for (const auto& c : cases) {
    char buf[screen::kTextMax];
    // Each text is compared before the next call uses buf again.
    EXPECT_EQ(screen::decimal_text(c.v, 5, buf), c.five) << c.v;
    EXPECT_EQ(screen::decimal_text(c.v, 3, buf), c.three) << c.v;
  }
}

// The longest texts there are: the largest double with the most decimals,
// plain and grouped.
TEST(DecimalText, Longest) {
  // The largest double is about 1.8e308, which takes 309 digits before the point; the minus adds
  // one more character.
  const double most = -std::numeric_limits<double>::max();
  char buf[screen::kTextMax];
  const std::string_view plain = screen::decimal_text(most, screen::kMaxDecimals, buf);
  EXPECT_EQ(plain.size(), 1u + 309 + 1 + screen::kMaxDecimals);
  // The minus, the 14 significant digits 17976931348623, and the first of the zeros that fill the
  // remaining places.
  EXPECT_EQ(plain.substr(0, 16), "-179769313486230");
  EXPECT_EQ(plain.substr(plain.size() - 17), "0.000000000000000");
  // Grouping 309 digits adds 102 commas, so the text has 1 + 309 + 102 + 1 + 15 = 428 characters.
  // Numbers are set to the right, so a minus in the first position means that the text fills all
  // of kTextMax; more decimals would need a larger kTextMax.
  const Picture wide{Picture::kNumber, screen::kTextMax, screen::kMaxDecimals, true, true};
  const std::string grouped = screen::format_number(most, wide);
  EXPECT_EQ(grouped.substr(0, 8), "-179,769");
  EXPECT_EQ(grouped.substr(grouped.size() - 23), "000,000.000000000000000");
}

TEST(TextHelpers, CenterAndClip) {
  EXPECT_EQ(screen::center_text("  abc  ", 8), "   abc  ");   // margin (8-3+1) div 2 = 3
  // 20 characters in 30 leave 10, and (10 + 1) div 2 = 5 on each side. The 22 characters below
  // leave 8, so the margin is 4. An odd remainder puts the extra blank on the left.
  EXPECT_EQ(screen::center_text("Record will be Added", 30), "     Record will be Added     ");
  EXPECT_EQ(screen::center_text("Record will be Changed", 30).find('R'), 4u);
  EXPECT_EQ(screen::center_text("", 4), "    ");
  // A text wider than the field loses its right end.
  EXPECT_EQ(screen::center_text("abcdef", 4), "abcd");
  EXPECT_EQ(screen::clip_text("DIST.DAT    "), "DIST.DAT");
  EXPECT_EQ(screen::clip_text("   "), "");
  // Only trailing blanks go; leading and inner ones stay.
  EXPECT_EQ(screen::clip_text("  a b "), "  a b");
}

}  // namespace
