// projection.cpp: Equal Earth through PROJ's pipeline of a unit conversion
// (degrees to radians) and the projection, so that positions go in as
// degrees.
#include "app/map/projection.h"

#include <proj.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace map {

struct Projection::Pj {
  PJ_CONTEXT* context = nullptr;
  PJ* pj = nullptr;
  ~Pj() {
    if (pj) proj_destroy(pj);
    if (context) proj_context_destroy(context);
  }
};

Projection::Projection() : pj_(std::make_unique<Pj>()) {
  pj_->context = proj_context_create();
  // The projection needs no grids or database: PROJ is kept off the network.
  proj_context_set_enable_network(pj_->context, 0);
  pj_->pj = proj_create(pj_->context,
                        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                        "+step +proj=eqearth +ellps=WGS84");
  if (!pj_->pj) throw std::runtime_error("PROJ cannot make the Equal Earth projection");
}

Projection::~Projection() = default;

XY Projection::operator()(double lon, double lat) const {
  XY p{lon, lat};
  project(&p, 1);
  return p;
}

void Projection::project(XY* points, size_t n) const {
  proj_trans_generic(pj_->pj, PJ_FWD, &points->x, sizeof(XY), n, &points->y, sizeof(XY), n,
                     nullptr, 0, 0, nullptr, 0, 0);
}

std::string read_bounds(const std::string& text, Bounds* out) {
  double v[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtod(p, &end);
    if (end == p || errno != 0 || !std::isfinite(v[i]) || *end != (i < 3 ? ',' : '\0'))
      return "--bounds takes WEST,SOUTH,EAST,NORTH in degrees or fit, not \"" + text + "\"";
    p = end + 1;
  }
  const Bounds b{v[0], v[1], v[2], v[3]};
  if (b.west < -180 || b.east > 180 || b.south < -90 || b.north > 90)
    return "--bounds " + text + " is outside the globe (longitudes -180..180, latitudes -90..90)";
  if (b.west >= b.east || b.south >= b.north)
    return "--bounds " + text + " is empty: west must be less than east and south less than north";
  // The land is drawn at 1:110m, and cairo's coordinates end some million
  // pixels out: a region of less than a degree shows nothing more.
  if (b.east - b.west < 1 || b.north - b.south < 1)
    return "--bounds " + text + " is too small: at least 1 degree each way";
  *out = b;
  return "";
}

void Box::add(XY p) {
  x0 = std::min(x0, p.x);
  y0 = std::min(y0, p.y);
  x1 = std::max(x1, p.x);
  y1 = std::max(y1, p.y);
}

Box box_of(const Projection& projection, Bounds b) {
  Box box;
  const int nx = static_cast<int>(std::ceil(b.east - b.west));
  const int ny = static_cast<int>(std::ceil(b.north - b.south));
  for (int i = 0; i <= nx; ++i) {
    const double lon = b.west + (b.east - b.west) * i / nx;
    box.add(projection(lon, b.south));
    box.add(projection(lon, b.north));
  }
  for (int i = 0; i <= ny; ++i) {
    const double lat = b.south + (b.north - b.south) * i / ny;
    box.add(projection(b.west, lat));
    box.add(projection(b.east, lat));
  }
  return box;
}

Frame::Frame(Box box, int width) : box_(box), width_(width) {
  double w = box_.x1 - box_.x0, h = box_.y1 - box_.y0;
  if (h > w) {
    const double mid = (box_.x0 + box_.x1) / 2;
    box_.x0 = mid - h / 2;
    box_.x1 = mid + h / 2;
    w = h;
  }
  scale_ = width / w;
  height_ = std::max(1, static_cast<int>(std::lround(h * scale_)));
}

}  // namespace map
