// memory_env.h: an Env whose files live in memory.
//
// Files are byte strings by path; handles refer to them, so a file renamed or
// removed while open stays readable through its handle, as on POSIX. Locks
// behave like flock(): one holder per file, another open of the same file is
// refused, the lock ends at close. Tests read and plant file images directly
// and mark files read-only. The fuzz target uses it to feed arbitrary bytes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/files/env.h"

namespace platform::files {

class MemoryEnv final : public Env {
 public:
  MemoryEnv();
  ~MemoryEnv() override;

  int open(const std::string& path, Mode mode, int* handle) override;
  int close(int handle) override;
  int pread(int handle, void* buf, size_t n, uint64_t offset,
            size_t* got) override;
  int pwrite(int handle, const void* buf, size_t n, uint64_t offset) override;
  int sync(int handle) override;
  int truncate(int handle, uint64_t size) override;
  int size(int handle, uint64_t* size) override;
  int lock(int handle) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int sync_dir(const std::string& path) override;
  bool exists(const std::string& path) override;
  int same_file(int handle, const std::string& path, bool* same) override;

  // Test access to the stored images.
  std::string read_file(const std::string& path) const;  // "" when missing
  void write_file(const std::string& path, const std::string& bytes);
  void set_read_only(const std::string& path, bool read_only);
  int open_handles() const;

 private:
  struct MemFile;
  struct Open;
  MemFile* file_of(int handle, bool write) const;

  std::map<std::string, std::shared_ptr<MemFile>> files_;
  std::map<int, Open> handles_;
  int next_handle_ = 3;
};

}  // namespace platform::files
