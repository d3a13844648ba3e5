// png_canvas.cpp: the PNG kind of canvas (canvas.h): an image surface of
// cairo painted as the map is drawn, written as PNG at the end. Text uses
// cairo's own font selection of "sans-serif", the family the SVG names.
#include <cairo.h>

#include <stdexcept>

#include "app/map/canvas.h"

namespace map {
namespace {

void set(cairo_t* cr, Paint p) {
  cairo_set_source_rgba(cr, p.colour.r / 255.0, p.colour.g / 255.0, p.colour.b / 255.0,
                        p.opacity);
}

// Adds to the current path without painting, so the caller clears the path first and fills or
// strokes after. It reads the first `count` rings, not the whole vector, since Router reuses its
// vector and what lies past the count is not part of the result.
void trace(cairo_t* cr, const std::vector<Ring>& rings, size_t count, bool closed) {
  for (size_t i = 0; i < count; ++i) {
    const Ring& r = rings[i];
    if (r.empty()) continue;
    cairo_move_to(cr, r[0].x, r[0].y);
    for (size_t k = 1; k < r.size(); ++k) cairo_line_to(cr, r[k].x, r[k].y);
    if (closed) cairo_close_path(cr);
  }
}

// Painting happens at once on the surface, while out_ receives nothing until end() encodes the
// picture.
class Png : public Canvas {
 public:
  Png(int width, int height, std::string& out, Flush flush)
      : out_(out), flush_(std::move(flush)) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cr_ = cairo_create(surface_);
    // cairo_create on a failed surface gives a context in an error state, so this one check covers
    // both calls. A throwing constructor runs no destructor, hence release() by hand.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      const std::string why = cairo_status_to_string(cairo_status(cr_));
      release();
      throw std::runtime_error("cannot make a picture of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels: " + why);
    }
    // A new RGB24 surface is black, so the paper has to be painted.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
  }
  ~Png() override { release(); }

  bool shape(const std::vector<Ring>& rings, size_t count, Paint fill, Paint stroke) override {
    cairo_new_path(cr_);
    trace(cr_, rings, count, true);
    // With even-odd, a ring lying inside another cuts a hole, whichever way it runs.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    if (fill.opacity > 0) {
      set(cr_, fill);
      // The path is kept for the stroke, which then lies over the fill's edge.
      cairo_fill_preserve(cr_);
    }
    if (stroke.width > 0) {
      set(cr_, stroke);
      cairo_set_line_width(cr_, stroke.width);
      cairo_stroke_preserve(cr_);
    }
    cairo_new_path(cr_);
    return true;
  }
  bool begin_routes(Paint stroke) override {
    route_ = stroke;
    return true;
  }
  // The parts are stroked as one path, so a translucent route gets no darker where it meets
  // itself. begin_routes() must have set the paint.
  bool route(const std::vector<Ring>& parts, size_t count, std::string_view) override {
    cairo_new_path(cr_);
    trace(cr_, parts, count, false);
    set(cr_, route_);
    cairo_set_line_width(cr_, route_.width);
    cairo_stroke(cr_);
    return true;
  }
  bool end_routes() override { return true; }
  bool dot(XY at, double radius, Paint fill, std::string_view) override {
    cairo_new_path(cr_);
    cairo_arc(cr_, at.x, at.y, radius, 0, 6.283185307179586);
    set(cr_, fill);
    cairo_fill(cr_);
    return true;
  }
  bool text(XY at, std::string_view utf8, double size, Rgb colour, bool centred) override {
    // Cairo needs a terminating zero, which a string_view does not promise.
    const std::string s(utf8);
    cairo_set_font_size(cr_, size);
    double x = at.x;
    if (centred) {
      cairo_text_extents_t e;
      cairo_text_extents(cr_, s.c_str(), &e);
      // With an advance of 80, text centred at 400 starts at 360.
      x -= e.x_advance / 2;
    }
    cairo_move_to(cr_, x, at.y);
    set(cr_, {colour, 1, 0});
    cairo_show_text(cr_, s.c_str());
    cairo_new_path(cr_);
    return true;
  }
  // The last flush_ hands on what write() left below its 1 MiB threshold.
  bool end(uint64_t) override {
    cairo_surface_flush(surface_);
    ok_ = true;
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface_, write, this);
    return st == CAIRO_STATUS_SUCCESS && ok_ && flush_();
  }

 private:
  // Static because cairo calls a plain C function; `self` brings the object back.
  static cairo_status_t write(void* self, const unsigned char* data, unsigned int length) {
    Png* png = static_cast<Png*>(self);
    png->out_.append(reinterpret_cast<const char*>(data), length);
    if (png->out_.size() >= (1 << 20) && !png->flush_()) {
      png->ok_ = false;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }
  // The pointers are nulled so that a second call does nothing.
  void release() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }

  std::string& out_;
  Flush flush_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  Paint route_;
  bool ok_ = true;
};

}  // namespace

std::unique_ptr<Canvas> png_canvas(int width, int height, std::string& out, Flush flush) {
  return std::make_unique<Png>(width, height, out, std::move(flush));
}

}  // namespace map
