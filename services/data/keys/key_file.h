// key_file.h: one key file: its header, the write protocol, and the B+tree.
//
// The key file is opened by reading its header only; tree pages come
// through its page cache (key_cache.h), which writes changed pages back
// late. That is safe because the header is marked dirty (and flushed)
// before the first change of a run and marked clean only after every page
// is on disk; a crash in between leaves a dirty key file that OPEN reports
// as needing a rebuild. The data file, written through on every change, is
// the only holder of data.
//
// key_file.cpp holds the header and the write protocol, key_tree.cpp the tree.
// Errors on the way (a damaged page, a failed read or write) go to the
// owner's key_fault(), which does not return: the run ends with the
// run-time error of the operation under way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/env.h"
#include "services/data/dat_format.h"
#include "services/data/data_ops.h"
#include "services/data/keys/key_cache.h"
#include "services/data/keys/key_page.h"

namespace data {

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
  uint64_t close_seq = 0;  // the data file's, at the last clean close
  uint32_t slots = 0;
  uint32_t root = 1;
  uint32_t height = 1;
  uint32_t pages = 2;
  uint64_t count = 0;
  uint16_t copy = 0;  // record copy length per leaf entry
};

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

class KeyFile {
 public:
  KeyFile(platform::files::Env* env, KeyOwner* owner, const KeyDecl& k,
          int number, std::string path, int record_length);
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // Reads the header and decides whether the file can be used with the data
  // file of that id, close seq and slot count. *err gets the errno of
  // kFailed. `read_only`: the handle opened for reading only.
  KeyOpen open(uint64_t file_id, uint64_t close_seq, uint32_t slots, int* err,
               bool read_only = false);
  void close();  // the handle only; nothing is written
  const std::string& path() const { return path_; }
  const KeyHeader& header() const { return h_; }

  // Write protocol.
  void mark_dirty();                           // once per run, flushed
  void flush();                                // dirty pages, then sync
  void mark_clean(uint64_t close_seq, uint32_t slots);  // after flush()
  bool dirty_on_disk() const { return h_.dirty; }
  // Marks the header dirty without reporting a failure (on the way out).
  void try_mark_dirty();

  // The tree. Call begin_op() at the start of each operation: pages touched
  // in it stay in the cache until the next one.
  void begin_op() { cache_.begin_op(); }
  int entry_size() const { return esize_; }
  int copy_size() const { return copy_; }  // 0: no record copies
  Pos first();
  Pos last();
  Pos next(Pos p) {
    if (const uint8_t* pg = cache_.checked_frame(p.page))
      if (p.idx + 1 < page_count(pg)) return Pos{p.page, p.idx + 1};
    return next_step(p);
  }
  Pos prev(Pos p);
  Pos seek_ge(const uint8_t* e);  // first entry >= e
  // The entry at p, its record copy (copy_size bytes) right after it;
  // valid until the next tree call. The first time a leaf read from disk
  // is reached this way, all its entries are checked against their copies
  // (a damaged key file when one differs), so a walk checks each once.
  const uint8_t* entry(Pos p) {
    const uint8_t* pg = cache_.checked_frame(p.page);
    if (pg && p.idx >= 0 && p.idx < page_count(pg))
      return pg + kPageHeader + p.idx * lsize_;
    return entry_checked(p.page, p.idx);
  }
  // Inserts e with its record copy; false when already there.
  bool insert(const uint8_t* e, const uint8_t* record);
  bool erase(const uint8_t* e);  // false when not there
  // Replaces the record copy of e; false when e is not there.
  bool rewrite(const uint8_t* e, const uint8_t* record);
  uint64_t version() const { return version_; }

  // The page cache's size (key_cache.h).
  void set_capacity(size_t frames) { cache_.set_capacity(frames); }
  size_t capacity() const { return cache_.capacity(); }
  void set_dirty_limit(size_t frames) { cache_.set_dirty_limit(frames); }
  size_t resident() const { return cache_.resident(); }
  size_t dirty() const { return cache_.dirty(); }

  // Page access for the checker: the page, its seal and number checked.
  const uint8_t* page(uint32_t pno) { return cache_.page(pno); }
  int leaf_capacity() const { return leaf_cap_; }
  int internal_capacity() const { return int_cap_; }

 private:
  Pos next_step(Pos p);
  // entry() the long way: reads the page and checks its record copies.
  const uint8_t* entry_checked(uint32_t page, int idx);
  [[noreturn]] void damaged(uint32_t pno) { cache_.damaged(pno); }
  void check_copies(const uint8_t* p, uint32_t pno);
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
  // The invariants of a page (key_tree.cpp), in debug builds.
  void assert_page(const uint8_t* p) const;

  platform::files::Env* env_;
  KeyOwner* owner_;
  const KeyDecl* decl_;
  int number_;
  std::string path_;
  int fd_ = -1;
  KeyHeader h_;
  int klen_, esize_, copy_, lsize_, leaf_cap_, int_cap_;  // lsize_: leaf
  PageCache cache_;
  uint64_t version_ = 0;
  std::vector<uint8_t> scratch_;
};

// Writes a whole key file of `count` sorted entries (flat, entry size apart)
// as a packed tree, under a temporary name that is then renamed over path.
// `records` holds record n at (n - 1) * record_length, the source of the
// record copies (unused when count is 0). The file takes the mode of
// data_file. With `flush`, the file is on the device before the rename and
// the rename after it. Returns 0 or an errno.
int write_key_file(platform::files::Env* env, const std::string& path,
                   const KeyDecl& k, int number, const uint8_t* entries,
                   size_t count, const uint8_t* records, int record_length,
                   const KeyHeader& base, const std::string& data_file,
                   bool flush = true);

}  // namespace data
