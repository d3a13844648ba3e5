// Tests of the air distance computation: the held angles and the distances
// in kilometres and miles for known pairs of positions.
#include "app/distance.h"

#include <gtest/gtest.h>

#include "tests/support/test_names.h"

namespace {

using distance::Position;

// The held value is compared with EXPECT_EQ, without a tolerance, so each expected angle must be
// the very double its four-decimal literal gives.
struct AngleCase {
  const char* what;
  Position p;
  double held;
};

class HeldAngle : public testing::TestWithParam<AngleCase> {};

// The sign of the degrees covers the minutes too: {-40, 45} is -40.75 degrees, not -39.25, and
// gives -0.7112 radians.
TEST_P(HeldAngle, IsRoundedToFourDecimals) {
  const AngleCase& c = GetParam();
  EXPECT_EQ(distance::held_angle(c.p), c.held)
      << c.what << ": " << c.p.degrees << " deg " << c.p.minutes << " min";
}

// Two rows pin how pi enters. 11 deg 15 min is 11.25 degrees: with pi as 3.1416 that is 0.19635,
// rounded away from zero to 0.1964, while full pi gives 0.1963495 and so 0.1963. {999, 99} splits
// the same way, 17.4647 against 17.4646. The -0.0 must stay a floating literal, since an integer
// -0 has no sign.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldAngle,
    testing::Values(
        AngleCase{"75 minutes count in full", {10, 75}, 0.1964},
        AngleCase{"the same position written normally", {11, 15}, 0.1964},
        AngleCase{"a dropped 5 rounds away from zero", {-11, 15}, -0.1964},
        AngleCase{"whole degrees 45", {45, 0}, 0.7854},
        AngleCase{"whole degrees 60", {60, 0}, 1.0472},
        AngleCase{"zero", {0, 0}, 0},
        AngleCase{"minutes of 0 degrees count north/east", {0, 30}, 0.0087},
        AngleCase{"minutes of -0 degrees count south/west", {-0.0, 30}, -0.0087},
        AngleCase{"south minutes", {-40, 45}, -0.7112},
        AngleCase{"west longitude with minutes", {-73, 59}, -1.2913},
        AngleCase{"largest longitude", {999, 99}, 17.4647},
        AngleCase{"largest west longitude", {-999, 99}, -17.4647},
        AngleCase{"half turn", {180, 0}, 3.1416}),
    testnames::ByWhat());

// The positions stand in the argument order of compute, latitude before longitude. Both distances
// are whole numbers and are compared exactly.
struct PairCase {
  const char* what;
  Position lat1, lon1, lat2, lon2;
  double kilos, miles;
};

class AirDistance : public testing::TestWithParam<PairCase> {};

TEST_P(AirDistance, KilosAndMiles) {
  const PairCase& c = GetParam();
  const distance::Held h = distance::compute(c.lat1, c.lon1, c.lat2, c.lon2);
  EXPECT_EQ(h.kilos, c.kilos) << c.what;
  EXPECT_EQ(h.miles, c.miles) << c.what;
}

// The short distances can be checked by hand at about 111.2 km a degree. From 0 30 N to 1 30 S is
// 2 degrees, 222 km. The 14 minutes on the parallel of 51 30 shrink by its cosine, 0.6225, to 16
// km; without the sign of -0 they would be 0.
INSTANTIATE_TEST_SUITE_P(
    Table, AirDistance,
    testing::Values(
        PairCase{"New York to Los Angeles",
                 {40, 45}, {-73, 59}, {34, 3}, {-118, 15}, 3937, 2446},
        PairCase{"Sydney to Tokyo",
                 {-33, 52}, {151, 12}, {35, 41}, {139, 46}, 7823, 4861},
        PairCase{"half way round the equator",
                 {0, 0}, {0, 0}, {0, 0}, {180, 0}, 20012, 12435},
        PairCase{"equator from 90 west to 90 east",
                 {0, 0}, {-90, 0}, {0, 0}, {90, 0}, 20012, 12435},
        PairCase{"a cleared record", {}, {}, {}, {}, 0, 0},
        PairCase{"the same position twice",
                 {40, 45}, {-73, 59}, {40, 45}, {-73, 59}, 0, 0},
        PairCase{"minutes of 0 degrees north against south",
                 {0, 30}, {0, 0}, {-1, 30}, {0, 0}, 222, 138},
        // London (0 7 W) to a point 0 7 E on its parallel: 14 minutes apart,
        // not the same place.
        PairCase{"minutes of -0 degrees west against east",
                 {51, 30}, {-0.0, 7}, {51, 30}, {0, 7}, 16, 10},
        PairCase{"minutes of -0 degrees south against north",
                 {-0.0, 13}, {-78, 31}, {0, 13}, {-78, 31}, 48, 30}),
    testnames::ByWhat());

TEST(AirDistance, HoldsTheAnglesOfWorkedExample) {
  const distance::Held h =
      distance::compute({40, 45}, {-73, 59}, {34, 3}, {-118, 15});
  EXPECT_EQ(h.a1, 0.7112);
  EXPECT_EQ(h.b1, -1.2913);
  EXPECT_EQ(h.a2, 0.5943);
  EXPECT_EQ(h.b2, -2.0639);
}

// A southern latitude together with eastern longitudes: 33 52 S is -33.8667 degrees, held as
// -0.5911.
TEST(AirDistance, HoldsTheAnglesOfSouthernExample) {
  const distance::Held h =
      distance::compute({-33, 52}, {151, 12}, {35, 41}, {139, 46});
  EXPECT_EQ(h.a1, -0.5911);
  EXPECT_EQ(h.b1, 2.6389);
  EXPECT_EQ(h.a2, 0.6228);
  EXPECT_EQ(h.b2, 2.4394);
}

// Equal positions can push the cosine a unit past 1: every latitude the form
// admits must still give 0, never a NaN.
TEST(AirDistance, SamePositionIsZeroForEveryLatitude) {
  for (int deg = -99; deg <= 99; ++deg) {
    // Steps of 7 give 15 minute values from 0 to 98 for each of the 199 degrees. A NaN equals
    // nothing, so the comparison with 0 catches it too.
    for (int min = 0; min < 100; min += 7) {
      const Position lat{double(deg), double(min)};
      const Position lon{double(deg * 3), double(min)};
      const distance::Held h = distance::compute(lat, lon, lat, lon);
      ASSERT_EQ(h.kilos, 0) << deg << " deg " << min << " min";
      ASSERT_EQ(h.miles, 0) << deg << " deg " << min << " min";
    }
  }
}

}  // namespace
