// data_report.h: the printed table of the data benchmark and its goals.
//
// One line per workload and N: the count of operations, each side's time and
// time per operation, the speedup (SQLite's time over ours) and the speedup
// the goal asks for. Lines that are not times (cold start, memory, flushes)
// carry their own goal. The summary at the end lists every missed goal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Report {
  std::vector<std::string> missed;

  void header(long n) const {
    std::printf("\nN = %ld\n", n);
    std::printf("%-13s %9s %10s %11s %10s %11s %8s %6s %4s\n", "workload", "count",
                "ours s", "ours us/op", "sqlite s", "sqlite us/op", "speedup", "goal", "met");
    std::fflush(stdout);
  }

  // A timed workload: seconds on each side for `count` operations.
  void time(const char* what, long n, long count, double ours, double sqlite, double goal) {
    double speedup = ours > 0 ? sqlite / ours : 0;
    bool ok = speedup >= goal;
    std::printf("%-13s %9ld %10.3f %11.2f %10.3f %11.2f %7.1fx %5.0fx %4s\n", what, count, ours,
                ours * 1e6 / static_cast<double>(count), sqlite,
                sqlite * 1e6 / static_cast<double>(count), speedup, goal, ok ? "yes" : "NO");
    std::fflush(stdout);
    if (!ok) note(what, n, "speedup %.2fx < %.0fx", speedup, goal);
  }

  // A measure with its own unit and limit (lower is better).
  void measure(const char* what, long n, const char* unit, double ours, double sqlite,
               double limit, const char* extra = "") {
    bool ok = ours <= limit;
    std::printf("%-13s %9s %10.3f %11s %10.3f %11s %8s %6s %4s  limit %g %s %s\n", what, "", ours, unit,
                sqlite, unit, "", "", ok ? "yes" : "NO", limit, unit, extra);
    std::fflush(stdout);
    if (!ok) note(what, n, "%.3f %s > %g %s", ours, unit, limit, unit);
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
