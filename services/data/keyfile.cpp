// keyfile.cpp: key file header, opening, the page cache and the write
// protocol (see keyfile.h). The tree itself is in keytree.cpp.
#include "services/data/keyfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files/env.h"
#include "services/data/crc32c.h"
#include "services/data/status.h"

namespace data {
namespace {

constexpr uint8_t kMagic[8] = {0x89, 'K', 'E', 'Y', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kClean = 1;
constexpr uint32_t kDirty = 2;

constexpr size_t kRunPages = 64;  // pages per write-back write
// Pages read in one call when a miss follows the last one in page order.
constexpr uint32_t kReadAhead = 16;

}  // namespace

void seal_page(uint8_t* p) {
  put32(p + 16, 0);
  put32(p + 16, crc32c(0, p, kPageSize));
}

bool page_sealed(const uint8_t* p) {
  uint32_t stored = get32(p + 16);
  uint8_t zero[4] = {0, 0, 0, 0};
  uint32_t c = crc32c(0, p, 16);
  c = crc32c(c, zero, 4);
  c = crc32c(c, p + 20, kPageSize - 20);
  return c == stored;
}

uint8_t key_attributes(const KeyDecl& k) {
  return uint8_t((k.duplicates ? 1 : 0) | (k.nocase ? 2 : 0) |
                 (k.exclude_null ? 4 : 0));
}

void encode_key_header(const KeyHeader& h, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  std::memcpy(page, kMagic, 8);
  put16(page + 8, kKeyVersion);
  put16(page + 10, kPageSize);
  put16(page + 12, h.number);
  put16(page + 14, h.length);
  page[16] = h.attrs;
  put16(page + 18, uint16_t(h.length + 4));
  put32(page + 20, h.dirty ? kDirty : kClean);
  put64(page + 24, h.file_id);
  put64(page + 32, h.seq);
  put32(page + 40, h.slots);
  put32(page + 44, h.root);
  put32(page + 48, h.height);
  put32(page + 52, h.pages);
  put64(page + 56, h.count);
  put16(page + 64, h.copy);
  put32(page + 68, crc32c(0, page, 68));
}

bool decode_key_header(const uint8_t* page, size_t n, KeyHeader* h) {
  if (n < kKeyHeaderSize || std::memcmp(page, kMagic, 8) != 0 ||
      get32(page + 68) != crc32c(0, page, 68) ||
      get16(page + 8) != kKeyVersion ||
      get16(page + 10) != kPageSize)
    return false;
  uint32_t state = get32(page + 20);
  if (state != kClean && state != kDirty) return false;
  h->number = get16(page + 12);
  h->length = get16(page + 14);
  h->attrs = page[16];
  if (get16(page + 18) != h->length + 4) return false;
  h->dirty = state == kDirty;
  h->file_id = get64(page + 24);
  h->seq = get64(page + 32);
  h->slots = get32(page + 40);
  h->root = get32(page + 44);
  h->height = get32(page + 48);
  h->pages = get32(page + 52);
  h->count = get64(page + 56);
  h->copy = get16(page + 64);
  return true;
}

bool read_key_header(platform::files::Env* env, const std::string& path,
                     KeyHeader* h) {
  int fd = -1;
  if (!env->exists(path) ||
      env->open(path, platform::files::Mode::kRead, &fd) != 0)
    return false;
  uint8_t page[kKeyHeaderSize];
  size_t got = 0;
  bool ok = env->pread(fd, page, sizeof page, 0, &got) == 0 &&
            decode_key_header(page, got, h);
  env->close(fd);
  return ok;
}

const std::atomic<bool> KeyFile::never_lost_{false};

KeyFile::KeyFile(platform::files::Env* env, KeyOwner* owner, const KeyDecl& k,
                 int number, std::string path, int record_length)
    : env_(env), owner_(owner), decl_(&k), number_(number),
      path_(std::move(path)), klen_(k.length), esize_(k.length + 4),
      copy_(record_copy(k, record_length)), lsize_(esize_ + copy_),
      leaf_cap_((kPageSize - kPageHeader) / lsize_),
      int_cap_((kPageSize - kPageHeader) / (esize_ + 4)),
      scratch_(2 * kPageSize + 2 * (lsize_ + 4)) {}

KeyFile::~KeyFile() { close(); }

void KeyFile::close() {
  unmap_file();
  if (fd_ >= 0) env_->close(fd_);
  fd_ = -1;
  frames_.clear();
  where_.clear();
  dirty_ = 0;
  run_.clear();
  run_.shrink_to_fit();
}

KeyOpen KeyFile::open(uint64_t file_id, uint64_t seq, uint32_t slots,
                      int* err, bool read_only) {
  using platform::files::Mode;
  *err = 0;
  if (!env_->exists(path_)) return KeyOpen::kMissing;
  int e = env_->open(path_, read_only ? Mode::kRead : Mode::kReadWrite, &fd_);
  if (e) {
    fd_ = -1;
    *err = e;
    if (e == ENOENT) return KeyOpen::kMissing;
    return (e == EACCES || e == EROFS || e == EPERM) ? KeyOpen::kReadOnly
                                                     : KeyOpen::kFailed;
  }
  uint8_t page[kKeyHeaderSize];
  size_t got = 0;
  uint64_t size = 0;
  e = env_->pread(fd_, page, sizeof page, 0, &got);
  if (!e) e = env_->size(fd_, &size);
  if (e) {
    *err = e;
    return KeyOpen::kFailed;
  }
  if (!decode_key_header(page, got, &h_)) return KeyOpen::kStale;
  if (h_.number != number_ || h_.length != decl_->length ||
      h_.attrs != key_attributes(*decl_))
    return KeyOpen::kDiffers;
  if (h_.copy != copy_) return KeyOpen::kStale;  // copies are rebuilt
  if (h_.dirty || h_.file_id != file_id || h_.seq != seq || h_.slots != slots)
    return KeyOpen::kStale;
  if (h_.height < 1 || h_.height > kMaxHeight || h_.pages < 2 ||
      h_.root < 1 || h_.root >= h_.pages ||
      uint64_t(h_.pages) * kPageSize > size)
    return KeyOpen::kStale;
  where_.assign(h_.pages, -1);
  map_file(size / kPageSize);
  return KeyOpen::kOk;
}

void KeyFile::map_file(uint64_t disk_pages) {
  unmap_file();
  uint64_t room = std::max(kMapRoom, 4 * disk_pages * kPageSize);
  room = std::min(room, (uint64_t(UINT32_MAX) + 1) * kPageSize);
  const uint8_t* at = nullptr;
  const std::atomic<bool>* lost = nullptr;
  if (room > SIZE_MAX || env_->map(fd_, size_t(room), &at, &lost) != 0) return;
  if (lost) map_lost_ = lost;
  map_ = at;
  map_pages_ = room / kPageSize;
  grow_map(std::min<uint64_t>(disk_pages, h_.pages));
}

// Pages up to `pages` are on disk: those not in a frame may be read through
// the mapping from now on.
void KeyFile::grow_map(uint64_t pages) {
  pages = std::min(pages, map_pages_);
  if (!map_ || pages <= seen_.size()) return;
  size_t from = seen_.size();
  seen_.resize(size_t(pages), kUnseen);
  held_.resize(size_t(pages), 0);
  seen_[0] = kFramed;  // the header is no tree page
  if (frames_.empty()) return;  // so at open
  for (size_t i = from; i < seen_.size(); ++i)
    if (i < where_.size() && where_[i] >= 0) seen_[i] = kFramed;
}

void KeyFile::unmap_file() {
  if (map_) env_->unmap(map_, size_t(map_pages_ * kPageSize));
  map_ = nullptr;
  map_pages_ = 0;
  map_lost_ = &never_lost_;
  map_used_ = last_seen_ = 0;
  seen_dir_ = 0;
  ahead_to_ = ahead_from_ = 0;
  seen_.clear();
  seen_.shrink_to_fit();
  held_.clear();
  held_.shrink_to_fit();
}

void KeyFile::release_map() {
  map_used_ = 0;
  std::fill(held_.begin(), held_.end(), uint8_t(0));
  env_->map_release(map_, seen_.size() * size_t(kPageSize));
}

// Only a page not given out since the last release adds to what the
// mapping holds in memory: the root and upper pages that every seek uses
// count once, so they are let go only when that many leaves have come in.
void KeyFile::hold(uint32_t pno) {
  if (map_used_ >= map_budget_) release_map();
  held_[pno] = 1;
  ++map_used_;
}

void KeyFile::see(uint32_t pno) {
  // The mapping reads a page alone when it is not in memory. Pages first
  // used one after another in page order are a walk along the leaf chain
  // (BUILD lays it out so): from the third on, the pages ahead of it are
  // asked for, as frame_for reads them ahead.
  int dir = pno == last_seen_ + 1 ? 1 : pno + 1 == last_seen_ ? -1 : 0;
  if (dir != 0 && dir == seen_dir_) {
    if (dir > 0 && pno + 1 >= ahead_to_) {
      uint64_t end = std::min<uint64_t>(pno + 1 + kReadAhead, seen_.size());
      if (end > pno + 1)
        env_->map_ahead(map_ + size_t(pno + 1) * kPageSize,
                        size_t(end - pno - 1) * kPageSize);
      ahead_to_ = end;
    } else if (dir < 0 && (ahead_from_ == 0 || pno <= ahead_from_)) {
      uint64_t from = pno > kReadAhead ? pno - kReadAhead : 1;
      if (from < pno)
        env_->map_ahead(map_ + size_t(from) * kPageSize,
                        size_t(pno - from) * kPageSize);
      ahead_from_ = from;
    }
  }
  seen_dir_ = dir;
  last_seen_ = pno;
  const uint8_t* p = map_ + size_t(pno) * kPageSize;
  if (!intact(p, pno)) damaged(pno);
  seen_[pno] = copy_ != 0 && page_type(p) == kLeaf ? kSound : kCopiesChecked;
}

void KeyFile::lost() {
  owner_->fault(path_, kReadFault, 0,
                "key file cut short by another program while in use");
}

void KeyFile::damaged(uint32_t pno) {
  check_map();  // zeros where the file was cut are no damage of its own
  char what[64];
  std::snprintf(what, sizeof what, "damaged key page %u", pno);
  owner_->fault(path_, kInvalidKeyFile, 0, what);
}

void KeyFile::mark(Frame& f) {
  if (f.dirty) return;
  f.dirty = true;
  ++dirty_;
}

void KeyFile::write_back() {
  std::vector<uint32_t> order;  // frame indices, by page
  order.reserve(dirty_);
  for (size_t i = 0; i < frames_.size(); ++i)
    if (frames_[i].dirty) order.push_back(uint32_t(i));
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return frames_[a].page < frames_[b].page;
  });
  for (size_t at = 0; at < order.size();) {
    size_t end = at + 1;
    while (end < order.size() && end - at < kRunPages &&
           frames_[order[end]].page == frames_[order[end - 1]].page + 1)
      ++end;
    const uint8_t* bytes = frames_[order[at]].data.get();
    for (size_t i = at; i < end; ++i) seal_page(frames_[order[i]].data.get());
    if (end - at > 1) {
      run_.resize(kRunPages * kPageSize);
      for (size_t i = at; i < end; ++i)
        std::memcpy(run_.data() + (i - at) * kPageSize,
                    frames_[order[i]].data.get(), kPageSize);
      bytes = run_.data();
    }
    int e = env_->pwrite(fd_, bytes, (end - at) * kPageSize,
                         uint64_t(frames_[order[at]].page) * kPageSize);
    if (e) owner_->fault(path_, kWriteFault, e, "key page write failed");
    grow_map(uint64_t(frames_[order[end - 1]].page) + 1);
    for (size_t i = at; i < end; ++i) frames_[order[i]].dirty = false;
    dirty_ -= end - at;
    at = end;
  }
}

