// put_fixed: the coordinates and kilometres of the GeoJSON, against a table
// of edge cases and, over a seeded sweep, against the rule written out with
// llround and printf.
#include "app/cli/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

template <int Decimals>
std::string fixed(double v) {
  char buf[cli::kFixedMax];
  return std::string(buf, cli::put_fixed<Decimals>(buf, v));
}

// The rule: v * 10^decimals rounded by llround, its digits around a point,
// a sign only before a non-zero result.
std::string by_llround(double v, int decimals) {
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long long n = std::llround(v * static_cast<double>(scale));
  const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%0*llu", n < 0 ? "-" : "", a / scale, decimals,
                a % scale);
  return buf;
}

TEST(PutFixed, EdgeCases) {
  // Where printf's "%.5f" writes otherwise it is named: it keeps the sign
  // of a zero and rounds the double's exact value, halves to even.
  const struct {
    double v;
    const char* five;
    const char* three;
  } cases[] = {
      {0, "0.00000", "0.000"},
      {-0.0, "0.00000", "0.000"},               // printf: -0.00000
      {-0.000004, "0.00000", "0.000"},          // printf: -0.00000
      {-1e-300, "0.00000", "0.000"},
      {0.000005, "0.00001", "0.000"},           // the double is above the half
      {-0.000005, "-0.00001", "0.000"},
      {0.0000049999, "0.00000", "0.000"},
      {0.000015, "0.00002", "0.000"},
      {0.015625, "0.01563", "0.016"},           // an exact half; printf: 0.01562
      {-0.015625, "-0.01563", "-0.016"},
      {12.345675, "12.34568", "12.346"},        // printf: 12.34567
      {0.999995, "1.00000", "1.000"},           // x 1e5 rounds to the half; printf: 0.99999
      {-0.999995, "-1.00000", "-1.000"},
      {99.999995, "100.00000", "100.000"},
      {179.999995, "180.00000", "180.000"},
      {179.9999949, "179.99999", "180.000"},
      {180, "180.00000", "180.000"},
      {-180, "-180.00000", "-180.000"},
      {-179.999995, "-180.00000", "-180.000"},
      {90, "90.00000", "90.000"},
      {-90, "-90.00000", "-90.000"},
      {0.0005, "0.00050", "0.001"},
      {-0.0005, "-0.00050", "-0.001"},
      {20003.9315, "20003.93150", "20003.932"},  // printf: 20003.931
      {1e12, "1000000000000.00000", "1000000000000.000"},     // beyond 32 bits
      {-5e13, "-50000000000000.00000", "-50000000000000.000"},  // x 1e5 beyond 2^62
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed<5>(c.v), c.five) << c.v;
    EXPECT_EQ(fixed<3>(c.v), c.three) << c.v;
  }
}

TEST(PutFixed, FollowsTheRuleOverASweep) {
  std::mt19937_64 rng(20270102);
  std::uniform_real_distribution<double> degrees(-200, 200);
  std::uniform_int_distribution<long long> steps(-20'000'000, 20'000'000);
  for (int i = 0; i < 200'000; ++i) {
    const double plain = degrees(rng);
    const double half = (static_cast<double>(steps(rng)) + 0.5) / 1e5;
    for (double v : {plain, half, std::nextafter(half, -1e9), std::nextafter(half, 1e9)}) {
      ASSERT_EQ(fixed<5>(v), by_llround(v, 5)) << v;
      ASSERT_EQ(fixed<3>(v * 100), by_llround(v * 100, 3)) << v * 100;
    }
  }
}

}  // namespace
