// tmux_session.cpp: the real-terminal test harness (see tmux_session.h).
#include "tmux_session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace terminal {
namespace {

// Only standard output comes back. The exit status is dropped, so a command that cannot start and
// one that prints nothing both give "".
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// A file that cannot be opened reads as empty, so the answer is false unless `needle` is empty.
bool file_contains(const std::string& path, const std::string& needle) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str().find(needle) != std::string::npos;
}

// The pane's launcher: this test program, started with GEOSPAN_TEST_EXEC
// set, writes its pid, puts the job control signals back to their defaults
// (tmux starts panes with SIGTSTP ignored, and a shell cannot undo that)
// and becomes the geospan binary, before any test code runs.
const bool kLauncher = [] {
  // This initializer runs ahead of main in every start of the test program; without the variable
  // it returns at once and the tests go on.
  const char* bin = std::getenv("GEOSPAN_TEST_EXEC");
  if (bin == nullptr) return false;
  // SIGINT is here because the script's `trap '' INT` ignores it, and an ignored signal stays
  // ignored across exec.
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGQUIT, SIGPIPE, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
  unsetenv("GEOSPAN_TEST_EXEC");
  std::ofstream("pid.tmp") << getpid() << "\n";
  // The rename makes "pid" appear only once its number is written, so pid() cannot read half a
  // file.
  rename("pid.tmp", "pid");
  // exec keeps the process id, so the number just written is the program's own. It returns only on
  // failure, and _exit then ends the process without running the test program's exit handlers.
  execl(bin, bin, static_cast<char*>(nullptr));
  _exit(127);
}();

std::string self_path() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::u32string utf32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and the mask keeps its payload bits. For E2 95 94, len is 3
    // and the mask 0x0F: 2, then 0x95, then 0x2554. A sequence cut off at the end of the string
    // yields what its bytes gave so far.
    const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t u = len == 1 ? b : b & (0x3F >> (len - 1));
    for (int k = 1; k < len && i + k < s.size(); ++k) u = (u << 6) | (s[i + k] & 0x3F);
    out.push_back(u);
    i += len;
  }
  return out;
}

std::string TmuxSession::binary() {
  const char* b = std::getenv("GEOSPAN_BINARY");
  return b && *b ? b : "/work/main/build/geospan";
}

std::string TmuxSession::unavailable() {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) return "tmux is not installed";
  const std::string bin = binary();
  if (access(bin.c_str(), X_OK) != 0) return "no geospan binary at " + bin + " (set GEOSPAN_BINARY)";
  // A program built before its entry point opened the terminal cannot be
  // driven through one.
  if (!file_contains(bin, "geospan needs 80 x 24")) return bin + " does not use the terminal layer yet";
  return "";
}

TmuxSession::TmuxSession(const std::string& env,
                         const std::function<void(const std::string& dir)>& prepare, int rows) {
  static int counter = 0;
  // The process id and the counter keep sessions apart, both between test processes and within
  // one.
  socket_ = "geospan-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  char dir[] = "/tmp/geospan-tmux-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array. On failure dir_ stays empty and
  // started() false.
  if (mkdtemp(dir) == nullptr) return;
  dir_ = dir;
  if (prepare) prepare(dir_);
  // The script moves "rc" into place last, so once it exists "after" is complete too. Status 148
  // is 128 + 20, a stop by SIGTSTP. The final sleep keeps the pane open for reading the screen.
  std::ofstream script(dir_ + "/run.sh");
  // bash with job control, so that Ctrl-Z really stops the program (a
  // process group without a job control shell above it ignores stops) and
  // the script can bring it back with fg once the test says so.
  script << "set -m; trap '' INT\n"
         << "export LANG=C.UTF-8 LC_ALL=C.UTF-8 GEOSPAN_SOUND=off " << env << "\n"
         << "stty -g > before\n"
         << "GEOSPAN_TEST_EXEC='" << binary() << "' '" << self_path() << "'\n"
         << "rc=$?\n"
         << "if [ $rc = 148 ]; then\n"
         << "  stty -g > suspended.tmp; mv suspended.tmp suspended\n"
         << "  while [ ! -f resume ]; do sleep 0.02; done\n"
         << "  fg; rc=$?\n"
         << "fi\n"
         << "echo $rc > rc.tmp\n"
         << "stty -g > after\n"
         << "mv rc.tmp rc\n"
         << "exec sleep 600\n";
  // Closing flushes the script to disk before bash reads it.
  script.close();
  // `-f /dev/null` keeps the user's tmux settings out, and `-c` lets the script use bare file
  // names. Success means only that tmux made the session, not that the program runs.
  started_ = std::system(("tmux -L " + socket_ + " -f /dev/null new-session -d -x 80 -y " +
                          std::to_string(rows) + " -c " +
                          dir_ + " 'bash run.sh'").c_str()) == 0;
}

