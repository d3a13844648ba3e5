// power_env.cpp: the in-memory Env that can lose power (see power_env.h).
#include "tests/data/power_env.h"

#include <cerrno>
#include <cstring>

using platform::files::Mode;

PowerEnv::File* PowerEnv::at(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second.get();
}

int PowerEnv::open(const std::string& path, Mode mode, int* handle) {
  auto it = files_.find(path);
  if (mode == Mode::kCreateNew) {
    if (it != files_.end()) return EEXIST;
    mode = Mode::kCreate;
  }
  if (it == files_.end()) {
    if (mode != Mode::kCreate) return ENOENT;
    it = files_.emplace(path, std::make_shared<File>()).first;
  } else if (mode == Mode::kCreate) {
    it->second->now.clear();
    it->second->pending.push_back(Change{0, "", true});
  }
  handles_[next_] = it->second;
  *handle = next_++;
  return 0;
}

int PowerEnv::close(int handle) { return handles_.erase(handle) ? 0 : EBADF; }

int PowerEnv::pread(int handle, void* buf, size_t n, uint64_t offset,
                    size_t* got) {
  File* f = at(handle);
  if (!f) return EBADF;
  size_t k = offset >= f->now.size() ? 0 : std::min<uint64_t>(n, f->now.size() - offset);
  if (k) std::memcpy(buf, f->now.data() + offset, k);
  *got = k;
  return 0;
}

int PowerEnv::pwrite(int handle, const void* buf, size_t n, uint64_t offset) {
  File* f = at(handle);
  if (!f) return EBADF;
  std::string bytes(static_cast<const char*>(buf), n);
  if (offset + n > f->now.size()) f->now.resize(offset + n, '\0');
  f->now.replace(offset, n, bytes);
  f->pending.push_back(Change{offset, bytes, false});
  return 0;
}

int PowerEnv::sync(int handle) {
  File* f = at(handle);
  if (!f) return EBADF;
  f->synced = f->now;
  f->pending.clear();
  return 0;
}

int PowerEnv::truncate(int handle, uint64_t size) {
  File* f = at(handle);
  if (!f) return EBADF;
  f->now.resize(size, '\0');
  f->pending.push_back(Change{size, "", true});
  return 0;
}

int PowerEnv::size(int handle, uint64_t* size) {
  File* f = at(handle);
  if (!f) return EBADF;
  *size = f->now.size();
  return 0;
}

int PowerEnv::rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return ENOENT;
  files_[to] = it->second;
  files_.erase(from);
  return 0;
}

int PowerEnv::unlink(const std::string& path) {
  return files_.erase(path) ? 0 : ENOENT;
}

std::map<std::string, std::string> PowerEnv::cut(std::mt19937& rng) const {
  std::map<std::string, std::string> disk;
  for (const auto& [path, f] : files_) {
    std::string img = f->synced;
    for (const Change& c : f->pending) {
      int r = int(rng() % 4);
      if (r == 0) continue;  // this write never reached the disk
      if (c.truncate) {
        img.resize(c.offset, '\0');
        continue;
      }
      std::string bytes = c.bytes;
      if (r == 1 && bytes.size() > 1) bytes.resize(rng() % bytes.size());  // torn
      if (c.offset + bytes.size() > img.size())
        img.resize(c.offset + bytes.size(), '\0');
      img.replace(c.offset, bytes.size(), bytes);
    }
    disk[path] = img;
  }
  return disk;
}