// A clean frame to reuse, or -1 to add one: clean frames are kept to the
// capacity, changed ones wait for write_back().
int KeyFile::victim() {
  if (frames_.size() < capacity_ + dirty_) return -1;
  for (size_t tries = 0; tries < (kInternalRef + 1) * frames_.size();
       ++tries) {
    size_t i = hand_++ % frames_.size();
    Frame& f = frames_[i];
    if (f.epoch == epoch_ || f.dirty) continue;
    if (f.ref) {
      --f.ref;
      continue;
    }
    return int(i);
  }
  return -1;  // every frame is in use by this operation: grow
}

bool KeyFile::intact(const uint8_t* p, uint32_t pno) const {
  return page_sealed(p) && page_own(p) == pno &&
         (page_type(p) == kLeaf       ? page_count(p) <= leaf_cap_
          : page_type(p) == kInternal ? page_count(p) <= int_cap_
                                      : false);
}

int KeyFile::take_frame(uint32_t pno) {
  int v = victim();
  if (v < 0) {
    frames_.push_back(Frame{std::unique_ptr<uint8_t[]>(new uint8_t[kPageSize])});
    v = int(frames_.size() - 1);
  } else {
    forget(frames_[v]);
  }
  Frame& f = frames_[v];
  if (pno < seen_.size()) seen_[pno] = kFramed;
  f.page = pno;
  f.dirty = false;
  f.unchecked = false;
  f.ref = 1;
  f.epoch = epoch_;
  where_[pno] = v;
  return v;
}

