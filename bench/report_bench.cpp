// report_bench.cpp: the distance report of 1,000,000 pairs written to a file.
//
//   PlainWrite      the report's exact bytes (83 MB) written with one plain
//                   loop of write() calls, 64 KiB each (the yardstick) and
//                   79 bytes each (a line at a time, as an unbuffered
//                   program would)
//   ReportService   the report service alone: per pair the names copied into
//                   the record buffer (as NEXT would), the two distances
//                   formatted, the detail line printed; pages, footers and
//                   the file printer as in the program
//   ReportFormat    the same with a printer that takes 64 KiB blocks and drops
//                   them: the report service's own cost per line, without
//                   the system's copy into the file
//   KeyWalk         the key walk alone: SET, then NEXT through DIS:BY_NAME1
//                   to the end of the file, as RPT_NAME reads it, with
//                   nothing printed (the part of RptName that is the data
//                   service's)
//   RptName         the whole procedure RPT_NAME over a DIST file of
//                   1,000,000 pairs: the walk through DIS:BY_NAME1,
//                   keyboard checks, report service, file printer
//   RptNameVsPlain  RptName and PlainWrite (64 KiB) taken in turns, one of
//                   each per iteration, so that both meet the same load of a
//                   shared machine: `ratio` is their total times' ratio,
//                   `ratio_min` that of their fastest runs (the goal: at most
//                   2.5); the time shown is RptName's
//   RptNameDrop     the same with the dropping printer of ReportFormat: what
//                   is left of RptName without the file
//   HandLine        the least a report can cost: the key walk, and per pair
//                   the detail line made by hand into one 64 KiB buffer
//                   (image, names, the two distances through the report's
//                   own formatting), with no report service, no pages, no
//                   keyboard and no file; in turns with PlainWrite (64 KiB),
//                   `ratio` as RptNameVsPlain's
//
// KeyWalk, RptNameVsPlain and HandLine run over two files of the same pairs:
//   imported:0      made by 1,000,000 ADDs in random order, as the form would
//                   make it: the key leaves lie in the file in the order
//                   their splits made them, so the walk meets them at random
//                   places (the worst case)
//   imported:1      the same records with the key files built once (BUILD),
//                   as an import into a new file or a rebuild leaves them:
//                   the leaves lie in the file in key order. A file of a
//                   million pairs comes to be this way; the pairs a user
//                   adds by hand afterwards split few of its leaves.
// The other benchmarks that walk the key use the first.
//
// KeyWalk, RptName, RptNameDrop and HandLine also count the program's own
// user-space cycles and instructions per pair (when the system lets a
// program count its own: perf_event_open). On a machine shared with others
// the times move by a third from run to run; the instructions do not move
// at all, and the cycles much less than the times.
//
// Each run writes a fresh file in the current directory (bench/run.sh runs
// us in a temporary one); removing it is left out of the time. The pairs are
// drawn from the data benchmark's seeded generator (seed printed), every
// "From" name non-blank so that all 1,000,000 print.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dist.h"
#include "app/globals.h"
#include "app/report.h"
#include "bench/data_gen.h"
#include "platform/printer/capture.h"
#include "platform/printer/printer.h"
#include "services/data/data_ops.h"
#include "services/screen/number.h"
#include "tests/support/headless.h"

namespace {

constexpr int kPairs = 1'000'000;
constexpr uint64_t kSeed = 19890704;
constexpr const char* kOut = "report.prn";

// One pair as the report reads it: the two names as stored, the distance.
struct Line {
  char names[60];
  double km;
};

struct World {
  headless::Machine machine;  // screen services, keyboard, a temp directory
  std::vector<Line> lines;    // in DIS:BY_NAME1 order
  std::string stream;              // the report's bytes
  std::string added, imported;     // the directories of the two files
  bool in_imported = false;        // where DIST is open

