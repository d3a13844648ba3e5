// power_env.cpp: the in-memory Env that can lose power (see power_env.h).
#include "tests/data/power_env.h"

#include <algorithm>
#include <cerrno>
#include <set>

using platform::files::Mode;

// The File record is shared between files_ and handles_, so a handle still open after a rename or
// unlink keeps recording into the same File. A create puts a fresh record under the path, with an
// empty synced image and nothing pending.
int PowerEnv::open(const std::string& path, Mode mode, int* handle) {
  int e = ForwardingEnv::open(path, mode, handle);
  if (e) return e;
  // A create makes a new file at once (a directory change).
  std::shared_ptr<File>& f = files_[path];
  if (!f || mode == Mode::kCreate || mode == Mode::kCreateNew)
    f = std::make_shared<File>();
  handles_[*handle] = f;
  return 0;
}

// Only the handle entry goes. Changes not yet synced stay pending under the path, so a close does
// not make them durable.
int PowerEnv::close(int handle) {
  handles_.erase(handle);
  return ForwardingEnv::close(handle);
}

int PowerEnv::pwrite(int handle, const void* buf, size_t n, uint64_t offset) {
  int e = ForwardingEnv::pwrite(handle, buf, n, offset);
  if (!e)
    handles_.at(handle)->pending.push_back(
        Change{offset, std::string(static_cast<const char*>(buf), n), false});
  return e;
}

int PowerEnv::sync(int handle) {
  int e = ForwardingEnv::sync(handle);
  uint64_t size = 0;
  if (!e) e = ForwardingEnv::size(handle, &size);
  if (e) return e;
  File& f = *handles_.at(handle);
  // The new image is read back whole from the live file instead of being replayed from the pending
  // list, which is then emptied because the image already contains those changes.
  f.synced.assign(size, '\0');
  size_t got = 0;
  e = ForwardingEnv::pread(handle, f.synced.data(), size, 0, &got);
  f.pending.clear();
  return e;
}

int PowerEnv::truncate(int handle, uint64_t size) {
  int e = ForwardingEnv::truncate(handle, size);
  if (!e) handles_.at(handle)->pending.push_back(Change{size, "", true});
  return e;
}

int PowerEnv::rename(const std::string& from, const std::string& to) {
  int e = ForwardingEnv::rename(from, to);
  if (e) return e;
  // The record moves with its pending changes, so a rename does not make unsynced bytes durable. A
  // record previously under the target name is replaced, and its old content can't appear after a
  // cut.
  files_[to] = files_[from];
  files_.erase(from);
  return 0;
}

int PowerEnv::unlink(const std::string& path) {
  int e = ForwardingEnv::unlink(path);
  if (!e) files_.erase(path);
  return e;
}

std::map<std::string, std::string> PowerEnv::cut(std::mt19937& rng) const {
  std::map<std::string, std::string> disk;
  for (const auto& [path, f] : files_) {
    std::string img = f->synced;
    for (const Change& c : f->pending) {
      // Each change draws for itself: 0 loses it, 1 tears a write, 2 and 3 keep it whole. A
      // truncation is never torn, so 1 to 3 all apply it.
      int r = int(rng() % 4);
      if (r == 0) continue;  // this write never reached the disk
      if (c.truncate) {
        img.resize(c.offset, '\0');
        continue;
      }
      std::string bytes = c.bytes;
      if (r == 1 && bytes.size() > 1) bytes.resize(rng() % bytes.size());  // torn
      // An earlier extending write may have been lost, leaving the image shorter than this offset,
      // and replace() throws when it starts past the end. With 100 bytes there and 50 written at
      // 300, the image grows to 350 and bytes 100 to 299 are zero.
      if (c.offset + bytes.size() > img.size())
        img.resize(c.offset + bytes.size(), '\0');
      img.replace(c.offset, bytes.size(), bytes);
    }
    disk[path] = img;
  }
  return disk;
}

