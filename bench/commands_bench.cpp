// commands_bench.cpp: the geospan binary's import, export, check and print
// against the sqlite3 shell on the same pairs, as child processes.
//
// For each size (BENCH_COMMANDS_N, a comma-separated list; default
// 1000000, e.g. BENCH_COMMANDS_N=1000000,10000000) the pairs are drawn from
// the data benchmark's seeded generator (bench/data_gen.h, each "From" name
// non-blank as import requires) into pairs.csv in the current directory,
// then each command runs in turns A B A B (geospan, sqlite3, geospan,
// sqlite3); the table gives the mean wall time of the two runs of each, the
// ratio geospan / sqlite3, and the larger peak resident set of the two
// (wait4's ru_maxrss: the bench keeps itself small, since a child's figure
// starts from its parent's at the fork).
//
//   import  geospan import pairs.csv, into an empty directory
//           sqlite3: .import into a table of the ten columns (one
//           transaction), the distance added as a virtual generated column
//           (spherical law of cosines; .import fills every column, so it
//           comes after), then the two partial indexes, upper(name1) where
//           rtrim(name1) <> '' and dist where dist <> 0
//   export  geospan export out.csv
//           sqlite3 -csv: every column in upper(name1) order, to a file
//   check   geospan check
//           sqlite3: pragma integrity_check
//   check/plain  geospan check again
//           sqlite3: pragma integrity_check of plain.db, the same rows with
//           the distance an ordinary column and the same two indexes (made
//           from pairs.db before the turns, untimed): the generated column
//           makes the check above recompute every distance
//   print   geospan print --to out.txt (the report by name)
//           sqlite3: one printf line a pair (names, kilometres, miles) in
//           upper(name1) order, to a file
// BENCH_COMMANDS_KEEP=1 leaves the files behind. GEOSPAN_SYNC is left as
// the environment has it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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

std::string trimmed(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string::npos ? 0 : end + 1);
}

// pairs.csv of n pairs, written in pieces.
void write_pairs(long n) {
  std::FILE* f = std::fopen("pairs.csv", "wb");
  if (!f) std::abort();
  std::fputs("from name,from latitude degrees,from latitude minutes,"
             "from longitude degrees,from longitude minutes,to name,"
             "to latitude degrees,to latitude minutes,to longitude degrees,"
             "to longitude minutes\r\n", f);
  bench::Rng rng(kSeed);
  for (long i = 0; i < n; ++i) {
    bench::Pair p = bench::random_pair(rng);
    if (bench::blank(p.name1)) p.name1 = bench::random_name(rng);
    std::fprintf(f, "%s,%d,%d,%d,%d,%s,%d,%d,%d,%d\r\n", trimmed(p.name1).c_str(),
                 p.lat1, p.lm1, p.lon1, p.lnm1, trimmed(p.name2).c_str(), p.lat2,
                 p.lm2, p.lon2, p.lnm2);
  }
  if (std::fclose(f) != 0) std::abort();
}

constexpr const char* kImportSql =
    "create table pairs(name1 text, lat1 int, lm1 int, lon1 int, lnm1 int,\n"
    "  name2 text, lat2 int, lm2 int, lon2 int, lnm2 int);\n"
    ".mode csv\n"
    ".import --skip 1 pairs.csv pairs\n"
    "alter table pairs add column dist real generated always as (round(6371.0 *\n"
    "  acos(min(1.0, max(-1.0,\n"
    "    sin(radians(lat1 + lm1 / 60.0)) * sin(radians(lat2 + lm2 / 60.0)) +\n"
    "    cos(radians(lat1 + lm1 / 60.0)) * cos(radians(lat2 + lm2 / 60.0)) *\n"
    "    cos(radians(lon2 + lnm2 / 60.0 - lon1 - lnm1 / 60.0))))), 2)) virtual;\n"
    "create index by_name on pairs(upper(name1)) where rtrim(name1) <> '';\n"
    "create index by_dist on pairs(dist) where dist <> 0;\n";

constexpr const char* kPlainSql =
    "attach 'pairs.db' as g;\n"
    "create table pairs(name1 text, lat1 int, lm1 int, lon1 int, lnm1 int,\n"
    "  name2 text, lat2 int, lm2 int, lon2 int, lnm2 int, dist real);\n"
    "insert into pairs select name1, lat1, lm1, lon1, lnm1, name2, lat2, lm2,\n"
    "  lon2, lnm2, dist from g.pairs;\n"
    "create index by_name on pairs(upper(name1)) where rtrim(name1) <> '';\n"
    "create index by_dist on pairs(dist) where dist <> 0;\n";

void remove_files() {
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02", "pairs.db",
                        "pairs.db-journal", "plain.db", "plain.db-journal",
                        "out.csv", "out.txt", "sqlite.csv", "sqlite.txt"})
    std::remove(p);
}

