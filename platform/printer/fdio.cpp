// fdio.cpp: write_all (see fdio.h).
#include "platform/printer/fdio.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace platform::printer_io {
namespace {

// Blocks SIGPIPE for its lifetime. A SIGPIPE raised meanwhile by one of our
// own writes is taken off the pending set before the old mask comes back.
class PipeSignalHold {
 public:
  PipeSignalHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe_, &old_);
    was_blocked_ = sigismember(&old_, SIGPIPE) == 1;
  }
  ~PipeSignalHold() {
    if (raised_ && !was_blocked_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_, old_;
  bool was_blocked_ = false;
  bool raised_ = false;
};

}  // namespace

int write_all(int fd, std::span<const uint8_t> bytes, size_t& done) {
  PipeSignalHold hold;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : EIO;  // a write that takes nothing: no progress
    if (err == EPIPE) hold.raised();
    return err;
  }
  return 0;
}

}  // namespace platform::printer_io
