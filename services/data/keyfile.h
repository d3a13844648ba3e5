// keyfile.h: one key file, its B+tree and its page cache.
//
// The key file is opened by reading its header only; tree pages come through
// a cache of 4096-byte frames (clock replacement, internal pages kept over
// leaves). Changed pages stay in the cache, apart from the clean ones, until
// more than a set number of them have gathered (or at flush, close and a
// smaller CACHE share); they are then written back together in page order,
// runs of neighbouring pages in one write. Misses one after another in page
// order (a walk along the leaf chain) read the pages beyond them in one
// call. Deferred write-back is safe because the header
// is marked dirty (and flushed) before the first change of a run and marked
// clean only after every page is on disk; a crash in between leaves a dirty
// key file that OPEN reports as needing a rebuild. The data file, written
// through on every change, is the only holder of data.
//
// When the Env can map files (the POSIX one), the file is mapped read-only
// and shared at open, with room to grow (kMapRoom), and the tree pages on
// disk are read through the mapping: a clean page takes no frame and no
// copy, its seal (and a leaf's record copies) checked the first time it is
// used (seen_). A page that changes gets a frame, a copy of the mapped
// page, which is then the page until it leaves the cache; its write-back
// goes through pwrite, so the mapping shows it, and pages written past the
// old end join the mapped ones. Pages beyond the mapped room go through
// frames and reads as without a mapping. A file cut short behind the
// program's back turns the mapped pages it lost into zeros
// (platform/files/env.h), which read as empty or damaged pages: every tree
// call that reads (check_map) asks after the loss before it answers and
// ends the run with a read fault naming the key file.
//
// Errors on the way (a damaged page, a failed read or write) go to the
// owner's key_fault(), which does not return: the run ends with the run-time
// error of the operation under way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/env.h"
#include "services/data/datafile.h"
#include "services/data/keypage.h"

namespace data {

class KeyOwner {
 public:
  virtual ~KeyOwner() = default;
  [[noreturn]] virtual void key_fault(const std::string& path, int code,
                                      int err, const char* what) = 0;
  [[noreturn]] void fault(const std::string& path, int code, int err,
                          const char* what) {
    key_fault(path, code, err, what);
    std::abort();  // key_fault does not return
  }
  // Whether a leaf entry of key `index` (value and record number) is the
  // one its record copy makes.
  virtual bool copy_agrees(int index, const uint8_t* entry,
                           const uint8_t* record) = 0;
};

// A place in the tree: entry idx of leaf page (page 0: none).
struct Pos {
  uint32_t page = 0;
  int idx = 0;
  bool valid() const { return page != 0; }
};

struct KeyHeader {
  uint16_t number = 0;
  uint16_t length = 0;
  uint8_t attrs = 0;
  bool dirty = false;
  uint64_t file_id = 0;
  uint64_t seq = 0;
  uint32_t slots = 0;
  uint32_t root = 1;
  uint32_t height = 1;
  uint32_t pages = 2;
  uint64_t count = 0;
  uint16_t copy = 0;  // record copy length per leaf entry
};

uint8_t key_attributes(const KeyDecl& k);
// The record copy length of key k's leaf entries (0: none).
inline int record_copy(const KeyDecl& k, int record_length) {
  return k.copies ? copy_length(k.length + 4, record_length) : 0;
}
void encode_key_header(const KeyHeader& h, uint8_t* page);
// False when the page is no intact key file header.
bool decode_key_header(const uint8_t* page, size_t n, KeyHeader* h);

// Reads the header of the key file at path alone; false when it cannot be
// read or is no intact header.
bool read_key_header(platform::files::Env* env, const std::string& path,
                     KeyHeader* h);

enum class KeyOpen { kOk, kMissing, kStale, kDiffers, kReadOnly, kFailed };

// 4 MiB per key file: the internal pages of a million entries with record
// copies in the leaves (some 300 in the name key) stay in it.
constexpr size_t kDefaultFrames = 1024;
constexpr size_t kMinFrames = 16;
constexpr size_t kMaxCacheFrames = 2048;  // 8 MiB: the most CACHE grants
// 16 MiB of changed pages per key file, over the clean ones: the whole name
// key of 100,000 pairs, or the distance key of a million, is written back
// once, at close.
constexpr size_t kDirtyFrames = 4096;
// The mapping of a key file has room for this many bytes, or four times
// the file's size when more: address space only, the pages not yet in the
// file are never touched.
constexpr uint64_t kMapRoom = uint64_t(1) << 30;

class KeyFile {
 public:
  KeyFile(platform::files::Env* env, KeyOwner* owner, const KeyDecl& k,
          int number, std::string path, int record_length);
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // Reads the header and decides whether the file can be used with the data
  // file of that id, seq and slot count. *err gets the errno of kFailed.
  // `read_only`: the handle opened for reading only.
  KeyOpen open(uint64_t file_id, uint64_t seq, uint32_t slots, int* err,
               bool read_only = false);
  void close();  // the handle only; nothing is written
  const std::string& path() const { return path_; }
  const KeyHeader& header() const { return h_; }

