// restore.cpp: a data file cut short, found and mended (see restore.h).
#include "services/data/restore.h"

#include <algorithm>
#include <cerrno>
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
  // An unfinished load's slots (and zeros) are its own, no records.
  uint32_t committed = 0;
  if (decode_load_mark(header + kLoadMarkOffset, &committed))
    tail = Tail{tail.zeros ? committed
                           : std::min(committed, tail.torn ? tail.torn : tail.slots),
                0, 0, 0};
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

bool find_copies(platform::files::Env* env, const FileDecl& d,
                 const std::string& data_path, uint64_t file_id,
                 CopySource* out) {
  bool found = false;
  for (int f = 1; f <= d.key_count; ++f) {
    const std::string path = key_path(data_path, f);
    KeyHeader h;
    if (!read_key_header(env, path, &h) || h.number < 1 ||
        h.number > d.key_count || (file_id && h.file_id != file_id))
      continue;
    const int i = h.number - 1;
    const KeyDecl& k = d.keys[i];
    const int copy = record_copy(k, d.record_length);
    if (copy == 0 || h.copy != copy || h.length != k.length ||
        h.attrs != key_attributes(k))
      continue;
    // A clean one before one marked dirty.
    if (found && (h.dirty || !out->header.dirty)) continue;
    *out = CopySource{path, h, i};
    found = true;
  }
  return found;
}

bool copies_older(const KeyHeader& h, uint64_t data_seq) {
  return h.close_seq + (h.dirty ? 1 : 0) < data_seq;
}

bool copies_of_pairs(platform::files::Env* env, const FileDecl& d,
                     const std::string& data_path, CopySource* out) {
  return find_copies(env, d, data_path, 0, out) && out->header.count > 0;
}

void each_copy(platform::files::Env* env, const FileDecl& d,
               const CopySource& src, const std::function<bool(uint32_t)>& want,
               const std::function<void(uint32_t, const uint8_t*)>& got) {
  const KeyDecl& k = d.keys[src.key];
  const size_t esize = k.length + 4, lsize = esize + src.header.copy;
  int fd = -1;
  uint64_t size = 0;
  if (env->open(src.path, Mode::kRead, &fd)) return;
  if (env->size(fd, &size)) size = 0;
  // Every page the file holds: one marked dirty may have more than its
  // header counts.
  std::vector<uint8_t> page(kPageSize);
  for (uint64_t p = 1; (p + 1) * kPageSize <= size; ++p) {
    size_t n = 0;
    if (env->pread(fd, page.data(), kPageSize, p * kPageSize, &n) || n < kPageSize)
      break;
    const uint8_t* pg = page.data();
    if (page_type(pg) != kLeaf || page_own(pg) != p || !page_sealed(pg) ||
        kPageHeader + size_t(page_count(pg)) * lsize > kPageSize)
      continue;
    for (int j = 0; j < page_count(pg); ++j) {
      const uint8_t* entry = pg + kPageHeader + size_t(j) * lsize;
      const uint8_t* record = entry + esize;
      const uint32_t r = get32be(entry + k.length);
      if (r > 0 && want(r) && key_entry_is(d, k, record, entry)) got(r, record);
    }
  }
  env->close(fd);
}

