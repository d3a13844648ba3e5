// import_bench.cpp: geospan import and export of 1,000,000 pairs.
//
//   Import   `geospan import pairs.csv` into an empty directory: the CSV
//            (63 MB) read and checked whole, each distance computed as the
//            form does, the records appended to the data file with one
//            flush at the end and the key files built once
//   Export   `geospan export out.csv` of the file Import made: the pairs in
//            name order through DIS:BY_NAME1, then the record walk for
//            blank From names, written to out.csv.tmp and renamed
//
// The pairs are drawn from the data benchmark's seeded generator (seed
// printed), each "From" name non-blank (import requires one). Each run
// works in the current directory (bench/run.sh runs us in a temporary one);
// removing the files of the run before is left out of the time. Both runs
// call the command functions in-process, as the binary does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/cli_csv.h"
#include "app/dist.h"
#include "bench/data_gen.h"
#include "services/data/data_ops.h"
#include "tests/support/headless.h"

namespace {

constexpr int kPairs = 1'000'000;
constexpr uint64_t kSeed = 19890704;
constexpr const char* kIn = "pairs.csv";
constexpr const char* kOut = "out.csv";

std::string trimmed(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string::npos ? 0 : end + 1);
}

struct World {
  headless::Machine machine;  // screen services and a temp directory
  std::FILE* quiet = std::fopen("/dev/null", "w");
  size_t csv_bytes = 0;

  World() {
    std::printf("import bench: %d pairs, seed %llu, in %s\n", kPairs,
                static_cast<unsigned long long>(kSeed), machine.dir().c_str());
    bench::Rng rng(kSeed);
    std::string text =
        "from name,from latitude degrees,from latitude minutes,"
        "from longitude degrees,from longitude minutes,to name,"
        "to latitude degrees,to latitude minutes,to longitude degrees,"
        "to longitude minutes\r\n";
    for (int i = 0; i < kPairs; ++i) {
      bench::Pair p = bench::random_pair(rng);
      if (bench::blank(p.name1)) p.name1 = bench::random_name(rng);
      const std::string n1 = trimmed(p.name1), n2 = trimmed(p.name2);
      const std::string nums[8] = {
          std::to_string(p.lat1), std::to_string(p.lm1), std::to_string(p.lon1),
          std::to_string(p.lnm1), std::to_string(p.lat2), std::to_string(p.lm2),
          std::to_string(p.lon2), std::to_string(p.lnm2)};
      cli::csv::append_row(text, {n1, nums[0], nums[1], nums[2], nums[3], n2,
                                  nums[4], nums[5], nums[6], nums[7]});
    }
    csv_bytes = text.size();
    std::FILE* f = std::fopen(kIn, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
  }
  cli::Streams io() const { return {quiet, stderr}; }
};

World& world() {
  static World w;
  return w;
}

void remove_dist() {
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
}

void BM_Import(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    remove_dist();
    state.ResumeTiming();
    if (cli::import_pairs(kIn, {}, w.io()) != 0) state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.csv_bytes));
  state.counters["pairs"] = kPairs;
}

void BM_Export(benchmark::State& state) {
  World& w = world();
  remove_dist();
  if (cli::import_pairs(kIn, {}, w.io()) != 0) state.SkipWithError("import failed");
  const std::string out = kOut;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(kOut);
    state.ResumeTiming();
    if (cli::export_pairs(&out, w.io()) != 0)
      state.SkipWithError("export failed");
  }
  // The export holds the header and one row a pair.
  std::FILE* f = std::fopen(kOut, "rb");
  long rows = 0;
  for (int c; f && (c = std::fgetc(f)) != EOF;) rows += c == '\n';
  if (f) std::fclose(f);
  if (rows != kPairs + 1) state.SkipWithError("export rows differ");
}

BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
