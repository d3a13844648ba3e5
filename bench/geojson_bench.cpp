// geojson_bench.cpp: geospan export --geojson (and --geodesic, --by distance)
// of 1,000,000 pairs, run as the real program in a child process so that
// its own peak resident memory is measured (getrusage of the child).
//
//   GeoJson/uniform    `geospan export --geojson out.geojson`: name order,
//                      a WGS84 geodesic of points about every 100 km a pair
//   GeoJson/local      the same for pairs of nearby places (below)
//   GeoJsonByDistance  uniform pairs through DIS:BY_DIST
//   CsvGeodesic        uniform pairs, `geospan export --geodesic out.csv`:
//                      the CSV with the WGS84 distance of each pair
//   GeographicLibFloor the GeographicLib calls of the export alone, in this
//                      process: one InverseLine a pair and one GenPosition
//                      (arc mode, latitude and unrolled longitude) a point,
//                      for either set; the least any export of it can take
//                      with points every 100 km
//
// Two data sets, 1,000,000 pairs each, from seeded generators (seeds
// printed):
//   uniform  the data benchmark's pairs: positions uniform over -90..90 and
//            -180..180 whole degrees and 0..59 minutes, so the average pair is
//            some 10,000 km long, about 100 points: the worst case, a 2.4 GB
//            file no map tool would show.
//   local    pairs of places as users keep them, mostly within a continent:
//            the From position as in `uniform`; the To position the WGS84
//            geodesic from it at an azimuth uniform over 0..360 degrees and a
//            distance uniform over 0..3,000 km (mean 1,500 km, about 16
//            points), rounded to whole minutes; the stored distance is that
//            distance.
// Counters: peak_rss_mib of the child, out_mib the file written, and the
// time of the whole process.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/geodesic.h"
#include "bench/data_gen.h"
#include "bench/data_ours.h"
#include "bench/program_run.h"
#include "tests/support/headless.h"