TmuxSession::~TmuxSession() {
  const char* tmp = std::getenv("TMUX_TMPDIR");
  const std::string socket_file = std::string(tmp && *tmp ? tmp : "/tmp") + "/tmux-" +
                                  std::to_string(getuid()) + "/" + socket_;
  // The server is stopped before the directory goes, since the pane's script writes there.
  std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
  unlink(socket_file.c_str());  // tmux leaves it behind
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
  return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

// The arguments pass through a shell first, so text with spaces or special characters needs its
// own quotes.
void TmuxSession::send(const std::string& args) const { tmux("send-keys -t 0 " + args); }

std::vector<std::u32string> TmuxSession::screen() const {
  std::vector<std::u32string> lines;
  std::istringstream in(tmux("capture-pane -p -t 0"));
  for (std::string line; std::getline(in, line);) lines.push_back(utf32(line));
  // Padding to 25 lets callers index any line on a 24-row pane, or after a failed capture.
  lines.resize(25);
  return lines;
}

std::string TmuxSession::screen_text() const { return tmux("capture-pane -p -t 0"); }

std::string TmuxSession::line_with_colours(int row) const {
  // tmux counts the visible lines from 0, so row 5 is captured with -S 4 -E 4.
  const std::string r = std::to_string(row - 1);
  std::string line = tmux("capture-pane -e -p -t 0 -S " + r + " -E " + r);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::pair<int, int> TmuxSession::cursor() const {
  // If tmux gives no answer, the result is {0, 0}, which is no real position.
  int y = -1, x = -1;
  std::sscanf(tmux("display -p -t 0 '#{cursor_y} #{cursor_x}'").c_str(), "%d %d", &y, &x);
  return {y + 1, x + 1};
}

bool TmuxSession::wait_for(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tried at least once, even with a time limit of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool TmuxSession::wait_for_text(const std::u32string& text, double seconds) const {
  return wait_for([&] {
    // The text must lie within one screen line; a match is not carried over a line break.
    for (const std::u32string& l : screen())
      if (l.find(text) != std::u32string::npos) return true;
    return false;
  }, seconds);
}

// An empty file also gives "", so wait_for_file is the way to tell that one exists.
std::string TmuxSession::file(const std::string& name) const {
  std::ifstream f(dir_ + "/" + name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TmuxSession::wait_for_file(const std::string& name, double seconds) const {
  return wait_for([&] {
    struct stat st;
    return stat((dir_ + "/" + name).c_str(), &st) == 0;
  }, seconds);
}

std::string TmuxSession::stty(const std::string& tty) {
  // stty reports on its standard input, so the device is redirected there.
  return run("stty -g < '" + tty + "' 2>/dev/null");
}

void TmuxSession::put_file(const std::string& name) const {
  // Existence is the whole signal: the script's wait loop tests only whether "resume" is there.
  std::ofstream(dir_ + "/" + name) << "\n";
}

int TmuxSession::pid() const {
  if (!wait_for_file("pid")) return -1;
  return std::atoi(file("pid").c_str());
}

}  // namespace terminal
