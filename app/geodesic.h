// geodesic.h: the pairs on the real Earth: the distance on the WGS84
// ellipsoid and the points of the line between the two positions, both
// from GeographicLib (its Geodesic and GeodesicLine classes).
//
// The program's own distance (app/distance.h) is left as it is; these
// figures go only to the GeoJSON export and to the "geodesic km" column of
// the CSV export.
//
// A stored position becomes decimal degrees as the form's distance reads
// it: the minutes take the direction of their degrees (North or East for
// 0, South or West for a negative zero). The form admits latitudes beyond 90 degrees; such a latitude is read
// as the distance's sine and cosine read it, over the pole: 100 N at
// longitude 10 is 80 N at longitude -170. Longitudes are taken modulo 360.
#pragma once

#include <cstddef>
#include <vector>

#include "app/distance.h"

namespace geodesic {

struct Point {
  double lat = 0, lon = 0;  // decimal degrees, lat in [-90, 90], lon in [-180, 180]
};

// The point a stored latitude and longitude name (see above).
Point point_of(distance::Position lat, distance::Position lon);

// The distance from a to b on the WGS84 ellipsoid, in kilometres.
double km(Point a, Point b);

// The line from a to b along the geodesic, as RFC 7946 draws it: points
// about every `step_km` (at least the two ends), cut where it crosses the
// 180th meridian into parts that each keep their longitudes in
// [-180, 180], a part ending on one side of the meridian and the next
// starting on the other. Reuses the storage of *parts.
struct Line {
  std::vector<std::vector<Point>> parts;
  std::size_t count = 0;  // parts in use; parts[count..] are spare storage
  double km = 0;     // the geodesic distance
};
void line(Point a, Point b, double step_km, Line* out);

// The pair in the DIST record buffer.
Point from_point();
Point to_point();

}  // namespace geodesic
