// map.h: the routes of the pairs drawn over a world map.
//
// The picture, bottom to top: the globe in Equal Earth (its ocean), a
// graticule every 30 degrees, Natural Earth's land (land.h), the routes and
// the endpoints' dots; with up to kNamedPairs pairs the names beside the
// dots, each where it overlaps no dot and no name placed before it (else
// left out: the dot's title still names it in the SVG); with no pairs a
// note saying so.
// A route is its pair's WGS84 geodesic (app/geodesic.h, cut at the 180th
// meridian as the GeoJSON export cuts it), so one across that meridian is
// drawn as two pieces at the picture's edges. The more routes, the thinner
// and more translucent each is, so that a million still show where they
// gather. Nothing of a route is kept once drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/geodesic.h"
#include "app/map/canvas.h"
#include "app/map/projection.h"

namespace map {

inline constexpr uint64_t kNamedPairs = 300;

// The colours, for the tests to look for.
inline constexpr Rgb kPaper{255, 255, 255};
inline constexpr Rgb kOcean{232, 240, 246};
inline constexpr Rgb kLand{216, 210, 192};
inline constexpr Rgb kCoast{168, 159, 136};
inline constexpr Rgb kGraticule{197, 211, 222};
inline constexpr Rgb kRoute{192, 40, 32};
inline constexpr Rgb kDot{27, 42, 58};

// The projected points of routes, in metres.
class Router {
 public:
  explicit Router(const Projection& projection) : projection_(projection) {}
  // The geodesic from a to b: points about every step_km, cut at the 180th
  // meridian, with more points where the longitude turns fast (near a
  // pole), so that no straight step cuts a corner there. The parts
  // [0, count) of the result are valid until the next call.
  const std::vector<Ring>& route(geodesic::Point a, geodesic::Point b, double step_km,
                                 size_t* count);

 private:
  const Projection& projection_;
  geodesic::Line line_, fine_;
  std::vector<Ring> parts_;
};

// The box of every route's points (a fit to the pairs), with a margin.
class Fit {
 public:
  explicit Fit(const Projection& projection) : router_(projection) {}
  void add(geodesic::Point a, geodesic::Point b);
  // The box with a margin of a twentieth each side and at least 1000 km
  // across, within the world's; the world's when nothing was added.
  Box box(const Projection& projection) const;

 private:
  Router router_;
  Box box_;
};

struct Pair {
  geodesic::Point from, to;
  std::string_view from_name, to_name;  // UTF-8
  std::string_view title;               // "From to To: 343 km, 213 miles"
};

class Map {
 public:
  // `routes`: how many pairs route() will be given.
  Map(const Projection& projection, const Frame& frame, Canvas& canvas, uint64_t routes);
  // Each false when the output fails: stop drawing.
  bool base();
  bool route(const Pair& pair);
  bool finish();

 private:
  struct End {
    XY at;
    std::string name;
  };
  void keep_end(geodesic::Point p, std::string_view name);
  bool names();

  const Projection& projection_;
  const Frame& frame_;
  Canvas& canvas_;
  Router router_;
  std::vector<Ring> pixels_;
  uint64_t drawn_ = 0;
  bool named_;
  bool in_routes_ = false;
  Paint route_paint_, dot_paint_;
  double dot_radius_;
  double step_km_;
  std::vector<End> ends_;  // with named_: the endpoints, drawn at the end
};

}  // namespace map