  World() {
    std::printf("report bench: %d pairs, seed %llu, in %s\n", kPairs,
                static_cast<unsigned long long>(kSeed), machine.dir().c_str());
    bench::Rng rng(kSeed);
    data::set_durable(false);
    data::CREATE(DIST);
    for (int i = 0; i < kPairs; ++i) {
      bench::Pair p = bench::random_pair(rng);
      if (bench::blank(p.name1)) p.name1 = bench::random_name(rng);
      data::CLEAR(DIST);
      DIS_NAME1.set(p.name1);
      DIS_NAME2.set(p.name2);
      DIS_DIST.set(p.dist());
      data::ADD(DIST);
    }
    // The same records with their key files built at once, beside.
    added = machine.dir();
    imported = added + "/imported";
    data::CLOSE(DIST);
    std::filesystem::create_directory(imported);
    for (const char* f : {"DIST.DAT", "DIST.K01", "DIST.K02"})
      std::filesystem::copy_file(added + "/" + f, imported + "/" + f);  // throws on failure
    open_in(imported);
    data::BUILD(DIST);
    data::CLOSE(DIST);
    open_in(added);
    // The pairs in key order (NAME1 and NAME2 lie side by side in the
    // record) and the stream, from one captured run: the two files give
    // the same, their records in the same slots.
    if (DIS_NAME2.decl().offset != DIS_NAME1.decl().offset + 30) std::abort();
    data::SET(DIS_BY_NAME1);
    while (!data::EOF_(DIST)) {
      data::NEXT(DIST);
      Line l;
      std::memcpy(l.names, DIST.buffer() + DIS_NAME1.decl().offset, 60);
      l.km = DIS_DIST.num();
      lines.push_back(l);
    }
    platform::CapturePrinter cap;
    platform::set_printer(&cap);
    quiet();
    RPT_NAME();
    platform::set_printer(nullptr);
    stream = cap.bytes();
  }

  // Opens DIST in the directory of the file wanted (imported or not).
  void use(bool want_imported) {
    if (want_imported == in_imported) return;
    data::CLOSE(DIST);
    open_in(want_imported ? imported : added);
    in_imported = want_imported;
  }

  static void open_in(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) std::abort();
    data::OPEN(DIST);
    if (ERRORCODE() != 0) std::abort();
  }

  // A keyboard on which nothing is typed during the run.
  void quiet() {
    machine.keyboard.clear();
    machine.keyboard.key('~', 2'000'000'000);
  }
};

World& world() {
  static World w;
  return w;
}

// The calling thread's user-space cycles and instructions, or nothing when
// they cannot be counted.
class ThreadCounters {
 public:
  ThreadCounters()
      : cycles_(open_counter(PERF_COUNT_HW_CPU_CYCLES)),
        instructions_(open_counter(PERF_COUNT_HW_INSTRUCTIONS)) {}
  ~ThreadCounters() {
    if (cycles_ >= 0) ::close(cycles_);
    if (instructions_ >= 0) ::close(instructions_);
  }
  // Runs f, adding what it took to the totals.
  template <typename F>
  void count(F f) {
    const uint64_t c0 = read(cycles_), i0 = read(instructions_);
    f();
    cycles_total_ += read(cycles_) - c0;
    instructions_total_ += read(instructions_) - i0;
  }
  // Shows the totals per item in the benchmark's output.
  void report(benchmark::State& state, double items) const {
    if (cycles_ < 0 || instructions_ < 0 || items <= 0) return;
    state.counters["cycles/pair"] = static_cast<double>(cycles_total_) / items;
    state.counters["instr/pair"] = static_cast<double>(instructions_total_) / items;
  }

