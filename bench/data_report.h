// data_report.h: the printed table of the data benchmark and its goals.
//
// One line per workload and N: the count of operations, each side's time and
// time per operation (ours, then each SQLite variant), and the speedup: the
// fastest variant's time over ours, against the speedup the goal asks for.
// A workload run in several rounds shows the median of each side, and a
// second line with the least and greatest. Lines that are not times (cold
// start, memory, flushes) carry their own limit. The summary at the end
// lists every missed goal.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The median of one side's rounds, and their least and greatest.
struct Stat {
  double median = 0, least = 0, greatest = 0;
  int rounds = 0;
};

inline Stat stat_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t k = v.size();
  if (k == 0) return {};
  return {k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2, v.front(), v.back(),
          static_cast<int>(k)};
}

struct Report {
  std::vector<std::string> sides;  // ours first, then the SQLite variants
  std::vector<std::string> missed;

  void header(long n) const {
    std::printf("\nN = %ld\n%-13s %9s", n, "workload", "count");
    for (const std::string& s : sides) std::printf(" %12s %8s", (s + " s").c_str(), "us/op");
    std::printf(" %8s %5s %4s\n", "speedup", "goal", "met");
    std::fflush(stdout);
  }

  // A timed workload: seconds on each side for `count` operations.
  void time(const char* what, long n, long count, const std::vector<Stat>& t, double goal) {
    double best = t[1].median;
    for (size_t i = 2; i < t.size(); ++i) best = std::min(best, t[i].median);
    const double speedup = t[0].median > 0 ? best / t[0].median : 0;
    const bool ok = speedup >= goal;
    std::printf("%-13s %9ld", what, count);
    for (const Stat& s : t)
      std::printf(" %12.3f %8.2f", s.median, s.median * 1e6 / static_cast<double>(count));
    std::printf(" %7.1fx %4.0fx %4s\n", speedup, goal, ok ? "yes" : "NO");
    if (t[0].rounds > 1) {
      std::printf("%-13s %9s", "  range", "");
      for (const Stat& s : t) std::printf("  %5.3f-%5.3f %8s", s.least, s.greatest, "");
      std::printf(" (%d rounds)\n", t[0].rounds);
    }
    std::fflush(stdout);
    if (!ok) note(what, n, "speedup %.2fx < %.0fx", speedup, goal);
  }

  // A measure with its own unit and limit on ours (lower is better).
  void measure(const char* what, long n, const char* unit, const std::vector<double>& v,
               double limit, const char* extra = "") {
    const bool ok = v[0] <= limit;
    std::printf("%-13s %9s", what, "");
    for (double x : v) std::printf(" %12.3f %8s", x, unit);
    std::printf(" %8s %5s %4s  limit %g %s %s\n", "", "", ok ? "yes" : "NO", limit, unit, extra);
    std::fflush(stdout);
    if (!ok) note(what, n, "%.3f %s > %g %s", v[0], unit, limit, unit);
  }

  template <typename... A>
  void note(const char* what, long n, const char* fmt, A... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    missed.push_back(std::string(what) + " at N=" + std::to_string(n) + ": " + buf);
  }

  void summary() const {
    std::printf("\ngoals: %s\n", missed.empty() ? "all met" : "missed:");
    for (auto& m : missed) std::printf("  %s\n", m.c_str());
  }
};

}  // namespace bench
