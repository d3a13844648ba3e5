// data_bench.cpp: the data file services against SQLite on the same work.
//
// For each N (10,000, 100,000, 1,000,000; BENCH_MAX_N or --max-n caps it)
// both stores get the same seeded pairs (bench/data_gen.h; --seed or
// BENCH_SEED) and the same workloads, in this order, each timed on its own
// and each started after sync(), so that no side pays for the kernel's
// write-back of the one before:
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
//                the open (best of 3, page cache warm)
//   cold_evicted the same after the files were flushed and dropped from the
//                page cache (POSIX_FADV_DONTNEED)
//   rss_paging   a new process (--child page) pages through the whole file;
//                its peak resident set (VmHWM)
// The cold starts come last, so that every write workload finds the page
// cache as the stores' own reads and writes left it: files read back into
// it by another program are held in large pieces (folios), and on Linux
// 6.x a small write into one costs tens of microseconds instead of a few,
// for either store.
// The locator and paging run as the list does: ours under
// CACHE(DIS_BY_NAME1, 0.25), SQLite with as much page cache (data_sqlite.h).
// Flushes per durable write count fsync/fdatasync calls (data_syncs.h).
// Each flushed workload is also set against the device floor, the cost of
// one raw write and flush here (data_floor.h), measured just before it.
// Every read checks itself: keys in order, rows seen = rows with a name, and
// both stores must return the same records in the same order (else exit 2).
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
  if (ends("/DIST.DAT") || ends("/dist.db")) ++g_syncs.data; else ++g_syncs.other;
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
using bench::Store;

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

struct Options {
  long max_n = env_long("BENCH_MAX_N", 1000000);
  uint64_t seed = static_cast<uint64_t>(env_long("BENCH_SEED", 20240607));
  long durable = env_long("BENCH_DURABLE_COUNT", 2000);
};

constexpr long kLocator = 10000;
constexpr long kPuts = 10000;
constexpr long kDeletes = 10000;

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

// Both stores, so that every workload runs on each in turn.
struct Pair2 {
  bench::OurStore ours;
  SqliteStore sqlite;
  Store* side[2] = {&ours, &sqlite};
};

void durable(Pair2& s, bool on) {
  for (Store* st : s.side) st->set_durable(on);
}

// Each workload starts with nothing left for the kernel to write back, so
// that neither side pays for the writes of the one before.
template <typename F>
void timed(Report& rep, const char* what, long n, long count, double goal, Pair2& s, F work) {
  double t[2];
  for (int i = 0; i < 2; ++i) {
    sync();
    t[i] = work(*s.side[i]);
  }
  rep.time(what, n, count, t[0], t[1], goal);
}

// A durable workload: its time and the flushes per write on each side, and
// how near each side comes to the device's own cost of such a write, taken
// just before (data_floor.h; the device's speed drifts over a run).
enum class Floor { kAppend, kOverwrite };

template <typename F>
void flushed(Report& rep, const char* what, const char* flush_what, long n, long count,
             Floor kind, Pair2& s, F work) {
  sync();
  bench::DeviceFloor floor = bench::device_floor();
  double floor_us = kind == Floor::kAppend ? floor.append_us : floor.overwrite_us;
  durable(s, true);
  double t[2];
  bench::SyncCounts c[2];
  for (int i = 0; i < 2; ++i) {
    sync();
    bench::SyncCounts c0 = bench::sync_counts();
    t[i] = work(*s.side[i]);
    c[i] = bench::sync_counts() - c0;
  }
  durable(s, false);
  rep.time(what, n, count, t[0], t[1], 2);
  double per = static_cast<double>(count);
  char extra[96];
  std::snprintf(extra, sizeof extra, "(all files: ours %.2f, sqlite %.2f)",
                static_cast<double>(c[0].data + c[0].other) / per,
                static_cast<double>(c[1].data + c[1].other) / per);
  rep.measure(flush_what, n, "/op", static_cast<double>(c[0].data) / per,
              static_cast<double>(c[1].data) / per, 1, extra);
  if (floor_us > 0)
    std::printf("%-13s %9s %10s %11.2f %10s %11.2f  over the device floor of %.1f us (%s;"
                " a flush alone %.1f us): the most any store could show is %.1fx\n",
                "  over floor", "", "", t[0] * 1e6 / per - floor_us, "", t[1] * 1e6 / per - floor_us,
                floor_us, kind == Floor::kAppend ? "append" : "overwrite", floor.flush_us,
                t[1] * 1e6 / per / floor_us);
}

// Both stores must have returned the same records.
void same(const Digest d[2], const char* what) {
  if (!(d[0] == d[1])) {
    std::fprintf(stderr, "%s: the stores returned different records (%llu vs %llu rows)\n", what,
                 static_cast<unsigned long long>(d[0].rows), static_cast<unsigned long long>(d[1].rows));
    std::exit(2);
  }
}

void reads(Report& rep, long n, uint64_t seed, uint64_t named, Pair2& s) {
  bench::Rng rng(seed + 2);
  std::vector<std::string> prefixes;
  for (long i = 0; i < kLocator; ++i) prefixes.push_back(bench::random_letters(rng, 1, 3));
  long kib = bench::list_cache_kib();
  for (Store* st : s.side) st->list_cache(true, kib);
  Digest d[2];
  int k = 0;
  timed(rep, "locator", n, kLocator, 5, s, [&](Store& st) { return locate(st, prefixes, &d[k++]); });
  same(d, "locator");
  for (bool fwd : {true, false}) {
    Digest p[2];
    k = 0;
    long pages = static_cast<long>(named / bench::kPage) + 1;
    timed(rep, fwd ? "page_fwd" : "page_bwd", n, pages, 5, s,
          [&](Store& st) { return page_all(st, fwd, named, &p[k++]); });
    same(p, fwd ? "page_fwd" : "page_bwd");
  }
  for (Store* st : s.side) st->list_cache(false, 0);
  Digest w[2];
  k = 0;
  timed(rep, "walk", n, static_cast<long>(named), 2, s,
        [&](Store& st) { return walk_all(st, named, &w[k++]); });
  same(w, "walk");
}

