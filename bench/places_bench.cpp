// places_bench.cpp: places by name with the gazetteer and 100,000 own places.
//
//   PickWindow/QUERY  from the F2 key in the form's From name to the pick
//                     window drawn and presented (headless machine), for a
//                     query that fits a few places ("krak"), about 11,000
//                     ("depot 1") and every own place ("d"); the places
//                     already read, as after the first F2 of a run
//   FirstKey          the same for "krak" on the first F2 of a run, which
//                     reads the own places file (100,000 rows, 3.6 MB)
//   ImportLookup/N    `geospan import --lookup` of N rows of two names each
//                     (own places and cities), run as a child: its time and
//                     peak resident set (wait4's ru_maxrss); the same own
//                     places file, so the figures show what grows with N
//
// The own places are "Depot 00000" to "Depot 99999" at seeded random
// positions; the rows name them and ten cities at random (seed printed).
// bench/run.sh runs us in a temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dist.h"
#include "app/globals.h"
#include "app/places.h"
#include "bench/data_gen.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "tests/support/headless.h"

namespace {

constexpr int kOwn = 100'000;
constexpr uint64_t kSeed = 19890704;
const char* const kGeospan = GEOSPAN_BINARY_PATH;

std::string depot(long i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Depot %05ld", i);
  return buf;
}

struct World {
  std::string dir;
  World() {
    char cwd[4096];
    dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::printf("places bench: %d own places, seed %llu, in %s\n", kOwn,
                static_cast<unsigned long long>(kSeed), dir.c_str());
    bench::Rng rng(kSeed);
    std::FILE* f = std::fopen("own.csv", "wb");
    if (!f) std::abort();
    std::fputs("name,latitude,longitude\n", f);
    for (long i = 0; i < kOwn; ++i)
      std::fprintf(f, "%s,%.4f,%.4f\n", depot(i).c_str(), double(rng.range(0, 17998)) / 100 - 89.99,
                   double(rng.range(0, 35998)) / 100 - 179.99);
    std::fclose(f);
    setenv("GEOSPAN_PLACES", (dir + "/own.csv").c_str(), 1);
  }
};

World& world() {
  static World w;
  return w;
}

// One F2 in the form: the seconds from the key to the window presented.
double key_to_window(headless::Machine& m, const std::string& query) {
  using clock = std::chrono::steady_clock;
  clock::time_point t0, t1;
  data::CLEAR(DIST);
  ACTION = 1;
  m.type(query);
  m.at([&] { t0 = clock::now(); }).keys({keys::kF1 + 1});
  m.at([&] { t1 = clock::now(); }).keys({keys::kEsc, keys::kCtrlEsc});
  m.run(UPD_DIST);
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_PickWindow(benchmark::State& state, const char* query) {
  world();
  headless::Machine m;
  data::CREATE(DIST);
  key_to_window(m, query);  // the places read
  for (auto _ : state) state.SetIterationTime(key_to_window(m, query));
}

void BM_FirstKey(benchmark::State& state) {
  world();
  headless::Machine m;
  data::CREATE(DIST);
  key_to_window(m, "krak");  // the gazetteer read (once a run)
  for (auto _ : state) {
    app::places::forget_own_places();
    state.SetIterationTime(key_to_window(m, "krak"));
  }
}

void BM_ImportLookup(benchmark::State& state) {
  World& w = world();
  const long rows = state.range(0);
  const char* cities[] = {"Krakow", "Quito", "\"Wellington, New Zealand\"", "Reykjavik",
                          "Nairobi", "\"Lima, Peru\"", "Oslo", "Hanoi",
                          "\"Perth, Western Australia\"", "Kiel"};
  bench::Rng rng(kSeed + 1);
  const std::string in = w.dir + "/rows.csv";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) std::abort();
  std::fputs("from name,to name\n", f);
  for (long i = 0; i < rows; ++i) {
    const std::string from = depot(long(rng.range(0, kOwn - 1)));
    const std::string to = i % 2 ? depot(long(rng.range(0, kOwn - 1))) : cities[rng.range(0, 9)];
    std::fprintf(f, "%s,%s\n", from.c_str(), to.c_str());
  }
  std::fclose(f);
  double peak = 0;
  for (auto _ : state) {
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open("/dev/null", O_WRONLY);
      dup2(out, 1);
      execl(kGeospan, kGeospan, "import", "--lookup", in.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("import failed");
    peak = double(ru.ru_maxrss) / 1024.0;
  }
  state.counters["rows"] = double(rows);
  state.counters["peak_MiB"] = peak;
}

BENCHMARK_CAPTURE(BM_PickWindow, krak, "krak")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PickWindow, depot_1, "depot 1")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PickWindow, d, "d")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportLookup)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
