// number_paths_test.cpp: the short path of the numeric pictures, format_into
// and format_whole give exactly what the exact path gives (text and field value),
// on chosen edge values and on a seeded spread of random ones; and the short
// path does take the common cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "services/screen/number.h"
#include "services/screen/screen.h"

namespace {

using screen::Picture;
namespace numbers = screen::numbers;

const Picture kPictures[] = {
    {Picture::kNumber, 6, 0, false, true},    // distances in the list and report
    {Picture::kNumber, 3, 0, false, false},   // the report's page number
    {Picture::kNumber, 12, 0, true, true},
    {Picture::kNumber, 1, 0, false, false},
    {Picture::kNumber, 8, 1, true, false},
    {Picture::kNumber, 9, 2, true, true},
    {Picture::kNumber, 14, 4, true, true},
    {Picture::kNumber, 12, 9, true, false},   // the most decimals the short path takes
    {Picture::kNumber, 14, 10, true, false},  // beyond: always the exact path
    {Picture::kNumber, 8, 0, true, false},    // the widest a whole number takes in one word
    {Picture::kNumber, 8, 0, true, true},
    {Picture::kNumber, 9, 0, true, true},
    {Picture::kNumber, 4, 0, true, true},
    {Picture::kNumber, 40, 3, true, true},
};

bool same_double(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

void expect_same(double v) {
  for (const Picture& pic : kPictures) {
    const std::string exact = numbers::format_exact(v, pic);
    std::string fast(static_cast<size_t>(pic.width), '?');
    const bool took = numbers::format_short(v, pic, fast.data());
    SCOPED_TRACE(testing::Message() << "value " << std::hexfloat << v << std::defaultfloat
                                    << " (" << v << ") width " << pic.width << " decimals "
                                    << pic.decimals);
    if (took) {
      ASSERT_EQ(fast, exact);
    }
    ASSERT_EQ(screen::format_number(v, pic), exact);
    std::string into(static_cast<size_t>(pic.width) + 2, '?');  // two guard bytes
    numbers::format_into(v, pic, into.data());
    ASSERT_EQ(into, exact + "??");
    if (numbers::word::whole_picture(pic)) {
      std::string whole(static_cast<size_t>(pic.width) + 2, '?');
      numbers::format_whole(v, pic, whole.data());
      ASSERT_EQ(whole, exact + "??");
    }
    if (numbers::word::distance_picture(pic)) {
      std::string distance(static_cast<size_t>(pic.width) + 2, '?');
      numbers::format_distance(v, pic, distance.data());
      ASSERT_EQ(distance, exact + "??");
    }
    double held = 0;
    const double want = numbers::round_exact(v, pic.decimals);
    if (numbers::round_short(v, pic.decimals, &held)) {
      ASSERT_TRUE(same_double(held, want)) << held;
    }
    ASSERT_TRUE(same_double(screen::round_to_field(v, pic.decimals), want));
  }
}

TEST(NumberPaths, EdgeValuesAgree) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {
      0, -0.0, 0.4, 0.5, -0.5, 1.5, -1.5, 0.49999999999999994, 1, 2.5, -2.5,
      4 * 0.62137, 0.62137, 999.78, 999.5, -999.5, 1609 * 0.62137, 99999.49,
      99999.4999999, 99999.5, -99999.5, 100000, 160933 * 0.62137, 160934 * 0.62137,
      31068.5, 2.4999999999999996, 2.5000000000000004, 1.005, 0.125, 0.004, 0.005,
      -0.005, 0.045, 12345.678, 999999999.4, 999999999.6, 1e9, 1e9 + 0.5, 1e15,
      -1e15, 1e300, 5e-324, -1234.56, -0.3, 12345678.5, 12345678.500001,
      0.999999999999, 9999999.995, 0.123456789, 0.1234567895, -inf, inf,
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (double v : values) expect_same(v);
}

// The report's distance columns (six positions, grouped, no decimals): each
// path writes these bytes, and nothing beyond the field. Every figure from 0
// to 99,999 goes through the table path too.
TEST(NumberPaths, DistancePictureTable) {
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
  const Picture pic{Picture::kNumber, 6, 0, false, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    std::string distance(8, '?'), whole(8, '?'), into(8, '?');
    numbers::format_distance(c.value, pic, distance.data());
    numbers::format_whole(c.value, pic, whole.data());
    numbers::format_into(c.value, pic, into.data());
    EXPECT_EQ(distance, std::string(c.shown) + "??");
    EXPECT_EQ(whole, std::string(c.shown) + "??");
    EXPECT_EQ(into, std::string(c.shown) + "??");
    EXPECT_EQ(numbers::format_exact(c.value, pic), c.shown);
  }
}

TEST(NumberPaths, DistancePictureEveryFigure) {
  const Picture pic{Picture::kNumber, 6, 0, false, true};
  for (int r = 0; r < 100000; ++r) {
    for (double v : {r + 0.25, r + 0.5}) {  // and every exact half, rounded up
      std::string distance(6, '?');
      numbers::format_distance(v, pic, distance.data());
      ASSERT_EQ(distance, numbers::format_exact(v, pic)) << v;
    }
  }
}

TEST(NumberPaths, RandomValuesAgree) {
  const uint32_t seed = 20240604;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 40000; ++i) {
    double v = unit(rng) * std::pow(10.0, static_cast<int>(rng() % 11));  // 1 .. 1e10
    const double scale = std::pow(10.0, static_cast<int>(rng() % 5));      // a picture's 10^d
    if (rng() % 4 == 0)  // near a half in the last kept place
      v = (std::floor(v * scale) + 0.5 + (unit(rng) - 0.5) * 1e-4) / scale;
    if (rng() % 8 == 0) v = std::round(v * 100) / 100;  // hundredths, as stored
    if (rng() % 2 == 0) v = -v;
    expect_same(v);
    expect_same(v * 0.62137);
  }
}

TEST(NumberPaths, ShortPathTakesTheCommonCases) {
  struct Case { double value; int decimals; bool taken; };
  const Case cases[] = {
      {1234, 0, true}, {62.137, 0, true}, {-5, 0, true}, {0, 0, true},
      {12.34, 2, true}, {0.04, 1, true}, {999999999.4, 0, true},
      {2.5, 0, false},          // a half: the decimal text decides
      {1.005, 2, false},        // binary 1.00499999999999989..., text 1.0050000000000
      {1e9, 0, false}, {1e15, 0, false}, {12.5, 11, false},
      {std::numeric_limits<double>::quiet_NaN(), 0, false},
  };
  for (const Case& c : cases) {
    Picture pic{Picture::kNumber, 20, c.decimals, true, true};
    std::string out(20, '?');
    double held;
    EXPECT_EQ(numbers::format_short(c.value, pic, out.data()), c.taken)
        << "value " << c.value << " decimals " << c.decimals;
    EXPECT_EQ(numbers::round_short(c.value, c.decimals, &held), c.taken)
        << "value " << c.value << " decimals " << c.decimals;
  }
}

}  // namespace