  // Write protocol.
  void mark_dirty();                           // once per run, flushed
  void flush();                                // dirty pages, then sync
  void mark_clean(uint64_t seq, uint32_t slots);  // after flush()
  bool dirty_on_disk() const { return h_.dirty; }
  // Marks the header dirty without reporting a failure (on the way out).
  void try_mark_dirty();

  // The tree. Call begin_op() at the start of each operation: pages touched
  // in it stay in the cache until the next one. It writes the changed pages
  // back when more than the dirty limit have gathered.
  void begin_op() {
    ++epoch_;
    if (dirty_ > dirty_limit_) write_back();
  }
  // Ends the run when the mapped file was cut short (a no-op unmapped).
  void check_map() {
    if (map_lost_->load(std::memory_order_relaxed)) lost();
  }
  int entry_size() const { return esize_; }
  int copy_size() const { return copy_; }  // 0: no record copies
  Pos first();
  Pos last();
  Pos next(Pos p) {
    Pos q = next_in_leaf(p);
    return q.valid() ? q : next_step(p);
  }
  // The entry after p when it is in p's leaf and that leaf is at hand, or
  // no place (then next() has the answer). A walk along the leaf chain
  // meets the leaves in any page order (splits add pages at the end), so
  // each step asks the memory for the matching part of the next leaf when
  // it is mapped: it is there by the time the walk comes to it. No
  // check_map() here: a page the file lost reads as empty, which goes the
  // long way.
  Pos next_in_leaf(Pos p) {
    bool checked;
    if (const uint8_t* pg = at_hand(p.page, &checked)) {
      if (p.idx + 1 < page_count(pg)) {
        prefetch_ahead(pg, p.idx);
        return Pos{p.page, p.idx + 1};
      }
    }
    return Pos{};
  }
  Pos prev(Pos p);
  Pos seek_ge(const uint8_t* e);  // first entry >= e
  // The entry at p, its record copy (copy_size bytes) right after it;
  // valid until the next tree call. The first time a leaf read from disk
  // is reached this way, all its entries are checked against their copies
  // (a damaged key file when one differs), so a walk checks each once.
  const uint8_t* entry(Pos p) {
    const uint8_t* pg = checked_at_hand(p.page);
    if (pg && p.idx >= 0 && p.idx < page_count(pg))  // not lost
      return pg + kPageHeader + p.idx * lsize_;
    return entry_checked(p.page, p.idx);
  }
  // entry(p), and in *after the place after p when that is in p's leaf
  // and the leaf is at hand (next_in_leaf), else no place: a walk forward
  // finds both with one look at the page.
  const uint8_t* entry_and_next(Pos p, Pos* after) {
    *after = Pos{};
    const uint8_t* pg = checked_at_hand(p.page);
    const int count = pg ? page_count(pg) : 0;
    if (pg && p.idx >= 0 && p.idx < count) {  // not lost
      if (p.idx + 1 < count) {
        prefetch_ahead(pg, p.idx);
        *after = Pos{p.page, p.idx + 1};
      }
      return pg + kPageHeader + p.idx * lsize_;
    }
    return entry_checked(p.page, p.idx);
  }
  // Inserts e with its record copy; false when already there.
  bool insert(const uint8_t* e, const uint8_t* record);
  bool erase(const uint8_t* e);  // false when not there
  // Replaces the record copy of e; false when e is not there.
  bool rewrite(const uint8_t* e, const uint8_t* record);
  uint64_t version() const { return version_; }

