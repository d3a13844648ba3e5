// data_bench.cpp: the data file services against SQLite on the same work.
//
// For each N (10,000, 100,000, 1,000,000; BENCH_MAX_N or --max-n caps it)
// the stores (ours, SQLite, and SQLite reading through a memory map; see
// data_sqlite.h) get the same seeded pairs (bench/data_gen.h; --seed or
// BENCH_SEED) and the same workloads, in this order, each timed on its own
// and each started after sync(), so that no side pays for the kernel's
// write-back of the one before. The workloads that only read run in
// rounds (--runs or BENCH_RUNS, default 5), each round every side once;
// the others change the file and run once on each side. Either way the
// side that goes first turns from one round (or workload) to the next, so
// that none always finds the page cache as another left it; the table
// gives each side's median and, over rounds, the least and greatest:
//   add          N ADDs, not flushed
//   add_durable  2,000 more ADDs (--durable or BENCH_DURABLE_COUNT), flushed
//   locator      10,000 seeks: SET by a random 1-3 letter prefix, 17 NEXT
//   page_fwd     the whole file by name, 17 a page, each page a fresh SET
//                from the last row's name and record number
//   page_bwd     the same backwards
//   walk         the whole file by name in one sequence (SET, then NEXT to
//                the end: the report's read), default caches; per record
//   build        BUILD (SQLite: REINDEX of both indexes)
//   put          10,000 GET + PUT that change DIS:NAME1, not flushed
//   put_durable  2,000 of them, each flushed
//   delete       min(10,000, N/2) GET + DELETE, not flushed
//   del_durable  2,000 of them, each flushed
//   cold_warm    a new process (this program, --child cold) OPENs the file
//                and reads the first 17 by name: its own time from before
//                the open (page cache warm)
//   cold_evicted the same after the files were flushed and dropped from the
//                page cache (POSIX_FADV_DONTNEED)
//   rss_paging   a new process (--child page) pages through the whole file;
//                its peak resident set (VmHWM)
// The cold starts come last, so that every write workload finds the page
// cache as the stores' own reads and writes left it: files read back into
// it by another program are held in large pieces (folios), and on Linux
// 6.x a small write into one costs tens of microseconds instead of a few,
// for either store.
// Every SQLite variant has as much page cache as our key files hold; the
// locator and paging run as the list does: ours under
// CACHE(DIS_BY_NAME1, 0.25), SQLite with as much more (key_cache_kib).
// Flushes per durable write count fsync/fdatasync calls (data_syncs.h).
// Each flushed workload is also set against the device floor, the cost of
// one raw write and flush here (data_floor.h), measured just before it.
// Every read checks itself: keys in order, rows seen = rows with a name, and
// every store must return the same records in the same order (else exit 2).
// Missed goals are listed at the end; they do not fail the run.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/data_child.h"
#include "bench/data_floor.h"
#include "bench/data_gen.h"
#include "bench/data_ours.h"
#include "bench/data_report.h"
#include "bench/data_sqlite.h"
#include "bench/data_syncs.h"
#include "bench/data_work.h"

// ---- flush counting (see data_syncs.h) ----

namespace {
bench::SyncCounts g_syncs;

void count_sync(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  std::string p(path);
  auto ends = [&](const char* s) {
    size_t l = std::strlen(s);
    return p.size() >= l && p.compare(p.size() - l, l, s) == 0;
  };
  if (ends("/DIST.DAT") || ends("/dist.db") || ends("/dist_mmap.db")) ++g_syncs.data;
  else ++g_syncs.other;
}
}  // namespace

