// key_cache.cpp: the page cache of a key file (see key_cache.h).
#include "services/data/keys/key_cache.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/data/crc32c.h"
#include "services/data/status.h"

namespace data {
namespace {

constexpr size_t kRunPages = 64;  // the most pages of one read or write
// Pages read in one call when a miss follows the last one in page order:
// 16 at first, 64 once the walk has gone on that way (each page read is
// checked at once, so a chance pair of misses in a tree whose leaves lie
// anywhere should cost little).
constexpr uint32_t kFirstReadAhead = 16;
constexpr uint32_t kReadAhead = 64;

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

void KeyOwner::fault(const std::string& path, int code, int err,
                     const char* what) {
  key_fault(path, code, err, what);
  std::abort();  // key_fault does not return
}

void PageCache::attach(int fd, uint32_t pages) {
  detach();
  fd_ = fd;
  pages_ = pages;
  where_.assign(pages, -1);
}

void PageCache::detach() {
  fd_ = -1;
  pages_ = 0;
  frames_.clear();
  slabs_.clear();
  where_.clear();
  dirty_ = 0;
  hand_ = 0;
  last_miss_ = 0;
  streak_dir_ = streak_ = 0;
  run_.reset();
}

void PageCache::damaged(uint32_t pno) {
  char what[64];
  std::snprintf(what, sizeof what, "damaged key page %u", pno);
  owner_->fault(path_, kInvalidKeyFile, 0, what);
}

void PageCache::mark(Frame& f) {
  if (f.dirty) return;
  f.dirty = true;
  ++dirty_;
}

void PageCache::write_back() {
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
    const uint8_t* bytes = frames_[order[at]].data;
    for (size_t i = at; i < end; ++i) seal_page(frames_[order[i]].data);
    if (end - at > 1) {
      if (!run_) run_ = page_buffer(kRunPages);
      for (size_t i = at; i < end; ++i)
        std::memcpy(run_.get() + (i - at) * kPageSize,
                    frames_[order[i]].data, kPageSize);
      bytes = run_.get();
    }
    int e = env_->pwrite(fd_, bytes, (end - at) * kPageSize,
                         uint64_t(frames_[order[at]].page) * kPageSize);
    if (e) owner_->fault(path_, kWriteFault, e, "key page write failed");
    for (size_t i = at; i < end; ++i) frames_[order[i]].dirty = false;
    dirty_ -= end - at;
    at = end;
  }
  assert(dirty_ == 0);
}

// A clean frame to reuse, or -1 to add one: clean frames are kept to the
// capacity, changed ones wait for write_back().
int PageCache::victim() {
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

bool PageCache::intact(const uint8_t* p, uint32_t pno) const {
  return page_sealed(p) && page_own(p) == pno &&
         (page_type(p) == kLeaf       ? page_count(p) <= leaf_cap_
          : page_type(p) == kInternal ? page_count(p) <= int_cap_
                                      : false);
}

int PageCache::take_frame(uint32_t pno) {
  int v = victim();
  if (v < 0) {
    const size_t i = frames_.size();
    if (i / kSlabPages >= slabs_.size()) slabs_.push_back(page_buffer(kSlabPages));
    frames_.push_back(Frame{slabs_[i / kSlabPages].get() + (i % kSlabPages) * kPageSize});
    v = int(i);
  } else {
    where_[frames_[v].page] = -1;
  }
  Frame& f = frames_[v];
  f.page = pno;
  f.dirty = false;
  f.unchecked = false;
  f.ref = 1;
  f.epoch = epoch_;
  where_[pno] = v;
  return v;
}

uint8_t* PageCache::frame_for(uint32_t pno, bool load) {
  if (pno == 0 || pno >= pages_) damaged(pno);
  int32_t at = where_[pno];
  if (at >= 0) {
    Frame& f = frames_[at];
    f.ref = ref_of(f.data);
    f.epoch = epoch_;
    return f.data;
  }
  if (!load) return frames_[take_frame(pno)].data;
  // Misses one after another in page order (or against it) are a walk
  // along the leaf chain: from the third on, read the pages ahead of it in
  // the same call. A seek that reads on into the next leaf does not count.
  uint32_t first = pno, count = 1;
  int dir = pno == last_miss_ + 1 ? 1 : pno + 1 == last_miss_ ? -1 : 0;
  streak_ = dir != 0 && dir == streak_dir_ ? streak_ + 1 : 0;
  streak_dir_ = dir;
  const size_t run = streak_ >= 3 ? kReadAhead : kFirstReadAhead;
  size_t most = streak_ >= 1 ? std::min<size_t>(run, capacity_ / 4) : 1;
  if (dir > 0) {
    while (count < most && pno + count < pages_ && where_[pno + count] < 0)
      ++count;
  } else if (dir < 0) {
    while (count < most && first > 1 && where_[first - 1] < 0) {
      --first;
      ++count;
    }
  }
  last_miss_ = dir < 0 ? first : pno + count - 1;
  // Every page of the run is read straight into a frame of its own.
  platform::files::Env::Span spans[kReadAhead] = {};
  int v = -1;
  for (uint32_t q = first; q < first + count; ++q) {
    const int w = take_frame(q);
    if (q == pno) v = w;
    spans[q - first] = {frames_[w].data, kPageSize};
  }
  size_t got = 0;
  int e = env_->preadv(fd_, spans, int(count), uint64_t(first) * kPageSize, &got);
  uint8_t* p = frames_[v].data;
  // The pages read ahead, those intact, go to the cache as the first to
  // leave it; the others are dropped (a damaged one is reported when it is
  // asked for).
  for (uint32_t q = first; q < first + count; ++q) {
    Frame& f = frames_[size_t(where_[q])];
    const bool read = !e && (q - first + 1) * size_t(kPageSize) <= got;
    if (q != pno && (!read || !intact(f.data, q))) {
      drop(q);
      continue;
    }
    f.ref = q == pno ? ref_of(f.data) : 0;
    f.unchecked = copies_ && page_type(f.data) == kLeaf;
  }
  if (e || got < size_t(pno - first + 1) * kPageSize) {
    drop(pno);
    if (e) owner_->fault(path_, kReadFault, e, "key page read failed");
    // The header counted this page when the file was opened.
    owner_->fault(path_, kReadFault, 0,
                  "key file cut short by another program while in use");
  }
  if (!intact(p, pno)) {
    drop(pno);
    damaged(pno);
  }
  return p;
}

// Frees the frame of page pno, which is in one, for reuse first.
void PageCache::drop(uint32_t pno) {
  Frame& f = frames_[size_t(where_[pno])];
  where_[pno] = -1;
  f.page = 0;
  f.ref = 0;
  f.unchecked = false;
}

uint8_t* PageCache::writable(uint32_t pno) {
  uint8_t* p = frame_for(pno, true);
  mark(frames_[size_t(where_[pno])]);
  return p;
}

uint8_t* PageCache::fresh(uint32_t pno, uint8_t type) {
  assert(pno == pages_);  // pages are added at the end only
  pages_ = pno + 1;
  if (where_.size() < pages_) where_.resize(pages_, -1);
  uint8_t* p = frame_for(pno, false);
  mark(frames_[size_t(where_[pno])]);
  init_page(p, type, pno);
  return p;
}

void PageCache::set_capacity(size_t frames) {
  capacity_ = frames < kMinFrames ? kMinFrames : frames;
  if (frames_.size() <= capacity_ + dirty_) return;
  // Write back what changed, then drop the frames beyond the new capacity.
  write_back();
  for (size_t i = capacity_; i < frames_.size(); ++i)
    where_[frames_[i].page] = -1;
  frames_.resize(capacity_);
  slabs_.resize((capacity_ + kSlabPages - 1) / kSlabPages);
  hand_ = 0;
}

}  // namespace data