uint8_t* KeyFile::frame_for(uint32_t pno, bool load) {
  if (pno == 0 || pno >= h_.pages) damaged(pno);
  if (where_.size() < h_.pages) where_.resize(h_.pages, -1);
  int32_t at = where_[pno];
  if (at >= 0) {
    Frame& f = frames_[at];
    f.ref = ref_of(f.data.get());
    f.epoch = epoch_;
    return f.data.get();
  }
  if (!load) return frames_[take_frame(pno)].data.get();
  // Misses one after another in page order (or against it) are a walk
  // along the leaf chain, which BUILD lays out in page order: from the
  // third on, read the pages ahead of it in the same call. A seek that
  // reads on into the next leaf does not count as one.
  uint32_t first = pno, count = 1;
  int dir = pno == last_miss_ + 1 ? 1 : pno + 1 == last_miss_ ? -1 : 0;
  streak_ = dir != 0 && dir == streak_dir_ ? streak_ + 1 : 0;
  streak_dir_ = dir;
  size_t most = streak_ >= 1 ? std::min<size_t>(kReadAhead, capacity_ / 4) : 1;
  if (dir > 0) {
    while (count < most && pno + count < h_.pages && where_[pno + count] < 0)
      ++count;
  } else if (dir < 0) {
    while (count < most && first > 1 && where_[first - 1] < 0) {
      --first;
      ++count;
    }
  }
  last_miss_ = dir < 0 ? first : pno + count - 1;
  int v = take_frame(pno);
  uint8_t* into = frames_[v].data.get();
  if (count > 1) {
    run_.resize(kRunPages * kPageSize);
    into = run_.data();
  }
  size_t got = 0;
  int e = env_->pread(fd_, into, count * kPageSize,
                      uint64_t(first) * kPageSize, &got);
  uint8_t* p = frames_[v].data.get();
  size_t at_pno = size_t(pno - first) * kPageSize;
  if (e || got < at_pno + kPageSize) {
    where_[pno] = -1;
    frames_[v].page = 0;
    if (e) owner_->fault(path_, kReadFault, e, "key page read failed");
    damaged(pno);
  }
  if (count > 1) std::memcpy(p, into + at_pno, kPageSize);
  if (!intact(p, pno)) {
    where_[pno] = -1;
    frames_[v].page = 0;
    damaged(pno);
  }
  frames_[v].ref = ref_of(p);
  frames_[v].unchecked = copy_ != 0 && page_type(p) == kLeaf;
  // The pages read ahead, those intact (a damaged one is reported when it
  // is asked for), go to the cache as the first to leave it.
  for (uint32_t q = first; q < first + count; ++q) {
    const uint8_t* src = into + size_t(q - first) * kPageSize;
    if (q == pno || (q - first + 1) * size_t(kPageSize) > got ||
        where_[q] >= 0 || !intact(src, q))
      continue;
    Frame& f = frames_[take_frame(q)];
    std::memcpy(f.data.get(), src, kPageSize);
    f.ref = 0;
    f.unchecked = copy_ != 0 && page_type(src) == kLeaf;
  }
  return p;
}

