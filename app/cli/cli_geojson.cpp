// cli_geojson.cpp: the GeoJSON features (see cli_geojson.h).
//
// Numbers are written from integers scaled to their decimals rather than
// through printf: a long line has hundreds of coordinates.
#include "app/cli/cli_geojson.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/dist.h"
#include "app/distance.h"
#include "platform/charset/cp437.h"
#include "services/screen/screen.h"

namespace cli::geojson {
namespace {

constexpr int kDegreeDecimals = 5;
constexpr int kKmDecimals = 3;

// v with `decimals` (1..9) digits after the point, rounded to nearest.
void append_fixed(std::string& out, double v, int decimals) {
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long long n = std::llround(v * static_cast<double>(scale));
  unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
  char buf[32];
  int at = sizeof buf;
  for (int i = 0; i < decimals; ++i, a /= 10) buf[--at] = static_cast<char>('0' + a % 10);
  buf[--at] = '.';
  do {
    buf[--at] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a > 0);
  if (n < 0) buf[--at] = '-';
  out.append(buf + at, sizeof buf - at);
}

void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

// A stored name without its trailing blanks.
std::string_view trimmed(const std::string& s) {
  const size_t end = s.find_last_not_of(' ');
  return std::string_view(s).substr(0, end == std::string::npos ? 0 : end + 1);
}

void append_part(std::string& out, const std::vector<geodesic::Point>& points) {
  out += '[';
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    append_fixed(out, points[i].lon, kDegreeDecimals);
    out += ',';
    append_fixed(out, points[i].lat, kDegreeDecimals);
    out += ']';
  }
  out += ']';
}

void append_geometry(std::string& out, const geodesic::Line& line) {
  const bool multi = line.count > 1;
  out += multi ? R"({"type":"MultiLineString","coordinates":[)"
               : R"({"type":"LineString","coordinates":)";
  for (size_t i = 0; i < line.count; ++i) {
    if (i > 0) out += ',';
    append_part(out, line.parts[i]);
  }
  out += multi ? "]}" : "}";
}

}  // namespace

void Writer::head(std::string& out) const {
  out += "{\"type\":\"FeatureCollection\",\"features\":[\n";
}

void Writer::feature(std::string& out, uint32_t record) {
  geodesic::line(geodesic::from_point(), geodesic::to_point(), kStepKm, &line_);
  if (!first_) out += ",\n";
  first_ = false;
  out += R"({"type":"Feature","geometry":)";
  append_geometry(out, line_);
  out += R"(,"properties":{"from":)";
  append_string(out, charset::cp437_to_utf8(trimmed(DIS_NAME1.str())));
  out += R"(,"to":)";
  append_string(out, charset::cp437_to_utf8(trimmed(DIS_NAME2.str())));
  const double km = DIS_DIST.num();
  out += R"(,"km":)";
  out += std::to_string(static_cast<long long>(screen::round_to_field(km, 0)));
  out += R"(,"miles":)";
  out += std::to_string(static_cast<long long>(distance::miles_of(km)));
  out += R"(,"geodesic_km":)";
  append_fixed(out, line_.km, kKmDecimals);
  out += R"(,"record":)";
  out += std::to_string(record);
  out += "}}";
}

void Writer::tail(std::string& out) const {
  out += first_ ? "]}\n" : "\n]}\n";
}

std::string geodesic_km_text() {
  std::string out;
  append_fixed(out, geodesic::km(geodesic::from_point(), geodesic::to_point()),
               kKmDecimals);
  return out;
}

}  // namespace cli::geojson
