// data_child.h: the workloads that need a process of their own.
//
// The benchmark starts itself again (fork + exec of /proc/self/exe with
// --child MODE STORE ...) in the directory of the files:
//   cold STORE          opens the file, reads the first 17 by name, prints the
//                       milliseconds that took (from before the open)
//   page STORE ROWS     pages through the whole file forward with the list's
//                       cache (Store::list_cache) and prints its peak
//                       resident set in KiB (VmHWM: a fresh exec starts
//                       it anew, where getrusage's maxrss would carry the
//                       parent's over the exec)
// The parent reads that one line and also times fork to exit.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/data_ours.h"
#include "bench/data_sqlite.h"
#include "bench/data_work.h"

namespace bench {

struct ChildResult {
  double value = 0;    // what the child printed
  double wall_ms = 0;  // fork to exit
};

inline std::unique_ptr<Store> make_store(const char* name) {
  if (std::strcmp(name, "sqlite") == 0) return std::make_unique<SqliteStore>(false);
  if (std::strcmp(name, "sqlite_mmap") == 0) return std::make_unique<SqliteStore>(true);
  return std::make_unique<OurStore>();
}

inline ChildResult spawn_child(const char* mode, const char* store, const std::string& arg = "") {
  int fds[2];
  if (pipe(fds) != 0) die("bench", "pipe failed");
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    execl("/proc/self/exe", "data_bench", "--child", mode, store, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  char line[128] = {};
  size_t got = 0;
  ssize_t r;
  while (got < sizeof line - 1 && (r = ::read(fds[0], line + got, sizeof line - 1 - got)) > 0)
    got += static_cast<size_t>(r);
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult res;
  res.wall_ms = since(t0) * 1000;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(store, "child process failed");
  res.value = std::atof(line);
  return res;
}

// Every file of the current directory, opened for reading.
template <typename F>
void each_file(F f) {
  DIR* d = opendir(".");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = ::open(e->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    f(fd);
    ::close(fd);
  }
  closedir(d);
}

// Flushes every file of the current directory and drops it from the page
// cache, so that the next open reads from the device.
inline void evict_files() {
  each_file([](int fd) {
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  });
}

inline long vm_hwm_kib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(f);
  return kib;
}

inline int child_main(int argc, char** argv) {
  if (argc < 4) return 1;
  std::string mode = argv[2];
  auto store = make_store(argv[3]);
  if (mode == "cold") {
    Row rows[kPage];
    auto t0 = Clock::now();
    store->open();
    int n = store->page(nullptr, true, rows, kPage);
    double ms = since(t0) * 1000;
    if (n == 0) die(store->name(), "cold start read no rows");
    std::printf("%.4f\n", ms);
  } else if (mode == "page") {
    Digest d;
    store->open();
    store->list_cache(true);
    page_all(*store, true, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0, &d);
    std::printf("%ld\n", vm_hwm_kib());
  } else {
    return 1;
  }
  store->close();
  std::fflush(stdout);
  return 0;
}

}  // namespace bench
