// cli_export.cpp: geospan export [FILE].
//
// Writes a header row and then every pair: first in DIS:BY_NAME1 order (the
// list's and the report's), then the pairs with a blank From name, which
// that key leaves out, in record number order; with --by distance in
// DIS:BY_DIST order, shortest first, without the zero distances that key
// leaves out. --geodesic adds the last column "geodesic km", the WGS84
// distance; --geojson writes the pairs as a GeoJSON map instead
// (app/cli/cli_geojson.h). A name is written as stored without its trailing
// blanks, each byte as its code page 437 character in UTF-8
// (platform/charset/cp437.h); a number with its field's decimals, from the
// stored decimal digits (so 1234.50, never 1234.4999999); the miles are
// the kilometres' whole miles as the form and the report show them.
//
// With FILE the CSV goes to FILE.tmp, which is renamed to FILE once it is
// complete and on the device: a stopped export leaves FILE as it was (and
// at most a FILE.tmp, replaced by the next export). A FILE that is a device
// or a FIFO is written directly instead. DIST is opened for
// reading only; nothing in the data files changes.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/cli_columns.h"
#include "app/cli/cli_csv.h"
#include "app/cli/cli_geojson.h"
#include "app/cli/cli_sink.h"
#include "app/dist.h"
#include "app/distance.h"
#include "platform/charset/cp437.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/number.h"

namespace cli {
namespace {

// Appends a stored packed value with `decimals` digits after the point.
void append_decimal(std::string& out, double v, int decimals) {
  char buf[screen::kTextMax];
  if (v == 0 && std::signbit(v)) out += '-';  // -0: a degree of 0 South or West
  out += screen::decimal_text(v, decimals, buf);
}

// Appends a name field as stored, without its trailing blanks, each byte as
// its code page 437 character in UTF-8, quoted when it needs to be.
void append_name(std::string& out, const data::Field& f) {
  const auto* p = reinterpret_cast<const char*>(f.file->buffer() + f.decl().offset);
  size_t n = f.decl().length;
  while (n > 0 && p[n - 1] == ' ') --n;
  bool plain = true;  // printable ASCII, the same in UTF-8, and no quoting
  for (size_t i = 0; i < n && plain; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    plain = c >= 0x20 && c < 0x7F && c != ',' && c != '"';
  }
  if (plain) out.append(p, n);
  else csv::append_field(out, charset::cp437_to_utf8(std::string_view(p, n)));
}

// The record buffer as one row.
void append_pair(std::string& out) {
  for (int i = 0; i < kPairColumns; ++i) {
    const Column& c = kColumns[i];
    if (c.text) append_name(out, *c.field);
    else append_decimal(out, c.field->num(), c.field->decl().decimals);
    out += ',';
  }
  const double km = DIS_DIST.num();
  append_decimal(out, km, DIS_DIST.decl().decimals);
  out += ',';
  append_decimal(out, distance::miles_of(km), 0);
  out += csv::kRowEnd;
}

bool blank_from() {
  const std::string s = DIS_NAME1.str();
  return s.find_first_not_of(' ') == std::string::npos;
}

// What the export writes of each pair: a CSV row (with the geodesic column
// when asked for) or a GeoJSON feature.
class Format {
 public:
  explicit Format(ExportOptions options) : options_(options) {}
  void head(std::string& out) const {
    if (options_.geojson) return geojson_.head(out);
    std::vector<std::string_view> heads;
    for (const Column& c : kColumns) heads.push_back(c.name);
    heads.push_back(kKilometres);
    heads.push_back(kMiles);
    if (options_.geodesic) heads.push_back(kGeodesicKm);
    csv::append_row(out, heads);
  }
  void pair(std::string& out) {
    if (options_.geojson) return geojson_.feature(out, data::POINTER(DIST));
    append_pair(out);
    if (!options_.geodesic) return;
    out.resize(out.size() - csv::kRowEnd.size());
    out += ',';
    out += geojson::geodesic_km_text();
    out += csv::kRowEnd;
  }
  void tail(std::string& out) const {
    if (options_.geojson) geojson_.tail(out);
  }

 private:
  ExportOptions options_;
  geojson::Writer geojson_;
};

}  // namespace

bool each_pair(bool by_distance, const std::function<bool()>& visit) {
  data::SET(by_distance ? DIS_BY_DIST : DIS_BY_NAME1);
  for (;;) {
    data::NEXT(DIST);
    if (ERRORCODE() != 0) break;  // 33: none left
    if (!visit()) return false;
  }
  // A name key with an entry for every slot leaves out no live record.
  if (by_distance || data::entries(DIS_BY_NAME1) == slot_count()) return true;
  bool ok = true;
  data::each_record(DIST, [&](uint32_t) {
    if (!blank_from()) return true;
    return ok = visit();
  });
  return ok;
}

namespace {

Status write_pairs(Sink& sink, ExportOptions options) {
  Format format(options);
  format.head(sink.buffer());
  Status s;
  each_pair(options.by_distance, [&] {
    format.pair(sink.buffer());
    s = sink.maybe_flush();
    return s.ok();
  });
  if (!s.ok()) return s;
  format.tail(sink.buffer());
  return {};
}

}  // namespace

int export_pairs(const std::string* file, Streams io, ExportOptions options) {
  Sink sink(file, io);
  Status s = open_for_reading(io);
  if (!s.ok()) return say_failure(s, io);
  s = sink.open();
  if (s.ok()) s = write_pairs(sink, options);
  data::CLOSE(DIST);
  if (s.ok()) s = sink.finish();
  return s.ok() ? 0 : say_failure(s, io);
}

}  // namespace cli
