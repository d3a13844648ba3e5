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
      slot_size((1 + 2 * (len + 6) + 7) & ~7u),
      per_block(slot_size ? kBlockSize / slot_size : 0),
      copy_size(len + 6) {}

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

// The older layout's copies: seq, record, CRC (no status).
uint32_t old_copy_crc(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  uint8_t num[4];
  put32(num, n);
  return crc32c(crc32c(0, num, 4), copy, 1 + g.record_length);
}

bool old_copy_valid(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  return get32(copy + 1 + g.record_length) == old_copy_crc(g, n, copy);
}

SlotState decode_old_slot(const DataGeometry& g, uint32_t n,
                          const uint8_t* slot, SlotCopy* live) {
  const uint32_t size = g.record_length + 5;
  const uint8_t* c0 = slot + 1;
  const uint8_t* c1 = slot + 1 + size;
  // A deletion wrote the kind byte alone: a whole copy stays behind it, so
  // a 'D' before two damaged copies is noise, not a deleted record.
  if (slot[0] == kDeleted)
    return old_copy_valid(g, n, c0) || old_copy_valid(g, n, c1) ? SlotState::kDeleted
                                                                : SlotState::kBad;
  // The copy with the later seq is the record unless it fails its check
  // (a PUT cut short); only then is the other one looked at.
  int pick = int8_t(uint8_t(c1[0] - c0[0])) > 0 ? 1 : 0;
  if (!old_copy_valid(g, n, pick ? c1 : c0)) {
    pick ^= 1;
    if (!old_copy_valid(g, n, pick ? c1 : c0)) return SlotState::kBad;
  }
  const uint8_t* c = pick ? c1 : c0;
  *live = SlotCopy{pick, c[0], c + 1, true};
  return SlotState::kLive;
}

uint32_t copy_crc(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  uint8_t num[4];
  put32(num, n);
  return crc32c(crc32c(0, num, 4), copy, 2 + g.record_length);
}

bool copy_valid(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  return (copy[1] == kLive || copy[1] == kDeleted) &&
         get32(copy + 2 + g.record_length) == copy_crc(g, n, copy);
}

bool copy_empty(const DataGeometry& g, const uint8_t* copy) {
  for (uint32_t i = 0; i < g.copy_size; ++i)
    if (copy[i]) return false;
  return true;
}

SlotState state_of(const uint8_t* copy) {
  return copy[1] == kLive ? SlotState::kLive : SlotState::kDeleted;
}

}  // namespace

void encode_copy(const DataGeometry& g, uint32_t n, const uint8_t* record,
                 uint8_t seq, uint8_t status, uint8_t* out) {
  assert(g.copy_offset(1) + g.copy_size <= g.slot_size);  // 2
  assert(g.slot_size % 8 == 0 && g.per_block * g.slot_size <= kBlockSize);
  assert(status == kLive || status == kDeleted);
  out[0] = seq;
  out[1] = status;
  std::memcpy(out + 2, record, g.record_length);
  put32(out + 2 + g.record_length, copy_crc(g, n, out));
  assert(copy_valid(g, n, out));  // 3: slot number, seq and record covered
}

void encode_slot(const DataGeometry& g, uint32_t n, const uint8_t* record,
                 uint8_t status, uint8_t* slot) {
  std::memset(slot, 0, g.slot_size);
  slot[0] = kSlot;
  encode_copy(g, n, record, 1, status, slot + g.copy_offset(0));
#ifndef NDEBUG
  SlotCopy live;  // 4: copy 0 with seq 1 is the live copy, copy 1 empty
  const SlotState state = decode_slot(g, n, slot, &live);
  assert(state == (status == kLive ? SlotState::kLive : SlotState::kDeleted));
  assert(live.copy == 0 && live.seq == 1 && !live.old_layout);
#endif
}

