// tty.cpp: raw mode, signal handlers and restore (see tty.h).
#include "platform/terminal/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace terminal::tty {
namespace {

// Sent on entering raw mode: kitty keyboard flag 1 (disambiguate; text
// stays text, so "reset" can still be typed after a kill -9), xterm
// modifyOtherKeys mode 2 (mode 1 sends a plain ESC for Ctrl-Esc), and
// mouse presses and the wheel reported in SGR form (1000, 1006); with
// Shift held the terminal still selects text itself.
constexpr char kEnable[] = "\x1b[>1u\x1b[>4;2m\x1b[?1000h\x1b[?1006h";
// Sent on every restore: pop the kitty flags, modifyOtherKeys back to its
// default, no mouse reports, colours off, ASCII set, no scroll region,
// cursor shown, at row 25, column 1. The screen is left as it is.
constexpr char kReset[] =
    "\x1b[<u\x1b[>4m\x1b[?1006l\x1b[?1000l\x1b[0m\x1b(B\x1b[r\x1b[?25h\x1b[25;1H";

// Every other signal whose default action ends the process (the real-time
// signals as well, in enter()).
constexpr int kEndSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE,
                               SIGUSR1, SIGUSR2,   SIGALRM, SIGXCPU, SIGVTALRM,
                               SIGPROF, SIGSTKFLT, SIGIO,   SIGPWR};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

int g_fd = -1;
struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_active = 0;
int g_pipe[2] = {-1, -1};
// SIGTSTP was not ignored when we started: there is a job control shell to
// resume us.
bool g_can_stop = false;

void write_fd(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void wake(char why) {
  if (g_pipe[1] >= 0) {
    const ssize_t w = write(g_pipe[1], &why, 1);
    (void)w;  // a full pipe already holds a wake-up
  }
}

void on_end_signal(int sig) {
  if (sig == SIGHUP && g_fd >= 0) fcntl(g_fd, F_SETFL, fcntl(g_fd, F_GETFL) | O_NONBLOCK);
  restore();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, with the default action, once the handler returns
}

// false when `sig` was ignored and stays so.
bool install(int sig, void (*handler)(int), bool keep_ignored) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  if (keep_ignored && sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) return false;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
  return true;
}

void on_stop(int) {
  const int saved_errno = errno;
  restore();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the stop happens here
  install(SIGTSTP, on_stop, false);
  wake('c');
  errno = saved_errno;
}

void on_wake_signal(int sig) {
  const int saved_errno = errno;
  wake(sig == SIGWINCH ? 'w' : 'c');
  errno = saved_errno;
}

// A saved state that is already raw (a program before us died in raw
// mode) would leave the terminal unusable: put back a sane one instead.
void make_sane(struct termios* t) {
  if ((t->c_lflag & (ICANON | ECHO)) != 0) return;
  t->c_iflag |= ICRNL | IXON | BRKINT;
  t->c_oflag |= OPOST | ONLCR;
  t->c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
}

void make_raw(struct termios* t) {
  t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t->c_oflag &= ~OPOST;
  t->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cflag &= ~(CSIZE | PARENB);
  t->c_cflag |= CS8;
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

void restore_at_exit() { restore(); }

}  // namespace

bool enter(int fd, std::string* error) {
  if (tcgetattr(fd, &g_saved) != 0) {
    *error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return false;
  }
  make_sane(&g_saved);
  g_raw = g_saved;
  make_raw(&g_raw);
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  g_fd = fd;
  for (int sig : kEndSignals) install(sig, on_end_signal, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_end_signal, true);
  for (int sig : kCrashSignals) install(sig, on_end_signal, false);
  g_can_stop = install(SIGTSTP, on_stop, true);
  install(SIGCONT, on_wake_signal, false);
  install(SIGWINCH, on_wake_signal, false);
  static bool registered = false;
  if (!registered) registered = std::atexit(restore_at_exit) == 0;
  if (tcsetattr(fd, TCSANOW, &g_raw) != 0) {
    *error = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
    return false;
  }
  g_active = 1;
  write_fd(fd, kEnable, sizeof kEnable - 1);
  return true;
}

void reenter() {
  if (g_fd < 0) return;
  if (tcsetattr(g_fd, TCSANOW, &g_raw) != 0) return;  // still in the background
  if (!g_active) write_fd(g_fd, kEnable, sizeof kEnable - 1);
  g_active = 1;
}

void restore() {
  if (!g_active || g_fd < 0) return;
  g_active = 0;
  write_fd(g_fd, kReset, sizeof kReset - 1);
  tcsetattr(g_fd, TCSANOW, &g_saved);
}

int wake_fd() { return g_pipe[0]; }

bool active() { return g_active != 0; }

void suspend() {
  if (g_can_stop) kill(0, SIGTSTP);
}

}  // namespace terminal::tty
