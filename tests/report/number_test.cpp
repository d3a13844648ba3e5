// number_test.cpp: the report's number formatting gives exactly what the
// screen's numeric pictures give, on chosen edge values and on a seeded
// spread of random ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "services/report/number.h"
#include "services/screen/screen.h"

namespace {

using screen::Picture;

const Picture kPictures[] = {
    {Picture::kNumber, 6, 0, false, true},   // the report's distances
    {Picture::kNumber, 3, 0, false, false},  // its page number
    {Picture::kNumber, 12, 0, true, true},
    {Picture::kNumber, 1, 0, false, false},
    {Picture::kNumber, 9, 2, true, true},    // with decimals: the long path
};

std::string ours(double v, const Picture& pic) {
  std::string out(static_cast<size_t>(pic.width), '?'), scratch;
  report::format_number(v, pic, out.data(), scratch);
  return out;
}

void expect_same(double v) {
  for (const Picture& pic : kPictures)
    ASSERT_EQ(ours(v, pic), screen::format_number(v, pic))
        << "value " << std::hexfloat << v << std::defaultfloat << " (" << v
        << ") width " << pic.width << " decimals " << pic.decimals;
}

TEST(ReportNumber, EdgeValuesMatchTheScreenPictures) {
  const double values[] = {
      0, -0.0, 0.4, 0.5, -0.5, 0.49999999999999994, 1, 2.5, -2.5, 4 * 0.62137,
      0.62137, 999.78, 999.5, 1609 * 0.62137, 99999.49, 99999.5, 100000,
      160933 * 0.62137, 160934 * 0.62137, 31068.5, 2.4999999999999996,
      2.5000000000000004, 999999999.4, 999999999.6, 1e9, 1e9 + 0.5, 1e15,
      -1234.56, -0.3, 12345678.5, 12345678.500001, 0.999999999999,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (double v : values) expect_same(v);
}

TEST(ReportNumber, RandomValuesMatchTheScreenPictures) {
  const uint32_t seed = 20240604;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 100000; ++i) {
    double magnitude = std::pow(10.0, static_cast<int>(rng() % 11));  // 1 .. 1e10
    double v = unit(rng) * magnitude;
    if (rng() % 4 == 0) v = std::floor(v) + 0.5 + (unit(rng) - 0.5) * 1e-4;  // near a half
    if (rng() % 8 == 0) v = std::round(v * 100) / 100;  // hundredths, as stored
    if (rng() % 2 == 0) v = -v;
    expect_same(v);
    expect_same(v * 0.62137);
  }
}

}  // namespace
