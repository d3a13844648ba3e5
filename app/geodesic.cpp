// geodesic.cpp: the WGS84 figures and lines of a pair, through GeographicLib.
//
// The points of a line are taken at equal steps of arc length on the
// auxiliary sphere (GeodesicLine's arc mode, which needs no inversion of
// the distance series); the steps are equal in distance to a fraction of a
// percent. Longitudes come unrolled (LONG_UNROLL): along a geodesic they
// change in one sense only, so a crossing of the 180th meridian is where
// the unrolled longitude passes 180 + 360 m, found by bisection of the arc.
#include "app/geodesic.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Math.hpp>
#include <algorithm>
#include <cmath>

#include "app/dist.h"

namespace geodesic {
namespace {

using GeographicLib::Geodesic;
using GeographicLib::GeodesicLine;

constexpr double kMetresPerKm = 1000;
constexpr int kBisections = 60;
constexpr double kOnMeridian = 1e-9;  // degrees, far below the 5 decimals written
// The line needs DISTANCE only for its length; a point asks for no more
// than its latitude and longitude (bisection steps for the longitude alone),
// which leaves out the distance series of every GenPosition.
constexpr unsigned kLineCaps =
    GeodesicLine::LATITUDE | GeodesicLine::LONGITUDE | GeodesicLine::DISTANCE;
constexpr unsigned kLonMask = GeodesicLine::LONGITUDE | GeodesicLine::LONG_UNROLL;
constexpr unsigned kPointMask = GeodesicLine::LATITUDE | kLonMask;

double degrees_of(distance::Position p) {
  const double direction = std::signbit(p.degrees) ? -1 : 1;  // -0 is South/West
  return p.degrees + direction * (p.minutes / 60);
}

// A line along the 180th meridian comes out a rounding error either side
// of it; it is taken as on it, so that it is not cut at every point.
double on_meridian(double lon) {
  if (std::fabs(lon) < 179) return lon;  // far from -180 and 180, the nearest
  const double meridian = 180 + 360 * std::round((lon - 180) / 360);
  return std::fabs(lon - meridian) < kOnMeridian ? meridian : lon;
}

// The point at arc a12 of the line, its longitude unrolled.
Point at_arc(const GeodesicLine& l, double a12) {
  Point p;
  double unused = 0;
  l.GenPosition(true, a12, kPointMask, p.lat, p.lon, unused, unused, unused,
                unused, unused, unused);
  p.lon = on_meridian(p.lon);
  return p;
}

// The unrolled longitude alone at arc a12 (GenPosition's longitude does not
// depend on the other outputs asked for).
double lon_at_arc(const GeodesicLine& l, double a12) {
  double lon = 0, unused = 0;
  l.GenPosition(true, a12, kLonMask, unused, lon, unused, unused, unused,
                unused, unused, unused);
  return on_meridian(lon);
}

// The multiple of 360 that brings the segment lo..hi (unrolled) into
// [-180, 180]: decided by its middle, so that a segment that starts or
// ends on the meridian falls on the side it runs on.
double shift_of(double lo, double hi) {
  return 360 * std::floor(((lo + hi) / 2 + 180) / 360);
}

// The arc in a0..a1 where the unrolled longitude is `meridian`, which lies
// strictly between the longitudes at a0 and a1.
double crossing_arc(const GeodesicLine& l, double a0, double a1, double meridian,
                    bool east) {
  for (int i = 0; i < kBisections && a0 != a1; ++i) {
    const double mid = (a0 + a1) / 2;
    // Adjacent doubles: every further step keeps mid, the answer.
    if (mid == a0 || mid == a1) return mid;
    if ((lon_at_arc(l, mid) < meridian) == east) a0 = mid;
    else a1 = mid;
  }
  return (a0 + a1) / 2;
}

// Builds the parts of *out from the unrolled points one after another.
class Parts {
 public:
  Parts(Line* out, Point first) : out_(out), last_(first) { out_->count = 0; }
  // Whether the segment from the last point to p lies inside the open part,
  // clear of the meridians on both sides of it: then it crosses none, and
  // to(p) would put p in that part.
  bool inside(Point p) const {
    return out_->count > 0 && clear(last_.lon) && clear(p.lon);
  }
  // to(p) for a segment inside().
  void to_inside(Point p) {
    put(p);
    last_ = p;
  }
  // The segment from the last point to p, which crosses no meridian
  // strictly inside.
  void to(Point p) {
    // A segment along the meridian itself stays on the side it came from,
    // or, first of all, on that of the line's first point (which is in
    // [-180, 180] as given).
    const bool along = last_.lon == p.lon && std::fmod(p.lon - 180, 360) == 0;
    const double s = along && out_->count == 0 ? 0 : shift_of(last_.lon, p.lon);
    if (out_->count == 0 || (s != shift_ && !along)) {
      shift_ = s;
      open_part();
      put(last_);
    }
    put(p);
    last_ = p;
  }

