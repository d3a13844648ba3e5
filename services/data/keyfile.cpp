// keyfile.cpp: key file header, opening, the page cache and the write
// protocol (see keyfile.h). The tree itself is in keytree.cpp.
#include "services/data/keyfile.h"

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

// Clock credit of a page just used. Every descent passes through the few
// internal pages and only one leaf of many, so internal pages get more
// sweeps of the hand before they may go: a random update then reads its
// leaf alone, not the path to it again.
constexpr uint8_t kInternalRef = 3;
uint8_t ref_of(const uint8_t* page) {
  return page_type(page) == kInternal ? kInternalRef : 1;
}

}  // namespace

void seal_page(uint8_t* p) {
  put32(p + 16, 0);
  put32(p + 16, crc32c(0, p, kPageSize));
}

bool page_sealed(const uint8_t* p) {
  uint32_t stored = get32(p + 16);
  uint8_t zero[4] = {0, 0, 0, 0};
  uint32_t c = crc32c(0, p, 16);
  c = crc32c(c, zero, 4);
  c = crc32c(c, p + 20, kPageSize - 20);
  return c == stored;
}

uint8_t key_attributes(const KeyDecl& k) {
  return uint8_t((k.duplicates ? 1 : 0) | (k.nocase ? 2 : 0) |
                 (k.exclude_null ? 4 : 0));
}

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
  put64(page + 32, h.seq);
  put32(page + 40, h.slots);
  put32(page + 44, h.root);
  put32(page + 48, h.height);
  put32(page + 52, h.pages);
  put64(page + 56, h.count);
  put16(page + 64, h.copy);
  put32(page + 68, crc32c(0, page, 68));
}

bool decode_key_header(const uint8_t* page, size_t n, KeyHeader* h) {
  if (n < kKeyHeaderSize || std::memcmp(page, kMagic, 8) != 0 ||
      get32(page + 68) != crc32c(0, page, 68) ||
      get16(page + 8) != kKeyVersion ||
      get16(page + 10) != kPageSize)
    return false;
  uint32_t state = get32(page + 20);
  if (state != kClean && state != kDirty) return false;
  h->number = get16(page + 12);
  h->length = get16(page + 14);
  h->attrs = page[16];
  if (get16(page + 18) != h->length + 4) return false;
  h->dirty = state == kDirty;
  h->file_id = get64(page + 24);
  h->seq = get64(page + 32);
  h->slots = get32(page + 40);
  h->root = get32(page + 44);
  h->height = get32(page + 48);
  h->pages = get32(page + 52);
  h->count = get64(page + 56);
  h->copy = get16(page + 64);
  return true;
}

KeyFile::KeyFile(platform::files::Env* env, KeyOwner* owner, const KeyDecl& k,
                 int number, std::string path, int record_length)
    : env_(env), owner_(owner), decl_(&k), number_(number),
      path_(std::move(path)), klen_(k.length), esize_(k.length + 4),
      copy_(record_copy(k, record_length)), lsize_(esize_ + copy_),
      leaf_cap_((kPageSize - kPageHeader) / lsize_),
      int_cap_((kPageSize - kPageHeader) / (esize_ + 4)),
      scratch_(2 * kPageSize + 2 * (lsize_ + 4)) {}

KeyFile::~KeyFile() { close(); }

void KeyFile::close() {
  if (fd_ >= 0) env_->close(fd_);
  fd_ = -1;
  frames_.clear();
  where_.clear();
}