// A clean frame leaves the cache: its page is as on disk, so a mapped one
// keeps what was checked of it.
void KeyFile::forget(Frame& f) {
  where_[f.page] = -1;
  if (f.page != 0 && f.page < seen_.size())
    seen_[f.page] = f.unchecked ? kSound : kCopiesChecked;
}

void KeyFile::check_copies(const uint8_t* p, uint32_t pno) {
  int n = page_count(p);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = p + kPageHeader + i * lsize_;
    if (!owner_->copy_agrees(number_ - 1, e, e + esize_)) damaged(pno);
  }
}

uint8_t* KeyFile::writable(uint32_t pno) {
  uint8_t* p;
  if (via_map(pno)) {
    // Copy on the first change: the frame is the page from now on.
    const uint8_t* src = page(pno);
    bool checked = seen_[pno] == kCopiesChecked;
    int v = take_frame(pno);
    p = frames_[v].data.get();
    std::memcpy(p, src, kPageSize);
    check_map();
    frames_[v].ref = ref_of(p);
    frames_[v].unchecked = copy_ != 0 && page_type(p) == kLeaf && !checked;
  } else {
    p = frame_for(pno, true);
  }
  mark(frames_[where_[pno]]);
  return p;
}

uint32_t KeyFile::allocate(uint8_t type) {
  uint32_t pno = h_.pages++;
  header_changed_ = true;
  uint8_t* p = frame_for(pno, false);
  mark(frames_[where_[pno]]);
  init_page(p, type, pno);
  return pno;
}