SlotState decode_slot(const DataGeometry& g, uint32_t n, const uint8_t* slot,
                      SlotCopy* live) {
  if (slot[0] == kDamaged) return SlotState::kMarked;
  if (slot[0] == kLive || slot[0] == kDeleted)
    return decode_old_slot(g, n, slot, live);
  if (slot[0] != kSlot) return SlotState::kBad;
  const uint8_t* c[2] = {slot + g.copy_offset(0), slot + g.copy_offset(1)};
  bool valid[2] = {copy_valid(g, n, c[0]), copy_valid(g, n, c[1])};
  int pick;
  if (valid[0] && valid[1]) {
    // Whole copies one seq apart: the later one. Any other pair is damage.
    uint8_t d = uint8_t(c[1][0] - c[0][0]);
    if (d != 1 && d != 255) return SlotState::kBad;
    pick = d == 1 ? 1 : 0;
  } else if (valid[0] || valid[1]) {
    // One whole copy is the record only when the other holds nothing.
    pick = valid[0] ? 0 : 1;
    if (!copy_empty(g, c[pick ^ 1])) return SlotState::kBad;
  } else {
    return SlotState::kBad;
  }
  *live = SlotCopy{pick, c[pick][0], c[pick] + 2, false};
  // 5: the copy taken is the newer one, or the only whole one.
  assert(!(valid[0] && valid[1]) || uint8_t(c[pick][0] - c[pick ^ 1][0]) == 1);
  return state_of(c[pick]);
}

namespace {

// Whether one changed bit makes the copy whole: damage at rest, which a
// write cut short (whole sectors of new and old bytes) hardly ever looks
// like. The check of every bit is only made for a damaged slot.
bool one_bit_off(const DataGeometry& g, uint32_t n, const uint8_t* copy) {
  std::vector<uint8_t> c(copy, copy + g.copy_size);
  for (size_t i = 0; i < c.size(); ++i) {
    for (int b = 0; b < 8; ++b) {
      c[i] ^= uint8_t(1 << b);
      bool whole = copy_valid(g, n, c.data());
      c[i] ^= uint8_t(1 << b);
      if (whole) return true;
    }
  }
  return false;
}

}  // namespace

bool torn_change(const DataGeometry& g, uint32_t n, const uint8_t* slot,
                 SlotCopy* live) {
  if (slot[0] != kSlot) return false;
  const uint8_t* c[2] = {slot + g.copy_offset(0), slot + g.copy_offset(1)};
  bool valid[2] = {copy_valid(g, n, c[0]), copy_valid(g, n, c[1])};
  if (valid[0] == valid[1]) return false;
  int pick = valid[0] ? 0 : 1;
  if (one_bit_off(g, n, c[pick ^ 1])) return false;
  *live = SlotCopy{pick, c[pick][0], c[pick] + 2, false};
  return true;
}

bool slot_empty(const DataGeometry& g, const uint8_t* slot) {
  for (uint32_t i = 0; i < g.slot_size; ++i)
    if (slot[i]) return false;
  return true;
}

int read_tail(platform::files::Env* env, int fd, uint64_t size,
              const DataGeometry& g, Tail* t) {
  *t = Tail{};
  uint32_t total = g.count(size);
  uint64_t part = g.offset(total + 1);  // where a part of a slot would start
  if (size > part) t->cut = size - part;
  if (total == 0) return 0;
  uint64_t tail = uint64_t(kTailBlocks) * kBlockSize;
  uint64_t start =
      size > kBlockSize + tail ? (size - tail) / kBlockSize * kBlockSize
                               : kBlockSize;
  uint64_t from = (start - kBlockSize) / kBlockSize * g.per_block + 1;
  uint32_t first = from > total ? total : uint32_t(from);
  std::vector<uint8_t> bytes(size_t(size - start));
  size_t got = 0;
  if (int e = env->pread(fd, bytes.data(), bytes.size(), start, &got)) return e;
  if (got < bytes.size()) return EIO;
  // Zeros through the whole tail: damage (zeros set below).
  t->slots = first - 1;
  bool found = false;
  for (uint32_t n = total; n >= first; --n) {
    const uint8_t* slot = bytes.data() + (g.offset(n) - start);
    if (slot_empty(g, slot)) continue;
    found = true;
    SlotCopy live;
    bool bad = decode_slot(g, n, slot, &live) == SlotState::kBad;
    t->slots = bad ? n - 1 : n;
    t->torn = bad ? n : 0;
    break;
  }
  if (!found && first > 1) {
    t->zeros = size - start;
    t->slots = 0;
  }
  if (t->torn) t->cut = g.slot_size;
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