 private:
  void open_part() {
    if (out_->parts.size() <= out_->count) out_->parts.emplace_back();
    out_->parts[out_->count++].clear();
  }
  void put(Point p) {
    p.lon = std::clamp(p.lon - shift_, -180.0, 180.0);
    out_->parts[out_->count - 1].push_back(p);
  }
  // Far enough from the part's meridians shift_ -+ 180 that the roundings
  // of the crossing and shift arithmetic cannot reach them.
  bool clear(double lon) const {
    return lon > shift_ - 180 + kClear && lon < shift_ + 180 - kClear;
  }
  static constexpr double kClear = 1e-6;  // degrees

  Line* out_;
  double shift_ = 0;
  Point last_;
};

}  // namespace

Point point_of(distance::Position lat, distance::Position lon) {
  Point p{degrees_of(lat), degrees_of(lon)};
  if (p.lat > 90 || p.lat < -90) {  // over the pole
    p.lat = (p.lat > 0 ? 180 : -180) - p.lat;
    p.lon += 180;
  }
  p.lon = GeographicLib::Math::AngNormalize(p.lon);
  return p;
}

double km(Point a, Point b) {
  double s12 = 0;
  Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s12);
  return s12 / kMetresPerKm;
}

void line(Point a, Point b, double step_km, Line* out) {
  const GeodesicLine l =
      Geodesic::WGS84().InverseLine(a.lat, a.lon, b.lat, b.lon, kLineCaps);
  out->km = l.Distance() / kMetresPerKm;
  const int steps = std::max(1, static_cast<int>(std::ceil(out->km / step_km)));
  const double arc = l.Arc();
  // The ends exactly as given, the last one unrolled as the line reaches it.
  const double end_lon = lon_at_arc(l, arc);
  const Point end{b.lat, b.lon + 360 * std::round((end_lon - b.lon) / 360)};
  auto point = [&](int k) { return k == 0 ? a : k == steps ? end : at_arc(l, arc * k / steps); };

  Parts parts(out, a);
  Point prev = a;
  for (int k = 1; k <= steps; ++k) {
    const Point next = point(k);
    if (parts.inside(next)) {
      parts.to_inside(next);
      prev = next;
      continue;
    }
    const bool east = next.lon > prev.lon;
    const double lo = std::min(prev.lon, next.lon), hi = std::max(prev.lon, next.lon);
    // The meridians 180 + 360 m strictly between, in the order the line meets them.
    double first = 180 + 360 * (std::floor((lo - 180) / 360) + 1);
    double last = 180 + 360 * (std::ceil((hi - 180) / 360) - 1);
    double a0 = arc * (k - 1) / steps;
    const double a1 = arc * k / steps;
    for (double m = east ? first : last; east ? m <= last : m >= first;
         m += east ? 360 : -360) {
      a0 = crossing_arc(l, a0, a1, m, east);
      Point c = at_arc(l, a0);
      c.lon = m;
      parts.to(c);
    }
    parts.to(next);
    prev = next;
  }
}

Point from_point() {
  return point_of({DIS_LAT1.num(), DIS_LM1.num()}, {DIS_LON1.num(), DIS_LNM1.num()});
}

Point to_point() {
  return point_of({DIS_LAT2.num(), DIS_LM2.num()}, {DIS_LON2.num(), DIS_LNM2.num()});
}

}  // namespace geodesic