void KeyFile::write_header() {
  uint8_t page[kPageSize];
  encode_key_header(h_, page);
  int e = env_->pwrite(fd_, page, kPageSize, 0);
  if (!e) e = env_->sync(fd_);
  if (e) owner_->fault(path_, kWriteFault, e, "key header write failed");
  header_changed_ = false;
}

void KeyFile::mark_dirty() {
  if (h_.dirty) return;
  h_.dirty = true;
  write_header();
}

void KeyFile::try_mark_dirty() {
  if (fd_ < 0 || h_.dirty) return;
  h_.dirty = true;
  uint8_t page[kPageSize];
  encode_key_header(h_, page);
  if (env_->pwrite(fd_, page, kPageSize, 0) == 0) env_->sync(fd_);
}

void KeyFile::flush() {
  bool any = dirty_ > 0;
  write_back();
  if (any) {
    int e = env_->sync(fd_);
    if (e) owner_->fault(path_, kWriteFault, e, "key file flush failed");
  }
}

void KeyFile::mark_clean(uint64_t seq, uint32_t slots) {
  h_.dirty = false;
  h_.seq = seq;
  h_.slots = slots;
  write_header();
}

void KeyFile::set_capacity(size_t frames) {
  capacity_ = frames < kMinFrames ? kMinFrames : frames;
  if (frames_.size() <= capacity_ + dirty_) return;
  // Write back what changed, then drop the frames beyond the new capacity.
  write_back();
  for (size_t i = capacity_; i < frames_.size(); ++i) forget(frames_[i]);
  frames_.resize(capacity_);
  hand_ = 0;
}

}  // namespace data
