// list_terminal_bench.cpp: the distance list through the real binary in a
// real terminal: the time from a key to the screen being updated, on a file
// of 1,000,000 pairs (BENCH_PAIRS sets the count).
//
// geospan runs in a detached tmux session of 80 x 25. A tmux control-mode
// client sends each key (send-keys) and reads the pane's output as tmux
// receives it (%output lines, time-stamped here). A key's time is from
// sending it to the last output of its update (the update is over when the
// pane has been quiet for 100 ms). The keys: Down on row 17 (the list
// scrolls by a row), PgDn, Ctrl-PgDn (from the first page), Home (from the
// bar on row 17) and a locator letter, whose time is given less the
// locator's deliberate half-second pause. Each is measured BENCH_REPEAT
// times (20); the table gives the median, the 90th percentile and the
// largest, in milliseconds. Goal: under 20 ms each.
//
// The file is built once per size in ./list_terminal_<n> with the seeded
// generator of the data benchmark (bench/data_gen.h). The binary is
// GEOSPAN_BINARY, else ../geospan next to this program's directory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dist.h"
#include "bench/data_gen.h"
#include "bench/data_ours.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t env_int(const char* name, int64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : dflt;
}

void check(const char* op) {
  if (ERRORCODE() == 0) return;
  std::fprintf(stderr, "list_terminal_bench: %s: %d %s\n", op, ERRORCODE(), ERROR());
  std::exit(2);
}

// Builds (or finds, from an earlier run) the file of n pairs in
// ./list_terminal_<n>; returns that directory's path.
std::string make_file(int64_t n) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) std::exit(2);
  const std::string dir = std::string(cwd) + "/list_terminal_" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  if (chdir(dir.c_str()) != 0) std::exit(2);
  data::set_durable(false);
  data::OPEN(DIST);
  if (ERRORCODE() != 0) {
    data::CREATE(DIST);
    check("CREATE");
    bench::Rng rng(static_cast<uint64_t>(env_int("BENCH_SEED", 1989)));
    bench::OurStore store;
    for (int64_t i = 0; i < n; ++i) store.add(bench::random_pair(rng), uint32_t(i + 1));
  }
  data::CLOSE(DIST);
  if (chdir(cwd) != 0) std::exit(2);
  return dir;
}

std::string binary(const char* argv0) {
  const char* b = std::getenv("GEOSPAN_BINARY");
  if (b && *b) return b;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : argv0;
  return self.substr(0, self.rfind('/')) + "/../geospan";
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t k; (k = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, k);
  pclose(p);
  return out;
}

// A tmux control-mode client: commands in, notifications out.
class Control {
 public:
  explicit Control(const std::string& socket) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("tmux", "tmux", "-L", socket.c_str(), "-C", "attach", "-t", "0",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Control() {
    close(to_);
    close(from_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  void command(const std::string& c) {
    const std::string line = c + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(2);
  }
  // Reads until nothing has come for quiet_ms, and at least until
  // min_ms after `since`; returns the time of the last pane output
  // (since itself when there was none).
  Clock::time_point last_output(Clock::time_point since, int quiet_ms, int min_ms = 0) {
    Clock::time_point last = since;
    bool any = false;
    for (;;) {
      const auto now = Clock::now();
      const auto min_end = since + std::chrono::milliseconds(min_ms);
      const auto quiet_end = (any ? last : now) + std::chrono::milliseconds(quiet_ms);
      const auto end = std::max(min_end, quiet_end);
      if (now >= end && (any || now - since > std::chrono::seconds(5))) return last;
      const int wait = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
      struct pollfd p = {from_, POLLIN, 0};
      if (poll(&p, 1, wait) <= 0) {
        if (!any && Clock::now() - since > std::chrono::seconds(5)) return last;
        continue;
      }
      char buf[65536];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) return last;
      const auto t = Clock::now();
      pending_.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        if (pending_.compare(0, 8, "%output ") == 0) {
          last = t;
          any = true;
          if (std::getenv("BENCH_DEBUG")) {
            std::fprintf(stderr, "%8.1f ms %.60s\n",
                         std::chrono::duration<double, std::milli>(t - since).count(),
                         pending_.c_str() + 8);
          }
        }
        pending_.erase(0, nl + 1);
      }
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_;
};

struct Row {
  const char* what;
  std::vector<double> ms;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)];
}

}  // namespace

