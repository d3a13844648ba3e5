// file_printer.cpp: a printer that is a file or a device (see printer.h).
//
// A regular file is created when missing and appended to (or, handed over
// open, written where it is); a path under /dev/ is only opened, never
// created, so an unplugged printer gives ENOENT
// instead of a stray file. On a terminal device, raw mode clears OPOST so
// that no LF becomes CR LF on the way out. A regular file (or one still to
// be made) takes 64 KiB blocks; a device gets each page as it ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/printer/backends.h"
#include "platform/printer/fdio.h"
#include "platform/printer/same_file.h"

namespace platform {

FilePrinter::FilePrinter(std::string path)
    : path_(std::move(path)), write_(printer_io::write_all) {
  struct stat st;
  bool regular = path_.rfind("/dev/", 0) != 0 &&
                 (::stat(path_.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode));
  block_ = regular ? 64 * 1024 : 0;
}

FilePrinter::FilePrinter(std::string name, int fd)
    : path_(std::move(name)), block_(64 * 1024), fd_(fd), borrowed_(true),
      write_(printer_io::write_all) {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  at_ = at > 0 ? static_cast<uint64_t>(at) : 0;
}

FilePrinter::~FilePrinter() { abandon(); }

// Opened without blocking, so that a FIFO nobody reads gives ENXIO and a
// terminal line without carrier does not hang; writes then block as usual.
int FilePrinter::open_target() {
  if (fd_ >= 0) return 0;
  if (is_protected(path_)) return EACCES;  // a data file: never appended to
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (path_.rfind("/dev/", 0) != 0) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path_.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int fl = fcntl(fd, F_GETFL);
  if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
    int err = errno;
    ::close(fd);
    return err;
  }
  fd_ = fd;
  struct stat st;
  at_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  apply_mode();
  return 0;
}

void FilePrinter::apply_mode() {
  if (fd_ < 0 || !::isatty(fd_)) return;
  if (raw_ && !saved_) {
    auto saved = std::make_unique<termios>();
    if (tcgetattr(fd_, saved.get()) != 0) return;
    termios t = *saved;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(fd_, TCSADRAIN, &t) == 0) saved_ = std::move(saved);
  } else if (!raw_ && saved_) {
    tcsetattr(fd_, TCSADRAIN, saved_.get());
    saved_.reset();
  }
}

size_t FilePrinter::block_phase() const {
  if (block_ == 0) return 0;
  uint64_t at = at_;
  struct stat st;
  if (fd_ < 0) at = ::stat(path_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return static_cast<size_t>(at % block_);
}

int FilePrinter::write(std::span<const uint8_t> bytes, size_t& done) {
  if (done >= bytes.size()) return 0;
  if (int err = open_target()) return err;
  const size_t before = done;
  const int err = write_(fd_, bytes, done);
  at_ += done - before;
  return err;
}

int FilePrinter::close_target() {
  if (fd_ < 0 || borrowed_) return 0;
  bool was_raw = raw_;
  raw_ = false;
  apply_mode();
  raw_ = was_raw;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 || errno == EINTR ? 0 : errno;
}

int FilePrinter::finish() { return close_target(); }

void FilePrinter::abandon() { close_target(); }

void FilePrinter::set_raw(bool on) {
  raw_ = on;
  apply_mode();
}

}  // namespace platform
