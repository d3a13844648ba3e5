// posix_env.cpp: the Env on POSIX files (see env.h).
//
// Reads and writes are retried on EINTR and after short counts; the lock is a
// flock() lock, which belongs to the open file description, so closing some
// other descriptor of the same file does not drop it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/env.h"

namespace platform::files {
namespace {

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PosixEnv final : public Env {
 public:
  // Opened without blocking, so that a FIFO or a device at the path cannot
  // hang the open; anything but a regular file is then refused.
  int open(const std::string& path, Mode mode, int* handle) override {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
      case Mode::kRead: flags |= O_RDONLY; break;
      case Mode::kReadWrite: flags |= O_RDWR; break;
      case Mode::kCreate:
      case Mode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    int fd;
    for (int tries = 0;; ++tries) {
      // A name left by a run that stopped (or planted there) is removed,
      // never opened: unlink takes a link away and leaves what it names.
      if (mode == Mode::kCreate && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int e = errno;
        return e == EPERM && is_dir(path) ? EISDIR : e;
      }
      do fd = ::open(path.c_str(), flags, 0666); while (fd < 0 && errno == EINTR);
      // Another program made the name again in between: once more.
      if (fd >= 0 || errno != EEXIST || mode != Mode::kCreate || tries == 10) break;
    }
    struct stat st;
    if (fd < 0) {
      // A socket cannot be opened at all (ENXIO): the same refusal.
      const int e = errno;
      return e == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)
                 ? kNotRegularFile
                 : e;
    }
    int e = ::fstat(fd, &st) != 0 ? errno : 0;
    if (!e && !S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    const int fl = e ? 0 : fcntl(fd, F_GETFL);
    if (!e && (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1)) e = errno;
    if (e) {
      ::close(fd);
      return e;
    }
    *handle = fd;
    return 0;
  }

  int close(int handle) override { return ::close(handle) == 0 ? 0 : errno; }

  int pread(int handle, void* buf, size_t n, uint64_t offset,
            size_t* got) override {
    const Span one{buf, n};
    return preadv(handle, &one, 1, offset, got);
  }

  int preadv(int handle, const Span* spans, int count, uint64_t offset,
             size_t* got) override {
    constexpr int kMost = 64;
    if (count > kMost) return Env::preadv(handle, spans, count, offset, got);
    iovec v[kMost];
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      v[i] = iovec{spans[i].buf, spans[i].n};
      total += spans[i].n;
    }
    size_t done = 0;
    int at = 0;  // the first buffer not yet full; v[at] is what is left of it
    while (done < total) {
      // One buffer by pread: the kernel copies into it faster than into
      // a list of one.
      const off_t at_offset = static_cast<off_t>(offset + done);
      ssize_t r = count - at == 1
                      ? ::pread(handle, v[at].iov_base, v[at].iov_len, at_offset)
                      : ::preadv(handle, v + at, count - at, at_offset);
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
      for (size_t left = static_cast<size_t>(r); left > 0;) {
        size_t take = left < v[at].iov_len ? left : v[at].iov_len;
        v[at].iov_base = static_cast<char*>(v[at].iov_base) + take;
        v[at].iov_len -= take;
        left -= take;
        if (v[at].iov_len == 0) ++at;
      }
    }
    *got = done;
    return 0;
  }

  void will_need(const std::string& path, uint64_t head,
                 uint64_t tail) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      uint64_t size = static_cast<uint64_t>(st.st_size);
      uint64_t from = size > tail ? size - tail : 0;
      if (head > from) head = from;  // one range when the two meet
      if (head > 0) ::posix_fadvise(fd, 0, off_t(head), POSIX_FADV_WILLNEED);
      if (size > from)
        ::posix_fadvise(fd, off_t(from), off_t(size - from), POSIX_FADV_WILLNEED);
    }
    ::close(fd);
  }

  int pwrite(int handle, const void* buf, size_t n, uint64_t offset) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(handle, static_cast<const char*>(buf) + done,
                           n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) return EIO;
      done += static_cast<size_t>(r);
    }
    return 0;
  }

  int sync(int handle) override {
    return ::fdatasync(handle) == 0 ? 0 : errno;
  }

  int truncate(int handle, uint64_t size) override {
    int r;
    do r = ::ftruncate(handle, static_cast<off_t>(size));
    while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
  }

  int size(int handle, uint64_t* size) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) return errno;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int lock(int handle) override {
    int r;
    do r = ::flock(handle, LOCK_EX | LOCK_NB); while (r < 0 && errno == EINTR);
    if (r == 0) return 0;
    return errno == EAGAIN ? EWOULDBLOCK : errno;
  }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  int sync_dir(const std::string& path) override {
    int fd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int r = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return r;
  }

  int same_file(int handle, const std::string& path, bool* same) override {
    struct stat open_st, path_st;
    if (::fstat(handle, &open_st) != 0) return errno;
    if (::stat(path.c_str(), &path_st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return errno;
      *same = false;
      return 0;
    }
    *same = open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
    return 0;
  }

  int copy_mode(int handle, const std::string& model) override {
    struct stat st;
    if (::stat(model.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    return ::fchmod(handle, st.st_mode & 0777) == 0 ? 0 : errno;
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
};

}  // namespace

Env* posix_env() {
  static PosixEnv* env = new PosixEnv;
  return env;
}

}  // namespace platform::files
