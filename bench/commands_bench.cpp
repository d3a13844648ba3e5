// commands_bench.cpp: the geospan binary's import, export, check and print
// against the sqlite3 shell on the same pairs, as child processes.
//
// For each size (BENCH_COMMANDS_N, a comma-separated list; default
// 1000000, e.g. BENCH_COMMANDS_N=1000000,10000000) the pairs are drawn from
// the data benchmark's seeded generator (bench/data_gen.h) into pairs.csv in
// the current directory. Then come BENCH_COMMANDS_RUNS rounds (default 5):
// each runs every command once on each side, geospan first in odd rounds
// and last in even ones, so that neither side always finds the page cache
// as the other left it and a change in the machine's load falls on both.
// The table gives, for each command and SQLite variant, the median wall
// time of the rounds with the least and greatest, the ratio of the medians
// (geospan / sqlite3) and the largest peak resident set of the runs (wait4's
// ru_maxrss: the bench keeps itself small, since a child's figure starts
// from its parent's at the fork).
//
// SQLite is set up as a user who tunes it would:
//   - the distance is a stored column (computed once, at import, with the
//     spherical law of cosines), as geospan stores it;
//   - the name index covers every column, as geospan's name key holds a
//     copy of each record: (upper(name1), then every column) where
//     rtrim(name1) <> ''; the distance index is (dist) where dist <> 0;
//   - an 8 MiB page cache (cache_size), as much as geospan's two key files
//     hold by default;
//   - the variant "sqlite3 mmap" reads through a memory map of up to 1 GiB
//     (mmap_size) as well; it runs for the commands that only read.
//
//   import  geospan import pairs.csv, into an empty directory
//           sqlite3: .import into a temporary table of the ten columns (one
//           transaction), then insert into the table with the stored
//           distance, then the two indexes
//   export  geospan export out.csv
//           sqlite3 -csv: every column in upper(name1) order, to a file
//   check   geospan check
//           sqlite3: pragma integrity_check
//   print   geospan print --to out.txt (the report by name)
//           sqlite3: one printf line a pair (names, kilometres, miles) in
//           upper(name1) order, to a file
// BENCH_COMMANDS_KEEP=1 leaves the files behind. GEOSPAN_SYNC is left as
// the environment has it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/data_gen.h"

namespace {

constexpr uint64_t kSeed = 19890704;
const char* const kGeospan = GEOSPAN_BINARY_PATH;

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  int status = 0;
};

// Runs argv with stdin from `in` and stdout to `out` (paths; null: /dev/null).
Run run(const std::vector<std::string>& argv, const char* in, const char* out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    int i = open(in ? in : "/dev/null", O_RDONLY);
    int o = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) std::abort();
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_mib = double(ru.ru_maxrss) / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

constexpr const char* kColumns =
    "name1 text, lat1 int, lm1 int, lon1 int, lnm1 int,\n"
    "  name2 text, lat2 int, lm2 int, lon2 int, lnm2 int";

const std::string kImportSql = std::string(
    "pragma cache_size=-8192;\n"
    "create temp table csv(") + kColumns + ");\n"
    "create table pairs(" + kColumns + ",\n"
    "  dist real generated always as (round(6371.0 *\n"
    "  acos(min(1.0, max(-1.0,\n"
    "    sin(radians(lat1 + lm1 / 60.0)) * sin(radians(lat2 + lm2 / 60.0)) +\n"
    "    cos(radians(lat1 + lm1 / 60.0)) * cos(radians(lat2 + lm2 / 60.0)) *\n"
    "    cos(radians(lon2 + lnm2 / 60.0 - lon1 - lnm1 / 60.0))))), 2)) stored);\n"
    ".mode csv\n"
    ".import --skip 1 --schema temp pairs.csv csv\n"
    "insert into pairs select * from temp.csv;\n"
    "create index by_name on pairs(upper(name1), name1, lat1, lm1, lon1, lnm1,\n"
    "  name2, lat2, lm2, lon2, lnm2, dist) where rtrim(name1) <> '';\n"
    "create index by_dist on pairs(dist) where dist <> 0;\n";

// The settings of a variant, then `sql`: a script for the shell's stdin,
// whose own output goes to `out` (or nowhere).
std::string script(bool mmap, const char* sql, const char* out) {
  std::string s = ".output /dev/null\npragma cache_size=-8192;\n";
  if (mmap) s += "pragma mmap_size=1073741824;\n";
  s += out ? std::string(".output ") + out + "\n" : std::string();
  return s + sql + "\n";
}

void remove_files() {
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02", "pairs.db", "pairs.db-journal",
                        "out.csv", "out.txt", "sqlite.csv", "sqlite.txt"})
    std::remove(p);
}

bool write_text(const char* path, const std::string& text) {
  std::FILE* f = std::fopen(path, "wb");
  return f && std::fputs(text.c_str(), f) >= 0 && std::fclose(f) == 0;
}

// One command, on geospan and on each SQLite variant (a shell script read
// from its own file).
struct Command {
  const char* name;
  std::vector<std::string> ours;
  std::vector<std::pair<std::string, std::string>> theirs;  // variant, script
  bool fresh;  // each run starts from no files
};

struct Row {
  std::string command, variant;
  long n;
  std::vector<Run> ours, theirs;
};

