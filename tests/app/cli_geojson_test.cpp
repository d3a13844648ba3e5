// geospan export --geojson, --geodesic and --by distance: the GeoJSON parsed
// back and checked (ends, properties, cuts at the 180th meridian, antipodes,
// one position twice), the WGS84 figure against GeographicLib's published
// test values, and the distance order against the stored distances.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/geodesic.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;
using nlohmann::json;

// Half a unit of the last decimal written is the most that rounding can move a value, so checks
// with this margin, and with the next one for kilometres, forgive rounding and nothing more.
constexpr double kCoordinate = 0.5e-5;  // the 5 decimals written
constexpr double kKm = 0.5e-3;          // geodesic_km's 3 decimals

// A position of the tests: degrees and minutes as stored.
struct Pos {
  // Minutes carry no sign; they take that of their degrees. An int has no negative zero, so 0
  // degrees here means North or East, and the tests that need 0 West or 0 South call
  // geodesic::point_of with -0.0 instead.
  int lat, lm, lon, lnm;
  geodesic::Point point() const {
    return geodesic::point_of({double(lat), double(lm)}, {double(lon), double(lnm)});
  }
};

struct Pair {
  std::string from, to;
  Pos a, b;
  size_t parts;  // LineString 1, else a MultiLineString of that many
};

class GeoJsonTest : public CliTest {
 protected:
  // Records are numbered from 1 in the order added, which lets the tests find the table row of
  // record n at index n - 1.
  void add_pair(const Pair& p) {
    add(p.from, p.a.lat, p.a.lm, p.a.lon, p.a.lnm, p.to, p.b.lat, p.b.lm, p.b.lon, p.b.lnm);
  }
  json export_json(std::initializer_list<std::string> args) {
    Result r = cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Standard error must stay empty even on success, so a notice such as a rebuild of the key
    // files fails the test too.
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);  // throws, failing the test, on bad JSON
  }
};

// The parts of a feature's geometry, each a list of [lon, lat].
std::vector<json> parts_of(const json& geometry) {
  // A single line is wrapped as a list of one part, so the callers can loop over both geometry
  // types alike.
  if (geometry["type"] == "LineString") return {geometry["coordinates"]};
  EXPECT_EQ(geometry["type"], "MultiLineString");
  return geometry["coordinates"].get<std::vector<json>>();
}

// GeoJSON puts the longitude first and geodesic::Point the latitude, hence the swapped indexes.
geodesic::Point at(const json& c) { return {c[1].get<double>(), c[0].get<double>()}; }

