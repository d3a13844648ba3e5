// memory_env.cpp: the in-memory Env (see memory_env.h).
#include "platform/files/memory_env.h"

#include <cerrno>
#include <cstring>

namespace platform::files {

// Keeps two maps: names to files, and handle numbers to open records. Both share ownership of a
// MemFile, so unlink, rename or a fresh create changes only what a name leads to, while handles go
// on using the file they opened. Reads, writes, sizes and locks start from a handle and reach the
// file through file_of; the other calls work on names. Failures come back as errno values, with 0
// for success.
struct MemoryEnv::MemFile {
  std::string bytes;
  bool read_only = false;
  int lock_holder = 0;  // handle holding the lock, 0 none
};

struct MemoryEnv::Open {
  std::shared_ptr<MemFile> file;
  bool writable;
};

MemoryEnv::MemoryEnv() = default;
MemoryEnv::~MemoryEnv() = default;

int MemoryEnv::open(const std::string& path, Mode mode, int* handle) {
  auto it = files_.find(path);
  if (mode == Mode::kCreateNew) {
    if (it != files_.end()) return EEXIST;
    mode = Mode::kCreate;
  }
  if (mode == Mode::kCreate) {
    // A new file in place of whatever the name held (as on POSIX, a
    // handle still open on the old one keeps it).
    if (it == files_.end()) it = files_.emplace(path, nullptr).first;
    it->second = std::make_shared<MemFile>();
  } else if (it == files_.end()) {
    return ENOENT;
  } else if (mode == Mode::kReadWrite && it->second->read_only) {
    return EACCES;
  }
  // Numbers only count up and are not reused after close, so a stale handle gets EBADF instead of
  // reaching another file.
  int h = next_handle_++;
  handles_[h] = Open{it->second, mode != Mode::kRead};
  *handle = h;
  return 0;
}

int MemoryEnv::close(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  // Closing a second handle on the same file leaves the holder's lock in place.
  if (it->second.file->lock_holder == handle) it->second.file->lock_holder = 0;
  handles_.erase(it);
  return 0;
}

// The pointer is borrowed from the handle's record, so it must not be used after that handle is
// closed. An unknown handle and a write through a read-only one both give nullptr, which callers
// turn into EBADF.
MemoryEnv::MemFile* MemoryEnv::file_of(int handle, bool write) const {
  auto it = handles_.find(handle);
  if (it == handles_.end() || (write && !it->second.writable)) return nullptr;
  return it->second.file.get();
}

int MemoryEnv::pread(int handle, void* buf, size_t n, uint64_t offset,
                     size_t* got) {
  MemFile* f = file_of(handle, false);
  if (!f) return EBADF;
  size_t have = f->bytes.size();
  // Testing offset first keeps have - offset from wrapping. With 10 bytes stored, asking for 8 at
  // offset 6 gives 4; at offset 10 it gives 0, still a success.
  size_t k = offset >= have ? 0 : std::min<uint64_t>(n, have - offset);
  if (k) std::memcpy(buf, f->bytes.data() + offset, k);
  *got = k;
  return 0;
}

int MemoryEnv::pwrite(int handle, const void* buf, size_t n, uint64_t offset) {
  MemFile* f = file_of(handle, true);
  if (!f) return EBADF;
  // A write past the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file make it 7
  // long, with bytes 3 and 4 zero.
  if (offset + n > f->bytes.size()) f->bytes.resize(offset + n, '\0');
  if (n) std::memcpy(f->bytes.data() + offset, buf, n);
  return 0;
}

int MemoryEnv::sync(int handle) { return file_of(handle, false) ? 0 : EBADF; }

int MemoryEnv::truncate(int handle, uint64_t size) {
  MemFile* f = file_of(handle, true);
  if (!f) return EBADF;
  f->bytes.resize(size, '\0');
  return 0;
}

int MemoryEnv::size(int handle, uint64_t* size) {
  MemFile* f = file_of(handle, false);
  if (!f) return EBADF;
  *size = f->bytes.size();
  return 0;
}

int MemoryEnv::lock(int handle) {
  MemFile* f = file_of(handle, false);
  if (!f) return EBADF;
  if (f->lock_holder != 0 && f->lock_holder != handle) return EWOULDBLOCK;
  f->lock_holder = handle;
  return 0;
}

int MemoryEnv::rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return ENOENT;
  // Held across the erase, which may drop the last other reference. Erasing before storing also
  // makes a rename onto the same name keep the file.
  std::shared_ptr<MemFile> f = it->second;
  files_.erase(it);
  files_[to] = f;
  return 0;
}

int MemoryEnv::unlink(const std::string& path) {
  return files_.erase(path) ? 0 : ENOENT;
}

int MemoryEnv::sync_dir(const std::string&) { return 0; }

bool MemoryEnv::exists(const std::string& path) {
  return files_.count(path) != 0;
}

// Compares identity, not contents: a file created anew under the name is a different one, even
// with equal bytes.
int MemoryEnv::same_file(int handle, const std::string& path, bool* same) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  auto it = files_.find(path);
  *same = it != files_.end() && it->second == h->second.file;
  return 0;
}

std::string MemoryEnv::read_file(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second->bytes;
}

void MemoryEnv::write_file(const std::string& path, const std::string& bytes) {
  // A new name starts as a null entry and is filled at once; an existing file is changed in place,
  // so its open handles see the new bytes.
  auto& f = files_[path];
  if (!f) f = std::make_shared<MemFile>();
  f->bytes = bytes;
}

void MemoryEnv::set_read_only(const std::string& path, bool read_only) {
  auto it = files_.find(path);
  if (it != files_.end()) it->second->read_only = read_only;
}

int MemoryEnv::open_handles() const { return static_cast<int>(handles_.size()); }

}  // namespace platform::files
