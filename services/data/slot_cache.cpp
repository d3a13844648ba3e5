// slot_cache.cpp: the record slot cache (see slot_cache.h).
#include "services/data/slot_cache.h"

#include <cstring>

namespace data {

void SlotCache::reset(uint32_t slot_size, uint32_t records) {
  slot_size_ = slot_size;
  entries_ = 256;
  // Doubling from 256 keeps the count a power of two, so that n & (entries_ - 1) picks an entry.
  // 1000 records ask for 1756 entries and get 2048, so no two of them share one.
  while (entries_ < kMaxEntries && entries_ < records + records / 2 + 256)
    entries_ *= 2;
  tags_.clear();
  bytes_.reset();
}

const uint8_t* SlotCache::find(uint32_t n) const {
  uint32_t i = n & (entries_ - 1);
  if (n == 0 || tags_.empty() || tags_[i] != n) return nullptr;
  return bytes_.get() + size_t(i) * slot_size_;
}

void SlotCache::put(uint32_t n, const uint8_t* slot) {
  if (n == 0 || slot_size_ == 0) return;
  // The arrays are made by the first put, so reset allocates nothing; until then empty tags make
  // the other calls do nothing.
  if (tags_.empty()) {
    tags_.assign(entries_, 0);
    bytes_.reset(new uint8_t[size_t(entries_) * slot_size_]);
  }
  uint32_t i = n & (entries_ - 1);
  tags_[i] = n;
  std::memcpy(bytes_.get() + size_t(i) * slot_size_, slot, slot_size_);
}

void SlotCache::forget(uint32_t n) {
  uint32_t i = n & (entries_ - 1);
  if (!tags_.empty() && tags_[i] == n) tags_[i] = 0;
}

void SlotCache::update(uint32_t n, size_t at, const void* bytes, size_t len) {
  uint32_t i = n & (entries_ - 1);
  // Only an entry that holds n now is patched.
  if (tags_.empty() || tags_[i] != n || at + len > slot_size_) return;
  std::memcpy(bytes_.get() + size_t(i) * slot_size_ + at, bytes, len);
}

}  // namespace data
