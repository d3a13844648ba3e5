// posix_env.cpp: the Env on POSIX files (see env.h).
//
// Reads and writes are retried on EINTR and after short counts; the lock is a
// flock() lock, which belongs to the open file description, so closing some
// other descriptor of the same file does not drop it.
//
// Mappings are noted in a fixed table that a SIGBUS handler reads: a read of
// a mapped page the file no longer holds (another program cut the file
// short) has that page replaced by a zero page and the mapping marked lost,
// and the read goes on; the caller finds the loss through the flag map()
// gave it and ends the run with its own error. A SIGBUS elsewhere goes to
// the handler that was there before (the terminal's, which puts the
// terminal back), or to the default action. The handler is installed at the
// first map() and again at a later one when another has taken its place.
// Mappings are MADV_RANDOM: a page not in memory is read alone when used,
// and map_ahead() asks for more.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files/env.h"

namespace platform::files {
namespace {

struct Mapping {
  std::atomic<uintptr_t> base{0};  // 0: a free entry
  std::atomic<size_t> length{0};
  std::atomic<bool> lost{false};
};
constexpr int kMappings = 64;
Mapping g_maps[kMappings];
uintptr_t g_page = 4096;    // the system page size
struct sigaction g_before;  // the SIGBUS action ours replaced

void on_bus(int sig, siginfo_t* info, void* context) {
  uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Mapping& m : g_maps) {
    uintptr_t base = m.base.load(std::memory_order_acquire);
    if (base == 0 || at < base ||
        at - base >= m.length.load(std::memory_order_relaxed))
      continue;
    void* page = reinterpret_cast<void*>(at & ~(g_page - 1));
    void* zero = mmap(page, g_page, PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zero == MAP_FAILED) break;
    m.lost.store(true, std::memory_order_release);
    return;  // the read is made again, on the zero page
  }
  if (g_before.sa_flags & SA_SIGINFO) {
    if (g_before.sa_sigaction) return g_before.sa_sigaction(sig, info, context);
  } else if (g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN) {
    return g_before.sa_handler(sig);
  }
  signal(sig, SIG_DFL);  // the faulting read is made again and ends us
}

void install_bus_handler() {
  struct sigaction now;
  if (sigaction(SIGBUS, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_bus) return;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) g_page = uintptr_t(page);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_bus;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  g_before = now;
  sigaction(SIGBUS, &sa, nullptr);
}

void advise(const uint8_t* addr, size_t n, int advice) {
  uintptr_t at = reinterpret_cast<uintptr_t>(addr);
  uintptr_t from = at & ~(g_page - 1);
  ::madvise(reinterpret_cast<void*>(from), n + (at - from), advice);
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixEnv final : public Env {
 public:
  int open(const std::string& path, Mode mode, int* handle) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case Mode::kRead: flags |= O_RDONLY; break;
      case Mode::kReadWrite: flags |= O_RDWR; break;
      case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case Mode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd;
    do fd = ::open(path.c_str(), flags, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    *handle = fd;
    return 0;
  }

  int close(int handle) override { return ::close(handle) == 0 ? 0 : errno; }

  int pread(int handle, void* buf, size_t n, uint64_t offset,
            size_t* got) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(handle, static_cast<char*>(buf) + done, n - done,
                          static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return 0;
  }

  void will_need(const std::string& path, uint64_t head,
                 uint64_t tail) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  int map(int handle, size_t n, const uint8_t** addr,
          const std::atomic<bool>** lost) override {
    if (n == 0) return EINVAL;
    Mapping* slot = nullptr;
    for (Mapping& m : g_maps)
      if (m.base.load(std::memory_order_relaxed) == 0) {
        slot = &m;
        break;
      }
    if (!slot) return ENOMEM;
    install_bus_handler();
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, handle, 0);
    if (p == MAP_FAILED) return errno;
    ::madvise(p, n, MADV_RANDOM);  // no read-around: map_ahead asks for more
    slot->length.store(n, std::memory_order_relaxed);
    slot->lost.store(false, std::memory_order_relaxed);
    slot->base.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
    *addr = static_cast<const uint8_t*>(p);
    *lost = &slot->lost;
    return 0;
  }

  void map_ahead(const uint8_t* addr, size_t n) override {
    advise(addr, n, MADV_WILLNEED);
  }

  void map_release(const uint8_t* addr, size_t n) override {
    advise(addr, n, MADV_DONTNEED);  // a shared file mapping: nothing lost
  }

  void unmap(const uint8_t* addr, size_t n) override {
    uintptr_t base = reinterpret_cast<uintptr_t>(addr);
    for (Mapping& m : g_maps)
      if (base != 0 && m.base.load(std::memory_order_relaxed) == base) {
        m.base.store(0, std::memory_order_release);
        ::munmap(const_cast<uint8_t*>(addr), n);
      }
  }
};

}  // namespace

Env* posix_env() {
  static PosixEnv* env = new PosixEnv;
  return env;
}

}  // namespace platform::files
