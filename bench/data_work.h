// data_work.h: the timed workloads of the data benchmark.
//
// Each runs on one Store and returns its seconds; the records it needs are
// generated before the clock starts. Reads check what they return (keys in
// order, rows seen = rows with a name) and add it to a Digest, so that the
// benchmark can require every store to have returned the same records.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/data_gen.h"
#include "bench/data_store.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr int kPage = 17;

// What one side returned, for the cross-check of the stores.
struct Digest {
  uint64_t rows = 0, hash = 0;
  void take(uint32_t recno) {
    ++rows;
    hash = (hash ^ recno) * 0x100000001B3ull;
  }
  bool operator==(const Digest&) const = default;
};

[[noreturn]] inline void die(const char* store, const char* what) {
  std::fprintf(stderr, "%s: %s\n", store, what);
  std::exit(2);
}

inline bool before(const Row& a, const Row& b) {
  int c = std::memcmp(a.key, b.key, kNameLen);
  return c < 0 || (c == 0 && a.recno < b.recno);
}

// ---- workloads: each runs on one store and returns its seconds ----

inline double add_records(Store& s, uint64_t seed, uint32_t first, long count,
                          uint64_t* named = nullptr) {
  Rng rng(seed);
  std::vector<Pair> batch;
  double secs = 0;
  for (long done = 0; done < count;) {
    batch.clear();
    for (long i = 0; i < 10000 && done + i < count; ++i) batch.push_back(random_pair(rng));
    if (named)
      for (auto& p : batch) *named += !blank(p.name1);
    auto t0 = Clock::now();
    for (auto& p : batch) s.add(p, first + static_cast<uint32_t>(done++));
    secs += since(t0);
  }
  return secs;
}

inline double locate(Store& s, const std::vector<std::string>& prefixes, Digest* d) {
  Row rows[kPage];
  auto t0 = Clock::now();
  for (auto& p : prefixes) {
    int n = s.seek(p, rows, kPage);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && !before(rows[i - 1], rows[i])) die(s.name(), "locator: rows out of order");
      d->take(rows[i].recno);
    }
  }
  return since(t0);
}

// named: the rows the key must hold (0: not checked).
inline double page_all(Store& s, bool forward, uint64_t named, Digest* d) {
  Row rows[kPage], last;
  bool have = false;
  auto t0 = Clock::now();
  for (;;) {
    int n = s.page(have ? &last : nullptr, forward, rows, kPage);
    for (int i = 0; i < n; ++i) {
      if (have && (forward ? !before(last, rows[i]) : !before(rows[i], last)))
        die(s.name(), "paging: rows out of order");
      last = rows[i];
      have = true;
      d->take(rows[i].recno);
    }
    if (n < kPage) break;
  }
  double secs = since(t0);
  if (named && d->rows != named) die(s.name(), "paging: rows seen differ from rows with a name");
  return secs;
}

// The whole key forward in one sequence, as the report reads it: the rows
// with a name (named of them), in order.
inline double walk_all(Store& s, uint64_t named, Digest* d) {
  std::vector<Row> rows(named + 1);
  auto t0 = Clock::now();
  int n = s.page(nullptr, true, rows.data(), static_cast<int>(rows.size()));
  double secs = since(t0);
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !before(rows[i - 1], rows[i])) die(s.name(), "walk: rows out of order");
    d->take(rows[i].recno);
  }
  if (static_cast<uint64_t>(n) != named) die(s.name(), "walk: rows seen differ from rows with a name");
  return secs;
}

inline double put_names(Store& s, const std::vector<uint32_t>& recs, uint64_t seed) {
  Rng rng(seed);
  std::vector<std::string> names;
  for (size_t i = 0; i < recs.size(); ++i) names.push_back(random_name(rng));
  auto t0 = Clock::now();
  for (size_t i = 0; i < recs.size(); ++i) s.put_name1(recs[i], names[i]);
  return since(t0);
}

inline double delete_records(Store& s, const std::vector<uint32_t>& recs) {
  auto t0 = Clock::now();
  for (uint32_t r : recs) s.remove(r);
  return since(t0);
}

inline double build(Store& s) {
  auto t0 = Clock::now();
  s.build();
  return since(t0);
}

}  // namespace bench
