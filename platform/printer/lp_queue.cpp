// lp_queue.cpp: asking lpstat about an lp command's queue (see lp_queue.h).
#include "platform/printer/lp_queue.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace platform {
namespace {

constexpr size_t kOutputMax = 65536;  // of lpstat's output read

// The standard output of the command `argv` (searched on the PATH, no
// shell, its error output to /dev/null) when it exits with 0, else "".
std::string output_of(std::vector<std::string> argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (err == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (text.size() < kOutputMax) text.append(buf, size_t(n));
    }
  }
  ::close(out[0]);
  if (err != 0) return "";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

// The destination of the lp command line: its -d, else the environment's,
// else the system default; "" when there is none.
std::string destination(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "-d" && i + 1 < argv.size()) return argv[i + 1];
    if (argv[i].size() > 2 && argv[i].compare(0, 2, "-d") == 0) return argv[i].substr(2);
  }
  for (const char* name : {"LPDEST", "PRINTER"})
    if (const char* v = std::getenv(name); v && *v) return v;
  // "system default destination: office"
  const std::string said = output_of({"lpstat", "-d"});
  const size_t colon = said.find(": ");
  if (colon == std::string::npos) return "";
  std::string dest = said.substr(colon + 2);
  while (!dest.empty() && (dest.back() == '\n' || dest.back() == ' ')) dest.pop_back();
  return dest;
}

}  // namespace

bool is_lp_command(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const std::string& p = argv[0];
  return p == "lp" || (p.size() > 3 && p.compare(p.size() - 3, 3, "/lp") == 0);
}

bool lp_text_queue(const std::vector<std::string>& argv) {
  const std::string dest = destination(argv);
  if (dest.empty() || dest[0] == '-') return false;
  // "\tInterface: /etc/cups/ppd/office.ppd" (or, for a queue of another
  // server, its URI and ".ppd"); a raw queue shows no interface.
  const std::string about = output_of({"lpstat", "-l", "-p", dest});
  const size_t at = about.find("Interface: ");
  if (at == std::string::npos) return false;
  const size_t end = about.find('\n', at);
  const std::string line = about.substr(at, end == std::string::npos ? end : end - at);
  return line.size() > 4 && line.compare(line.size() - 4, 4, ".ppd") == 0;
}

}  // namespace platform
