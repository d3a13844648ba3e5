// cli_geojson.h: the GeoJSON of export --geojson and the geodesic figure of
// export --geodesic.
//
// The file is one RFC 7946 FeatureCollection, one Feature a line:
//
//   {"type":"FeatureCollection","features":[
//   {"type":"Feature","geometry":{"type":"LineString","coordinates":[[lon,lat],...]},
//    "properties":{"from":"...","to":"...","km":1235,"miles":767,
//    "geodesic_km":1234.567,"record":3}},
//   ...
//   ]}
//
// The geometry follows the WGS84 geodesic from the From position to the To
// position with a point about every 100 km (app/geodesic.h); a line that
// crosses the 180th meridian is a MultiLineString of its parts. Positions
// have 5 decimals (about a metre). "km" and "miles" are the stored figures
// as the list shows them (whole, rounded as the form rounds); "geodesic_km"
// is the WGS84 distance to the metre; "record" the record number. Names are
// the stored bytes without trailing blanks, as the CSV export writes them,
// with '"', '\' and control characters escaped.
#pragma once

#include <cstdint>
#include <string>

#include "app/geodesic.h"

namespace cli::geojson {

inline constexpr double kStepKm = 100;

class Writer {
 public:
  void head(std::string& out) const;
  // The pair in the record buffer, record number `record`.
  void feature(std::string& out, uint32_t record);
  void tail(std::string& out) const;

 private:
  geodesic::Line line_;  // kept from pair to pair for its storage
  bool first_ = true;
};

// The WGS84 distance of the pair in the record buffer in km with 3
// decimals: the "geodesic km" column of the CSV export.
std::string geodesic_km_text();

}  // namespace cli::geojson