KeyOpen KeyFile::open(uint64_t file_id, uint64_t seq, uint32_t slots,
                      int* err, bool read_only) {
  using platform::files::Mode;
  *err = 0;
  if (!env_->exists(path_)) return KeyOpen::kMissing;
  int e = env_->open(path_, read_only ? Mode::kRead : Mode::kReadWrite, &fd_);
  if (e) {
    fd_ = -1;
    *err = e;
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
  if (!decode_key_header(page, got, &h_)) return KeyOpen::kStale;
  if (h_.number != number_ || h_.length != decl_->length ||
      h_.attrs != key_attributes(*decl_))
    return KeyOpen::kDiffers;
  if (h_.copy != copy_) return KeyOpen::kStale;  // copies are rebuilt
  if (h_.dirty || h_.file_id != file_id || h_.seq != seq || h_.slots != slots)
    return KeyOpen::kStale;
  if (h_.height < 1 || h_.height > kMaxHeight || h_.pages < 2 ||
      h_.root < 1 || h_.root >= h_.pages ||
      uint64_t(h_.pages) * kPageSize > size)
    return KeyOpen::kStale;
  where_.assign(h_.pages, -1);
  return KeyOpen::kOk;
}

void KeyFile::damaged(uint32_t pno) {
  char what[64];
  std::snprintf(what, sizeof what, "damaged key page %u", pno);
  owner_->fault(path_, kInvalidKeyFile, 0, what);
}

void KeyFile::write_frame(Frame& f) {
  seal_page(f.data.get());
  int e = env_->pwrite(fd_, f.data.get(), kPageSize,
                       uint64_t(f.page) * kPageSize);
  if (e) owner_->fault(path_, kWriteFault, e, "key page write failed");
  f.dirty = false;
}

int KeyFile::victim() {
  if (frames_.size() < capacity_) return -1;
  for (size_t tries = 0; tries < (kInternalRef + 1) * frames_.size();
       ++tries) {
    size_t i = hand_++ % frames_.size();
    Frame& f = frames_[i];
    if (f.epoch == epoch_) continue;
    if (f.ref) {
      --f.ref;
      continue;
    }
    return int(i);
  }
  return -1;  // every frame is in use by this operation: grow
}

uint8_t* KeyFile::frame_for(uint32_t pno, bool load) {
  if (pno == 0 || pno >= h_.pages) damaged(pno);
  if (pno >= where_.size()) where_.resize(h_.pages, -1);
  int32_t at = where_[pno];
  if (at >= 0) {
    Frame& f = frames_[at];
    f.ref = ref_of(f.data.get());
    f.epoch = epoch_;
    return f.data.get();
  }
  int v = victim();
  if (v < 0) {
    frames_.push_back(Frame{std::make_unique<uint8_t[]>(kPageSize)});
    v = int(frames_.size() - 1);
  } else {
    Frame& old = frames_[v];
    if (old.dirty) write_frame(old);
    where_[old.page] = -1;
  }
  Frame& f = frames_[v];
  f.page = pno;
  f.dirty = false;
  f.ref = 1;
  f.epoch = epoch_;
  where_[pno] = v;
  if (load) {
    size_t got = 0;
    int e = env_->pread(fd_, f.data.get(), kPageSize,
                        uint64_t(pno) * kPageSize, &got);
    if (e) {
      where_[pno] = -1;
      f.page = 0;
      owner_->fault(path_, kReadFault, e, "key page read failed");
    }
    uint8_t* p = f.data.get();
    if (got != kPageSize || !page_sealed(p) || page_own(p) != pno ||
        (page_type(p) == kLeaf ? page_count(p) > leaf_cap_
         : page_type(p) == kInternal ? page_count(p) > int_cap_
                                     : true)) {
      where_[pno] = -1;
      f.page = 0;
      damaged(pno);
    }
    f.ref = ref_of(p);
  }
  return f.data.get();
}

const uint8_t* KeyFile::page(uint32_t pno) { return frame_for(pno, true); }

uint8_t* KeyFile::writable(uint32_t pno) {
  uint8_t* p = frame_for(pno, true);
  frames_[where_[pno]].dirty = true;
  return p;
}

uint32_t KeyFile::allocate(uint8_t type) {
  uint32_t pno = h_.pages++;
  header_changed_ = true;
  uint8_t* p = frame_for(pno, false);
  frames_[where_[pno]].dirty = true;
  init_page(p, type, pno);
  return pno;
}

void KeyFile::write_header() {
  uint8_t page[kPageSize];
  encode_key_header(h_, page);
  int e = env_->pwrite(fd_, page, kPageSize, 0);
  if (!e) e = env_->sync(fd_);
  if (e) owner_->fault(path_, kWriteFault, e, "key header write failed");
  header_changed_ = false;
}

void KeyFile::mark_dirty() {
  if (h_.dirty) return;
  h_.dirty = true;
  write_header();
}

void KeyFile::try_mark_dirty() {
  if (fd_ < 0 || h_.dirty) return;
  h_.dirty = true;
  uint8_t page[kPageSize];
  encode_key_header(h_, page);
  if (env_->pwrite(fd_, page, kPageSize, 0) == 0) env_->sync(fd_);
}

void KeyFile::flush() {
  bool any = false;
  for (Frame& f : frames_) {
    if (!f.dirty) continue;
    write_frame(f);
    any = true;
  }
  if (any) {
    int e = env_->sync(fd_);
    if (e) owner_->fault(path_, kWriteFault, e, "key file flush failed");
  }
}

void KeyFile::mark_clean(uint64_t seq, uint32_t slots) {
  h_.dirty = false;
  h_.seq = seq;
  h_.slots = slots;
  write_header();
}

void KeyFile::set_capacity(size_t frames) {
  capacity_ = frames < kMinFrames ? kMinFrames : frames;
  if (frames_.size() <= capacity_) return;
  // Drop the frames beyond the new capacity, writing back what changed.
  for (size_t i = capacity_; i < frames_.size(); ++i) {
    Frame& f = frames_[i];
    if (f.dirty) write_frame(f);
    where_[f.page] = -1;
  }
  frames_.resize(capacity_);
  hand_ = 0;
}

}  // namespace data
