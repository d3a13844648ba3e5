// distance.cpp: the air distance computation.
//
// Each arithmetic step below is one IEEE double operation; the build uses
// strict ISO C++ (no fused multiply-add contraction), so every intermediate
// result is rounded to a double before the next step uses it.
#include "app/distance.h"

#include <cmath>

#include "app/dist.h"
#include "services/screen/screen.h"

namespace distance {
namespace {

constexpr double kPi = 3.1416;          // degrees to radians only
constexpr double kHalfTurn = 180;
constexpr double kMinutesPerDegree = 60;
constexpr double kEarthRadius = 6370;   // kilometres
constexpr double kMilesPerKilo = 0.62137;
constexpr int kAngleDecimals = 4;

// The direction the minutes take: that of the degrees. A degree of 0 is
// North/East unless it is a negative zero ("-0" typed, stored with the
// negative sign), South/West.
double direction(double degrees) {
  if (degrees == 0) return std::signbit(degrees) ? -1 : 1;
  return std::fabs(degrees) / degrees;
}

// The arc cosine, with a cosine pushed past +-1 by rounding taken at the
// limit: beyond 1 only for two equal positions (distance 0).
double arc_cosine(double x) {
  if (x > 1) return 0;
  if (x < -1) return std::acos(-1.0);
  return std::acos(x);
}

}  // namespace

double held_angle(Position p) {
  const double t = p.minutes / kMinutesPerDegree;
  const double s = direction(p.degrees);
  const double ts = t * s;
  const double u = ts + p.degrees;
  const double k = kPi / kHalfTurn;
  return screen::round_to_field(u * k, kAngleDecimals);
}

double miles_of(double kilos) {
  return screen::round_to_field(kilos * kMilesPerKilo, 0);
}

Held compute(Position lat1, Position lon1, Position lat2, Position lon2) {
  Held h;
  h.a1 = held_angle(lat1);
  h.b1 = held_angle(lon1);
  h.a2 = held_angle(lat2);
  h.b2 = held_angle(lon2);
  const double p = std::sin(h.a1) * std::sin(h.a2);
  const double q = std::cos(h.a1) * std::cos(h.a2);
  const double r = std::cos(h.b1 - h.b2);
  const double qr = q * r;
  const double x = p + qr;
  const double theta = arc_cosine(x);
  h.kilos = screen::round_to_field(theta * kEarthRadius, 0);
  h.miles = miles_of(h.kilos);
  return h;
}

Held compute_dist() {
  const Held h = compute({DIS_LAT1.num(), DIS_LM1.num()},
                         {DIS_LON1.num(), DIS_LNM1.num()},
                         {DIS_LAT2.num(), DIS_LM2.num()},
                         {DIS_LON2.num(), DIS_LNM2.num()});
  DIS_DIST.set(h.kilos);
  return h;
}

}  // namespace distance
