// dat_format.cpp: data file header, state copies and slot images (see dat_format.h).
//
// The declaration stored in the header:
//   u8 prefix length, prefix; u16 field count; u16 key count;
//   u16 record length; per field: u8 name length, name, u8 kind,
//   u16 offset, u16 length, u8 digits, u8 decimals; per key: u8 name length,
//   name, u8 attributes (1 duplicates, 2 no case, 4 nulls left out),
//   u16 length, u8 component count (1), u16 component field index.
// OPEN compares the record length, key count and flags, and per key its
// length and attributes; the field descriptors are kept for inspection.
#include "services/data/dat_format.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/env.h"
#include "services/data/bytes.h"
#include "services/data/crc32c.h"

namespace data {
namespace {

constexpr uint8_t kMagic[8] = {0x89, 'D', 'A', 'T', 0x0D, 0x0A, 0x1A, 0x0A};

class Writer {
 public:
  void u8(unsigned v) { out.push_back(uint8_t(v)); }
  void u16(unsigned v) { u8(v & 0xFF); u8(v >> 8 & 0xFF); }
  void name(const char* s) {
    size_t n = s ? std::strlen(s) : 0;
    if (n > 255) n = 255;
    u8(unsigned(n));
    out.insert(out.end(), s, s + n);
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  unsigned u8() {
    if (at_ >= n_) { ok_ = false; return 0; }
    return p_[at_++];
  }
  unsigned u16() { unsigned lo = u8(); return lo | u8() << 8; }
  void skip_name() {
    unsigned n = u8();
    if (at_ + n > n_) ok_ = false;
    else at_ += n;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::vector<uint8_t> encode_decl(const FileDecl& d) {
  Writer w;
  w.name(d.prefix);
  w.u16(d.field_count);
  w.u16(d.key_count);
  w.u16(d.record_length);
  for (int i = 0; i < d.field_count; ++i) {
    const FieldDecl& f = d.fields[i];
    w.name(f.name);
    w.u8(unsigned(f.kind));
    w.u16(f.offset);
    w.u16(f.length);
    w.u8(f.digits);
    w.u8(f.decimals);
  }
  for (int i = 0; i < d.key_count; ++i) {
    const KeyDecl& k = d.keys[i];
    w.name(k.name);
    w.u8(key_attributes(k));
    w.u16(k.length);
    w.u8(1);
    w.u16(unsigned(k.component));
  }
  return w.out;
}

// Compares the stored declaration with the program's on what binds.
HeaderCheck compare_decl(const FileDecl& d, const uint8_t* p, size_t n) {
  Reader r(p, n);
  r.skip_name();
  unsigned fields = r.u16();
  unsigned keys = r.u16();
  unsigned reclen = r.u16();
  for (unsigned i = 0; i < fields && r.ok(); ++i) {
    r.skip_name();
    for (int b = 0; b < 7; ++b) r.u8();
  }
  if (!r.ok()) return HeaderCheck::kDamaged;
  if (reclen != d.record_length || keys != unsigned(d.key_count))
    return HeaderCheck::kDiffers;
  for (int i = 0; i < d.key_count; ++i) {
    r.skip_name();
    unsigned attrs = r.u8();
    unsigned len = r.u16();
    unsigned parts = r.u8();
    for (unsigned c = 0; c < parts && r.ok(); ++c) r.u16();
    if (!r.ok()) return HeaderCheck::kDamaged;
    if (attrs != key_attributes(d.keys[i]) || len != d.keys[i].length)
      return HeaderCheck::kDiffers;
  }
  return HeaderCheck::kOk;
}

}  // namespace

uint8_t key_attributes(const KeyDecl& k) {
  return uint8_t((k.duplicates ? 1 : 0) | (k.nocase ? 2 : 0) |
                 (k.exclude_null ? 4 : 0));
}

DataGeometry::DataGeometry(uint32_t len)
    : record_length(len),
      slot_size((1 + 2 * (len + 5) + 7) & ~7u),
      per_block(slot_size ? kBlockSize / slot_size : 0),
      copy_size(len + 5) {}

// Slot invariants (asserted in debug builds):
//   1. Slot numbers start at 1; slot n lies wholly inside one block after
//      the header, so one slot write touches one block.
//   2. Both copies and the status byte fit in the slot, which is a multiple
//      of 8 bytes.
//   3. A copy's CRC covers the slot number, its seq and the record, never
//      the status byte, so DELETE (the status alone) leaves it valid.
//   4. A new slot holds copy 0 with seq 1 and copy 1 all zero (seq 0, so
//      the older): the live copy is copy 0.
//   5. Of two copies the newer has the seq one more (mod 256); it is the
//      record unless its CRC fails, and then the older is.
uint64_t DataGeometry::offset(uint32_t n) const {
  assert(n >= 1 && per_block > 0);  // 1
  uint64_t i = n - 1;
  return kBlockSize + (i / per_block) * kBlockSize + (i % per_block) * slot_size;
}

uint32_t DataGeometry::count(uint64_t file_size) const {
  if (file_size <= kBlockSize || per_block == 0) return 0;
  uint64_t body = file_size - kBlockSize;
  uint64_t rem = (body % kBlockSize) / slot_size;
  if (rem > per_block) rem = per_block;
  uint64_t n = (body / kBlockSize) * per_block + rem;
  return n > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(n);
}

uint64_t DataGeometry::end_of(uint32_t count) const {
  return count == 0 ? kBlockSize : offset(count) + slot_size;
}

bool encode_header(const FileDecl& d, uint64_t file_id, uint8_t* block) {
  std::vector<uint8_t> decl = encode_decl(d);
  DataGeometry g(d.record_length);
  if (decl.size() > kDeclMax || g.per_block == 0) return false;
  std::memset(block, 0, kBlockSize);
  std::memcpy(block, kMagic, 8);
  put16(block + 8, 1);
  put16(block + 10, kBlockSize);
  put16(block + 12, uint16_t(g.slot_size));
  put16(block + 14, uint16_t(g.per_block));
  put32(block + 16, d.record_length);
  put32(block + 20, d.flags);
  put64(block + 24, file_id);
  put32(block + 32, uint32_t(decl.size()));
  put32(block + 36, crc32c(0, decl.data(), decl.size()));
  put32(block + 40, crc32c(0, block, 40));
  std::memcpy(block + kDeclOffset, decl.data(), decl.size());
  encode_state(block + kStateOffset[0], 0, 0);
  return true;
}

HeaderCheck check_header(const FileDecl& d, const uint8_t* block, size_t n,
                         uint64_t* file_id) {
  if (n < kBlockSize || std::memcmp(block, kMagic, 8) != 0 ||
      get32(block + 40) != crc32c(0, block, 40) || get16(block + 8) != 1 ||
      get16(block + 10) != kBlockSize)
    return HeaderCheck::kDamaged;
  uint32_t decl_len = get32(block + 32);
  if (decl_len > kDeclMax ||
      get32(block + 36) != crc32c(0, block + kDeclOffset, decl_len))
    return HeaderCheck::kDamaged;
  DataGeometry g(d.record_length);
  if (get32(block + 16) != d.record_length || get32(block + 20) != d.flags)
    return HeaderCheck::kDiffers;
  if (get16(block + 12) != g.slot_size || get16(block + 14) != g.per_block)
    return HeaderCheck::kDamaged;
  *file_id = get64(block + 24);
  return compare_decl(d, block + kDeclOffset, decl_len);
}

void encode_state(uint8_t* p, uint32_t copy, uint64_t seq) {
  put64(p, seq);
  put32(p + 8, copy);
  put32(p + 12, crc32c(0, p, 12));
}

bool decode_state(const uint8_t* p, uint32_t copy, uint64_t* seq) {
  if (get32(p + 12) != crc32c(0, p, 12) || get32(p + 8) != copy) return false;
  *seq = get64(p);
  return true;
}

constexpr uint32_t kLoadTag = 0x44414F4C;  // "LOAD"

void encode_load_mark(uint8_t* p, uint32_t committed) {
  put32(p, kLoadTag);
  put32(p + 4, committed);
  put32(p + 8, 0);
  put32(p + 12, crc32c(0, p, 12));
}

bool decode_load_mark(const uint8_t* p, uint32_t* committed) {
  *committed = 0;
  if (get32(p) != kLoadTag || get32(p + 8) != 0 ||
      get32(p + 12) != crc32c(0, p, 12))
    return false;
  *committed = get32(p + 4);
  return true;
}

namespace {

uint32_t copy_crc(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  uint8_t num[4];
  put32(num, n);
  return crc32c(crc32c(0, num, 4), copy, 1 + g.record_length);
}

bool copy_valid(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  return get32(copy + 1 + g.record_length) == copy_crc(g, n, copy);
}

}  // namespace

void encode_copy(const DataGeometry& g, uint32_t n, const uint8_t* record,
                 uint8_t seq, uint8_t* out) {
  assert(g.copy_offset(1) + g.copy_size <= g.slot_size);  // 2
  assert(g.slot_size % 8 == 0 && g.per_block * g.slot_size <= kBlockSize);
  out[0] = seq;
  std::memcpy(out + 1, record, g.record_length);
  put32(out + 1 + g.record_length, copy_crc(g, n, out));
}

void encode_slot(const DataGeometry& g, uint32_t n, const uint8_t* record,
                 uint8_t status, uint8_t* slot) {
  std::memset(slot, 0, g.slot_size);
  slot[0] = status;
  encode_copy(g, n, record, 1, slot + g.copy_offset(0));
#ifndef NDEBUG
  SlotCopy live;  // 3, 4: the new image reads back as copy 0
  assert(status != kLive ||
         (decode_slot(g, n, slot, &live) == SlotState::kLive &&
          live.copy == 0 && live.seq == 1));
#endif
}

SlotState decode_slot(const DataGeometry& g, uint32_t n, const uint8_t* slot,
                      SlotCopy* live) {
  if (slot[0] == kDeleted) return SlotState::kDeleted;
  if (slot[0] == kDamaged) return SlotState::kMarked;
  if (slot[0] != kLive) return SlotState::kBad;
  // The copy with the later seq is the record unless it fails its check
  // (a PUT cut short); only then is the other one looked at.
  const uint8_t* c0 = slot + g.copy_offset(0);
  const uint8_t* c1 = slot + g.copy_offset(1);
  int pick = int8_t(uint8_t(c1[0] - c0[0])) > 0 ? 1 : 0;
  if (!copy_valid(g, n, pick ? c1 : c0)) {
    pick ^= 1;
    if (!copy_valid(g, n, pick ? c1 : c0)) return SlotState::kBad;
  }
  const uint8_t* c = pick ? c1 : c0;
  assert(copy_valid(g, n, c));  // 5
  *live = SlotCopy{pick, c[0], c + 1};
  return SlotState::kLive;
}

int read_tail(platform::files::Env* env, int fd, uint64_t size,
              const DataGeometry& g, Tail* t) {
  *t = Tail{};
  uint32_t total = g.count(size);
  uint64_t part = g.offset(total + 1);  // where a part of a slot would start
  if (size > part) t->cut = size - part;
  t->slots = total;
  if (total == 0) return 0;
  std::vector<uint8_t> slot(g.slot_size);
  size_t got = 0;
  if (int e = env->pread(fd, slot.data(), slot.size(), g.offset(total), &got))
    return e;
  if (got < slot.size()) return EIO;
  SlotCopy live;
  if (decode_slot(g, total, slot.data(), &live) == SlotState::kBad) {
    t->slots = total - 1;
    t->torn = total;
    t->cut = g.slot_size;
  }
  return 0;
}

std::string data_path(const FileDecl& d) {
  std::string name = d.name ? d.name : "";
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    name += ".DAT";
  return name;
}

std::string key_path(const std::string& data_path, int key_number) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  size_t slash = data_path.rfind('/');
  size_t dot = data_path.rfind('.');
  std::string base = data_path;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    base = data_path.substr(0, dot);
  std::string ext = ".K";
  ext += kDigits[(key_number / 36) % 36];
  ext += kDigits[key_number % 36];
  return base + ext;
}

}  // namespace data
