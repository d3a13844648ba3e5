// svg_canvas.cpp: the SVG kind of canvas (canvas.h). Positions are written
// to a tenth of a pixel, a path's points after the first as differences of
// those rounded tenths ("l12.3-4"), so that nothing drifts and a route of a
// hundred points takes some 700 bytes.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/map/canvas.h"

namespace map {
namespace {

constexpr size_t kChunk = 1 << 20;

// Rounds to the nearest tenth, halves away from zero: 12.34 gives 123.
long tenths(double v) { return std::lround(v * 10); }

// The sign is written apart from the digits because -5 / 10 is 0 in whole numbers and would lose
// the minus of "-0.5". A whole value gets no decimal: 120 gives "12", -34 gives "-3.4".
void put_tenths(std::string& out, long v) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v / 10).ptr);
  if (v % 10) {
    out += '.';
    out += static_cast<char>('0' + v % 10);
  }
}

void put_number(std::string& out, double v) { put_tenths(out, tenths(v)); }

void put_colour(std::string& out, Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  out += buf;
}

// Three significant digits. put_stroke() uses it for widths as well, where tenths would be too
// coarse: a width of 0.04 would become 0 and the line would vanish.
void put_opacity(std::string& out, double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  out += buf;
}

// Text as XML character data: the markup characters as references; control
// characters, which XML 1.0 does not allow, left out.
void put_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative, and
        // without the cast they would be dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

// The points (10, 20) and (22.3, 16) become "M10 20l12.3-4". Both ends of a difference are rounded
// before subtracting, so the running sum lands exactly on the rounded position of the point.
void put_path(std::string& out, const std::vector<Ring>& rings, size_t count, bool closed) {
  out += " d=\"";
  for (size_t i = 0; i < count; ++i) {
    const Ring& r = rings[i];
    if (r.empty()) continue;
    long x = tenths(r[0].x), y = tenths(r[0].y);
    out += 'M';
    put_tenths(out, x);
    out += ' ';
    put_tenths(out, y);
    char op = 'l';
    for (size_t k = 1; k < r.size(); ++k) {
      const long nx = tenths(r[k].x), ny = tenths(r[k].y);
      // A point that rounds onto the one written before it adds nothing and is dropped. The last
      // point is written regardless, so a route shrunk to one spot still has a segment, "l0 0",
      // and its round caps show as a dot.
      if (nx == x && ny == y && k + 1 < r.size()) continue;
      out += op;
      // After one "l", further pairs of numbers repeat the command, so a blank is enough.
      op = ' ';
      put_tenths(out, nx - x);
      // A minus sign separates the two numbers by itself; otherwise a blank is needed.
      if (ny - y >= 0) out += ' ';
      put_tenths(out, ny - y);
      x = nx;
      y = ny;
    }
    if (closed) out += 'z';
  }
  out += '"';
}

// Elements are appended to out_ as they are drawn, so later ones lie on top. The constructor opens
// the svg element and end() closes it; the text is well-formed only when begin_routes() and
// end_routes() come in pairs between them.
class Svg : public Canvas {
 public:
  Svg(int width, int height, std::string& out, Flush flush)
      : out_(out), flush_(std::move(flush)) {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    // The viewBox equals the size in pixels, so one unit is one pixel of the Frame. The rect gives
    // the paper, as an SVG has no background of its own.
    out_ += std::to_string(width) + "\" height=\"" + std::to_string(height) +
            "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  }
  bool shape(const std::vector<Ring>& rings, size_t count, Paint fill, Paint stroke) override {
    out_ += "<path";
    put_path(out_, rings, count, true);
    if (fill.opacity > 0) {
      out_ += " fill=\"";
      put_colour(out_, fill.colour);
      out_ += "\" fill-rule=\"evenodd\"";
    } else {
      // Without this, SVG would fill the path with black.
      out_ += " fill=\"none\"";
    }
    put_stroke(stroke);
    out_ += "/>\n";
    return more();
  }
  // The group carries the stroke for the routes inside it, so a route's own element needs little
  // more than its points.
  bool begin_routes(Paint stroke) override {
    out_ += "<g fill=\"none\"";
    put_stroke(stroke);
    out_ += " stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    return more();
  }
  bool route(const std::vector<Ring>& parts, size_t count, std::string_view title) override {
    out_ += "<path";
    put_path(out_, parts, count, false);
    if (title.empty()) {
      out_ += "/>\n";
    } else {
      out_ += "><title>";
      put_text(out_, title);
      out_ += "</title></path>\n";
    }
    return more();
  }
  bool end_routes() override {
    out_ += "</g>\n";
    return more();
  }
  bool dot(XY at, double radius, Paint fill, std::string_view title) override {
    out_ += "<circle cx=\"";
    put_number(out_, at.x);
    out_ += "\" cy=\"";
    put_number(out_, at.y);
    out_ += "\" r=\"";
    put_number(out_, radius);
    out_ += "\" fill=\"";
    put_colour(out_, fill.colour);
    // The quote of the fill attribute is still open here; whichever piece comes next closes it.
    if (fill.opacity < 1) {
      out_ += "\" fill-opacity=\"";
      put_opacity(out_, fill.opacity);
    }
    if (title.empty()) {
      out_ += "\"/>\n";
    } else {
      out_ += "\"><title>";
      put_text(out_, title);
      out_ += "</title></circle>\n";
    }
    return more();
  }
  // Centring is left to the viewer through text-anchor, as no font is measured here.
  bool text(XY at, std::string_view utf8, double size, Rgb colour, bool centred) override {
    out_ += "<text x=\"";
    put_number(out_, at.x);
    out_ += "\" y=\"";
    put_number(out_, at.y);
    out_ += "\" font-family=\"sans-serif\" font-size=\"";
    put_number(out_, size);
    out_ += "\" fill=\"";
    put_colour(out_, colour);
    out_ += centred ? "\" text-anchor=\"middle\">" : "\">";
    put_text(out_, utf8);
    out_ += "</text>\n";
    return more();
  }
  // Flushes whatever the size of out_, since the rest may be far below kChunk.
  bool end(uint64_t routes) override {
    out_ += "<!-- geospan map: " + std::to_string(routes) +
            (routes == 1 ? " route" : " routes") + " -->\n</svg>\n";
    return flush_();
  }

 private:
  // A width of 0 writes no attribute, and SVG's default is no stroke. Likewise an opacity of 1 is
  // the default and is left out.
  void put_stroke(Paint stroke) {
    if (stroke.width <= 0) return;
    out_ += " stroke=\"";
    put_colour(out_, stroke.colour);
    out_ += "\" stroke-width=\"";
    put_opacity(out_, stroke.width);
    out_ += '"';
    if (stroke.opacity < 1) {
      out_ += " stroke-opacity=\"";
      put_opacity(out_, stroke.opacity);
      out_ += '"';
    }
  }
  // Below kChunk this is true without calling flush_, so a failing output shows at the first flush
  // after the fault, not at the element being drawn.
  bool more() { return out_.size() < kChunk || flush_(); }

  std::string& out_;
  Flush flush_;
};

}  // namespace

std::unique_ptr<Canvas> svg_canvas(int width, int height, std::string& out, Flush flush) {
  return std::make_unique<Svg>(width, height, out, std::move(flush));
}

}  // namespace map
