// program_run.h: what the benchmarks that run the real program share: a
// data set written into a new directory, and the program run on it as a
// child process, timed, with its own peak resident memory (getrusage of
// the child).
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/data_gen.h"
#include "bench/data_ours.h"

extern char** environ;

namespace bench {

// `count` pairs of `gen` from `seed` as DIST.DAT and its key files in the
// new directory `dir`; exits the process on failure (it is meant for a
// child, so that the parent stays small).
inline void create_pairs(const char* dir, uint64_t seed, Pair (*gen)(Rng&), int count) {
  if (mkdir(dir, 0700) != 0 || chdir(dir) != 0) std::_Exit(1);
  Rng rng(seed);
  OurStore store;
  store.create();
  store.set_durable(false);
  for (int i = 0; i < count; ++i) store.add(gen(rng), i + 1);
  store.close();
  if (chdir("..") != 0) std::_Exit(1);
}

// Runs the program with `args` in the current directory; false on failure.
inline bool run_program(const std::vector<std::string>& args, double* seconds, long* rss_kib) {
  std::vector<std::string> words{GEOSPAN_BINARY_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  struct rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *rss_kib = use.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `write` (which makes the data sets) in a child process and waits
// for it: the peak the kernel records for a spawned program includes the
// memory of this process when it spawned it, which is then kept small.
// Exits after a message naming `bench` when the child fails.
inline void write_in_child(const char* bench, const std::function<void()>& write) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    write();
    std::_Exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s bench: the data sets could not be written\n", bench);
    std::exit(1);
  }
}

// The program with `args` on the data set in `dir`, its output file (the
// last argument) there: the time of each run, and the counters
// peak_rss_mib and out_mib (the file written, removed afterwards).
inline void measure_program(benchmark::State& state, const std::string& dir,
                            std::vector<std::string> args) {
  const std::string out = dir + "/" + args.back();
  args.insert(args.begin(), {"-C", dir});
  double seconds = 0;
  long rss = 0;
  for (auto _ : state) {
    std::remove(out.c_str());
    if (!run_program(args, &seconds, &rss)) state.SkipWithError("the program failed");
    state.SetIterationTime(seconds);
  }
  struct stat st{};
  stat(out.c_str(), &st);
  std::remove(out.c_str());
  state.counters["peak_rss_mib"] = static_cast<double>(rss) / 1024;
  state.counters["out_mib"] = static_cast<double>(st.st_size) / (1 << 20);
}

}  // namespace bench