struct Command {
  const char* name;
  std::vector<std::string> ours;
  const char* ours_out;
  std::vector<std::string> theirs;
  const char* theirs_in;
  const char* theirs_out;
  bool fresh;  // each run starts from no files
  const char* prepare = nullptr;  // a sqlite3 script run first, untimed
};

struct Row {
  std::string command;
  long n;
  Run ours, theirs;
};

bool measure(const Command& c, long n, Row* row) {
  row->command = c.name;
  row->n = n;
  Run ours[2], theirs[2];
  if (c.prepare) {
    std::FILE* f = std::fopen("prepare.sql", "wb");
    if (!f || std::fputs(c.prepare, f) < 0 || std::fclose(f) != 0) return false;
    std::remove("plain.db");
    Run r = run({"sqlite3", "plain.db"}, "prepare.sql", nullptr);
    std::remove("prepare.sql");
    if (r.status != 0) {
      std::fprintf(stderr, "%s at %ld: preparing: exit %d\n", c.name, n, r.status);
      return false;
    }
  }
  for (int turn = 0; turn < 2; ++turn) {
    if (c.fresh) {
      for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    }
    ours[turn] = run(c.ours, nullptr, c.ours_out);
    if (c.fresh) {
      std::remove("pairs.db");
      std::remove("pairs.db-journal");
    }
    theirs[turn] = run(c.theirs, c.theirs_in, c.theirs_out);
    if (ours[turn].status != 0 || theirs[turn].status != 0) {
      std::fprintf(stderr, "%s at %ld: exit %d (geospan) / %d (sqlite3)\n", c.name,
                   n, ours[turn].status, theirs[turn].status);
      return false;
    }
  }
  auto mean = [](const Run* r) {
    Run m;
    m.seconds = (r[0].seconds + r[1].seconds) / 2;
    m.peak_mib = std::max(r[0].peak_mib, r[1].peak_mib);
    return m;
  };
  row->ours = mean(ours);
  row->theirs = mean(theirs);
  return true;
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
  const char* byname =
      "select * from pairs where rtrim(name1) <> '' order by upper(name1)";
  const char* report =
      "select printf('%-30s %-30s %7.0f %7.0f', name1, name2, dist,"
      " round(dist * 0.621371)) from pairs where rtrim(name1) <> ''"
      " order by upper(name1)";
  std::FILE* sql = std::fopen("import.sql", "wb");
  if (!sql || std::fputs(kImportSql, sql) < 0 || std::fclose(sql) != 0) return 1;
  const Command commands[] = {
      {"import", {geospan, "import", "pairs.csv"}, nullptr,
       {"sqlite3", "pairs.db"}, "import.sql", nullptr, true},
      {"export", {geospan, "export", "out.csv"}, nullptr,
       {"sqlite3", "-csv", "pairs.db", byname}, nullptr, "sqlite.csv", false},
      {"check", {geospan, "check"}, nullptr,
       {"sqlite3", "pairs.db", "pragma integrity_check"}, nullptr, nullptr, false},
      {"check/plain", {geospan, "check"}, nullptr,
       {"sqlite3", "plain.db", "pragma integrity_check"}, nullptr, nullptr, false,
       kPlainSql},
      {"print", {geospan, "print", "--to", "out.txt"}, nullptr,
       {"sqlite3", "pairs.db", report}, nullptr, "sqlite.txt", false},
  };
  std::vector<Row> rows;
  bool ok = true;
  for (long n : sizes()) {
    remove_files();
    std::fprintf(stderr, "commands bench: %ld pairs, seed %llu\n", n,
                 static_cast<unsigned long long>(kSeed));
    write_pairs(n);
    for (const Command& c : commands) {
      Row r;
      if (!measure(c, n, &r)) {
        ok = false;
        break;
      }
      rows.push_back(r);
    }
  }
  std::fflush(stderr);
  std::printf("%-11s %10s %11s %11s %6s %11s %11s\n", "command", "pairs",
              "geospan s", "sqlite3 s", "ratio", "geospan MiB", "sqlite3 MiB");
  for (const Row& r : rows)
    std::printf("%-11s %10ld %11.2f %11.2f %6.2f %11.1f %11.1f\n", r.command.c_str(),
                r.n, r.ours.seconds, r.theirs.seconds, r.ours.seconds / r.theirs.seconds,
                r.ours.peak_mib, r.theirs.peak_mib);
  const char* keep = std::getenv("BENCH_COMMANDS_KEEP");
  if (!keep || std::strcmp(keep, "1") != 0) {
    remove_files();
    std::remove("pairs.csv");
    std::remove("import.sql");
  }
  return ok ? 0 : 1;
}