  // Cache: `capacity` clean frames, and up to the dirty limit (plus the
  // pages of one operation) changed ones besides.
  void set_capacity(size_t frames);
  size_t capacity() const { return capacity_; }
  void set_dirty_limit(size_t frames) { dirty_limit_ = frames; }
  // Holds the mapped pages in memory to about `pages` as well (0: as many
  // as are used): once that many different pages have been given out
  // through the mapping it lets them all go, and they are mapped again from
  // the system's cache when used. A walk that comes back to every page pays
  // for that, so the bound is CACHE's, for browsing, and RELEASE lifts it.
  void set_map_budget(size_t pages) {
    map_budget_ = pages;
    map_used_ = 0;
    std::fill(held_.begin(), held_.end(), uint8_t(0));
  }
  size_t resident() const { return frames_.size(); }
  bool mapped() const { return map_ != nullptr; }
  size_t dirty() const { return dirty_; }

  // Page access for the checker. `page` checks the page's seal and number.
  const uint8_t* page(uint32_t pno) {
    if (via_map(pno)) {
      if (seen_[pno] == kUnseen) see(pno);
      if (map_budget_ != 0 && !held_[pno]) hold(pno);
      return map_ + size_t(pno) * kPageSize;
    }
    return frame_for(pno, true);
  }
  int leaf_capacity() const { return leaf_cap_; }
  int internal_capacity() const { return int_cap_; }

 private:
  struct Frame {
    std::unique_ptr<uint8_t[]> data;
    uint32_t page = 0;
    bool dirty = false;
    uint8_t ref = 0;  // clock credit: sweeps of the hand it survives
    bool unchecked = false;  // a leaf read from disk, copies not yet checked
    uint64_t epoch = 0;
  };

  // What seen_ knows of a page: in a frame (or the header), so not to be
  // read through the mapping; not yet used; sealed and sound; and its
  // record copies checked too (or none to check).
  enum Seen : uint8_t { kFramed, kUnseen, kSound, kCopiesChecked };

  Pos next_step(Pos p);
  // entry() the long way. The place comes in its two halves, as a walk
  // holds them: a Pos made whole for the call would be made on every step,
  // the call taken or not.
  const uint8_t* entry_checked(uint32_t page, int idx);

  // Clock credit of a page just used. Every descent passes through the few
  // internal pages and only one leaf of many, so internal pages get more
  // sweeps of the hand before they may go: a random update then reads its
  // leaf alone, not the path to it again.
  static constexpr uint8_t kInternalRef = 3;
  static uint8_t ref_of(const uint8_t* page) {
    return page_type(page) == kInternal ? kInternalRef : 1;
  }
  // Page pno when it is at hand: mapped and used before, or in a frame
  // (then used again, as frame_for would). *checked: its record copies are
  // checked, or it has none. Null otherwise.
  const uint8_t* at_hand(uint32_t pno, bool* checked) {
    if (pno < seen_.size() && seen_[pno] >= kSound) {
      *checked = seen_[pno] == kCopiesChecked;
      return map_ + size_t(pno) * kPageSize;
    }
    if (pno >= where_.size() || where_[pno] < 0) return nullptr;
    Frame& f = frames_[size_t(where_[pno])];
    f.ref = ref_of(f.data.get());
    f.epoch = epoch_;
    *checked = !f.unchecked;
    return f.data.get();
  }

  // at_hand for a page whose record copies are checked (or that has none),
  // else null. A walk's page, mapped and checked before, is asked after
  // first.
  const uint8_t* checked_at_hand(uint32_t pno) {
    if (pno < seen_.size() && seen_[pno] == kCopiesChecked) [[likely]]
      return map_ + size_t(pno) * kPageSize;
    bool checked = false;
    const uint8_t* pg = at_hand(pno, &checked);
    return checked ? pg : nullptr;
  }

