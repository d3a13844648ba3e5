// key_file.cpp: the key file header, opening and closing, and the write
// protocol (see key_file.h). The tree is in key_tree.cpp, the page cache in
// key_cache.cpp.
#include "services/data/keys/key_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/files/env.h"
#include "services/data/crc32c.h"
#include "services/data/status.h"

namespace data {
namespace {

constexpr uint8_t kMagic[8] = {0x89, 'K', 'E', 'Y', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kClean = 1;
constexpr uint32_t kDirty = 2;

}  // namespace

// The buffer must hold a whole page: it is zeroed first, so reserved bytes are written as 0. The
// CRC goes in last because it covers bytes 0..67, every field set before it; a field added past
// byte 67 would be unprotected.
void encode_key_header(const KeyHeader& h, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  std::memcpy(page, kMagic, 8);
  put16(page + 8, kKeyVersion);
  put16(page + 10, kPageSize);
  put16(page + 12, h.number);
  put16(page + 14, h.length);
  page[16] = h.attrs;
  put16(page + 18, uint16_t(h.length + 4));
  put32(page + 20, h.dirty ? kDirty : kClean);
  put64(page + 24, h.file_id);
  put64(page + 32, h.close_seq);
  put32(page + 40, h.slots);
  put32(page + 44, h.root);
  put32(page + 48, h.height);
  put32(page + 52, h.pages);
  put64(page + 56, h.count);
  put16(page + 64, h.copy);
  put32(page + 68, crc32c(0, page, 68));
}

bool decode_key_header(const uint8_t* page, size_t n, KeyHeader* h) {
  // The length test has to come first, since after a short read the rest of the buffer is
  // uninitialised.
  if (n < kKeyHeaderSize || std::memcmp(page, kMagic, 8) != 0 ||
      get32(page + 68) != crc32c(0, page, 68) ||
      get16(page + 8) != kKeyVersion ||
      get16(page + 10) != kPageSize)
    return false;
  uint32_t state = get32(page + 20);
  if (state != kClean && state != kDirty) return false;
  // From here *h is overwritten field by field, so a false from the entry size test below leaves
  // it partly changed.
  h->number = get16(page + 12);
  h->length = get16(page + 14);
  h->attrs = page[16];
  if (get16(page + 18) != h->length + 4) return false;
  h->dirty = state == kDirty;
  h->file_id = get64(page + 24);
  h->close_seq = get64(page + 32);
  h->slots = get32(page + 40);
  h->root = get32(page + 44);
  h->height = get32(page + 48);
  h->pages = get32(page + 52);
  h->count = get64(page + 56);
  h->copy = get16(page + 64);
  return true;
}

bool read_key_header(platform::files::Env* env, const std::string& path,
                     KeyHeader* h) {
  int fd = -1;
  if (!env->exists(path) ||
      env->open(path, platform::files::Mode::kRead, &fd) != 0)
    return false;
  uint8_t page[kKeyHeaderSize];
  size_t got = 0;
  bool ok = env->pread(fd, page, sizeof page, 0, &got) == 0 &&
            decode_key_header(page, got, h);
  env->close(fd);
  return ok;
}

// The initialisers build on one another in the order the header declares the members, so that
// order matters. With copies, key length 20 and record length 100 give an entry of 24, a leaf item
// of 124, 4072 / 124 = 32 items per leaf and 4072 / 28 = 145 separators per internal page.
// scratch_ holds two pages for gathering a split, then a separator, then the leaf item being
// inserted. Only a pointer to k is kept, so k must outlive this object.
KeyFile::KeyFile(platform::files::Env* env, KeyOwner* owner, const KeyDecl& k,
                 int number, std::string path, int record_length)
    : env_(env), owner_(owner), decl_(&k), number_(number),
      path_(std::move(path)), klen_(k.length), esize_(k.length + 4),
      copy_(record_copy(k, record_length)), lsize_(esize_ + copy_),
      leaf_cap_((kPageSize - kPageHeader) / lsize_),
      int_cap_((kPageSize - kPageHeader) / (esize_ + 4)),
      cache_(env, owner, path_, leaf_cap_, int_cap_, copy_ != 0),
      scratch_(2 * kPageSize + 2 * (lsize_ + 4)) {}

KeyFile::~KeyFile() { close(); }

// Resetting fd_ makes a second call harmless, which the destructor relies on after an explicit
// close().
void KeyFile::close() {
  cache_.detach();
  if (fd_ >= 0) env_->close(fd_);
  fd_ = -1;
}

KeyOpen KeyFile::open(uint64_t file_id, uint64_t close_seq, uint32_t slots,
                      int* err, bool read_only) {
  using platform::files::Mode;
  *err = 0;
  if (!env_->exists(path_)) return KeyOpen::kMissing;
  int e = env_->open(path_, read_only ? Mode::kRead : Mode::kReadWrite, &fd_);
  if (e) {
    fd_ = -1;
    *err = e;
    // The file can vanish between exists() and open(), which still counts as missing.
    if (e == ENOENT) return KeyOpen::kMissing;
    return (e == EACCES || e == EROFS || e == EPERM) ? KeyOpen::kReadOnly
                                                     : KeyOpen::kFailed;
  }
  uint8_t page[kKeyHeaderSize];
  size_t got = 0;
  uint64_t size = 0;
  e = env_->pread(fd_, page, sizeof page, 0, &got);
  if (!e) e = env_->size(fd_, &size);
  if (e) {
    *err = e;
    return KeyOpen::kFailed;
  }
  // From here on the handle stays open whatever is returned, until close().
  if (!decode_key_header(page, got, &h_)) return KeyOpen::kStale;
  // Tested before staleness, so a dirty file of another declaration reports kDiffers.
  if (h_.number != number_ || h_.length != decl_->length ||
      h_.attrs != key_attributes(*decl_))
    return KeyOpen::kDiffers;
  if (h_.copy != copy_) return KeyOpen::kStale;  // copies are rebuilt
  if (h_.dirty || h_.file_id != file_id || h_.close_seq != close_seq ||
      h_.slots != slots)
    return KeyOpen::kStale;
  // Page 0 is the header, so a tree needs at least two pages and a root from 1 up. The height
  // bound protects the fixed path arrays in insert(). The product is taken in 64 bits because
  // 1048576 pages would wrap to 0 in 32.
  if (h_.height < 1 || h_.height > kMaxHeight || h_.pages < 2 ||
      h_.root < 1 || h_.root >= h_.pages ||
      uint64_t(h_.pages) * kPageSize > size)
    return KeyOpen::kStale;
  cache_.attach(fd_, h_.pages);
  return KeyOpen::kOk;
}

void KeyFile::write_header() {
  uint8_t page[kPageSize];
  encode_key_header(h_, page);
  int e = env_->pwrite(fd_, page, kPageSize, 0);
  if (!e) e = env_->sync(fd_);
  if (e) owner_->fault(path_, kWriteFault, e, "key header write failed");
}

void KeyFile::mark_dirty() {
  if (h_.dirty) return;
  // Set before the write, so the encoded page carries the dirty state and later calls in the run
  // return at once.
  h_.dirty = true;
  write_header();
}

// Unlike mark_dirty(), errors here never reach owner_->fault().
void KeyFile::try_mark_dirty() {
  if (fd_ < 0 || h_.dirty) return;
  h_.dirty = true;
  uint8_t page[kPageSize];
  encode_key_header(h_, page);
  if (env_->pwrite(fd_, page, kPageSize, 0) == 0) env_->sync(fd_);
}

void KeyFile::flush() {
  // Read before write_back(), which may bring the count down.
  bool any = cache_.dirty() > 0;
  cache_.write_back();
  if (any) {
    int e = env_->sync(fd_);
    if (e) owner_->fault(path_, kWriteFault, e, "key file flush failed");
  }
}

// Stores the values the next open() compares with the data file's; a mismatch in either makes the
// key stale.
void KeyFile::mark_clean(uint64_t close_seq, uint32_t slots) {
  h_.dirty = false;
  h_.close_seq = close_seq;
  h_.slots = slots;
  write_header();
}

}  // namespace data