extern "C" int fsync(int fd) {
  count_sync(fd);
  return static_cast<int>(syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  count_sync(fd);
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

bench::SyncCounts bench::sync_counts() { return g_syncs; }


namespace {

using bench::Clock;
using bench::Digest;
using bench::Report;
using bench::SqliteStore;
using bench::Stat;
using bench::Store;

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

struct Options {
  long max_n = env_long("BENCH_MAX_N", 1000000);
  uint64_t seed = static_cast<uint64_t>(env_long("BENCH_SEED", 20240607));
  long durable = env_long("BENCH_DURABLE_COUNT", 2000);
  int runs = static_cast<int>(std::max(1L, env_long("BENCH_RUNS", 5)));
};

constexpr long kLocator = 10000;
constexpr long kPuts = 10000;
constexpr long kDeletes = 10000;
constexpr int kSides = 3;

// `count` distinct record numbers from 1..n not yet in `used`.
std::vector<uint32_t> pick(bench::Rng& rng, long n, long count, std::vector<bool>& used) {
  std::vector<uint32_t> out;
  while (static_cast<long>(out.size()) < count) {
    auto r = static_cast<uint32_t>(rng.range(1, n));
    if (used[r]) continue;
    used[r] = true;
    out.push_back(r);
  }
  return out;
}

// Every store, so that every workload runs on each in turn.
struct Sides {
  bench::OurStore ours;
  SqliteStore sqlite{false}, sqlite_mmap{true};
  Store* side[kSides] = {&ours, &sqlite, &sqlite_mmap};
  int turn = 0;  // which side goes first next
};

void durable(Sides& s, bool on) {
  for (Store* st : s.side) st->set_durable(on);
}

// Runs work(store, side index) on every side, `rounds` times, each run
// started with nothing left for the kernel to write back; the side that
// goes first turns each time. Returns each side's seconds.
template <typename F>
std::vector<Stat> rounds_of(Sides& s, int rounds, F work) {
  std::vector<double> t[kSides];
  for (int r = 0; r < rounds; ++r, ++s.turn)
    for (int j = 0; j < kSides; ++j) {
      const int i = (j + s.turn) % kSides;
      sync();
      t[i].push_back(work(*s.side[i], i));
    }
  std::vector<Stat> out;
  for (auto& v : t) out.push_back(bench::stat_of(v));
  return out;
}

template <typename F>
void timed(Report& rep, const char* what, long n, long count, double goal, Sides& s,
           int rounds, F work) {
  rep.time(what, n, count, rounds_of(s, rounds, work), goal);
}

// A durable workload: its time and the flushes per write on each side, and
// how near each side comes to the device's own cost of such a write, taken
// just before (data_floor.h; the device's speed drifts over a run).
enum class Floor { kAppend, kOverwrite };

template <typename F>
void flushed(Report& rep, const char* what, const char* flush_what, long n, long count,
             Floor kind, Sides& s, F work) {
  sync();
  bench::DeviceFloor floor = bench::device_floor();
  double floor_us = kind == Floor::kAppend ? floor.append_us : floor.overwrite_us;
  durable(s, true);
  bench::SyncCounts c[kSides];
  std::vector<Stat> t = rounds_of(s, 1, [&](Store& st, int i) {
    bench::SyncCounts c0 = bench::sync_counts();
    double secs = work(st, i);
    c[i] = bench::sync_counts() - c0;
    return secs;
  });
  durable(s, false);
  rep.time(what, n, count, t, 2);
  double per = static_cast<double>(count);
  std::vector<double> data;
  std::string all = "(all files:";
  for (int i = 0; i < kSides; ++i) {
    data.push_back(static_cast<double>(c[i].data) / per);
    char one[48];
    std::snprintf(one, sizeof one, " %s %.2f", s.side[i]->name(),
                  static_cast<double>(c[i].data + c[i].other) / per);
    all += one;
  }
  all += ")";
  rep.measure(flush_what, n, "/op", data, 1, all.c_str());
  if (floor_us > 0) {
    std::printf("%-13s %9s", "  over floor", "");
    for (const Stat& x : t) std::printf(" %12s %8.2f", "", x.median * 1e6 / per - floor_us);
    std::printf("  us/op over the device floor of %.1f us (%s; a flush alone %.1f us)\n",
                floor_us, kind == Floor::kAppend ? "append" : "overwrite", floor.flush_us);
  }
}

// Every store must have returned the same records.
void same(const Digest d[kSides], const char* what) {
  for (int i = 1; i < kSides; ++i)
    if (!(d[0] == d[i])) {
      std::fprintf(stderr, "%s: the stores returned different records (%llu vs %llu rows)\n",
                   what, static_cast<unsigned long long>(d[0].rows),
                   static_cast<unsigned long long>(d[i].rows));
      std::exit(2);
    }
}

void reads(Report& rep, long n, const Options& opt, uint64_t named, Sides& s) {
  bench::Rng rng(opt.seed + 2);
  std::vector<std::string> prefixes;
  for (long i = 0; i < kLocator; ++i) prefixes.push_back(bench::random_letters(rng, 1, 3));
  for (Store* st : s.side) st->list_cache(true);
  Digest d[kSides];
  timed(rep, "locator", n, kLocator, 5, s, opt.runs,
        [&](Store& st, int i) { return locate(st, prefixes, &(d[i] = Digest())); });
  same(d, "locator");
  for (bool fwd : {true, false}) {
    Digest p[kSides];
    long pages = static_cast<long>(named / bench::kPage) + 1;
    timed(rep, fwd ? "page_fwd" : "page_bwd", n, pages, 5, s, opt.runs,
          [&](Store& st, int i) { return page_all(st, fwd, named, &(p[i] = Digest())); });
    same(p, fwd ? "page_fwd" : "page_bwd");
  }
  for (Store* st : s.side) st->list_cache(false);
  Digest w[kSides];
  timed(rep, "walk", n, static_cast<long>(named), 2, s, opt.runs,
        [&](Store& st, int i) { return walk_all(st, named, &(w[i] = Digest())); });
  same(w, "walk");
}

// The last workloads: they leave every store closed.
void cold(Report& rep, long n, const Options& opt, uint64_t named, Sides& s) {
  for (Store* st : s.side) st->close();
  // Milliseconds, as the children print them.
  std::vector<Stat> warm = rounds_of(s, opt.runs, [](Store& st, int) {
    return bench::spawn_child("cold", st.name()).value / 1000;
  });
  std::vector<Stat> evicted = rounds_of(s, 1, [](Store& st, int) {
    bench::evict_files();
    return bench::spawn_child("cold", st.name()).value / 1000;
  });
  std::vector<double> rss;
  for (Store* st : s.side)
    rss.push_back(bench::spawn_child("page", st->name(), std::to_string(named)).value / 1024.0);
  rep.time("cold_warm", n, 1, warm, 2);
  rep.time("cold_evicted", n, 1, evicted, 2);
  std::vector<double> ms;
  for (const Stat& w : warm) ms.push_back(w.median * 1000);
  rep.measure("open+17", n, "ms", ms, 1, "(warm page cache)");
  rep.measure("rss_paging", n, "MiB", rss, 32, "(peak while paging all)");
}

// n: the N of the run; the file holds n + dcount records. Returns the rows
// with a name afterwards.
uint64_t writes(Report& rep, long n, uint64_t seed, long dcount, Sides& s) {
  bench::Rng rng(seed + 3);
  long total = n + dcount;
  std::vector<bool> used(static_cast<size_t>(total) + 1);
  long puts = std::min(kPuts, n);
  auto put_recs = pick(rng, total, puts, used);
  timed(rep, "put", n, puts, 2, s, 1,
        [&](Store& st, int) { return put_names(st, put_recs, seed + 4); });
  std::fill(used.begin(), used.end(), false);
  auto dput = pick(rng, total, dcount, used);
  flushed(rep, "put_durable", "flush/put", n, dcount, Floor::kOverwrite, s,
          [&](Store& st, int) { return put_names(st, dput, seed + 5); });
  std::fill(used.begin(), used.end(), false);
  long dels = std::min(kDeletes, n / 2);
  auto del_recs = pick(rng, total, dels, used);
  timed(rep, "delete", n, dels, 2, s, 1,
        [&](Store& st, int) { return delete_records(st, del_recs); });
  auto ddel = pick(rng, total, dcount, used);
  flushed(rep, "del_durable", "flush/delete", n, dcount, Floor::kOverwrite, s,
          [&](Store& st, int) { return delete_records(st, ddel); });
  Digest d[kSides];
  for (int i = 0; i < kSides; ++i) page_all(*s.side[i], true, 0, &d[i]);
  same(d, "paging after the writes");
  return d[0].rows;
}

void run_n(Report& rep, long n, const Options& opt) {
  char dir[32];
  std::snprintf(dir, sizeof dir, "n%ld", n);
  mkdir(dir, 0777);
  if (chdir(dir) != 0) bench::die("bench", "cannot enter the work directory");
  rep.header(n);
  Sides s;
  for (Store* st : s.side) st->create();
  s.sqlite.check_plans();
  durable(s, false);
  uint64_t named[kSides] = {};
  timed(rep, "add", n, n, 2, s, 1,
        [&](Store& st, int i) { return add_records(st, opt.seed, 1, n, &named[i]); });
  uint64_t more[kSides] = {};
  flushed(rep, "add_durable", "flush/add", n, opt.durable, Floor::kAppend, s,
          [&](Store& st, int i) {
    return add_records(st, opt.seed + 1, static_cast<uint32_t>(n + 1), opt.durable, &more[i]);
  });
  uint64_t rows = named[0] + more[0];
  reads(rep, n, opt, rows, s);
  timed(rep, "build", n, n + opt.durable, 2, s, 1, [&](Store& st, int) { return build(st); });
  // REINDEX leaves both indexes in SQLite's log; the writes after it would
  // pay for copying them back.
  for (Store* st : s.side) st->settle();
  rows = writes(rep, n, opt.seed, opt.durable, s);
  cold(rep, n, opt, rows, s);
  for (Store* st : s.side) st->close();
  if (chdir("..") != 0) bench::die("bench", "cannot leave the work directory");
  std::string rm = std::string("rm -rf ") + dir;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return bench::child_main(argc, argv);
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--max-n") == 0) opt.max_n = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seed") == 0) opt.seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--durable") == 0) opt.durable = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) opt.runs = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [--max-n N] [--seed S] [--durable COUNT] [--runs R]\n",
                   argv[0]);
      return 1;
    }
  }
  std::printf("data_bench: seed %llu, durable writes %ld per workload, %d rounds of each read,"
              " SQLite %s (journal_mode=%s, locking_mode=EXCLUSIVE)\n",
              static_cast<unsigned long long>(opt.seed), opt.durable, opt.runs,
              sqlite3_libversion(), bench::sqlite_journal_mode());
  std::printf("not durable: ours set_durable(false) (= GEOSPAN_SYNC=0), SQLite synchronous=OFF;"
              " durable: ours default, SQLite synchronous=FULL\n");
  std::printf("SQLite page cache as large as our key caches (%ld KiB; more while the list reads);"
              " sqlite_mmap: mmap_size=1 GiB as well\n", bench::key_cache_kib(false));
  std::printf("speedup = the fastest SQLite variant's time / our time; flush/op counts"
              " fsync+fdatasync of the data file (DIST.DAT, dist.db, dist_mmap.db)\n");
  Report rep;
  rep.sides = {"ours", "sqlite", "sqlite_mmap"};
  for (long n : {10000L, 100000L, 1000000L})
    if (n <= opt.max_n) run_n(rep, n, opt);
  rep.summary();
  return 0;  // missed goals are reported, not failures; a wrong result exits 2
}