namespace {

// The slots 1..known that hold no record: true in *need. Of the `holds`
// slots the file's size holds, those are the damaged ones (all zero
// included); after known it reads on only while slots are in use, and
// stops at kTailBlocks blocks of zeros (as read_tail does), so a file
// extended far by zeros is not read through. *used: the last slot not all
// zero. *aside: the slots set aside as damaged ('X'), which a copy in the
// name key mends too (noise over a slot may begin with that byte; a
// rebuild that marked one left it out of the key). Reads the data file in
// runs of whole blocks.
int find_needed(platform::files::Env* env, int fd, const DataGeometry& g,
                uint32_t holds, uint32_t known, std::vector<bool>* need,
                std::vector<bool>* aside, uint32_t* used) {
  need->assign(size_t(known) + 1, true);
  need->at(0) = false;
  aside->assign(size_t(known) + 1, false);
  *used = 0;
  constexpr uint32_t kRunBlocks = 256;
  std::vector<uint8_t> run(size_t(kRunBlocks) * kBlockSize);
  const uint32_t zero_run = kTailBlocks * g.per_block;
  uint32_t n = 1;
  while (n <= holds && (n <= known || n - *used <= zero_run)) {
    size_t got = 0;
    const uint64_t at = g.offset(n);  // n starts a block
    if (int e = env->pread(fd, run.data(), run.size(), at, &got)) return e;
    if (got == 0) break;
    for (; n <= holds && g.offset(n) + g.slot_size <= at + got; ++n) {
      const uint8_t* slot = run.data() + (g.offset(n) - at);
      if (!slot_empty(g, slot)) *used = n;
      SlotCopy live;
      if (n <= known) {
        const SlotState state = decode_slot(g, n, slot, &live);
        (*need)[n] = state == SlotState::kBad;
        (*aside)[n] = state == SlotState::kMarked;
      }
    }
  }
  return 0;
}

// restore_from_copies on the open data file fd (or a new file to be one),
// with the key files beside d's data file.
int mend(platform::files::Env* env, const FileDecl& d, int fd, Restored* r,
         bool take_older) {
  const std::string path = data_path(d);
  uint8_t header[kBlockSize] = {};
  size_t got = 0;
  uint64_t size = 0;
  int e = env->size(fd, &size);
  if (!e) e = env->pread(fd, header, kBlockSize, 0, &got);
  if (e) return e;
  uint64_t id = 0;
  const HeaderCheck hc = check_header(d, header, got, &id);
  if (hc == HeaderCheck::kDiffers) return 0;  // not this program's file
  // Lost: not readable, or both state copies damaged (its id still known).
  const bool readable = hc == HeaderCheck::kOk;
  uint64_t seq = 0, s = 0;
  bool state_ok = false;
  for (uint32_t c = 0; readable && c < 2; ++c)
    if (decode_state(header + kStateOffset[c], c, &s)) {
      seq = std::max(seq, s);
      state_ok = true;
    }
  const bool header_lost = !state_ok;
  CopySource src;
  if (!find_copies(env, d, path, readable ? id : 0, &src)) return 0;
  id = src.header.file_id;
  uint32_t known = 0;
  for (int i = 0; i < d.key_count; ++i) {
    KeyHeader h;
    if (read_key_header(env, key_path(path, i + 1), &h) && h.file_id == id)
      known = std::max(known, h.slots);
  }
  const DataGeometry g(d.record_length);
  uint32_t holds = 0;
  if (header_lost) {
    holds = size > kBlockSize ? g.count(size) : 0;
    if (holds > known) return 0;  // the key file does not vouch for it
  } else {
    uint32_t committed = 0;
    if (decode_load_mark(header + kLoadMarkOffset, &committed))
      return 0;  // an unfinished import: OPEN cuts it off first
    Tail tail;
    e = read_tail(env, fd, size, g, &tail);
    if (e && e != EIO) return e;
    // Zeros through the tail: the slots the file's size holds are looked
    // at (the zero ones are damaged), none taken as missing unread.
    holds = e ? 0 : tail.zeros ? g.count(size) : (tail.torn ? tail.torn : tail.slots);
  }
  std::vector<bool> need, aside;
  uint32_t used = 0;
  if ((e = find_needed(env, fd, g, holds, known, &need, &aside, &used))) return e;
  r->missing = uint32_t(std::count(need.begin(), need.end(), true));
  const bool any_aside = std::count(aside.begin(), aside.end(), true) > 0;
  if (r->missing == 0 && !any_aside && !header_lost) return 0;
  std::vector<uint8_t> slot(g.slot_size);
  r->older = !header_lost && copies_older(src.header, seq);
  if (r->older) r->from = src.path;
  if (r->older && !take_older) {
    // Counted only: nothing changes until the user chooses.
    each_copy(env, d, src,
              [&](uint32_t n) { return n <= known && (need[n] || aside[n]); },
              [&](uint32_t n, const uint8_t*) {
                if (need[n] || aside[n]) ++r->waiting;
                need[n] = aside[n] = false;
              });
    if (r->waiting) return 0;
  }
  each_copy(env, d, src,
            [&](uint32_t n) { return n <= known && (need[n] || aside[n]); },
            [&](uint32_t n, const uint8_t* record) {
              if (e) return;
              encode_slot(g, n, record, kLive, slot.data());
              e = env->pwrite(fd, slot.data(), slot.size(), g.offset(n));
              if (aside[n]) ++r->missing;  // one set aside counts once mended
              need[n] = aside[n] = false;
              ++r->restored;
            });
  if (r->restored) r->from = src.path;
  // Missing slots without a copy keep their numbers, set aside; a
  // damaged one stays as it is for BUILD to set aside.
  std::fill(slot.begin(), slot.end(), 0);
  slot[0] = kDamaged;
  for (uint32_t n = used + 1; !e && n <= known; ++n)
    if (need[n]) e = env->pwrite(fd, slot.data(), slot.size(), g.offset(n));
  // Zeros after the last slot in use (and after those the key file knows)
  // hold nothing: cut off with a part of a slot at the end.
  const uint64_t end = g.end_of(std::max(known, used));
  if (!e && size > end) e = env->truncate(fd, end);
  if (!e && header_lost) {
    encode_header(d, id, header);
    encode_state(header + kStateOffset[0], 0, src.header.close_seq);
    e = env->pwrite(fd, header, kBlockSize, 0);
    r->header = !e;
    r->from = src.path;
  }
  if (!e) e = env->sync(fd);
  return e;
}

}  // namespace

