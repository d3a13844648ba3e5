// restore.cpp: a data file cut short, found and mended (see restore.h).
#include "services/data/restore.h"

#include <cerrno>
#include <map>
#include <vector>

#include "platform/files/env.h"
#include "services/data/bytes.h"
#include "services/data/dat_format.h"
#include "services/data/keys/key_file.h"
#include "services/data/keys/key_page.h"
#include "services/data/packed.h"

namespace data {
namespace {

using platform::files::Mode;

// Reads the header and tail of the open data file fd and the key files'
// headers: what the file holds and what they know. *file_id is 0 when the
// header is not sound (nothing to say then: the header check reports it).
int look(platform::files::Env* env, const FileDecl& d, int fd,
         const std::string& path, LostTail* t, uint64_t* file_id) {
  *t = LostTail{};
  *file_id = 0;
  uint8_t header[kBlockSize];
  size_t got = 0;
  uint64_t size = 0;
  int e = env->pread(fd, header, kBlockSize, 0, &got);
  if (!e) e = env->size(fd, &size);
  if (e) return e;
  uint64_t id = 0;
  if (check_header(d, header, got, &id) != HeaderCheck::kOk) return 0;
  DataGeometry g(d.record_length);
  Tail tail;
  e = read_tail(env, fd, size, g, &tail);
  if (e) return e == EIO ? 0 : e;
  t->zeros = tail.zeros;
  if (tail.zeros) return 0;  // damage of its own kind, which OPEN names
  *file_id = id;
  t->holds = tail.slots;
  for (int i = 0; i < d.key_count; ++i) {
    KeyHeader h;
    if (!read_key_header(env, key_path(path, i + 1), &h) || h.file_id != id)
      continue;
    if (tail.torn && h.slots >= tail.torn) t->holds = tail.torn;
    if (h.slots > t->known) t->known = h.slots;
  }
  return 0;
}

// The record copies of slots (from, to] in the leaves of key i's file,
// when it is closed cleanly and keeps copies.
void copies_in(platform::files::Env* env, const FileDecl& d, int i,
               const std::string& key_file, uint64_t file_id, uint32_t from,
               uint32_t to, std::map<uint32_t, std::vector<uint8_t>>* out) {
  const KeyDecl& k = d.keys[i];
  const int copy = record_copy(k, d.record_length);
  KeyHeader h;
  if (copy == 0 || !read_key_header(env, key_file, &h) ||
      h.file_id != file_id || h.dirty || h.copy != copy)
    return;
  int fd = -1;
  if (env->open(key_file, Mode::kRead, &fd)) return;
  const size_t esize = k.length + 4, lsize = esize + copy;
  std::vector<uint8_t> page(kPageSize);
  for (uint32_t p = 1; p < h.pages; ++p) {
    size_t got = 0;
    if (env->pread(fd, page.data(), kPageSize, uint64_t(p) * kPageSize, &got) ||
        got < kPageSize)
      break;
    const uint8_t* pg = page.data();
    if (page_type(pg) != kLeaf || page_own(pg) != p || !page_sealed(pg) ||
        kPageHeader + size_t(page_count(pg)) * lsize > kPageSize)
      continue;
    for (int j = 0; j < page_count(pg); ++j) {
      const uint8_t* entry = pg + kPageHeader + size_t(j) * lsize;
      const uint8_t* record = entry + esize;
      uint32_t n = get32be(entry + k.length);
      if (n > from && n <= to && key_entry_is(d, k, record, entry))
        (*out)[n].assign(record, record + d.record_length);
    }
  }
  env->close(fd);
}

}  // namespace

int find_lost_tail(const FileDecl& d, LostTail* t) {
  platform::files::Env* env = data::env();
  const std::string path = data_path(d);
  int fd = -1;
  *t = LostTail{};
  if (int e = env->open(path, Mode::kRead, &fd)) return e;
  uint64_t id = 0;
  int e = look(env, d, fd, path, t, &id);
  env->close(fd);
  return e;
}

int restore_lost_tail(const FileDecl& d, Restored* r) {
  platform::files::Env* env = data::env();
  const std::string path = data_path(d);
  *r = Restored{};
  int fd = -1;
  int e = env->open(path, Mode::kReadWrite, &fd);
  if (!e) e = env->lock(fd);
  LostTail t;
  uint64_t id = 0;
  if (!e) e = look(env, d, fd, path, &t, &id);
  if (e || t.missing() == 0) {
    if (fd >= 0) env->close(fd);
    return e;
  }
  r->missing = t.missing();
  std::map<uint32_t, std::vector<uint8_t>> copies;
  for (int i = 0; i < d.key_count && copies.size() < r->missing; ++i) {
    size_t before = copies.size();
    copies_in(env, d, i, key_path(path, i + 1), id, t.holds, t.known, &copies);
    if (copies.size() > before && r->from.empty()) r->from = key_path(path, i + 1);
  }
  r->restored = uint32_t(copies.size());
  // Cut a part of a slot off the end, then write the lost slots.
  DataGeometry g(d.record_length);
  e = env->truncate(fd, g.end_of(t.holds));
  std::vector<uint8_t> slot(g.slot_size);
  for (uint32_t n = t.holds + 1; !e && n <= t.known; ++n) {
    auto it = copies.find(n);
    if (it != copies.end()) {
      encode_slot(g, n, it->second.data(), kLive, slot.data());
    } else {
      std::fill(slot.begin(), slot.end(), 0);
      slot[0] = kDamaged;
    }
    e = env->pwrite(fd, slot.data(), slot.size(), g.offset(n));
  }
  if (!e) e = env->sync(fd);
  env->close(fd);
  return e;
}

}  // namespace data
