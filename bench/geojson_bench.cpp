// geojson_bench.cpp: geospan export --geojson (and --geodesic, --by distance)
// of 1,000,000 pairs, run as the real program in a child process so that
// its own peak resident memory is measured (getrusage of the child).
//
//   GeoJson            `geospan export --geojson out.geojson`: name order,
//                      a WGS84 geodesic of points about every 100 km a pair
//   GeoJsonByDistance  the same through DIS:BY_DIST
//   CsvGeodesic        `geospan export --geodesic out.csv`: the CSV with the
//                      WGS84 distance of each pair
//
// The pairs come from the data benchmark's seeded generator (seed printed):
// positions uniform over -90..90 and -180..180 degrees, so the average pair
// is some 10,000 km long, about 100 points. Counters: peak_rss_mib of the
// child, out_mib the file written, and the time of the whole process.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/data_gen.h"
#include "bench/data_ours.h"
#include "tests/support/headless.h"

namespace {

constexpr int kPairs = 1'000'000;
constexpr uint64_t kSeed = 19890704;

struct World {
  headless::Machine machine;  // the data services and a temporary directory
  World() {
    std::printf("geojson bench: %d pairs, seed %llu, in %s\n", kPairs,
                static_cast<unsigned long long>(kSeed), machine.dir().c_str());
    bench::Rng rng(kSeed);
    bench::OurStore store;
    store.create();
    store.set_durable(false);
    for (int i = 0; i < kPairs; ++i) store.add(bench::random_pair(rng), i + 1);
    store.close();
  }
};

World& world() {
  static World w;
  return w;
}

// Runs the program with `args` in the current directory; false on failure.
bool run(const std::vector<std::string>& args, double* seconds, long* rss_kib) {
  std::vector<std::string> words{GEOSPAN_BINARY_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  struct rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *rss_kib = use.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void export_as(benchmark::State& state, std::vector<std::string> args) {
  world();
  const std::string out = args.back();
  double seconds = 0;
  long rss = 0;
  for (auto _ : state) {
    std::remove(out.c_str());
    if (!run(args, &seconds, &rss)) state.SkipWithError("export failed");
    state.SetIterationTime(seconds);
  }
  struct stat st{};
  stat(out.c_str(), &st);
  state.counters["peak_rss_mib"] = static_cast<double>(rss) / 1024;
  state.counters["out_mib"] = static_cast<double>(st.st_size) / (1 << 20);
  state.counters["pairs"] = kPairs;
}

void BM_GeoJson(benchmark::State& state) {
  export_as(state, {"export", "--geojson", "out.geojson"});
}
void BM_GeoJsonByDistance(benchmark::State& state) {
  export_as(state, {"export", "--geojson", "--by", "distance", "out.geojson"});
}
void BM_CsvGeodesic(benchmark::State& state) {
  export_as(state, {"export", "--geodesic", "out.csv"});
}

BENCHMARK(BM_GeoJson)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_GeoJsonByDistance)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CsvGeodesic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