// Runs every command once on every side, into rows (one per command and
// variant, in order); false when a run failed.
bool round_of(const std::vector<Command>& commands, long n, int round,
              std::vector<Row>& rows) {
  size_t r = 0;
  for (const Command& c : commands) {
    std::vector<Run> theirs;
    auto ours = [&] {
      if (c.fresh)
        for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
      return run(c.ours, nullptr, nullptr);
    };
    const bool ours_first = round % 2 == 0;
    Run o;
    if (ours_first) o = ours();
    for (const auto& [variant, sql] : c.theirs) {
      if (c.fresh) {
        std::remove("pairs.db");
        std::remove("pairs.db-journal");
      }
      const std::string file = "variant.sql";
      if (!write_text(file.c_str(), sql)) return false;
      theirs.push_back(run({"sqlite3", "pairs.db"}, file.c_str(), nullptr));
    }
    if (!ours_first) o = ours();
    for (size_t v = 0; v < c.theirs.size(); ++v, ++r) {
      if (o.status != 0 || theirs[v].status != 0) {
        std::fprintf(stderr, "%s at %ld: exit %d (geospan) / %d (%s)\n", c.name, n, o.status,
                     theirs[v].status, c.theirs[v].first.c_str());
        return false;
      }
      if (rows.size() <= r) rows.push_back({c.name, c.theirs[v].first, n, {}, {}});
      rows[r].ours.push_back(o);
      rows[r].theirs.push_back(theirs[v]);
    }
  }
  return true;
}

struct Summary {
  double median, least, greatest, peak_mib;
};

Summary summary(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  const size_t k = runs.size();
  Summary s{k % 2 ? runs[k / 2].seconds : (runs[k / 2 - 1].seconds + runs[k / 2].seconds) / 2,
            runs.front().seconds, runs.back().seconds, 0};
  for (const Run& r : runs) s.peak_mib = std::max(s.peak_mib, r.peak_mib);
  return s;
}

std::vector<long> sizes() {
  const char* s = std::getenv("BENCH_COMMANDS_N");
  std::vector<long> out;
  for (const char* p = s ? s : "1000000"; *p;) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || v <= 0) break;
    out.push_back(v);
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

}  // namespace

int main() {
  const std::string geospan = kGeospan;
  const char* runs_env = std::getenv("BENCH_COMMANDS_RUNS");
  const int runs = runs_env && std::atoi(runs_env) > 0 ? std::atoi(runs_env) : 5;
  const char* byname =
      ".mode csv\nselect name1, lat1, lm1, lon1, lnm1, name2, lat2, lm2, lon2, lnm2, dist"
      " from pairs where rtrim(name1) <> '' order by upper(name1);";
  const char* report =
      "select printf('%-30s %-30s %7.0f %7.0f', name1, name2, dist,"
      " round(dist * 0.621371)) from pairs where rtrim(name1) <> ''"
      " order by upper(name1);";
  const char* check = "pragma integrity_check;";
  auto variants = [](const char* sql, const char* out) {
    return std::vector<std::pair<std::string, std::string>>{
        {"sqlite3", script(false, sql, out)}, {"sqlite3 mmap", script(true, sql, out)}};
  };
  const std::vector<Command> commands = {
      {"import", {geospan, "import", "pairs.csv"}, {{"sqlite3", kImportSql}}, true},
      {"export", {geospan, "export", "out.csv"}, variants(byname, "sqlite.csv"), false},
      {"check", {geospan, "check"}, variants(check, nullptr), false},
      {"print", {geospan, "print", "--to", "out.txt"}, variants(report, "sqlite.txt"), false},
  };
  std::vector<Row> all;
  bool ok = true;
  for (long n : sizes()) {
    remove_files();
    std::fprintf(stderr, "commands bench: %ld pairs, seed %llu, %d rounds\n", n,
                 static_cast<unsigned long long>(kSeed), runs);
    if (!bench::write_pairs_csv("pairs.csv", n, kSeed)) return 1;
    std::vector<Row> rows;
    for (int round = 0; round < runs && ok; ++round) ok = round_of(commands, n, round, rows);
    if (!ok) break;
    all.insert(all.end(), rows.begin(), rows.end());
  }
  std::fflush(stderr);
  std::printf("%-7s %8s %-12s %22s %22s %6s %8s %8s\n", "command", "pairs", "variant",
              "geospan s (range)", "sqlite3 s (range)", "ratio", "ours MiB", "peer MiB");
  for (const Row& r : all) {
    const Summary o = summary(r.ours), t = summary(r.theirs);
    std::printf("%-7s %8ld %-12s %6.3f (%6.3f-%6.3f) %6.3f (%6.3f-%6.3f) %6.3f %8.1f %8.1f\n",
                r.command.c_str(), r.n, r.variant.c_str(), o.median, o.least, o.greatest,
                t.median, t.least, t.greatest, o.median / t.median, o.peak_mib, t.peak_mib);
  }
  const char* keep = std::getenv("BENCH_COMMANDS_KEEP");
  if (!keep || std::strcmp(keep, "1") != 0) {
    remove_files();
    std::remove("pairs.csv");
    std::remove("variant.sql");
  }
  return ok ? 0 : 1;
}
