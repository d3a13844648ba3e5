// env.h: the file backend every data file operation goes through.
//
// An Env opens files by path and works on them through small integer handles:
// positioned reads and writes, a flush to the device, truncation, an
// exclusive lock, renames and removals. The program uses the POSIX Env; tests
// use the in-memory one (memory_env.h) and wrap either in the fault-injecting
// one (fault_env.h) to reach a full disk, an I/O error or a torn write without
// a real disk. Every call returns 0 or an errno value; none throws.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace platform::files {

enum class Mode : uint8_t {
  kRead,       // existing file, reading only
  kReadWrite,  // existing file, reading and writing
  // A new file for reading and writing, for a file written under a
  // temporary name: whatever the name holds is removed first (a symbolic
  // link itself, never the file it points to), then the file is created
  // exclusively, so no existing file is ever followed or emptied. A
  // directory there gives EISDIR.
  kCreate,
  kCreateNew,  // created for reading and writing; EEXIST when it exists
};

// What open() of a path that names a FIFO, a socket or a device gives:
// such a path is never opened as a file (its open never waits for a
// writer or a carrier).
constexpr int kNotRegularFile = ENODEV;

// The text of an error an Env call gave: strerror's, but "not a regular
// file" for kNotRegularFile (strerror would say "No such device").
inline const char* error_text(int err) {
  return err == kNotRegularFile ? "not a regular file" : std::strerror(err);
}

class Env {
 public:
  virtual ~Env() = default;

  // A directory gives EISDIR, anything else but a regular file
  // kNotRegularFile.
  virtual int open(const std::string& path, Mode mode, int* handle) = 0;
  virtual int close(int handle) = 0;
  // Reads up to n bytes at offset; *got < n only at the end of the file.
  virtual int pread(int handle, void* buf, size_t n, uint64_t offset,
                    size_t* got) = 0;
  // Reads as one pread of their total would, into the buffers in turn. The
  // default reads each with pread, so a backend that changes pread changes
  // this too.
  struct Span {
    void* buf;
    size_t n;
  };
  virtual int preadv(int handle, const Span* spans, int count, uint64_t offset,
                     size_t* got) {
    size_t done = 0;
    for (int i = 0; i < count; ++i) {
      size_t g = 0;
      if (int e = pread(handle, spans[i].buf, spans[i].n, offset + done, &g))
        return e;
      done += g;
      if (g < spans[i].n) break;
    }
    *got = done;
    return 0;
  }
  // A hint that the first `head` and the last `tail` bytes of the file at
  // path will be read soon, so that a device can fetch several places at
  // once instead of one after another. It changes no result and reports
  // nothing; the default does nothing.
  virtual void will_need(const std::string& /*path*/, uint64_t /*head*/,
                         uint64_t /*tail*/) {}
  // Writes all n bytes at offset, or fails (a prefix may have been written).
  virtual int pwrite(int handle, const void* buf, size_t n,
                     uint64_t offset) = 0;
  // Puts the file's data and size on the device (fdatasync).
  virtual int sync(int handle) = 0;
  virtual int truncate(int handle, uint64_t size) = 0;
  virtual int size(int handle, uint64_t* size) = 0;
  // Takes an exclusive lock without waiting: EWOULDBLOCK when another open
  // of the same file holds it. The lock ends when the handle is closed.
  virtual int lock(int handle) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  // Puts the directory entry of path (after a create or rename) on the device.
  virtual int sync_dir(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // Gives the file open as handle the permission bits of the file at
  // `model` (the data file, for its key files; the file a new one
  // replaces), so that a copy of its contents is no more readable than
  // it. Nothing when model does not exist; the default does nothing.
  virtual int copy_mode(int /*handle*/, const std::string& /*model*/) {
    return 0;
  }
  // Whether path still names the file open as handle (the same device and
  // inode): false once another program renamed a file over it or removed
  // it. The default, for a backend without names that can change, says yes.
  virtual int same_file(int /*handle*/, const std::string& /*path*/,
                        bool* same) {
    *same = true;
    return 0;
  }
};

// An Env that hands every call to another. A backend that changes some
// calls (the fault-injecting one, the tests' power-loss one) derives from
// it and overrides only those.
class ForwardingEnv : public Env {
 public:
  explicit ForwardingEnv(Env* base) : base_(base) {}

  int open(const std::string& path, Mode mode, int* handle) override {
    return base_->open(path, mode, handle);
  }
  int close(int handle) override { return base_->close(handle); }
  int pread(int handle, void* buf, size_t n, uint64_t offset,
            size_t* got) override {
    return base_->pread(handle, buf, n, offset, got);
  }
  int preadv(int handle, const Span* spans, int count, uint64_t offset,
             size_t* got) override {
    return base_->preadv(handle, spans, count, offset, got);
  }
  void will_need(const std::string& path, uint64_t head,
                 uint64_t tail) override {
    base_->will_need(path, head, tail);
  }
  int pwrite(int handle, const void* buf, size_t n, uint64_t offset) override {
    return base_->pwrite(handle, buf, n, offset);
  }
  int sync(int handle) override { return base_->sync(handle); }
  int truncate(int handle, uint64_t size) override {
    return base_->truncate(handle, size);
  }
  int size(int handle, uint64_t* size) override {
    return base_->size(handle, size);
  }
  int lock(int handle) override { return base_->lock(handle); }
  int rename(const std::string& from, const std::string& to) override {
    return base_->rename(from, to);
  }
  int unlink(const std::string& path) override { return base_->unlink(path); }
  int sync_dir(const std::string& path) override {
    return base_->sync_dir(path);
  }
  bool exists(const std::string& path) override { return base_->exists(path); }
  int copy_mode(int handle, const std::string& model) override {
    return base_->copy_mode(handle, model);
  }
  int same_file(int handle, const std::string& path, bool* same) override {
    return base_->same_file(handle, path, same);
  }

 protected:
  Env* base() const { return base_; }

 private:
  Env* base_;
};

// The process-wide POSIX Env (never deleted).
Env* posix_env();

}  // namespace platform::files
