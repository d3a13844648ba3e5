// map_bench.cpp: geospan map of 1,000, 100,000 and 1,000,000 pairs, to SVG
// and to PNG (the default 1600 pixels wide), beside `geospan export
// --geojson` of the same pairs, which computes the same geodesic lines.
// Each is the real program in a child process, so that its own peak
// resident memory is measured (getrusage of the child).
//
//   Map/svg/N      `geospan map out.svg`
//   Map/png/N      `geospan map out.png`
//   Map/geojson/N  `geospan export --geojson out.geojson`
//
// The pairs are the data benchmark's (bench/data_gen.h), the first N of
// one seed: positions uniform over the globe, so the average route is some
// 10,000 km long, about 100 points: the worst case for the lines.
// Counters: seconds of the whole process, peak_rss_mib, out_mib (the file
// written).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "tests/support/headless.h"

namespace {

constexpr uint64_t kSeed = 19890704;
constexpr int kSizes[] = {1'000, 100'000, 1'000'000};

struct World {
  headless::Machine machine;  // a temporary directory
  World() {
    std::printf("map bench: the first 1,000, 100,000 and 1,000,000 pairs of seed %llu, in %s\n",
                static_cast<unsigned long long>(kSeed), machine.dir().c_str());
    bench::write_in_child("map", [] {
      for (int n : kSizes)
        bench::create_pairs(("n" + std::to_string(n)).c_str(), kSeed, bench::random_pair, n);
    });
  }
};

World& world() {
  static World w;
  return w;
}

void BM_Map(benchmark::State& state, std::vector<std::string> args) {
  world();
  bench::measure_program(state, "n" + std::to_string(state.range(0)), std::move(args));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

BENCHMARK_CAPTURE(BM_Map, svg, std::vector<std::string>{"map", "out.svg"})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Map, png, std::vector<std::string>{"map", "out.png"})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Map, geojson, std::vector<std::string>{"export", "--geojson", "out.geojson"})
    ->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