// The last workloads: they leave both stores closed.
void cold(Report& rep, long n, uint64_t named, Pair2& s) {
  for (Store* st : s.side) st->close();
  double warm[2], evicted[2], rss[2];
  for (int i = 0; i < 2; ++i) {
    const char* name = s.side[i]->name();
    warm[i] = 1e9;
    for (int r = 0; r < 3; ++r) warm[i] = std::min(warm[i], bench::spawn_child("cold", name).value);
    bench::evict_files();
    evicted[i] = bench::spawn_child("cold", name).value;
    rss[i] = bench::spawn_child("page", name, std::to_string(named)).value / 1024.0;
  }
  rep.time("cold_warm", n, 1, warm[0] / 1000, warm[1] / 1000, 2);
  rep.time("cold_evicted", n, 1, evicted[0] / 1000, evicted[1] / 1000, 2);
  rep.measure("open+17", n, "ms", warm[0], warm[1], 1, "(warm page cache)");
  rep.measure("rss_paging", n, "MiB", rss[0], rss[1], 32, "(peak while paging all)");
}

// n: the N of the run; the file holds n + dcount records. Returns the rows
// with a name afterwards.
uint64_t writes(Report& rep, long n, uint64_t seed, long dcount, Pair2& s) {
  bench::Rng rng(seed + 3);
  long total = n + dcount;
  std::vector<bool> used(static_cast<size_t>(total) + 1);
  long puts = std::min(kPuts, n);
  auto put_recs = pick(rng, total, puts, used);
  timed(rep, "put", n, puts, 2, s, [&](Store& st) { return put_names(st, put_recs, seed + 4); });
  std::fill(used.begin(), used.end(), false);
  auto dput = pick(rng, total, dcount, used);
  flushed(rep, "put_durable", "flush/put", n, dcount, Floor::kOverwrite, s,
          [&](Store& st) { return put_names(st, dput, seed + 5); });
  std::fill(used.begin(), used.end(), false);
  long dels = std::min(kDeletes, n / 2);
  auto del_recs = pick(rng, total, dels, used);
  timed(rep, "delete", n, dels, 2, s, [&](Store& st) { return delete_records(st, del_recs); });
  auto ddel = pick(rng, total, dcount, used);
  flushed(rep, "del_durable", "flush/delete", n, dcount, Floor::kOverwrite, s,
          [&](Store& st) { return delete_records(st, ddel); });
  Digest d[2];
  for (int i = 0; i < 2; ++i) page_all(*s.side[i], true, 0, &d[i]);
  same(d, "paging after the writes");
  return d[0].rows;
}

void run_n(Report& rep, long n, const Options& opt) {
  char dir[32];
  std::snprintf(dir, sizeof dir, "n%ld", n);
  mkdir(dir, 0777);
  if (chdir(dir) != 0) bench::die("bench", "cannot enter the work directory");
  rep.header(n);
  Pair2 s;
  for (Store* st : s.side) st->create();
  s.sqlite.check_plans();
  durable(s, false);
  uint64_t named[2] = {0, 0};
  int k = 0;
  timed(rep, "add", n, n, 2, s,
        [&](Store& st) { return add_records(st, opt.seed, 1, n, &named[k++]); });
  uint64_t more[2] = {0, 0};
  k = 0;
  flushed(rep, "add_durable", "flush/add", n, opt.durable, Floor::kAppend, s,
          [&](Store& st) {
    return add_records(st, opt.seed + 1, static_cast<uint32_t>(n + 1), opt.durable, &more[k++]);
  });
  uint64_t rows = named[0] + more[0];
  reads(rep, n, opt.seed, rows, s);
  timed(rep, "build", n, n + opt.durable, 2, s, [&](Store& st) { return build(st); });
  // REINDEX leaves both indexes in SQLite's log; the writes after it would
  // pay for copying them back.
  for (Store* st : s.side) st->settle();
  rows = writes(rep, n, opt.seed, opt.durable, s);
  cold(rep, n, rows, s);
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
    else {
      std::fprintf(stderr, "usage: %s [--max-n N] [--seed S] [--durable COUNT]\n", argv[0]);
      return 1;
    }
  }
  std::printf("data_bench: seed %llu, durable writes %ld per workload, SQLite %s"
              " (journal_mode=%s, locking_mode=EXCLUSIVE)\n",
              static_cast<unsigned long long>(opt.seed), opt.durable, sqlite3_libversion(),
              bench::sqlite_journal_mode());
  std::printf("not durable: ours set_durable(false) (= GEOSPAN_SYNC=0), SQLite synchronous=OFF;"
              " durable: ours default, SQLite synchronous=FULL\n");
  std::printf("speedup = SQLite time / our time; flush/op counts fsync+fdatasync of the data file"
              " (DIST.DAT, dist.db)\n");
  Report rep;
  for (long n : {10000L, 100000L, 1000000L})
    if (n <= opt.max_n) run_n(rep, n, opt);
  rep.summary();
  return 0;  // missed goals are reported, not failures; a wrong result exits 2
}