int main(int, char** argv) {
  const int64_t n = env_int("BENCH_PAIRS", 1000000);
  const int repeat = static_cast<int>(env_int("BENCH_REPEAT", 20));
  const std::string bin = binary(argv[0]);
  if (access(bin.c_str(), X_OK) != 0 || std::system("tmux -V >/dev/null 2>&1") != 0) {
    std::printf("list_terminal_bench: skipped (needs tmux and %s)\n", bin.c_str());
    return 0;
  }
  const auto t_build = Clock::now();
  const std::string dir = make_file(n);
  std::printf("file of %lld pairs ready in %.1f s\n", static_cast<long long>(n),
              std::chrono::duration<double>(Clock::now() - t_build).count());

  const std::string socket = "geospan-bench-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + socket + " ";
  if (std::system((tmux + "-f /dev/null new-session -d -x 80 -y 25 -c '" + dir +
                   "' 'GEOSPAN_SOUND=off LANG=C.UTF-8 exec " + bin + "'").c_str()) != 0) {
    std::fprintf(stderr, "list_terminal_bench: tmux new-session failed\n");
    return 2;
  }
  std::system((tmux + "set -g window-size manual").c_str());
  auto screen = [&] { return run(tmux + "capture-pane -p -t 0"); };
  auto wait_for = [&](const char* text) {
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (screen().find(text) == std::string::npos) {
      if (Clock::now() > end) {
        std::fprintf(stderr, "list_terminal_bench: no \"%s\" on the screen:\n%s", text,
                     screen().c_str());
        std::system((tmux + "kill-server").c_str());
        std::exit(2);
      }
      usleep(20000);
    }
  };
  wait_for("Distance Calculations");
  Control c(socket);
  c.last_output(Clock::now(), 200);
  c.command("send-keys -t 0 Enter");  // Show Dist By Name
  wait_for("LOCATE:");
  c.last_output(Clock::now(), 300);

  // Sends `key` and returns its time; `setup` keys go first, unmeasured.
  auto measure = [&](const std::string& setup, const std::string& key, int pause_ms) {
    if (!setup.empty()) {
      c.command("send-keys -t 0 " + setup);
      c.last_output(Clock::now(), 100, pause_ms);
    }
    const auto t0 = Clock::now();
    c.command("send-keys -t 0 " + key);
    const auto last = c.last_output(t0, 100, pause_ms + 50);
    return std::chrono::duration<double, std::milli>(last - t0).count() - pause_ms;
  };
  std::vector<Row> rows = {{"Down on row 17", {}}, {"PgDn", {}}, {"Ctrl-PgDn", {}},
                           {"Home", {}}, {"locator letter", {}}};
  const char* letters = "abcdefghijklmnoprstw";
  c.command("send-keys -t 0 End");  // the bar to row 17
  c.last_output(Clock::now(), 100);
  for (int i = 0; i < repeat; ++i) rows[0].ms.push_back(measure("", "Down", 0));
  for (int i = 0; i < repeat; ++i) rows[1].ms.push_back(measure("", "NPage", 0));
  for (int i = 0; i < repeat; ++i) rows[2].ms.push_back(measure("C-PPage", "C-NPage", 0));
  for (int i = 0; i < repeat; ++i) rows[3].ms.push_back(measure("End", "Home", 0));
  for (int i = 0; i < repeat; ++i) {
    const std::string letter(1, letters[i % 20]);
    rows[4].ms.push_back(measure("C-PPage", "-l " + letter, 500));
  }
  const std::string last_screen = screen();
  c.command("send-keys -t 0 C-Escape");
  std::system((tmux + "kill-server").c_str());

  std::printf("key to screen update, %lld pairs, %d times each (ms)\n",
              static_cast<long long>(n), repeat);
  std::printf("| key | median | 90th percentile | largest |\n|---|---|---|---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %.1f | %.1f | %.1f |\n", r.what, percentile(r.ms, 0.5),
                percentile(r.ms, 0.9), percentile(r.ms, 1.0));
  }
  if (last_screen.find("LOCATE:") == std::string::npos) {
    std::fprintf(stderr, "list_terminal_bench: the list was not on the screen at the end:\n%s",
                 last_screen.c_str());
    return 1;
  }
  return 0;
}
