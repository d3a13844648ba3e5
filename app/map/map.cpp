// map.cpp: the world map and its routes (map.h).
#include "app/map/map.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/map/land.h"

namespace map {
namespace {

constexpr double kWorldStepKm = 100;  // the GeoJSON export's step
constexpr double kStepPixels = 4;     // a route's straight steps at most about this long
constexpr double kTurnDegrees = 20;   // a step turning more longitude is made finer
constexpr double kFineDegrees = 5;    // to steps of about this much longitude
constexpr double kFitMarginShare = 0.05;
constexpr double kFitLeastMetres = 1e6;
constexpr double kLabelSize = 11;
constexpr double kNoteSize = 20;
constexpr int kGraticuleDegrees = 30;

void to_pixels(const Frame& frame, const std::vector<Ring>& in, size_t count,
               std::vector<Ring>* out) {
  if (out->size() < count) out->resize(count);
  for (size_t i = 0; i < count; ++i) {
    Ring& r = (*out)[i];
    r.clear();
    for (XY p : in[i]) r.push_back(frame.pixel(p));
  }
}

// The projected rings of lines of longitude and latitude, each sampled at
// every degree.
std::vector<Ring> graticule(const Projection& projection) {
  std::vector<Ring> lines;
  for (int lon = -180 + kGraticuleDegrees; lon < 180; lon += kGraticuleDegrees) {
    Ring r;
    for (int lat = -90; lat <= 90; ++lat) r.push_back(projection(lon, lat));
    lines.push_back(r);
  }
  for (int lat = -90 + kGraticuleDegrees; lat < 90; lat += kGraticuleDegrees) {
    Ring r;
    for (int lon = -180; lon <= 180; ++lon) r.push_back(projection(lon, lat));
    lines.push_back(r);
  }
  return lines;
}

// The globe's outline: the 180th meridian on both sides and the poles.
Ring outline(const Projection& projection) {
  Ring r;
  for (int lat = -90; lat <= 90; ++lat) r.push_back(projection(-180, lat));
  for (int lat = 90; lat >= -90; --lat) r.push_back(projection(180, lat));
  return r;
}

size_t code_points(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The width of a name in pixels, measured in the "sans-serif" both kinds of
// picture name (a viewer's own sans-serif is seldom wider); at least 0.6 of
// the size a character, should no font be found.
double text_width(std::string_view utf8, double size) {
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  static cairo_t* cr = [] {
    cairo_t* c = cairo_create(surface);
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    return c;
  }();
  cairo_set_font_size(cr, size);
  const std::string s(utf8);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  const double guess = 0.6 * size * static_cast<double>(code_points(utf8));
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? std::max(e.x_advance, guess) : guess;
}

struct Rect {
  double x0, y0, x1, y1;
  bool meets(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

}  // namespace

const std::vector<Ring>& Router::route(geodesic::Point a, geodesic::Point b, double step_km,
                                       size_t* count) {
  geodesic::line(a, b, step_km, &line_);
  if (parts_.size() < line_.count) parts_.resize(line_.count);
  for (size_t i = 0; i < line_.count; ++i) {
    const std::vector<geodesic::Point>& in = line_.parts[i];
    Ring& out = parts_[i];
    out.clear();
    for (size_t k = 0; k < in.size(); ++k) {
      if (k > 0 && std::fabs(in[k].lon - in[k - 1].lon) > kTurnDegrees) {
        // The same geodesic between the two points, at finer steps (one
        // part: the step crosses no meridian of the cut).
        const double turn = std::fabs(in[k].lon - in[k - 1].lon);
        const double km = geodesic::km(in[k - 1], in[k]);
        geodesic::line(in[k - 1], in[k], km / std::ceil(turn / kFineDegrees), &fine_);
        if (fine_.count == 1)
          for (size_t j = 1; j + 1 < fine_.parts[0].size(); ++j)
            out.push_back({fine_.parts[0][j].lon, fine_.parts[0][j].lat});
      }
      out.push_back({in[k].lon, in[k].lat});
    }
    projection_.project(out.data(), out.size());
  }
  *count = line_.count;
  return parts_;
}

void Fit::add(geodesic::Point a, geodesic::Point b) {
  size_t count = 0;
  const std::vector<Ring>& parts = router_.route(a, b, kWorldStepKm, &count);
  for (size_t i = 0; i < count; ++i)
    for (XY p : parts[i]) box_.add(p);
}

Box Fit::box(const Projection& projection) const {
  const Box world = box_of(projection, Bounds{});
  if (box_.empty()) return world;
  Box b = box_;
  auto widen = [](double& lo, double& hi) {
    const double mid = (lo + hi) / 2;
    const double half = std::max((hi - lo) / 2 * (1 + 2 * kFitMarginShare), kFitLeastMetres / 2);
    lo = mid - half;
    hi = mid + half;
  };
  widen(b.x0, b.x1);
  widen(b.y0, b.y1);
  b.x0 = std::max(b.x0, world.x0);
  b.x1 = std::min(b.x1, world.x1);
  b.y0 = std::max(b.y0, world.y0);
  b.y1 = std::min(b.y1, world.y1);
  return b;
}

Map::Map(const Projection& projection, const Frame& frame, Canvas& canvas, uint64_t routes)
    : projection_(projection), frame_(frame), canvas_(canvas), router_(projection),
      named_(routes <= kNamedPairs) {
  const double n = static_cast<double>(std::max<uint64_t>(routes, 1));
  const double width = routes <= kNamedPairs ? 1.5 : routes <= 10000 ? 1.0 : 0.5;
  const double opacity = std::clamp(10 / std::sqrt(n), 0.01, 0.85);
  route_paint_ = {kRoute, opacity, width};
  dot_paint_ = named_ ? Paint{kDot, 1, 0} : Paint{kDot, opacity, 0};
  dot_radius_ = named_ ? 2.5 : 0.8;
  // Straight steps of a few pixels at most: finer than the export's only
  // when the picture shows less than the world.
  const double km_per_pixel = 1 / frame.pixels_per_metre() / 1000;
  step_km_ = std::clamp(kStepPixels * km_per_pixel, 1.0, kWorldStepKm);
}

bool Map::base() {
  std::vector<Ring> rings{outline(projection_)};
  to_pixels(frame_, rings, 1, &pixels_);
  if (!canvas_.shape(pixels_, 1, {kOcean, 1, 0}, {})) return false;

  rings = graticule(projection_);
  to_pixels(frame_, rings, rings.size(), &pixels_);
  if (!canvas_.shape(pixels_, rings.size(), {kOcean, 0, 0}, {kGraticule, 1, 0.6})) return false;

  rings = land();
  for (Ring& r : rings) projection_.project(r.data(), r.size());
  to_pixels(frame_, rings, rings.size(), &pixels_);
  if (!canvas_.shape(pixels_, rings.size(), {kLand, 1, 0}, {kCoast, 1, 0.5})) return false;
  return canvas_.begin_routes(route_paint_) && (in_routes_ = true);
}

bool Map::route(const Pair& pair) {
  size_t count = 0;
  const std::vector<Ring>& parts = router_.route(pair.from, pair.to, step_km_, &count);
  to_pixels(frame_, parts, count, &pixels_);
  if (!canvas_.route(pixels_, count, pair.title)) return false;
  ++drawn_;
  if (named_ && drawn_ <= kNamedPairs) {
    keep_end(pair.from, pair.from_name);
    keep_end(pair.to, pair.to_name);
    return true;
  }
  return canvas_.dot(frame_.pixel(projection_(pair.from.lon, pair.from.lat)), dot_radius_,
                     dot_paint_, "") &&
         canvas_.dot(frame_.pixel(projection_(pair.to.lon, pair.to.lat)), dot_radius_,
                     dot_paint_, "");
}

void Map::keep_end(geodesic::Point p, std::string_view name) {
  const XY at = frame_.pixel(projection_(p.lon, p.lat));
  for (const End& e : ends_)
    if (e.name == name && std::fabs(e.at.x - at.x) < 1 && std::fabs(e.at.y - at.y) < 1) return;
  ends_.push_back({at, std::string(name)});
}

bool Map::names() {
  for (const End& e : ends_)
    if (!canvas_.dot(e.at, dot_radius_, dot_paint_, e.name)) return false;
  // Each name at the first of four places beside its dot where it stays in
  // the picture and meets no dot and no name placed before it; the same
  // places for both kinds of picture.
  const double s = kLabelSize, gap = dot_radius_ + 2;
  std::vector<Rect> placed;
  for (const End& e : ends_)
    placed.push_back({e.at.x - dot_radius_, e.at.y - dot_radius_, e.at.x + dot_radius_,
                      e.at.y + dot_radius_});
  for (const End& e : ends_) {
    if (e.name.empty()) continue;
    const double w = text_width(e.name, s);
    const XY tries[] = {{e.at.x + gap, e.at.y + 0.35 * s},
                        {e.at.x - gap - w, e.at.y + 0.35 * s},
                        {e.at.x - w / 2, e.at.y - gap - 1},
                        {e.at.x - w / 2, e.at.y + gap + 0.8 * s}};
    for (XY t : tries) {
      const Rect r{t.x, t.y - 0.8 * s, t.x + w, t.y + 0.25 * s};
      if (r.x0 < 0 || r.y0 < 0 || r.x1 > frame_.width() || r.y1 > frame_.height()) continue;
      if (std::any_of(placed.begin(), placed.end(), [&](const Rect& p) { return p.meets(r); }))
        continue;
      placed.push_back(r);
      if (!canvas_.text(t, e.name, s, kDot, false)) return false;
      break;
    }
  }
  return true;
}

bool Map::finish() {
  if (in_routes_ && !canvas_.end_routes()) return false;
  in_routes_ = false;
  if (named_ && !names()) return false;
  if (drawn_ == 0 &&
      !canvas_.text({frame_.width() / 2.0, frame_.height() / 2.0}, "No pairs to draw",
                    kNoteSize, kDot, true))
    return false;
  return canvas_.end(drawn_);
}

}  // namespace map
