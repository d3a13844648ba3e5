// cli_geojson.cpp: the GeoJSON features (see cli_geojson.h).
//
// Numbers are written by the screen's formatter (services/screen/number.h),
// rounded as the form and the report round them. The text of a feature goes
// straight into the output buffer, sized for the longest text first, so that
// nothing is allocated once the buffer has grown to the longest feature.
#include "app/cli/cli_geojson.h"

#include <charconv>
#include <string_view>

#include "app/dist.h"
#include "app/distance.h"
#include "platform/charset/cp437.h"
#include "services/screen/number.h"
#include "services/screen/screen.h"

namespace cli::geojson {
namespace {

constexpr int kDegreeDecimals = 5;
constexpr int kKmDecimals = 3;
// The longest coordinate: "[-180.00000,-90.00000]," (longitudes are
// within +-180, latitudes within +-90).
constexpr size_t kPointMax = 23;

// Grows `out` by `room` bytes to be written from the returned pointer;
// done() trims it to what was written.
class Room {
 public:
  Room(std::string& out, size_t room) : out_(out), start_(out.size()) {
    out_.resize(start_ + room);
  }
  char* at() { return out_.data() + start_; }
  void done(const char* end) { out_.resize(static_cast<size_t>(end - out_.data())); }

 private:
  std::string& out_;
  size_t start_;
};

char* put(char* p, std::string_view s) {
  for (char c : s) *p++ = c;
  return p;
}

char* put_number(char* p, double v, int decimals) {
  char buf[screen::kTextMax];
  return put(p, screen::decimal_text(v, decimals, buf));
}

// A stored name without its trailing blanks, in UTF-8, as a JSON string.
void append_name(std::string& out, std::string_view bytes) {
  const size_t end = bytes.find_last_not_of(' ');
  bytes = bytes.substr(0, end == std::string_view::npos ? 0 : end + 1);
  // Each byte is at most 3 bytes of UTF-8, or 6 as a \u escape.
  Room room(out, 2 + 6 * bytes.size());
  char* p = room.at();
  *p++ = '"';
  for (char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      *p++ = byte;  // ASCII, the same in code page 437
      continue;
    }
    char utf8[4];
    const int n = charset::utf8_encode(charset::cp437_to_unicode(static_cast<uint8_t>(byte)), utf8);
    const unsigned char u = static_cast<unsigned char>(utf8[0]);
    if (n > 1 || (u >= 0x20 && u != '"' && u != '\\')) {
      p = put(p, std::string_view(utf8, n));
    } else if (u >= 0x20) {
      *p++ = '\\';
      *p++ = static_cast<char>(u);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      p = put(p, "\\u00");
      *p++ = kHex[u >> 4];
      *p++ = kHex[u & 15];
    }
  }
  *p++ = '"';
  room.done(p);
}

void append_integer(std::string& out, long long v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_part(std::string& out, const std::vector<geodesic::Point>& points) {
  Room room(out, 2 + kPointMax * points.size());
  char* p = room.at();
  *p++ = '[';
  for (const geodesic::Point& point : points) {
    *p++ = '[';
    p = put_number(p, point.lon, kDegreeDecimals);
    *p++ = ',';
    p = put_number(p, point.lat, kDegreeDecimals);
    *p++ = ']';
    *p++ = ',';
  }
  if (!points.empty()) --p;  // the last ','
  *p++ = ']';
  room.done(p);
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

void append_km(std::string& out, double km) {
  char buf[screen::kTextMax];
  out += screen::decimal_text(km, kKmDecimals, buf);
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
  append_name(out, DIS_NAME1.view());
  out += R"(,"to":)";
  append_name(out, DIS_NAME2.view());
  const double km = DIS_DIST.num();
  out += R"(,"km":)";
  append_integer(out, static_cast<long long>(screen::round_to_field(km, 0)));
  out += R"(,"miles":)";
  append_integer(out, static_cast<long long>(distance::miles_of(km)));
  out += R"(,"geodesic_km":)";
  append_km(out, line_.km);
  out += R"(,"record":)";
  append_integer(out, record);
  out += "}}";
}

void Writer::tail(std::string& out) const {
  out += first_ ? "]}\n" : "\n]}\n";
}

std::string geodesic_km_text() {
  std::string out;
  append_km(out, geodesic::km(geodesic::from_point(), geodesic::to_point()));
  return out;
}

}  // namespace cli::geojson
