// blockcache.h: a cache of data file blocks (4096 bytes, clock replacement).
//
// Record slots never cross a block, so a slot read is a copy out of one
// cached block, and a miss reads the whole block: records read again (the
// list redraws around the same pairs on every key) and records near one
// another cost no further system call. Writes go through to the file; the
// writer patches the cached copy, or forgets the block when a write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace data {

class BlockCache {
 public:
  explicit BlockCache(size_t frames = 1024) : capacity_(frames) {}  // 4 MiB

  void clear();
  // The cached bytes of block b, or nullptr.
  const uint8_t* find(uint64_t b);
  // A frame for block b to be filled by the caller (4096 bytes).
  uint8_t* insert(uint64_t b);
  void forget(uint64_t b);
  // Copies bytes written at a file offset into the cached block, if any.
  void update(uint64_t offset, const void* bytes, size_t n);

 private:
  struct Frame {
    std::unique_ptr<uint8_t[]> data;
    uint64_t block = 0;
    bool ref = false;
    bool used = false;
  };
  int32_t* slot_of(uint64_t b);

  size_t capacity_;
  size_t hand_ = 0;
  std::vector<Frame> frames_;
  std::vector<int32_t> where_;  // block -> frame, -1 none
};

}  // namespace data
