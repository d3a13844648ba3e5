// blockcache.cpp: the data block cache (see blockcache.h).
#include "services/data/blockcache.h"

#include <cstring>

#include "services/data/datfile.h"

namespace data {

// Keeps file blocks in a bounded set of frames, with where_ mapping a block number to its frame.
// Insert hands out a frame for the caller to fill, and later writes patch that copy or forget it.
// Returned pointers last only until the frame is reused or the cache cleared.
void BlockCache::clear() {
  frames_.clear();
  where_.clear();
  hand_ = 0;
}

int32_t* BlockCache::slot_of(uint64_t b) {
  if (b >= (uint64_t(1) << 31)) return nullptr;
  if (b >= where_.size()) where_.resize(b + 1 + b / 4, -1);
  return &where_[b];
}

const uint8_t* BlockCache::find(uint64_t b) {
  if (b >= where_.size() || where_[b] < 0) return nullptr;
  Frame& f = frames_[where_[b]];
  f.ref = true;
  return f.data.get();
}

uint8_t* BlockCache::insert(uint64_t b) {
  int32_t* at = slot_of(b);
  if (!at) return nullptr;
  size_t i;
  if (frames_.size() < capacity_) {
    frames_.push_back(Frame{std::make_unique<uint8_t[]>(kBlockSize)});
    i = frames_.size() - 1;
  } else {
    // The hand clears each reference bit it passes, so the search ends after one full turn at
    // most.
    for (;;) {
      i = hand_++ % frames_.size();
      if (!frames_[i].ref) break;
      frames_[i].ref = false;
    }
    // A forgotten block may since sit in another frame; resetting its entry here would lose that
    // newer copy.
    if (frames_[i].used) where_[frames_[i].block] = -1;
  }
  Frame& f = frames_[i];
  f.block = b;
  f.ref = true;
  f.used = true;
  *at = int32_t(i);
  return f.data.get();
}

void BlockCache::forget(uint64_t b) {
  if (b >= where_.size() || where_[b] < 0) return;
  frames_[where_[b]].used = false;
  where_[b] = -1;
}

void BlockCache::update(uint64_t offset, const void* bytes, size_t n) {
  uint64_t b = offset / kBlockSize;
  if (b >= where_.size() || where_[b] < 0) return;
  size_t off = offset % kBlockSize;
  if (off + n > kBlockSize) return forget(b);
  std::memcpy(frames_[where_[b]].data.get() + off, bytes, n);
}

}  // namespace data