int restore_from_copies(const FileDecl& d, Restored* r, bool take_older) {
  platform::files::Env* env = data::env();
  int fd = -1;
  *r = Restored{};
  const std::string path = data_path(d);
  int e = env->open(path, Mode::kReadWrite, &fd);
  CopySource src;
  if (e == ENOENT && copies_of_pairs(env, d, path, &src)) {
    // Made exclusively, with the mode of the key file that holds every
    // pair; another program that made it meanwhile is refused by the lock.
    e = env->open(path, Mode::kCreateNew, &fd);
    if (!e) {
      r->made = true;
      e = env->copy_mode(fd, src.path);
      if (!e) e = env->sync_dir(path);
    } else if (e == EEXIST) {
      e = env->open(path, Mode::kReadWrite, &fd);
    }
  }
  if (!e) e = env->lock(fd);
  if (!e) e = mend(env, d, fd, r, take_older);
  if (fd >= 0) env->close(fd);
  return e;
}

int take_copies(const FileDecl& d, Restored* r, std::string* kept_as) {
  platform::files::Env* env = data::env();
  const std::string path = data_path(d), old = path + ".OLD",
                    fresh = path + ".NEW";
  *r = Restored{};
  *kept_as = old;
  int fd = -1, copy = -1, made = -1;
  int e = env->open(path, Mode::kReadWrite, &fd);
  if (!e) e = env->lock(fd);
  // The file there is kept whole under the other name first (never over a
  // file of that name), so that nothing of it is lost either.
  if (!e) e = env->open(old, Mode::kCreateNew, &copy);
  if (!e) e = env->copy_mode(copy, path);
  std::vector<uint8_t> buf(size_t(1) << 20);
  for (uint64_t at = 0; !e;) {
    size_t got = 0;
    e = env->pread(fd, buf.data(), buf.size(), at, &got);
    if (e || got == 0) break;
    e = env->pwrite(copy, buf.data(), got, at);
    at += got;
  }
  if (!e) e = env->sync(copy);
  if (!e) e = env->sync_dir(old);
  // The new data file is made whole under a temporary name and renamed
  // over the old one: there is always a data file at the name.
  if (!e) e = env->open(fresh, Mode::kCreate, &made);
  if (!e) e = env->copy_mode(made, path);
  if (!e) e = mend(env, d, made, r, false);
  if (!e && !r->header) e = EINVAL;  // no key file vouched for it
  if (!e) e = env->rename(fresh, path);
  if (!e) e = env->sync_dir(path);
  for (int h : {made, copy, fd})
    if (h >= 0) env->close(h);
  if (e && made >= 0) env->unlink(fresh);
  return e;
}

int data_file_id(const FileDecl& d, uint64_t* id) {
  platform::files::Env* env = data::env();
  *id = 0;
  int fd = -1;
  if (int e = env->open(data_path(d), Mode::kRead, &fd)) return e;
  uint8_t header[kBlockSize];
  size_t got = 0;
  int e = env->pread(fd, header, kBlockSize, 0, &got);
  env->close(fd);
  if (!e && check_header(d, header, got, id) != HeaderCheck::kOk) *id = 0;
  return e;
}

bool find_foreign_copies(platform::files::Env* env, const FileDecl& d,
                         const std::string& data_path, uint64_t file_id,
                         Foreign* out) {
  CopySource src;
  if (!find_copies(env, d, data_path, 0, &src) ||
      src.header.file_id == file_id || src.header.count == 0)
    return false;
  *out = Foreign{src.path, src.header.count};
  return true;
}

}  // namespace data
