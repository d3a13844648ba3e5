// key_build.cpp: writes a whole key file from sorted entries, as BUILD does.
//
// Leaves are filled to about 90 %, left to right, then each internal level
// above them, so the tree is packed and its leaves lie in file order. The
// entries come one at a time (key_build.h): since the entry count is known
// first, so is the number of pages of every level and where each level
// starts, and each level's pages fill as the leaves below them are written,
// each level through its own batch of pages. The
// file is written under "<path>.NEW", flushed, and renamed over the old one,
// so a crash during BUILD leaves either the old file or the complete new one.
// Without the flush (BUILD with the data file's flush off) a crash may also
// leave no key file (see below); after a power loss the new file may lack
// pages, which then fail their checks (zeros or a torn page never pass).
// Either way the next start rebuilds it.
#include "services/data/keys/key_build.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/env.h"
#include "services/data/keys/key_file.h"

namespace data {
namespace {

constexpr size_t kBatchPages = 64;

// The pages of one level, numbered first.. and written in batches.
class LevelWriter {
 public:
  LevelWriter(platform::files::Env* env, int fd, uint32_t first,
              uint32_t pages, int* err)
      : env_(env), fd_(fd), err_(err), first_(first), pages_(pages),
        batch_first_(first) {
    buf_.resize(std::min<size_t>(kBatchPages, pages) * kPageSize);
  }
  uint32_t pages() const { return pages_; }
  // The next page of the level, numbered `number()`.
  uint8_t* begin_page(uint8_t type) {
    if (used_ * kPageSize == buf_.size()) flush();
    uint8_t* p = buf_.data() + used_ * kPageSize;
    init_page(p, type, number());
    return p;
  }
  uint8_t* page() { return buf_.data() + used_ * kPageSize; }
  uint32_t number() const { return first_ + done_; }
  void end_page() {
    seal_page(page());
    ++used_;
    ++done_;
  }
  void flush() {
    if (used_ && !*err_)
      *err_ = env_->pwrite(fd_, buf_.data(), used_ * kPageSize,
                           uint64_t(batch_first_) * kPageSize);
    batch_first_ += uint32_t(used_);
    used_ = 0;
  }

 private:
  platform::files::Env* env_;
  int fd_;
  int* err_;  // the first write error of the file
  uint32_t first_, pages_, batch_first_;
  uint32_t done_ = 0;
  size_t used_ = 0;
  std::vector<uint8_t> buf_;
};

// An internal level: takes (separator, child) pairs from the level below
// and hands each of its pages up once full.
struct Internal {
  LevelWriter w;
  uint32_t below;        // pages of the level below: its children
  uint32_t taken = 0;    // children so far
  int children = 0;      // children on the open page
  std::vector<uint8_t> first;  // separator of the open page's first child
};

class TreeWriter {
 public:
  TreeWriter(platform::files::Env* env, int fd, size_t count, int esize,
             int copy, int* err)
      : esize_(esize), copy_(copy) {
    leaf_fill_ = (kPageSize - kPageHeader) / (esize + copy) * 9 / 10;
    int int_fill = (kPageSize - kPageHeader) / (esize + 4) * 9 / 10;
    if (leaf_fill_ < 1) leaf_fill_ = 1;
    if (int_fill < 2) int_fill = 2;
    per_ = int_fill + 1;  // children per internal page
    uint32_t leaves =
        count == 0 ? 1 : uint32_t((count + leaf_fill_ - 1) / leaf_fill_);
    leaves_.emplace(env, fd, 1, leaves, err);
    uint32_t next = 1 + leaves, below = leaves;
    while (below > 1) {
      uint32_t pages = (below + per_ - 1) / per_;
      levels_.push_back(Internal{LevelWriter(env, fd, next, pages, err),
                                 below, 0, 0,
                                 std::vector<uint8_t>(esize)});
      next += pages;
      below = pages;
    }
    end_ = next;
  }

  // Writes every leaf from items; 0 or the source's errno.
  int write(ItemSource& items, size_t count) {
    LevelWriter& w = *leaves_;
    const int lsize = esize_ + copy_;
    size_t left = count;
    for (uint32_t l = 0; l < w.pages(); ++l) {
      size_t n = std::min(left, size_t(leaf_fill_));
      left -= n;
      uint8_t* p = w.begin_page(kLeaf);
      uint32_t pno = w.number();
      if (l > 0) set_page_prev(p, pno - 1);
      if (l + 1 < w.pages()) set_page_next(p, pno + 1);
      uint8_t* at = p + kPageHeader;
      for (size_t i = 0; i < n; ++i, at += lsize) {
        const uint8_t* item = nullptr;
        if (int e = items.next(&item)) return e;
        std::memcpy(at, item, lsize);
      }
      set_page_count(p, int(n));
      w.end_page();
      if (!levels_.empty()) up(0, pno, p + kPageHeader);
    }
    w.flush();
    for (auto& L : levels_) L.w.flush();
    return 0;
  }
  uint32_t root() const {
    return levels_.empty() ? 1 : levels_.back().w.number() - 1;
  }
  uint32_t height() const { return uint32_t(levels_.size()) + 1; }
  uint32_t pages() const { return end_; }  // header included