 private:
  static int open_counter(uint64_t config) {
    perf_event_attr a{};
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = config;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    return static_cast<int>(::syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
  }
  static uint64_t read(int fd) {
    uint64_t v = 0;
    if (fd < 0 || ::read(fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return 0;
    return v;
  }
  const int cycles_, instructions_;
  uint64_t cycles_total_ = 0, instructions_total_ = 0;
};

void check_output(benchmark::State& state, const std::string& want) {
  FILE* f = std::fopen(kOut, "rb");
  std::string got;
  if (f) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
    std::fclose(f);
  }
  if (got != want) state.SkipWithError("output differs from the report's stream");
}

void remove_output(benchmark::State& state) {
  state.PauseTiming();
  std::remove(kOut);
  state.ResumeTiming();
}

// The yardstick: the stream written to kOut in `chunk`-byte write() calls.
void plain_write(const std::string& s, size_t chunk) {
  int fd = ::open(kOut, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
  for (size_t off = 0; off < s.size();) {
    ssize_t n = ::write(fd, s.data() + off, std::min(chunk, s.size() - off));
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string& s = world().stream;
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    remove_output(state);
    plain_write(s, chunk);
  }
  check_output(state, s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// A printer that takes large blocks, as a file does, and keeps nothing.
class DropPrinter : public platform::Printer {
 public:
  int write(std::span<const uint8_t> bytes, size_t& done) override {
    benchmark::DoNotOptimize(bytes.data()[bytes.size() - 1]);
    done = bytes.size();
    return 0;
  }
  int finish() override { return 0; }
  void abandon() override {}
  void set_raw(bool on) override { raw_ = on; }
  bool raw() const override { return raw_; }
  size_t block_size() const override { return 64 * 1024; }

 private:
  bool raw_ = false;
};

// The report service's loop over the pairs, as RPT_NAME drives it.
void print_lines(const World& w) {
  report::print_raw("\r");
  report::Report r(dist_report::desc());
  r.open();
  uint8_t* names = DIST.buffer() + DIS_NAME1.decl().offset;  // NAME2 follows
  for (const Line& l : w.lines) {
    std::memcpy(names, l.names, 60);
    dist_report::set_distances(r, l.km);
    r.print(dist_report::kDetail);
  }
  r.print(dist_report::kEndMark);
  r.close();
}

void BM_ReportService(benchmark::State& state) {
  World& w = world();
  auto printer = platform::make_printer(kOut);
  platform::set_printer(printer.get());
  for (auto _ : state) {
    remove_output(state);
    print_lines(w);
  }
  platform::set_printer(nullptr);
  check_output(state, w.stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.stream.size()));
}

void BM_ReportFormat(benchmark::State& state) {
  World& w = world();
  DropPrinter printer;
  platform::set_printer(&printer);
  for (auto _ : state) print_lines(w);
  platform::set_printer(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.stream.size()));
}

void BM_KeyWalk(benchmark::State& state) {
  World& w = world();
  w.use(state.range(0) != 0);
  size_t records = 0;
  ThreadCounters counters;
  for (auto _ : state) {
    counters.count([&] {
      data::CLEAR(DIST, -1);
      data::SET(DIS_BY_NAME1);
      records = 0;
      while (!data::EOF_(DIST)) {
        data::NEXT(DIST);
        ++records;
      }
    });
    benchmark::DoNotOptimize(DIST.buffer()[0]);
  }
  if (records != w.lines.size()) state.SkipWithError("the walk missed records");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  counters.report(state, static_cast<double>(state.iterations()) * static_cast<double>(records));
}

void BM_RptName(benchmark::State& state) {
  World& w = world();
  w.use(false);
  auto printer = platform::make_printer(kOut);
  platform::set_printer(printer.get());
  ThreadCounters counters;
  for (auto _ : state) {
    remove_output(state);
    state.PauseTiming();
    w.quiet();
    state.ResumeTiming();
    counters.count(RPT_NAME);
  }
  platform::set_printer(nullptr);
  check_output(state, w.stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.stream.size()));
  counters.report(state, static_cast<double>(state.iterations()) * static_cast<double>(w.lines.size()));
}

// Runs PlainWrite and then `run` in each iteration, the output removed
// before each, and shows their times' ratio (of totals, and of the fastest
// of each) beside the plain write's mean; the time shown is run's.
template <typename Run>
void in_turns_with_plain(benchmark::State& state, World& w, Run run) {
  using Clock = std::chrono::steady_clock;
  double plain = 0, total = 0, plain_min = 1e30, run_min = 1e30;
  for (auto _ : state) {
    std::remove(kOut);
    const auto t0 = Clock::now();
    plain_write(w.stream, 64 * 1024);
    const auto t1 = Clock::now();
    std::remove(kOut);
    w.quiet();
    const auto t2 = Clock::now();
    run();
    const auto t3 = Clock::now();
    const double p = std::chrono::duration<double>(t1 - t0).count();
    const double r = std::chrono::duration<double>(t3 - t2).count();
    plain += p;
    total += r;
    plain_min = std::min(plain_min, p);
    run_min = std::min(run_min, r);
    state.SetIterationTime(r);
  }
  state.counters["plain_ms"] = 1e3 * plain / static_cast<double>(state.iterations());
  state.counters["ratio"] = total / plain;
  state.counters["ratio_min"] = run_min / plain_min;
}

void BM_RptNameVsPlain(benchmark::State& state) {
  World& w = world();
  w.use(state.range(0) != 0);
  auto printer = platform::make_printer(kOut);
  platform::set_printer(printer.get());
  in_turns_with_plain(state, w, RPT_NAME);
  platform::set_printer(nullptr);
  check_output(state, w.stream);
}

void BM_RptNameDrop(benchmark::State& state) {
  World& w = world();
  w.use(false);
  DropPrinter printer;
  platform::set_printer(&printer);
  ThreadCounters counters;
  for (auto _ : state) {
    state.PauseTiming();
    w.quiet();
    state.ResumeTiming();
    counters.count(RPT_NAME);
  }
  platform::set_printer(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.stream.size()));
  counters.report(state, static_cast<double>(state.iterations()) * static_cast<double>(w.lines.size()));
}

void BM_HandLine(benchmark::State& state) {
  World& w = world();
  w.use(state.range(0) != 0);
  const std::string image = std::string(76, ' ') + "\r\n\r";  // the detail line's
  const screen::Picture distance{screen::Picture::kNumber, 6, 0, false, true};
  const uint8_t* names = DIST.buffer() + DIS_NAME1.decl().offset;  // NAME2 follows
  constexpr size_t kBlock = 64 * 1024;
  std::vector<char> out(kBlock + image.size());
  std::string first;  // the first line made, to hold against the report's
  size_t records = 0;
  ThreadCounters counters;
  in_turns_with_plain(state, w, [&] {
    counters.count([&] {
      data::CLEAR(DIST, -1);
      data::SET(DIS_BY_NAME1);
      records = 0;
      size_t at = 0;
      while (!data::EOF_(DIST)) {
        data::NEXT(DIST);
        const double km = DIS_DIST.num();
        char* line = out.data() + at;
        std::memcpy(line, image.data(), 79);
        std::memcpy(line, names, 30);
        std::memcpy(line + 31, names + 30, 30);
        screen::format_field(km, distance, line + 62);
        screen::format_field(km * 0.62137, distance, line + 70);  // as RPT_NAME's miles
        if (records == 0) first.assign(line, 79);
        at = at + 79 > kBlock ? 0 : at + 79;
        ++records;
      }
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  if (records != w.lines.size()) state.SkipWithError("the walk missed records");
  // The report's first detail line follows its lone CR and 140-byte header.
  if (first != w.stream.substr(1 + 140, 79)) state.SkipWithError("the line differs from the report's");
  counters.report(state, static_cast<double>(state.iterations()) * static_cast<double>(records));
}

BENCHMARK(BM_PlainWrite)->Arg(65536)->Arg(79)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReportService)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReportFormat)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_KeyWalk)->ArgName("imported")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RptName)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RptNameVsPlain)->ArgName("imported")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4)->UseManualTime();
BENCHMARK(BM_RptNameDrop)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_HandLine)->ArgName("imported")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
