// terminal.cpp: the terminal's display and keyboard (see terminal.h).
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/end.h"
#include "platform/keys.h"
#include "platform/terminal/tty.h"

#ifdef __linux__
#include <linux/tiocl.h>
#endif

namespace terminal {
namespace {

constexpr int kCtrlZ = 26;
constexpr int kMinRows = platform::kRows - 1;  // screen row 1 may go unseen

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool env_is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

// UTF-8 when the user's locale says so; the program's own locale stays "C".
bool locale_is_utf8() {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* cs = nl_langinfo(CODESET);
    utf8 = cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

int esc_delay_from_environment() {
  const char* v = std::getenv("GEOSPAN_ESCDELAY");
  if (v == nullptr || *v == '\0') return KeyDecoder::kDefaultEscDelayMs;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 2000) return KeyDecoder::kDefaultEscDelayMs;
  return static_cast<int>(ms);
}

// The Linux console's shift state (Shift, Ctrl, Alt held), or -1 elsewhere.
int console_shift_state(int fd) {
#ifdef __linux__
  char arg = TIOCL_GETSHIFTSTATE;
  if (ioctl(fd, TIOCLINUX, &arg) == 0) return static_cast<unsigned char>(arg);
#else
  (void)fd;
#endif
  return -1;
}

void write_all(int fd, const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
      continue;
    }
    if (w <= 0) return;  // the terminal is gone; the next read notices
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Signals whose handlers write to the terminal are held off while a frame
// is written, so that no reset lands inside an escape sequence.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE})
      sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

RenderOptions options_from_environment() {
  RenderOptions o;
  if (env_is("GEOSPAN_CHARSET", "utf8")) o.charset = Charset::kUtf8;
  else if (env_is("GEOSPAN_CHARSET", "dec")) o.charset = Charset::kDec;
  else if (env_is("GEOSPAN_CHARSET", "ascii")) o.charset = Charset::kAscii;
  else o.charset = locale_is_utf8() ? Charset::kUtf8 : Charset::kDec;
  const char* term = std::getenv("TERM");
  o.bold_blink_bright = term != nullptr && std::strcmp(term, "linux") == 0;
  const char* no_color = std::getenv("NO_COLOR");
  o.no_color = no_color != nullptr && *no_color != '\0';
  return o;
}

bool Terminal::can_show(std::string* error) {
  const char* term = std::getenv("TERM");
  if (term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0) return true;
  *error = std::string("this terminal cannot show the screen (TERM is ") +
           (term == nullptr || *term == '\0' ? "not set" : "dumb") +
           "); run geospan in a terminal such as xterm, or set TERM to the terminal's type";
  return false;
}

std::unique_ptr<Terminal> Terminal::open(std::string* error) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open the terminal (/dev/tty): ") + std::strerror(errno);
    return nullptr;
  }
  if (!tty::enter(fd, error)) {
    tty::restore();
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<Terminal> t(new Terminal(fd, options_from_environment(),
                                           esc_delay_from_environment()));
  t->check_size();
  return t;
}

Terminal::Terminal(int fd, RenderOptions options, int esc_delay_ms)
    : fd_(fd),
      renderer_(options),
      decoder_(esc_delay_ms),
      console_(console_shift_state(fd) >= 0),
      no_color_(options.no_color),
      sound_(!env_is("GEOSPAN_SOUND", "off")) {}

Terminal::~Terminal() { restore(); }

void Terminal::restore() { tty::restore(); }

void terminal_restore_for_exit() { tty::restore(); }

void Terminal::write_frame(const std::string& bytes) {
  if (bytes.empty()) return;
  BlockSignals hold;
  write_all(fd_, bytes.data(), bytes.size());
}

void Terminal::present(const platform::Grid& grid, int cursor_row, int cursor_col,
                       bool cursor_visible) {
  grid_ = grid;
  have_grid_ = true;
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
  repaint();
}

// Nothing is drawn while the terminal is back in the shell's hands (after
// the end, or stopped and not yet resumed); a resume draws the last grid.
void Terminal::repaint() {
  if (!have_grid_ || small_ || !tty::active()) return;
  std::string out;
  renderer_.render(grid_, cursor_row_, cursor_col_, cursor_visible_, &out);
  write_frame(out);
}

void Terminal::scrolled(int top, int left, int rows, int cols, int n) {
  if (!small_) renderer_.scrolled(top, left, rows, cols, n);
}

void Terminal::beep() {
  if (sound_ && tty::active()) write_frame("\a");
}

// Reads the size; below 80 x 24 puts up the message, and when the terminal
// has its size again (or any new size) draws everything afresh. On exactly
// 24 rows screen row 1, which holds only window frames, is not shown.
void Terminal::check_size() {
  struct winsize ws;
  int rows = platform::kRows, cols = platform::kCols;
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  const bool changed = rows != rows_ || cols != cols_;
  rows_ = rows;
  cols_ = cols;
  small_ = rows < kMinRows || cols < platform::kCols;
  if (changed) renderer_.set_rows(rows == kMinRows ? kMinRows : platform::kRows);
  if (small_) {
    if (!changed) return;
    const std::string msg = "\x1b[0m\x1b[H\x1b[2Jgeospan needs 80 x 24; this terminal is " +
                            std::to_string(cols) + " x " + std::to_string(rows);
    write_frame(msg);
    renderer_.invalidate();
  } else if (changed) {
    renderer_.invalidate();  // a terminal may reflow its lines on a resize
    repaint();
  }
}

// Handles what the signal handlers left on the wake pipe.
void Terminal::wake_up() {
  char buf[64];
  bool resumed = false, resized = false;
  for (ssize_t n; (n = read(tty::wake_fd(), buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      resumed |= buf[i] == 'c';
      resized |= buf[i] == 'w';
    }
  }
  if (resumed) {
    tty::reenter();
    rows_ = cols_ = 0;  // draw everything again
  }
  if (resumed || resized) check_size();
}

// Reads what the terminal sent. false when it is gone.
bool Terminal::read_input() {
  char buf[256];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  const int shift = console_ ? console_shift_state(fd_) : 0;
  decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), now_ms(), shift < 0 ? 0 : shift);
  return true;
}

// A zero timeout still looks at the terminal once (a poll that does not
// wait), so that key_waiting() sees keys typed since the last read.
int Terminal::next_key(int timeout_ms) {
  const int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  bool looked = false;
  for (;;) {
    const int64_t now = now_ms();
    if (!small_) {
      const int key = decoder_.next(now);
      if (key == kCtrlZ) {
        tty::suspend();
        continue;
      }
      // On 24 rows terminal row r shows screen row r + 1.
      if (key >= keys::kClick && rows_ == kMinRows) return key + 256;
      if (key != 0) return key;
    }
    int wait = deadline < 0 ? -1 : static_cast<int>(deadline > now ? deadline - now : 0);
    const int held = small_ ? -1 : decoder_.wait_ms(now);
    if (held >= 0 && (wait < 0 || held < wait)) wait = held;
    else if (deadline >= 0 && now >= deadline && looked) return 0;
    struct pollfd fds[2] = {{tty::wake_fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
    const int ready = poll(fds, small_ ? 1 : 2, wait);
    looked = true;
    if (ready < 0 && errno != EINTR) return 0;
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) wake_up();
    if (!small_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !read_input()) {
      restore();
      platform::end_program(255, "geospan: the terminal has gone away");
    }
  }
}

}  // namespace terminal
