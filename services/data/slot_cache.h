// slot_cache.h: a cache of record slots read or written lately.
//
// Direct-mapped by record number (up to 16384 slots, about 3 MiB for DIST;
// fewer for a small file, which then fits whole). The
// list reads the same pairs again on every key (each page starts by
// reading its anchor again; scrolling back shows pairs just read), and a
// small file fits whole. A miss costs the one slot read it cost anyway.
// Writes go through to the file; the writer patches the cached slot, or
// forgets it when a write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace data {

class SlotCache {
 public:
  static constexpr uint32_t kMaxEntries = 16384;

  // Empties it, for slots of that size in a file of about `records` records.
  void reset(uint32_t slot_size, uint32_t records = 0);
  const uint8_t* find(uint32_t n) const;
  void put(uint32_t n, const uint8_t* slot);
  void forget(uint32_t n);
  // Copies bytes written at offset `at` of slot n into its cached image.
  void update(uint32_t n, size_t at, const void* bytes, size_t len);

 private:
  uint32_t slot_size_ = 0;
  uint32_t entries_ = 0;  // a power of two
  std::vector<uint32_t> tags_;  // record number per entry, 0 empty
  std::unique_ptr<uint8_t[]> bytes_;  // left unset: pages come as used
};

}  // namespace data