TEST_F(GeoJsonTest, EachPairIsAGeodesicLineCutAtThe180thMeridian) {
  const Pair pairs[] = {
      {"London", "Paris \"Nord\" \\ Est", {51, 30, 0, 7}, {48, 51, 2, 21}, 1},
      {"Tokyo", "Honolulu", {35, 41, 139, 41}, {21, 18, -157, 51}, 2},  // east over 180
      {"Fiji", "Samoa", {-18, 8, 178, 25}, {-13, 50, -171, 45}, 2},
      {"Apia", "Suva", {-13, 50, -171, 45}, {-18, 8, 178, 25}, 2},       // west over 180
      {"Null Island", "Its antipode", {0, 0, 0, 0}, {0, 0, 180, 0}, 1},  // over a pole
      {"Here", "Here", {12, 30, -45, 15}, {12, 30, -45, 15}, 1},
      {"On the line", "Along it", {10, 0, 180, 0}, {40, 0, 180, 0}, 1},
      {"Over the pole", "Beyond", {99, 0, 10, 0}, {80, 0, 10, 0}, 1},  // 81 N, -170
  };
  for (const Pair& p : pairs) add_pair(p);
  close();
  const json doc = export_json({"export", "--geojson"});
  ASSERT_EQ(doc["type"], "FeatureCollection");
  const json& features = doc["features"];
  ASSERT_EQ(features.size(), std::size(pairs));

  std::vector<std::string> froms;
  // Plain byte order is enough to check the name order here, as the from names of the table all
  // start with a capital and differ in more than case.
  for (const json& f : features) froms.push_back(f["properties"]["from"]);
  EXPECT_TRUE(std::is_sorted(froms.begin(), froms.end())) << "name order";

  for (const json& f : features) {
    const json& props = f["properties"];
    const uint32_t record = props["record"];
    // The features come in name order, not in the table's, so the record number leads back to the
    // row. Both bounds must hold before it is used as an index: a record of 0 would wrap around in
    // the unsigned subtraction.
    ASSERT_GE(record, 1u);
    ASSERT_LE(record, std::size(pairs));
    const Pair& p = pairs[record - 1];
    SCOPED_TRACE(p.from);
    EXPECT_EQ(f["type"], "Feature");
    EXPECT_EQ(props["from"], p.from);
    EXPECT_EQ(props["to"], p.to);
    // The stored figures (the form's), as the list shows them.
    const distance::Held form = distance::compute({double(p.a.lat), double(p.a.lm)},
        {double(p.a.lon), double(p.a.lnm)}, {double(p.b.lat), double(p.b.lm)},
        {double(p.b.lon), double(p.b.lnm)});
    EXPECT_EQ(props["km"], form.kilos);
    EXPECT_EQ(props["miles"], form.miles);
    const double km = geodesic::km(p.a.point(), p.b.point());
    EXPECT_NEAR(props["geodesic_km"].get<double>(), km, kKm);

    const std::vector<json> parts = parts_of(f["geometry"]);
    ASSERT_EQ(parts.size(), p.parts);
    std::vector<geodesic::Point> points;
    for (size_t i = 0; i < parts.size(); ++i) {
      ASSERT_GE(parts[i].size(), 2u);
      for (const json& c : parts[i]) {
        EXPECT_LE(std::fabs(c[0].get<double>()), 180);
        EXPECT_LE(std::fabs(c[1].get<double>()), 90);
      }
      if (i > 0) {  // the cut: the same point on either side of the meridian
        const json& end = parts[i - 1].back();
        const json& start = parts[i].front();
        // Taking the absolute value and then the opposite sign covers both directions: Tokyo to
        // Honolulu ends a part at 180 and starts the next at -180, Apia to Suva the other way
        // round. The comparison is exact because a cut a little off the meridian would leave a gap
        // on a map.
        EXPECT_EQ(std::fabs(end[0].get<double>()), 180);
        EXPECT_EQ(end[0].get<double>(), -start[0].get<double>());
        EXPECT_EQ(end[1], start[1]);
      }
      // The parts are joined into one walk, in which a cut's point stands twice, at 180 and at
      // -180. The step between the two is 0 km, so the length is not changed, but the least number
      // of points below grows by one for each cut. A line of 250 km without a cut needs ceil(2.5)
      // + 1 = 4 points.
      for (const json& c : parts[i]) points.push_back(at(c));
    }
    const geodesic::Point a = p.a.point(), b = p.b.point();
    EXPECT_NEAR(points.front().lat, a.lat, kCoordinate);
    EXPECT_NEAR(points.front().lon, a.lon, kCoordinate);
    EXPECT_NEAR(points.back().lat, b.lat, kCoordinate);
    EXPECT_NEAR(points.back().lon, b.lon, kCoordinate);
    // Points about every 100 km along the geodesic: the lengths of the
    // steps add up to its length.
    EXPECT_GE(points.size(), std::max<size_t>(2, std::ceil(km / 100) + 1) + parts.size() - 1);
    double walked = 0;
    for (size_t i = 1; i < points.size(); ++i) {
      const double step = geodesic::km(points[i - 1], points[i]);
      // The kilometre above 100 is slack; rounding to 5 decimals moves a point by less than a
      // metre.
      EXPECT_LE(step, 101);
      walked += step;
    }
    // The margin is 10 m plus a millionth of the length, about 30 m for the 20004 km between
    // antipodes. Points that strayed from the geodesic would make the walk longer than that.
    EXPECT_NEAR(walked, km, 0.01 + km * 1e-6);
  }
}

TEST_F(GeoJsonTest, NamesAreTheirCodePage437CharactersInUtf8) {
  // In code page 437 byte 0x81 is the u with two dots and 0x01 the smiling face. Written out raw,
  // either would make the JSON invalid and the parse throw.
  add("Z\x81rich", 47, 22, 8, 32, "\x01 Smile", 48, 51, 2, 21);
  close();
  const json doc = export_json({"export", "--geojson"});
  ASSERT_EQ(doc["features"].size(), 1u);
  EXPECT_EQ(doc["features"][0]["properties"]["from"], "Z\u00fcrich");
  EXPECT_EQ(doc["features"][0]["properties"]["to"], "\u263a Smile");
}

TEST_F(GeoJsonTest, QuotesAndBackslashesInNamesAreEscaped) {
  add("\"Old\" Town\\", 50, 5, 14, 25, "\\\\Share\\\"", 50, 4, 19, 56);
  close();
  const Result r = cli({"export", "--geojson"});
  // The raw text is searched as well as parsed, to pin the escapes themselves. The name ends in a
  // backslash, which unescaped would swallow the closing quote.
  EXPECT_NE(r.out.find(R"("from":"\"Old\" Town\\")"), std::string::npos) << r.out;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["features"][0]["properties"]["from"], "\"Old\" Town\\");
  EXPECT_EQ(doc["features"][0]["properties"]["to"], "\\\\Share\\\"");
}