std::map<std::string, std::string> PowerEnv::revert_sectors(
    std::mt19937& rng) const {
  constexpr uint64_t kSector = 512;
  std::map<std::string, std::string> disk;
  for (const auto& [path, f] : files_) {
    std::string img = f->synced;
    // Reads the image as it stands at the call, padded with zeros to a full sector, so versions
    // taken at different file sizes are all 512 bytes long.
    auto sector = [&](uint64_t s) {
      std::string b(kSector, '\0');
      if (s * kSector < img.size())
        b.replace(0, std::min<uint64_t>(kSector, img.size() - s * kSector),
                  img, s * kSector, kSector);
      return b;
    };
    std::map<uint64_t, std::vector<std::string>> versions;
    std::vector<uint64_t> sizes = {img.size()};
    auto touched = [&](uint64_t from, uint64_t to) {
      for (uint64_t s = from / kSector; s * kSector < to; ++s) {
        auto& v = versions[s];
        if (v.empty()) v.push_back(sector(s));  // as synced
      }
    };
    for (const Change& c : f->pending) {
      uint64_t to = c.truncate ? std::max<uint64_t>(img.size(), c.offset)
                               : c.offset + c.bytes.size();
      // Must run before the image changes: a sector's first entry is its content as last synced.
      touched(c.offset, to);
      if (c.truncate) {
        img.resize(c.offset, '\0');
      } else {
        if (to > img.size()) img.resize(to, '\0');
        img.replace(c.offset, c.bytes.size(), c.bytes);
      }
      // 100 bytes written at offset 500 end at 600, so sectors 0 and 1 each gain a version.
      for (uint64_t s = (c.offset) / kSector;
           s * kSector < to; ++s)
        versions[s].push_back(sector(s));
      sizes.push_back(img.size());
    }
    // Drawn independently of the sector versions, so a new size can meet old content and the
    // reverse.
    uint64_t size = sizes[rng() % sizes.size()];
    std::string out = f->synced;
    out.resize(size, '\0');
    for (const auto& [s, v] : versions) {
      // The map is ordered by sector, so all later ones lie past the end too.
      if (s * kSector >= size) break;
      const std::string& pick = v[rng() % v.size()];
      uint64_t n = std::min<uint64_t>(kSector, size - s * kSector);
      out.replace(s * kSector, n, pick, 0, n);
    }
    disk[path] = out;
  }
  return disk;
}

bool PowerEnv::every_cut(size_t most,
                         std::vector<std::map<std::string, std::string>>* out) const {
  // Starts from one empty disk, which each file multiplies by its possible images; 2 disks and 3
  // images give 6.
  std::vector<std::map<std::string, std::string>> disks = {{}};
  for (const auto& [path, f] : files_) {
    std::set<std::string> images = {f->synced};
    for (const Change& c : f->pending) {
      // A set merges equal images, so the limit counts distinct outcomes.
      std::set<std::string> next = images;  // the change lost
      for (const std::string& img : images) {
        if (c.truncate) {
          std::string t = img;
          t.resize(c.offset, '\0');
          next.insert(t);
          continue;
        }
        for (size_t keep : {c.bytes.size(), c.bytes.size() / 2}) {
          std::string t = img;
          if (c.offset + keep > t.size()) t.resize(c.offset + keep, '\0');
          t.replace(c.offset, keep, c.bytes, 0, keep);
          next.insert(t);
        }
      }
      images = std::move(next);
      // Checked after every change, so the set stops growing soon after it passes the limit.
      if (images.size() > most) return false;
    }
    if (disks.size() * images.size() > most) return false;
    std::vector<std::map<std::string, std::string>> more;
    for (const auto& d : disks)
      for (const std::string& img : images) {
        more.push_back(d);
        more.back()[path] = img;
      }
    disks = std::move(more);
  }
  *out = std::move(disks);
  return true;
}
