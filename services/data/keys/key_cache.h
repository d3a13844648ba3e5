// key_cache.h: the page cache of one key file.
//
// Tree pages come from the key file through 4096-byte frames, read with
// pread. A frame is reused by a clock hand; internal pages get more sweeps
// of the hand than leaves, since every descent passes through them. Pages
// used in the current operation (epoch) are never reused within it, so a
// pointer into a frame holds until the next operation begins.
//
// Changed pages stay in their frames, apart from the clean ones, until more
// than the dirty limit have gathered (or at flush, close and a smaller
// capacity); they are then written back in page order, runs of neighbouring
// pages in one write. Misses one after another in page order (a walk along
// the leaf chain, which BUILD lays out in page order) read the pages beyond
// them in the same call.
//
// A page read from disk is checked before use: its seal, its own number,
// and a count that fits its type. A leaf that carries record copies is also
// marked unchecked until the tree has compared its copies with its entries.
// A damaged page or a failed read or write goes to the owner's fault, which
// ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/files/env.h"
#include "services/data/keys/key_page.h"

namespace data {

class KeyOwner {
 public:
  virtual ~KeyOwner() = default;
  [[noreturn]] virtual void key_fault(const std::string& path, int code,
                                      int err, const char* what) = 0;
  [[noreturn]] void fault(const std::string& path, int code, int err,
                          const char* what);
  // Whether a leaf entry of key `index` (value and record number) is the
  // one its record copy makes.
  virtual bool copy_agrees(int index, const uint8_t* entry,
                           const uint8_t* record) = 0;
};

// 4 MiB per key file: the internal pages of a million entries with record
// copies in the leaves (some 300 in the name key) stay in it.
constexpr size_t kDefaultFrames = 1024;
constexpr size_t kMinFrames = 16;
constexpr size_t kMaxCacheFrames = 2048;  // 8 MiB: the most CACHE grants
// 16 MiB of changed pages per key file, over the clean ones: the whole name
// key of 100,000 pairs, or the distance key of a million, is written back
// once, at close.
constexpr size_t kDirtyFrames = 4096;

// Page buffers start on a page boundary: the kernel copies a read into a
// buffer that does not several times slower.
struct PageFree {
  void operator()(uint8_t* p) const {
    ::operator delete[](p, std::align_val_t(kPageSize));
  }
};
using PageBuffer = std::unique_ptr<uint8_t[], PageFree>;
inline PageBuffer page_buffer(size_t pages) {
  return PageBuffer(new (std::align_val_t(kPageSize)) uint8_t[pages * kPageSize]);
}

class PageCache {
 public:
  // leaf_cap, int_cap: the most entries a leaf and an internal page hold;
  // copies: leaves carry record copies, to be checked once after a read.
  PageCache(platform::files::Env* env, KeyOwner* owner, const std::string& path,
            int leaf_cap, int int_cap, bool copies)
      : env_(env), owner_(owner), path_(path), leaf_cap_(leaf_cap),
        int_cap_(int_cap), copies_(copies) {}

  // Works on the file fd, whose tree has pages 1..pages-1; drops every frame.
  void attach(int fd, uint32_t pages);
  void detach();  // drops every frame, changed ones too; writes nothing

  // A new operation: the pages of the last one may leave the cache now. The
  // changed pages are written back when more than the dirty limit gathered.
  void begin_op() {
    ++epoch_;
    if (dirty_ > dirty_limit_) write_back();
  }

  // Page pno, read and checked when not in a frame.
  const uint8_t* page(uint32_t pno) { return frame_for(pno, true); }
  // Page pno when it is in a frame and checked (its record copies too, if
  // any), used again as page() would; else null.
  const uint8_t* checked_frame(uint32_t pno) {
    if (pno >= where_.size() || where_[pno] < 0) return nullptr;
    Frame& f = frames_[size_t(where_[pno])];
    if (f.unchecked) return nullptr;
    f.ref = ref_of(f.data);
    f.epoch = epoch_;
    return f.data;
  }
  // Page pno to change, marked for write-back.
  uint8_t* writable(uint32_t pno);
  // A new page pno after the last one, of that type, marked for write-back.
  uint8_t* fresh(uint32_t pno, uint8_t type);

  // Whether page pno (in a frame) is a leaf whose record copies are not yet
  // compared with its entries; set_checked records that they are.
  bool unchecked(uint32_t pno) const {
    return frames_[size_t(where_[pno])].unchecked;
  }
  void set_checked(uint32_t pno, bool checked) {
    frames_[size_t(where_[pno])].unchecked = !checked;
  }
  // Whether page pno is a changed frame: it stays where it is until it is
  // written back.
  bool changed(uint32_t pno) const {
    return pno < where_.size() && where_[pno] >= 0 &&
           frames_[size_t(where_[pno])].dirty;
  }

  void write_back();  // every changed frame, in page order
  // `frames` clean frames, and up to the dirty limit (plus the pages of one
  // operation) changed ones besides.
  void set_capacity(size_t frames);
  size_t capacity() const { return capacity_; }
  void set_dirty_limit(size_t frames) { dirty_limit_ = frames; }
  size_t resident() const { return frames_.size(); }
  size_t dirty() const { return dirty_; }

  [[noreturn]] void damaged(uint32_t pno);

 private:
  struct Frame {
    uint8_t* data = nullptr;  // in slabs_
    uint32_t page = 0;
    bool dirty = false;
    uint8_t ref = 0;  // clock credit: sweeps of the hand it survives
    bool unchecked = false;  // a leaf read from disk, copies not yet checked
    uint64_t epoch = 0;
  };

  static constexpr uint8_t kInternalRef = 3;
  static uint8_t ref_of(const uint8_t* page) {
    return page_type(page) == kInternal ? kInternalRef : 1;
  }
  uint8_t* frame_for(uint32_t pno, bool load);
  int take_frame(uint32_t pno);  // a frame for page pno, not yet filled
  void drop(uint32_t pno);
  int victim();
  bool intact(const uint8_t* p, uint32_t pno) const;
  void mark(Frame& f);

  platform::files::Env* env_;
  KeyOwner* owner_;
  const std::string& path_;
  int leaf_cap_, int_cap_;
  bool copies_;
  int fd_ = -1;
  uint32_t pages_ = 0;  // page numbers below this are tree pages (or 0)
  std::vector<Frame> frames_;
  std::vector<int32_t> where_;  // page -> frame, -1 not resident
  size_t capacity_ = kDefaultFrames;
  size_t dirty_limit_ = kDirtyFrames;
  size_t dirty_ = 0;  // frames marked dirty
  size_t hand_ = 0;
  uint32_t last_miss_ = 0;  // the page read last (the far end of a run)
  int streak_dir_ = 0;      // 1, -1: the last miss followed the one before
  int streak_ = 0;          // misses in that direction before the last
  uint64_t epoch_ = 1;
  PageBuffer run_;  // kRunPages neighbouring pages of one write
  // Frame i's page is page i % kSlabPages of slab i / kSlabPages.
  static constexpr size_t kSlabPages = 64;
  std::vector<PageBuffer> slabs_;
};

}  // namespace data