TEST_F(GeoJsonTest, AntipodesGoOverAPoleAndOnePositionTwiceIsAPointLine) {
  add_pair({"A", "B", {0, 0, 0, 0}, {0, 0, 180, 0}, 1});
  add_pair({"C", "C", {-33, 52, 151, 12}, {-33, 52, 151, 12}, 1});
  close();
  const json doc = export_json({"export", "--geojson"});
  // Name order puts A, the antipodes, before C, the position given twice.
  const json& anti = doc["features"][0];
  const json& line = anti["geometry"]["coordinates"];
  double top = 0;
  // On the ellipsoid the way over a pole is shorter than the equator's 20037.5 km. With points
  // some 100 km apart, the one nearest the pole lies within about 50 km of it, or 0.45 degrees,
  // which the margin of 0.5 admits. The absolute value accepts either pole.
  for (const json& c : line) top = std::max(top, std::fabs(c[1].get<double>()));
  EXPECT_NEAR(top, 90, 0.5);
  // Half the WGS84 meridian: twice its published quarter, 10001.965729 km.
  EXPECT_EQ(anti["properties"]["geodesic_km"].dump(), "20003.931");
  const json& same = doc["features"][1];
  // A LineString needs two positions, so the one position is written twice: 151 + 12/60 = 151.2
  // and -(33 + 52/60) = -33.86667. The dump sorts the keys by name, whatever their order in the
  // file.
  EXPECT_EQ(same["geometry"].dump(),
            R"({"coordinates":[[151.2,-33.86667],[151.2,-33.86667]],"type":"LineString"})");
  EXPECT_EQ(same["properties"]["geodesic_km"].dump(), "0.0");
}

TEST_F(GeoJsonTest, EmptyFileIsAnEmptyCollectionAndAFileIsRenamedWhenComplete) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  // The file still holds a deleted record, so empty means without live pairs, not without records.
  data::DELETE(DIST);
  close();
  EXPECT_EQ(cli({"export", "--geojson"}).out,
            "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  Result r = cli({"export", "pairs.geojson", "--geojson"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file("pairs.geojson"), cli({"export", "--geojson"}).out);
  EXPECT_FALSE(exists("pairs.geojson.tmp"));
}

// GeographicLib's published inverse test cases (its test set's first three
// lines): the figure is the library's, metre for metre.
TEST(Geodesic, KilometresAreGeographicLibsPublishedValues) {
  struct Case {
    geodesic::Point a, b;
    double metres;
  };
  const Case cases[] = {
      {{35.60777, -139.44815}, {-11.17491, -69.95921}, 8935244.5604818305},
      {{55.52454, 106.05087}, {77.03196, 197.18234 - 360}, 4105086.1713924406},
      {{-21.97856, 142.59065}, {41.84138, 98.56635}, 8394328.894657671},
  };
  // The function's own result is compared to a micrometre, far finer than the 3 decimals that
  // export writes.
  for (const Case& c : cases)
    EXPECT_NEAR(geodesic::km(c.a, c.b) * 1000, c.metres, 1e-6) << c.metres;
}

TEST(Geodesic, PositionsAreReadAsTheFormReadsThem) {
  struct Case {
    Pos pos;
    double lat, lon;
  };
  // Past a pole the latitude folds back and the longitude turns by 180 degrees: 99 becomes 180 -
  // 99 = 81, and 10 becomes 10 - 180 = -170. Whole turns are taken off the rest: -999 + 3 * 360 =
  // 81.
  const Case cases[] = {
      {{51, 30, -0, 7}, 51.5, 7.0 / 60},       // 0 degrees: the minutes count East
      {{-12, 30, -123, 45}, -12.5, -123.75},  // minutes take their degrees' sign
      {{99, 0, 10, 0}, 81, -170},             // past the pole, down the other side
      {{-95, 0, -100, 0}, -85, 80},
      {{0, 0, 540, 0}, 0, 180},               // longitudes modulo 360
      {{0, 0, -999, 0}, 0, 81},
  };
  for (const Case& c : cases) {
    const geodesic::Point p = c.pos.point();
    EXPECT_NEAR(p.lat, c.lat, 1e-12) << c.pos.lat << " " << c.pos.lon;
    EXPECT_NEAR(p.lon, c.lon, 1e-12) << c.pos.lat << " " << c.pos.lon;
  }
  // Degrees of -0 (0 West, as London's 0 7 W is held) count the minutes West.
  EXPECT_NEAR(geodesic::point_of({51, 30}, {-0.0, 7}).lon, -7.0 / 60, 1e-12);
  // -0.0 compares equal to 0, so this holds only if the sign itself is read: 13 minutes South are
  // -0.21667 degrees.
  EXPECT_NEAR(geodesic::point_of({-0.0, 13}, {-78, 31}).lat, -13.0 / 60, 1e-12);
}