  // Asks the memory for the part of the leaf after leaf pg (when mapped)
  // where entry idx stands in pg: two cache lines, as many as an entry
  // with its record copy takes, so that a walk through pg brings in the
  // whole of the next leaf, its header first, one leaf ahead. Always
  // inlined: left as a call, the compiler finds it has no effect it can
  // see (a prefetch changes nothing) and drops the call altogether.
  [[gnu::always_inline]] void prefetch_ahead(const uint8_t* pg, int idx) {
    uint32_t after = page_next(pg);
    if (after < seen_.size()) {
      const uint8_t* ahead = map_ + size_t(after) * kPageSize + kPageHeader + size_t(idx) * lsize_;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
  }
  [[noreturn]] void damaged(uint32_t pno);
  [[noreturn]] void lost();
  void check_copies(const uint8_t* p, uint32_t pno);
  void see(uint32_t pno);
  void map_file(uint64_t disk_pages);
  void unmap_file();
  // Page pno through the mapping: a tree page on disk, mapped, not in a
  // frame.
  bool via_map(uint32_t pno) const {
    return pno < seen_.size() && seen_[pno] != kFramed;
  }
  void grow_map(uint64_t pages);  // pages are on disk now
  void release_map();             // lets the mapped pages go from memory
  void hold(uint32_t pno);        // counts a page newly given out, under a budget
  void forget(Frame& f);  // the frame no longer holds its page
  uint8_t* frame_for(uint32_t pno, bool load);
  int take_frame(uint32_t pno);  // a frame for page pno, not yet filled
  bool intact(const uint8_t* p, uint32_t pno) const;
  int victim();
  void mark(Frame& f);
  void write_back();  // every changed frame, in page order
  uint8_t* writable(uint32_t pno);
  uint32_t allocate(uint8_t type);
  void write_header();
  // Descends to the leaf for e; path gets (page, child index) per level.
  uint32_t descend(const uint8_t* e, uint32_t* path_pages, int* path_idx);
  uint32_t child(const uint8_t* p, int i);
  int upper(const uint8_t* p, const uint8_t* e);
  int lower(const uint8_t* p, const uint8_t* e);
  uint32_t split_leaf(uint32_t pno, int idx, const uint8_t* e, uint8_t* sep);
  void insert_up(uint32_t* pages, int* idx, int depth, uint8_t* sep,
                 uint32_t right);
  void insert_pair(uint8_t* p, int i, const uint8_t* sep, uint32_t right);
  Pos skip_forward(uint32_t pno);
  Pos skip_backward(uint32_t pno);

  platform::files::Env* env_;
  KeyOwner* owner_;
  const KeyDecl* decl_;
  int number_;
  std::string path_;
  int fd_ = -1;
  KeyHeader h_;
  bool header_changed_ = false;
  int klen_, esize_, copy_, lsize_, leaf_cap_, int_cap_;  // lsize_: leaf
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
  uint64_t version_ = 0;
  const uint8_t* map_ = nullptr;  // room for map_pages_ pages, or none
  uint64_t map_pages_ = 0;
  // The mapping's loss flag (Env::map), or never_lost_ when there is none.
  const std::atomic<bool>* map_lost_ = &never_lost_;
  static const std::atomic<bool> never_lost_;
  size_t map_budget_ = 0;    // set_map_budget
  size_t map_used_ = 0;      // pages given out since the last release_map
  std::vector<uint8_t> held_;  // per page: given out since then (under a budget)
  uint32_t last_seen_ = 0;   // the mapped page used first most lately
  int seen_dir_ = 0;         // 1, -1: it followed the one before in order
  uint64_t ahead_to_ = 0;    // pages asked for ahead: up to here (forward)
  uint64_t ahead_from_ = 0;  // and from here (backward)
  // Per page both on disk and mapped (so its size tells how many are, and
  // it is never more than the tree's pages).
  std::vector<Seen> seen_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> run_;  // neighbouring pages of one read or write
};

// Writes a whole key file of `count` sorted entries (flat, entry size apart)
// as a packed tree, under a temporary name that is then renamed over path.
// `records` holds record n at (n - 1) * record_length, the source of the
// record copies (unused when count is 0). With `flush`, the file is on the
// device before the rename and the rename after it. Returns 0 or an errno.
int write_key_file(platform::files::Env* env, const std::string& path,
                   const KeyDecl& k, int number, const uint8_t* entries,
                   size_t count, const uint8_t* records, int record_length,
                   const KeyHeader& base, bool flush = true);

}  // namespace data
