// env.h: the file backend every data file operation goes through.
//
// An Env opens files by path and works on them through small integer handles:
// positioned reads and writes, a flush to the device, truncation, an
// exclusive lock, renames and removals. The program uses the POSIX Env; tests
// use the in-memory one (memory_env.h) and wrap either in the fault-injecting
// one (fault_env.h) to reach a full disk, an I/O error or a torn write without
// a real disk. Every call returns 0 or an errno value; none throws.
//
// The POSIX Env can also map a file for reading; the others say ENOTSUP, and
// their callers read with pread instead.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::files {

enum class Mode : uint8_t {
  kRead,       // existing file, reading only
  kReadWrite,  // existing file, reading and writing
  kCreate,     // created (or emptied) for reading and writing
  kCreateNew,  // created for reading and writing; EEXIST when it exists
};

class Env {
 public:
  virtual ~Env() = default;

  virtual int open(const std::string& path, Mode mode, int* handle) = 0;
  virtual int close(int handle) = 0;
  // Reads up to n bytes at offset; *got < n only at the end of the file.
  virtual int pread(int handle, void* buf, size_t n, uint64_t offset,
                    size_t* got) = 0;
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
  // Whether path still names the file open as handle (the same device and
  // inode): false once another program renamed a file over it or removed
  // it. The default, for a backend without names that can change, says yes.
  virtual int same_file(int /*handle*/, const std::string& /*path*/,
                        bool* same) {
    *same = true;
    return 0;
  }

  // Maps the first n bytes (n > 0) of the file for reading at *addr, shared:
  // what pwrite writes to the file shows in the mapping. n may reach past
  // the file's end; that part may be read once the file has grown so far.
  // The mapping stays until unmap(); closing the handle does not end it.
  // Reading a part of it that the file no longer has (cut short by another
  // program) finds zero bytes instead of ending the process, and *lost is
  // true from then on (it stays readable until unmap).
  virtual int map(int /*handle*/, size_t /*n*/, const uint8_t** /*addr*/,
                  const std::atomic<bool>** /*lost*/) {
    return ENOTSUP;
  }
  virtual void unmap(const uint8_t* /*addr*/, size_t /*n*/) {}
  // A page of a mapping that is not in memory is read alone when used, as
  // a pread of it would be; map_ahead starts reading a part of the mapping
  // in without waiting.
  virtual void map_ahead(const uint8_t* /*addr*/, size_t /*n*/) {}
  // Lets a part of a mapping go from the process's memory: the file and
  // the system's cache keep it, and a later read maps it again.
  virtual void map_release(const uint8_t* /*addr*/, size_t /*n*/) {}
};

// The process-wide POSIX Env (never deleted).
Env* posix_env();

}  // namespace platform::files