// --by distance walks DIS:BY_DIST: shortest first, zero distances left out.
TEST_F(GeoJsonTest, ByDistanceFollowsTheStoredDistances) {
  const Pair pairs[] = {
      {"Far", "x", {0, 0, 0, 0}, {0, 0, 150, 0}, 1},
      {"Zero", "x", {5, 0, 5, 0}, {5, 0, 5, 0}, 1},
      {"Near", "x", {0, 0, 0, 0}, {0, 30, 0, 0}, 1},
      {"Middle", "x", {10, 0, 10, 0}, {-20, 0, 40, 0}, 1},
      {"", "blank from", {0, 0, 0, 0}, {1, 0, 1, 0}, 1},
      {"Gone", "x", {0, 0, 0, 0}, {2, 0, 0, 0}, 1},
  };
  for (const Pair& p : pairs) add_pair(p);
  // This deletes the pair added last, Gone; its record number 6 is still visited by the loop
  // below, where GET sets an error code.
  data::DELETE(DIST);
  close();
  // The stored order: every live record with a distance, by distance.
  std::vector<std::pair<double, uint32_t>> stored;
  ASSERT_TRUE(cli::open_for_reading({}).ok());
  for (uint32_t n = 1; n <= std::size(pairs); ++n) {
    data::GET(DIST, n);
    if (ERRORCODE() == 0 && DIS_DIST.num() != 0) stored.push_back({DIS_DIST.num(), n});
  }
  data::CLOSE(DIST);
  std::sort(stored.begin(), stored.end());
  // Four of the six remain: Zero has no distance and Gone is deleted, while the pair with a blank
  // from name counts like the others.
  ASSERT_EQ(stored.size(), 4u);

  const json doc = export_json({"export", "--by", "distance", "--geojson"});
  std::vector<uint32_t> records;
  for (const json& f : doc["features"]) records.push_back(f["properties"]["record"]);
  std::vector<uint32_t> want;
  for (const auto& s : stored) want.push_back(s.second);
  EXPECT_EQ(records, want);

  Result r = cli({"export", "--by", "distance"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string rows;
  for (const auto& s : stored) rows += pairs[s.second - 1].from + ",";
  std::string got;
  // Takes the first field of each row after the header. The names hold no commas, so none is
  // quoted, and the blank one adds just a comma. The line end of the last row brings the position
  // to the end of the text, which stops the loop.
  for (size_t at = r.out.find("\r\n") + 2; at < r.out.size(); at = r.out.find("\r\n", at) + 2)
    got += r.out.substr(at, r.out.find(',', at) - at) + ",";
  EXPECT_EQ(got, rows);
  EXPECT_EQ(cli({"export", "--by", "name"}).out, cli({"export"}).out);
}

TEST_F(GeoJsonTest, GeodesicColumnIsLastAndImportTakesItBack) {
  add("Wellington", -41, 19, 174, 49, "Salamanca", 40, 58, -5, 30);
  close();
  Result r = cli({"export", "--geodesic"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The header's CRLF is cut off, so that the new column's name can follow the last one.
  const std::string header = kHeader.substr(0, kHeader.size() - 2) + ",geodesic km\r\n";
  ASSERT_EQ(r.out.substr(0, header.size()), header);
  const double km =
      geodesic::km(Pos{-41, 19, 174, 49}.point(), Pos{40, 58, -5, 30}.point());
  char tail[32];
  std::snprintf(tail, sizeof tail, ",%.3f\r\n", km);
  EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(tail)), tail);
  // With a single pair in the file, the row must be the plain export's row without its CRLF,
  // followed by the tail, which brings its own.
  EXPECT_EQ(r.out.substr(header.size()), cli({"export"}).out.substr(kHeader.size(),
            r.out.size() - header.size() - std::strlen(tail)) + tail);
  // The file back in, its computed columns not read.
  write_file("back.csv", r.out);
  // Without the data file and both key files gone, the import would add the pair a second time.
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
  Result in = cli({"import", "back.csv"});
  ASSERT_EQ(in.code, 0) << in.err;
  EXPECT_EQ(cli({"export", "--geodesic"}).out, r.out);
}

TEST_F(GeoJsonTest, ExportOptionsItDoesNotKnowAreUsageErrors) {
  // The first list spells out its type because the loop cannot deduce one from bare nested braces;
  // the others follow it. The cases are a missing value, an unknown value, an unknown option, two
  // files, and two options that exclude each other.
  for (const auto& args : {std::initializer_list<std::string>{"export", "--by"},
                           {"export", "--by", "size"}, {"export", "--json"},
                           {"export", "a", "b"}, {"export", "--geojson", "--geodesic"}}) {
    Result r = cli(args);
    // A usage error exits with 2, unlike a failed import, which exits with 1.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("\nTry 'geospan --help'"), std::string::npos) << r.err;
  }
}

}  // namespace