namespace {

constexpr int kPairs = 1'000'000;
constexpr uint64_t kUniformSeed = 19890704;
constexpr uint64_t kLocalSeed = 20240917;
constexpr int64_t kLocalKm = 3000;
constexpr double kStepKm = 100;

// Whole degrees and minutes of decimal degrees, rounded to the minute; the
// minutes take the direction of their degrees, 0 degrees counts as North
// or East (app/geodesic.h), so a small negative value keeps its sign only
// through the degrees.
void split(double v, int* degrees, int* minutes) {
  long total = std::lround(std::fabs(v) * 60);
  *degrees = static_cast<int>(total / 60) * (v < 0 ? -1 : 1);
  *minutes = static_cast<int>(total % 60);
  if (*degrees == 0 && v < 0) *minutes = 0;
}

bench::Pair local_pair(bench::Rng& rng) {
  bench::Pair p = bench::random_pair(rng);
  const geodesic::Point from = geodesic::point_of({double(p.lat1), double(p.lm1)},
                                                  {double(p.lon1), double(p.lnm1)});
  const double azimuth = static_cast<double>(rng.range(0, 359'999)) / 1000;
  const double km = static_cast<double>(rng.range(0, kLocalKm * 1000)) / 1000;
  double lat = 0, lon = 0;
  GeographicLib::Geodesic::WGS84().Direct(from.lat, from.lon, azimuth, km * 1000, lat, lon);
  split(lat, &p.lat2, &p.lm2);
  split(lon, &p.lon2, &p.lnm2);
  p.dist_hundredths = std::llround(km * 100);
  return p;
}

struct World {
  headless::Machine machine;  // the data services and a temporary directory
  World() {
    std::printf("geojson bench: %d pairs a set, seeds %llu (uniform) and %llu (local), in %s\n",
                kPairs, static_cast<unsigned long long>(kUniformSeed),
                static_cast<unsigned long long>(kLocalSeed), machine.dir().c_str());
    bench::write_in_child("geojson", [] {
      bench::create_pairs("uniform", kUniformSeed, bench::random_pair, kPairs);
      bench::create_pairs("local", kLocalSeed, local_pair, kPairs);
    });
  }
};

World& world() {
  static World w;
  return w;
}

// The export with `args` on the data set in `dir`, its output `out` there.
void export_as(benchmark::State& state, const std::string& dir,
               std::vector<std::string> args) {
  world();
  bench::measure_program(state, dir, std::move(args));
  state.counters["pairs"] = kPairs;
}

void BM_GeoJson(benchmark::State& state, const char* dir) {
  export_as(state, dir, {"export", "--geojson", "out.geojson"});
}
void BM_GeoJsonByDistance(benchmark::State& state) {
  export_as(state, "uniform", {"export", "--geojson", "--by", "distance", "out.geojson"});
}
void BM_CsvGeodesic(benchmark::State& state) {
  export_as(state, "uniform", {"export", "--geodesic", "out.csv"});
}

// The GeographicLib work of an export for 100,000 of its pairs (the
// first of the same seed): the InverseLine of each pair, then the
// GenPosition of each point inside its line, timed apart. Counters:
// inverse_us a pair, point_ns a point, and for 1,000,000 pairs the points
// and floor_s, the seconds of these calls alone (the meridian crossings,
// the text and the writes come on top).
void BM_GeographicLibFloor(benchmark::State& state, uint64_t seed,
                           bench::Pair (*gen)(bench::Rng&)) {
  using GeographicLib::GeodesicLine;
  using Clock = std::chrono::steady_clock;
  constexpr int kSample = 100'000;
  constexpr unsigned kCaps =
      GeodesicLine::LATITUDE | GeodesicLine::LONGITUDE | GeodesicLine::DISTANCE;
  constexpr unsigned kMask =
      GeodesicLine::LATITUDE | GeodesicLine::LONGITUDE | GeodesicLine::LONG_UNROLL;
  std::vector<std::pair<geodesic::Point, geodesic::Point>> pairs;
  bench::Rng rng(seed);
  for (int i = 0; i < kSample; ++i) {
    const bench::Pair p = gen(rng);
    pairs.emplace_back(
        geodesic::point_of({double(p.lat1), double(p.lm1)}, {double(p.lon1), double(p.lnm1)}),
        geodesic::point_of({double(p.lat2), double(p.lm2)}, {double(p.lon2), double(p.lnm2)}));
  }
  std::vector<GeodesicLine> lines;
  lines.reserve(kSample);
  double inverse_s = 0, points_s = 0, points = 0, sum = 0;
  for (auto _ : state) {
    lines.clear();
    auto start = Clock::now();
    for (const auto& [a, b] : pairs)
      lines.push_back(GeographicLib::Geodesic::WGS84().InverseLine(a.lat, a.lon, b.lat, b.lon, kCaps));
    inverse_s += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    points = 0;
    for (const GeodesicLine& l : lines) {
      const int steps = std::max(1, static_cast<int>(std::ceil(l.Distance() / 1000 / kStepKm)));
      points += steps - 1;
      for (int k = 1; k < steps; ++k) {
        double lat = 0, lon = 0, unused = 0;
        l.GenPosition(true, l.Arc() * k / steps, kMask, lat, lon, unused, unused, unused,
                      unused, unused, unused);
        sum += lat + lon;
      }
    }
    points_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sum);
  const double runs = static_cast<double>(state.iterations());
  const double scale = static_cast<double>(kPairs) / kSample;
  state.counters["inverse_us"] = inverse_s / runs / kSample * 1e6;
  state.counters["point_ns"] = points_s / runs / points * 1e9;
  state.counters["points"] = (points + 2 * kSample) * scale;
  state.counters["floor_s"] = (inverse_s + points_s) / runs * scale;
}

BENCHMARK_CAPTURE(BM_GeoJson, uniform, "uniform")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_GeoJson, local, "local")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_GeoJsonByDistance)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CsvGeodesic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_GeographicLibFloor, uniform, kUniformSeed, bench::random_pair)
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_GeographicLibFloor, local, kLocalSeed, local_pair)
    ->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
