// keybuild.cpp: writes a whole key file from sorted entries, as BUILD does.
//
// Leaves are filled to about 90 %, left to right, then each internal level
// above them, so the tree is packed and its leaves lie in file order. The
// file is written under "<path>.NEW", flushed, and renamed over the old one,
// so a crash during BUILD leaves either the old file or the complete new one.
// Without the flush (BUILD with the data file's flush off) a crash may also
// leave no key file (see below); after a power loss the new file may lack
// pages, which then fail their checks (zeros or a torn page never pass).
// Either way the next start rebuilds it.
#include <cstring>
#include <vector>

#include "platform/files/env.h"
#include "services/data/keyfile.h"

namespace data {
namespace {

constexpr size_t kBatchPages = 64;

class PageWriter {
 public:
  PageWriter(platform::files::Env* env, int fd) : env_(env), fd_(fd) {
    buf_.resize(kBatchPages * kPageSize);
  }
  // The next page to fill, numbered `next()`.
  uint8_t* begin_page(uint8_t type) {
    if (used_ == kBatchPages) flush();
    uint8_t* p = buf_.data() + used_ * kPageSize;
    init_page(p, type, next_);
    return p;
  }
  void end_page() {
    seal_page(buf_.data() + used_ * kPageSize);
    ++used_;
    ++next_;
  }
  uint32_t next() const { return next_; }
  int flush() {
    if (used_ && !err_)
      err_ = env_->pwrite(fd_, buf_.data(), used_ * kPageSize,
                          uint64_t(first_) * kPageSize);
    first_ = next_;
    used_ = 0;
    return err_;
  }
  int error() const { return err_; }

 private:
  platform::files::Env* env_;
  int fd_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
  uint32_t first_ = 1;
  uint32_t next_ = 1;
  int err_ = 0;
};

struct Child {
  uint32_t page;
  size_t first;  // index of its first entry in the sorted entries
};

// Where the record copies come from.
struct Copies {
  const uint8_t* records;  // record n at (n - 1) * length
  int length;              // record length
  int copy;                // bytes copied per leaf entry (0: none)
};

std::vector<Child> write_leaves(PageWriter& w, const uint8_t* entries,
                                size_t count, int esize, int fill,
                                const Copies& c) {
  std::vector<Child> out;
  size_t leaves = count == 0 ? 1 : (count + fill - 1) / fill;
  for (size_t l = 0; l < leaves; ++l) {
    size_t from = l * fill;
    size_t n = count - from < size_t(fill) ? count - from : size_t(fill);
    uint8_t* p = w.begin_page(kLeaf);
    uint32_t pno = w.next();
    if (l > 0) set_page_prev(p, pno - 1);
    if (l + 1 < leaves) set_page_next(p, pno + 1);
    uint8_t* at = p + kPageHeader;
    for (size_t i = 0; i < n; ++i, at += esize + c.copy) {
      const uint8_t* e = entries + (from + i) * esize;
      std::memcpy(at, e, esize);
      if (c.copy)
        std::memcpy(at + esize,
                    c.records + size_t(get32be(e + esize - 4) - 1) * c.length,
                    c.copy);
    }
    set_page_count(p, int(n));
    out.push_back(Child{pno, from});
    w.end_page();
  }
  return out;
}

std::vector<Child> write_level(PageWriter& w, const std::vector<Child>& below,
                               const uint8_t* entries, int esize, int fill) {
  std::vector<Child> out;
  size_t per = size_t(fill) + 1;  // children per page
  for (size_t from = 0; from < below.size(); from += per) {
    size_t n = below.size() - from < per ? below.size() - from : per;
    // Avoid a last page with a single child when it can share.
    uint8_t* p = w.begin_page(kInternal);
    set_page_next(p, below[from].page);
    uint8_t* at = p + kPageHeader;
    for (size_t c = 1; c < n; ++c) {
      std::memcpy(at, entries + below[from + c].first * esize, esize);
      put32(at + esize, below[from + c].page);
      at += esize + 4;
    }
    set_page_count(p, int(n - 1));
    out.push_back(Child{w.next(), below[from].first});
    w.end_page();
  }
  return out;
}

}  // namespace

int write_key_file(platform::files::Env* env, const std::string& path,
                   const KeyDecl& k, int number, const uint8_t* entries,
                   size_t count, const uint8_t* records, int record_length,
                   const KeyHeader& base, bool flush) {
  using platform::files::Mode;
  std::string tmp = path + ".NEW";
  int fd = -1;
  int e = env->open(tmp, Mode::kCreate, &fd);
  if (e) return e;
  int esize = k.length + 4;
  Copies copies{records, record_length, record_copy(k, record_length)};
  int leaf_fill = (kPageSize - kPageHeader) / (esize + copies.copy) * 9 / 10;
  int int_fill = (kPageSize - kPageHeader) / (esize + 4) * 9 / 10;
  if (leaf_fill < 1) leaf_fill = 1;
  if (int_fill < 2) int_fill = 2;
  PageWriter w(env, fd);
  std::vector<Child> level =
      write_leaves(w, entries, count, esize, leaf_fill, copies);
  uint32_t height = 1;
  while (level.size() > 1) {
    level = write_level(w, level, entries, esize, int_fill);
    ++height;
  }
  e = w.flush();
  KeyHeader h = base;
  h.number = uint16_t(number);
  h.length = k.length;
  h.attrs = key_attributes(k);
  h.dirty = false;
  h.root = level[0].page;
  h.height = height;
  h.pages = w.next();
  h.count = count;
  h.copy = uint16_t(copies.copy);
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

}  // namespace data
