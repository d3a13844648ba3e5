// cli_map.cpp: geospan map (cli_map.h).
//
// Two walks over the pairs: the first counts them (their number sets the
// routes' thickness and whether the endpoints are named) and, for
// --bounds fit, finds the box of their routes; the second draws them. No
// route is kept from one pair to the next.
#include "app/cli/cli_map.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/cli/cli_sink.h"
#include "app/dist.h"
#include "app/distance.h"
#include "app/geodesic.h"
#include "app/map/map.h"
#include "platform/charset/cp437.h"
#include "platform/files/terminal_file.h"
#include "services/data/data_ops.h"
#include "services/screen/screen.h"

namespace cli {
namespace {

constexpr int kLeastWidth = 100, kMostWidth = 8000;

// Gives the ending with its dot in lower case, so "Map.SVG" yields ".svg". A dot before the last
// slash belongs to a directory: "out.d/map" yields "", as does a name without a dot.
std::string lower_ending(const std::string& file) {
  const size_t dot = file.rfind('.');
  const size_t slash = file.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = file.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// A stored name without its trailing blanks, in UTF-8.
std::string name_of(const data::Field& f) {
  std::string s = f.str();
  const size_t end = s.find_last_not_of(' ');
  // A name that is all blanks, or empty, becomes the empty string; npos + 1 is never relied on.
  s.resize(end == std::string::npos ? 0 : end + 1);
  return charset::cp437_to_utf8(s);
}

}  // namespace

// Returns "" when the options are usable, else the message to show. Parsing starts at args[1], and
// *o may already be partly changed when a message comes back. Whether the picture is a PNG is
// settled only after the loop, since --svg and --png may stand before or after the file name.
std::string read_map_options(const std::vector<std::string>& args, MapOptions* o) {
  bool svg = false, png = false, have_file = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value it returns, so that the loop does not take that value for a file
    // name; null when the option is the last argument.
    auto value = [&]() -> const std::string* {
      return i + 1 == args.size() ? nullptr : &args[++i];
    };
    if (a == "--svg") {
      svg = true;
    } else if (a == "--png") {
      png = true;
    } else if (a == "--by") {
      const std::string* v = value();
      if (!v || (*v != "name" && *v != "distance"))
        return "--by takes name or distance" + (v ? ", not \"" + *v + "\"" : std::string());
      o->by_distance = *v == "distance";
    } else if (a == "--width") {
      const std::string* v = value();
      char* end = nullptr;
      const long w = v ? std::strtol(v->c_str(), &end, 10) : 0;
      // The null test must come first, as end is still null when no value was given. "800px" stops
      // at 'p' and is refused, and a number too large for long comes back as the limit of long,
      // far outside the range.
      if (!v || v->empty() || *end != '\0' || w < kLeastWidth || w > kMostWidth)
        return "--width takes a number of pixels from " + std::to_string(kLeastWidth) +
               " to " + std::to_string(kMostWidth) + (v ? ", not \"" + *v + "\"" : "");
      o->width = static_cast<int>(w);
    } else if (a == "--bounds") {
      const std::string* v = value();
      if (!v) return "--bounds takes WEST,SOUTH,EAST,NORTH in degrees or fit";
      o->fit = *v == "fit";
      if (!o->fit) {
        const std::string wrong = map::read_bounds(*v, &o->bounds);
        if (!wrong.empty()) return wrong;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return "map has no option \"" + a + "\"";
    } else if (have_file) {
      return "map takes one file name";
    } else {
      o->file = a;
      have_file = true;
    }
  }
  if (!have_file) return "map needs a file name: FILE.svg, FILE.png or - with --svg or --png";
  if (svg && png) return "map takes --svg or --png, not both";
  const std::string ending = o->file == "-" ? "" : lower_ending(o->file);
  // A known ending decides the format, and a flag may only agree with it. With another ending or
  // "-", the flag decides: "map.out" with --png is a PNG.
  if (ending == ".svg" || ending == ".png") {
    if ((svg && ending == ".png") || (png && ending == ".svg"))
      return "map FILE ends in " + ending + " but --" + (svg ? "svg" : "png") + " was given";
    o->png = ending == ".png";
  } else if (svg || png) {
    o->png = png;
  } else {
    return o->file == "-" ? "map - needs --svg or --png"
                          : "map draws FILE.svg or FILE.png, not \"" + o->file + "\"";
  }
  // From here on an empty name means standard output; draw_map passes it to the sink as a null
  // pointer.
  if (o->file == "-") o->file.clear();
  return "";
}

int draw_map(const MapOptions& o, Streams io) {
  Sink sink(o.file.empty() ? nullptr : &o.file, io);
  // The pairs are opened before the sink, so a failure here returns with no output opened. Every
  // return after this one has to close DIST first.
  if (Status s = open_for_reading(io); !s.ok()) return say_failure(s, io);
  Status written = sink.open();
  if (!written.ok()) {
    data::CLOSE(DIST);
    return say_failure(written, io);
  }
  // A PNG's bytes shown on a terminal are garbage, and some of them are
  // the terminal's own controls (modes, queries answered into the input).
  if (o.png && platform::is_terminal(sink.stream())) {
    std::fprintf(io.err, "geospan: a PNG is a picture, not text: it is not written to a "
                 "terminal; send it to a file or a program (geospan map - --png > FILE.png)\n");
    data::CLOSE(DIST);
    return 1;
  }
  bool ok = true;
  try {
    const map::Projection projection;
    // First walk: how many, and the box of their routes for a fit.
    uint64_t count = 0;
    map::Fit fit(projection);
    each_pair(o.by_distance, [&] {
        ++count;
        if (o.fit) fit.add(geodesic::from_point(), geodesic::to_point());
        return true;
      });
    // The fitted box is complete only once the first walk has ended, and the canvas below takes
    // its size from this frame.
    const map::Frame frame(o.fit ? fit.box(projection) : map::box_of(projection, o.bounds),
                           o.width);
    // Keeps the write's status in written, which outlives the try block, and hands the canvas only
    // success or failure; the reason is reported after DIST is closed.
    auto flush = [&] {
      written = sink.flush();
      return written.ok();
    };
    const std::unique_ptr<map::Canvas> canvas =
        o.png ? map::png_canvas(frame.width(), frame.height(), sink.buffer(), flush)
              : map::svg_canvas(frame.width(), frame.height(), sink.buffer(), flush);
    map::Map drawing(projection, frame, *canvas, count);
    ok = drawing.base();
    std::string from, to, title;
    ok = ok && each_pair(o.by_distance, [&] {
      from = name_of(DIS_NAME1);
      to = name_of(DIS_NAME2);
      const double km = DIS_DIST.num();
      // The miles are worked out from the stored kilometres, not from the rounded figure beside
      // them.
      title = from + " to " + to + ": " +
              std::to_string(static_cast<long long>(screen::round_to_field(km, 0))) + " km, " +
              std::to_string(static_cast<long long>(distance::miles_of(km))) + " miles";
      // A false result makes ok false, which skips finish() below.
      return drawing.route({geodesic::from_point(), geodesic::to_point(), from, to, title});
    });
    ok = ok && drawing.finish();
  } catch (const std::runtime_error& e) {
    std::fprintf(io.err, "geospan: %s\n", e.what());
    ok = false;
  }
  data::CLOSE(DIST);
  // A failed write is reported first, with its own reason; a caught exception has already printed
  // its message, so that case just returns 1. The sink is finished only for a complete drawing.
  if (!written.ok()) return say_failure(written, io);
  if (!ok) return 1;
  written = sink.finish();
  return written.ok() ? 0 : say_failure(written, io);
}

}  // namespace cli
