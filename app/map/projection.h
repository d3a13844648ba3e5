// projection.h: the Equal Earth projection of the map, through PROJ, and
// the frame that puts its plane on the picture's pixels.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace map {

struct XY {
  double x = 0, y = 0;
};

// Longitude and latitude in degrees to Equal Earth metres on the WGS84
// ellipsoid.
class Projection {
 public:
  Projection();  // throws std::runtime_error when PROJ cannot make it
  ~Projection();
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;

  XY operator()(double lon, double lat) const;
  // In place: each element's x the longitude and y the latitude in, the
  // projected position out.
  void project(XY* points, size_t n) const;

 private:
  struct Pj;
  std::unique_ptr<Pj> pj_;
};

// A region in degrees: west < east within [-180, 180], south < north
// within [-90, 90], at least a degree each way.
struct Bounds {
  double west = -180, south = -90, east = 180, north = 90;
};
// Reads "W,S,E,N"; "" or what is wrong with it.
std::string read_bounds(const std::string& text, Bounds* out);

// A box of the projected plane.
struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  bool empty() const { return x0 > x1; }
  void add(XY p);
};

// The projected box of a region: its edges sampled at every degree.
Box box_of(const Projection& projection, Bounds bounds);

// The box scaled to `width` pixels, x to the right and y down; the height
// follows from the box, which is first widened where it is taller than
// wide (the picture never is).
class Frame {
 public:
  Frame(Box box, int width);
  int width() const { return width_; }
  int height() const { return height_; }
  double pixels_per_metre() const { return scale_; }
  XY pixel(XY p) const { return {(p.x - box_.x0) * scale_, (box_.y1 - p.y) * scale_}; }

 private:
  Box box_;
  int width_, height_;
  double scale_;
};

}  // namespace map
