// canvas.h: what the map draws on, in pixels (x right, y down), and its two
// kinds: an SVG document written as it is drawn, and a PNG painted by cairo
// and written at the end. Both write into `out`, handing it on through
// `flush` (false: the write failed, drawing stops) whenever it has grown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/projection.h"

namespace map {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// A colour with its opacity, and for a stroke its width in pixels.
struct Paint {
  Rgb colour;
  double opacity = 1;
  double width = 0;
};

using Ring = std::vector<XY>;

class Canvas {
 public:
  virtual ~Canvas() = default;
  // The rings [0, count) filled by the even-odd rule (fill.opacity 0: not
  // filled) and stroked (stroke.width 0: not stroked).
  virtual bool shape(const std::vector<Ring>& rings, size_t count, Paint fill,
                     Paint stroke) = 0;
  // The routes, each its parts [0, count) stroked with `stroke` and, where
  // the kind can, `title` shown on hover.
  virtual bool begin_routes(Paint stroke) = 0;
  virtual bool route(const std::vector<Ring>& parts, size_t count, std::string_view title) = 0;
  virtual bool end_routes() = 0;
  virtual bool dot(XY at, double radius, Paint fill, std::string_view title) = 0;
  // UTF-8 text, its baseline starting at `at` (centred: its middle there).
  virtual bool text(XY at, std::string_view utf8, double size, Rgb colour, bool centred) = 0;
  // Completes the picture, which holds `routes` routes.
  virtual bool end(uint64_t routes) = 0;
};

using Flush = std::function<bool()>;

std::unique_ptr<Canvas> svg_canvas(int width, int height, std::string& out, Flush flush);
// Throws std::runtime_error when cairo cannot make a picture of that size.
std::unique_ptr<Canvas> png_canvas(int width, int height, std::string& out, Flush flush);

}  // namespace map