 private:
  // Hands child page `child`, whose entries start with `sep`, to level j.
  void up(size_t j, uint32_t child, const uint8_t* sep) {
    Internal& L = levels_[j];
    uint8_t* p;
    if (L.children == 0) {
      p = L.w.begin_page(kInternal);
      set_page_next(p, child);
      std::memcpy(L.first.data(), sep, esize_);
    } else {
      p = L.w.page();
      uint8_t* at = p + kPageHeader + (L.children - 1) * (esize_ + 4);
      std::memcpy(at, sep, esize_);
      put32(at + esize_, child);
    }
    ++L.children;
    ++L.taken;
    if (L.children < per_ && L.taken < L.below) return;
    set_page_count(p, L.children - 1);
    uint32_t pno = L.w.number();
    L.w.end_page();
    L.children = 0;
    if (j + 1 < levels_.size()) up(j + 1, pno, L.first.data());
  }

  int esize_, copy_, leaf_fill_, per_;
  std::optional<LevelWriter> leaves_;
  std::vector<Internal> levels_;
  uint32_t end_ = 0;
};

// Entries in one sorted array, the record copies from the records.
class FlatSource final : public ItemSource {
 public:
  FlatSource(const uint8_t* entries, int esize, const uint8_t* records,
             int length, int copy)
      : entries_(entries), records_(records), esize_(esize), length_(length),
        copy_(copy), item_(esize + copy) {}
  int next(const uint8_t** item) override {
    const uint8_t* e = entries_ + i_++ * esize_;
    std::memcpy(item_.data(), e, esize_);
    if (copy_)
      std::memcpy(item_.data() + esize_,
                  records_ + size_t(get32be(e + esize_ - 4) - 1) * length_,
                  copy_);
    *item = item_.data();
    return 0;
  }

 private:
  const uint8_t* entries_;
  const uint8_t* records_;
  int esize_, length_, copy_;
  size_t i_ = 0;
  std::vector<uint8_t> item_;
};

}  // namespace

int write_key_stream(platform::files::Env* env, const std::string& path,
                     const KeyDecl& k, int number, size_t count,
                     ItemSource& items, int record_length,
                     const KeyHeader& base, const std::string& data_file,
                     bool flush) {
  using platform::files::Mode;
  std::string tmp = path + ".NEW";
  int fd = -1;
  int e = env->open(tmp, Mode::kCreate, &fd);
  if (e) return e;
  // The leaves hold copies of the records: no more readable than they are.
  e = env->copy_mode(fd, data_file);
  if (e) {
    env->close(fd);
    env->unlink(tmp);
    return e;
  }
  int copy = record_copy(k, record_length);
  int werr = 0;
  TreeWriter t(env, fd, count, k.length + 4, copy, &werr);
  e = t.write(items, count);
  if (!e) e = werr;
  KeyHeader h = base;
  h.number = uint16_t(number);
  h.length = k.length;
  h.attrs = key_attributes(k);
  h.dirty = false;
  h.root = t.root();
  h.height = t.height();
  h.pages = t.pages();
  h.count = count;
  h.copy = uint16_t(copy);
  uint8_t page[kPageSize];
  encode_key_header(h, page);
  if (!e) e = env->pwrite(fd, page, kPageSize, 0);
  if (!e && flush) e = env->sync(fd);
  env->close(fd);
  // Unflushed, the old file goes first: a rename over it would make the
  // file system write the new one out (as it does for a replace), which is
  // the wait a flush-off BUILD leaves out. A stop in between leaves no key
  // file, which OPEN reports for rebuilding like a stale one.
  if (!e && !flush && env->exists(path)) e = env->unlink(path);
  if (!e) e = env->rename(tmp, path);
  if (!e && flush) e = env->sync_dir(path);
  if (e) env->unlink(tmp);
  return e;
}

int write_key_file(platform::files::Env* env, const std::string& path,
                   const KeyDecl& k, int number, const uint8_t* entries,
                   size_t count, const uint8_t* records, int record_length,
                   const KeyHeader& base, const std::string& data_file,
                   bool flush) {
  FlatSource items(entries, k.length + 4, records, record_length,
                   record_copy(k, record_length));
  return write_key_stream(env, path, k, number, count, items, record_length,
                          base, data_file, flush);
}

}  // namespace data
