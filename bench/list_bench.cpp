// list_bench.cpp: the distance list's own workload, in process, through the
// headless screen, on files of 10,000, 100,000 and 1,000,000 pairs.
//
// Each iteration runs SHO_NAME on a script of keys: open the list (first
// page), PgDn through 1,000 pages, Ctrl-PgDn, PgUp through 1,000 pages, then
// 1,000 locator searches (a random 1-3 letter prefix typed quickly, the
// half-second pause on the headless clock, the search, and Backspaces that
// clear the text without searching), then Ctrl-Esc. Probes in the script
// take the time between the phases. Reported per key (microseconds): the
// goal is a time that does not grow with the file and stays under 1 ms.
//
// The file is built once per size in a directory of its own under the
// current one, with ADD and the data file's flush turned off, then closed
// and opened again. Pairs and
// prefixes come from the seeded generator of the data benchmark
// (bench/data_gen.h); BENCH_SEED sets the seed.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dist.h"
#include "app/globals.h"
#include "bench/data_gen.h"
#include "bench/data_ours.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "tests/support/headless.h"

namespace {

constexpr int kPages = 1000;
constexpr int kSearches = 1000;

uint64_t seed() {
  const char* s = std::getenv("BENCH_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 1989;
}

void check(const char* op) {
  if (ERRORCODE() == 0) return;
  std::fprintf(stderr, "list_bench: %s: %d %s\n", op, ERRORCODE(), ERROR());
  std::exit(2);
}

// Builds (or opens, when an earlier run of this program built it) the file
// of n pairs in ./list_<n>, and makes that directory the current one.
void open_file(int64_t n) {
  const std::string dir = "list_" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  if (chdir(dir.c_str()) != 0) std::exit(2);
  data::set_durable(false);
  data::OPEN(DIST);
  if (ERRORCODE() == 0) return;
  data::CREATE(DIST);
  check("CREATE");
  bench::Rng rng(seed());
  bench::OurStore store;
  for (int64_t i = 0; i < n; ++i) store.add(bench::random_pair(rng), uint32_t(i + 1));
  // Closed and opened again, as the program finds a file made earlier: the
  // key pages the ADDs changed are written back now, not in the list's
  // first operation (16 MiB of them at 1,000,000 pairs, 2.5 ms of its open
  // in an average of three).
  data::CLOSE(DIST);
  data::OPEN(DIST);
  check("OPEN");
}

using Clock = std::chrono::steady_clock;

struct Phases {
  Clock::time_point marks[5];
  int marked = 0;
};

// The keys of one run, with probes that mark the end of each phase.
int script(headless::Machine& m, Phases& ph, bench::Rng& rng) {
  int keys = 0;
  auto mark = [&] { m.at([&ph] { ph.marks[ph.marked++] = Clock::now(); }); };
  mark();  // the list is open, its first page shown
  for (int i = 0; i < kPages; ++i) m.keyboard.key(keys::kPgDn);
  keys += kPages;
  mark();
  m.keyboard.key(keys::kCtrlPgDn);
  keys += 1;
  for (int i = 0; i < kPages; ++i) m.keyboard.key(keys::kPgUp);
  keys += kPages;
  mark();
  for (int i = 0; i < kSearches; ++i) {
    const std::string prefix = bench::random_letters(rng, 1, 3);
    m.type(prefix);
    // The first Backspace comes after the pause, so the prefix is searched;
    // the others follow at once and only shorten the text.
    m.keyboard.key(keys::kBackspace, 51);
    for (size_t k = 1; k < prefix.size(); ++k) m.keyboard.key(keys::kBackspace);
    keys += static_cast<int>(2 * prefix.size());
  }
  mark();
  m.keyboard.key(keys::kCtrlEsc);
  return keys;
}

double us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void BM_ListKeys(benchmark::State& state) {
  const int64_t n = state.range(0);
  char home[4096];
  if (!getcwd(home, sizeof home)) std::exit(2);
  headless::Machine m;  // makes a temp dir current; the file lives under home
  if (chdir(home) != 0) std::exit(2);
  open_file(n);
  bench::Rng rng(seed() + 1);
  double open_us = 0, pgdn_us = 0, pgup_us = 0, search_us = 0, all_us = 0;
  int keys = 0;
  for (auto _ : state) {
    Phases ph;
    keys = script(m, ph, rng);
    const Clock::time_point start = Clock::now();
    m.run(SHO_NAME);
    if (ph.marked != 4) {
      state.SkipWithError("script not played through");
      break;
    }
    open_us += us(ph.marks[0] - start);
    pgdn_us += us(ph.marks[1] - ph.marks[0]) / kPages;
    pgup_us += us(ph.marks[2] - ph.marks[1]) / (kPages + 1);
    search_us += us(ph.marks[3] - ph.marks[2]) / kSearches;
    all_us += us(ph.marks[3] - ph.marks[0]) / keys;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["open_us"] = open_us / it;
  state.counters["pgdn_us_per_key"] = pgdn_us / it;
  state.counters["pgup_us_per_key"] = pgup_us / it;
  state.counters["us_per_search"] = search_us / it;
  state.counters["us_per_key"] = all_us / it;
  state.counters["keys"] = keys;
}

}  // namespace

BENCHMARK(BM_ListKeys)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
  std::printf("list_bench: seed %llu (BENCH_SEED)\n",
              static_cast<unsigned long long>(seed()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
