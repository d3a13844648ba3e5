// records.cpp: GET, ADD, APPEND, PUT, DELETE, POINTER, CLEAR, CACHE and
// RELEASE.
//
// A change goes in this order: the key files are marked dirty (once per
// run), the key entries are changed (in the page cache), the data slot is
// written, and the data file is flushed to the device (when durable). So a
// failure before the slot write leaves the data file as it was, and a crash
// at any point leaves key files that the next OPEN reports for rebuilding.
// A slot write that fails is undone as far as the disk allows (the old image
// written back, or the file cut back to its old end) before the run ends.
#include <cmath>
#include <cstring>

#include "platform/files/env.h"
#include "services/data/bytes.h"
#include "services/data/packed.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

struct Entries {
  std::vector<uint8_t> bytes[2];  // [0] old, [1] new, per key, flat
  std::vector<bool> in[2];
};

// The entries of `record` (as recno) in every key.
void entries_of(FileState& st, const uint8_t* record, uint32_t recno,
                std::vector<uint8_t>& bytes, std::vector<bool>& in) {
  const FileDecl& d = st.decl();
  bytes.assign(size_t(d.key_count) * 512, 0);
  in.assign(d.key_count, false);
  for (int i = 0; i < d.key_count; ++i)
    in[i] = st.entry_of(i, record, recno, bytes.data() + size_t(i) * 512);
}

const uint8_t* at(const std::vector<uint8_t>& bytes, int i) {
  return bytes.data() + size_t(i) * 512;
}

// Whether another record than recno holds the value of entry e in key i.
bool taken(FileState& st, int i, const uint8_t* e, uint32_t recno) {
  const KeyDecl& kd = st.decl().keys[i];
  if (kd.duplicates) return false;
  std::vector<uint8_t> probe(e, e + kd.length + 4);
  put32be(probe.data() + kd.length, 0);
  KeyFile& k = st.key(i);
  Pos p = k.seek_ge(probe.data());
  while (p.valid() && std::memcmp(k.entry(p), e, kd.length) == 0) {
    if (get32be(k.entry(p) + kd.length) != recno) return true;
    p = k.next(p);
  }
  return false;
}

void key_insert(FileState& st, int i, const uint8_t* e,
                const uint8_t* record) {
  if (!st.key(i).insert(e, record))
    st.fail(st.key(i).path(), kInvalidKeyFile, 0, "entry already present");
}

void key_erase(FileState& st, int i, const uint8_t* e) {
  if (!st.key(i).erase(e))
    st.fail(st.key(i).path(), kInvalidKeyFile, 0, "entry missing");
}

// Writes len bytes of `image` at offset `at` of slot n and flushes; on
// failure writes `undo` back (or cuts the file to undo_size when undo is
// null) and ends the run.
void write_through(FileState& st, uint32_t n, size_t at, const uint8_t* image,
                   size_t len, const uint8_t* undo, uint64_t undo_size) {
  int e = st.write_slot(n, at, image, len);
  if (!e && durable()) e = st.env()->sync(st.fd());
  if (!e) return;
  st.data().forget(n);
  uint64_t offset = st.geo().offset(n) + at;
  int u = undo ? st.env()->pwrite(st.fd(), undo, len, offset)
               : st.env()->truncate(st.fd(), undo_size);
  if (!u) st.env()->sync(st.fd());
  st.fail(kWriteFault, e, "write failed");
}

// Writes `record` as a new slot after the last and makes it current. A
// failed write leaves the file as it was: cut back to the size it had.
void append_slot(FileState& st, const uint8_t* record) {
  DataFile& df = st.data();
  const DataGeometry& g = df.geo();
  uint32_t recno = df.slots() + 1;
  uint64_t old_size = df.size();
  std::vector<uint8_t>& slot = df.slot();
  slot.resize(g.slot_size);
  encode_slot(g, recno, record, kLive, slot.data());
  write_through(st, recno, 0, slot.data(), g.slot_size, nullptr, old_size);
  df.set_size(g.offset(recno) + g.slot_size);
  df.set_slots(recno);
  st.set_current(recno);
}

// Writes a PUT or DELETE of slot n (its image before, and its live copy,
// in old_slot) with `record` and `status`: the other copy with the next
// seq, so that the live copy stays as it is until the new one is whole. A
// slot of the older layout is rewritten whole in the new one.
void write_change(FileState& st, uint32_t n, const std::vector<uint8_t>& old_slot,
                  const SlotCopy& live, const uint8_t* record, uint8_t status) {
  if (live.old_layout) {
    std::vector<uint8_t> image(st.geo().slot_size);
    encode_slot(st.geo(), n, record, status, image.data());
    write_through(st, n, 0, image.data(), image.size(), old_slot.data(), 0);
    return;
  }
  uint32_t other = st.geo().copy_offset(1 - live.copy);
  std::vector<uint8_t> image(st.geo().copy_size);
  encode_copy(st.geo(), n, record, uint8_t(live.seq + 1), status, image.data());
  write_through(st, n, other, image.data(), image.size(),
                old_slot.data() + other, 0);
}

// The current record's slot, read; false (33 posted) when none is current.
bool read_current(FileState& st) {
  if (st.current() == 0 || st.current() > st.slots() ||
      st.read_slot(st.current()) != SlotState::kLive) {
    post_error(kRecordNotAvailable);
    return false;
  }
  return true;
}

}  // namespace

void GET(File& f, uint32_t pos) {
  FileState& st = f.state();
  st.begin_op("GET");
  if (!st.open() || pos == 0 || pos > st.committed() ||
      st.read_slot(pos) != SlotState::kLive) {
    st.set_current(0);
    return post_error(kRecordNotFound);
  }
  std::memcpy(f.buffer(), st.data().live().record, f.decl().record_length);
  st.set_current(pos);
  post_error(kOk);
}

void ADD(File& f) {
  FileState& st = f.state();
  if (!st.writable("ADD")) return;
  if (st.slots() >= 0xFFFFFFF0u) st.fail(kWriteFault, 0, "file is full");
  uint32_t recno = st.slots() + 1;
  std::vector<uint8_t> e;
  std::vector<bool> in;
  entries_of(st, f.buffer(), recno, e, in);
  for (int i = 0; i < f.decl().key_count; ++i)
    if (in[i] && taken(st, i, at(e, i), recno))
      return post_error(kCreatesDuplicateKey);
  st.begin_change();
  for (int i = 0; i < f.decl().key_count; ++i)
    if (in[i]) key_insert(st, i, at(e, i), f.buffer());
  append_slot(st, f.buffer());
  post_error(kOk);
}

void APPEND(File& f) {
  FileState& st = f.state();
  st.begin_op("APPEND");
  if (!st.open()) return post_error(kRecordNotAvailable);
  if (st.read_only()) return post_error(kFileOpenedReadOnly);
  // Keys out of step from before this run's appends stay for BUILD first,
  // and a load under way holds the slots after the last in memory.
  if ((!st.keys_ok() && !st.changed()) || st.loading())
    return post_error(kKeyFileMustBeRebuilt);
  if (st.slots() >= 0xFFFFFFF0u) st.fail(kWriteFault, 0, "file is full");
  if (st.keys_ok()) {
    st.begin_change();  // dirty on disk before the data file changes
    st.keys_out_of_step();
  }
  append_slot(st, f.buffer());
  post_error(kOk);
}

void PUT(File& f) {
  FileState& st = f.state();
  if (!st.writable("PUT") || !read_current(st)) return;
  uint32_t recno = st.current();
  std::vector<uint8_t> old_slot = st.data().slot();
  SlotCopy live = st.data().live();
  live.record = old_slot.data() + (live.record - st.data().slot().data());
  Entries x;
  entries_of(st, live.record, recno, x.bytes[0], x.in[0]);
  entries_of(st, f.buffer(), recno, x.bytes[1], x.in[1]);
  const FileDecl& d = f.decl();
  std::vector<bool> changes(d.key_count);
  for (int i = 0; i < d.key_count; ++i) {
    size_t es = d.keys[i].length + 4;
    changes[i] = x.in[0][i] != x.in[1][i] ||
                 std::memcmp(at(x.bytes[0], i), at(x.bytes[1], i), es) != 0;
    if (changes[i] && x.in[1][i] && taken(st, i, at(x.bytes[1], i), recno))
      return post_error(kCreatesDuplicateKey);
  }
  st.begin_change();
  // Keys whose value stays still hold a copy of the record to renew.
  for (int i = 0; i < d.key_count; ++i) {
    if (!changes[i]) {
      if (x.in[1][i] && st.key(i).copy_size() &&
          !st.key(i).rewrite(at(x.bytes[1], i), f.buffer()))
        st.fail(st.key(i).path(), kInvalidKeyFile, 0, "entry missing");
      continue;
    }
    if (x.in[0][i]) key_erase(st, i, at(x.bytes[0], i));
    if (x.in[1][i]) key_insert(st, i, at(x.bytes[1], i), f.buffer());
  }
  write_change(st, recno, old_slot, live, f.buffer(), kLive);
  post_error(kOk);
}

void DELETE(File& f) {
  FileState& st = f.state();
  if (!st.writable("DELETE") || !read_current(st)) return;
  uint32_t recno = st.current();
  std::vector<uint8_t> e;
  std::vector<bool> in;
  entries_of(st, st.data().live().record, recno, e, in);
  st.begin_change();
  for (int i = 0; i < f.decl().key_count; ++i)
    if (in[i]) key_erase(st, i, at(e, i));
  std::vector<uint8_t> old_slot = st.data().slot();
  SlotCopy live = st.data().live();
  live.record = old_slot.data() + (live.record - st.data().slot().data());
  write_change(st, recno, old_slot, live, live.record, kDeleted);
  st.set_current(0);
  post_error(kOk);
}

uint32_t POINTER(File& f) {
  FileState& st = f.state();
  return st.open() ? st.current() : 0;
}

void CLEAR(File& f, int direction) {
  const FileDecl& d = f.decl();
  for (int i = 0; i < d.field_count; ++i)
    clear_field(d.fields[i], f.buffer(), direction);
  post_error(kOk);
}

void CLEAR(Field x, int direction) {
  clear_field(x.decl(), x.file->buffer(), direction);
  post_error(kOk);
}

void CACHE(Key k, double amount) {
  FileState& st = k.file->state();
  post_error(kOk);
  if (!st.open() || !st.keys_ok() || !(amount > 0)) return;
  st.check_key(k.index);
  KeyFile& kf = st.key(k.index);
  double share = amount > 1 ? 1 : amount;
  size_t frames = size_t(std::ceil(share * kf.header().pages));
  // Leaves that carry record copies are many: the share is capped so that
  // a large file does not take its memory with it.
  if (frames > kMaxCacheFrames) frames = kMaxCacheFrames;
  kf.set_capacity(frames < kDefaultFrames ? kDefaultFrames : frames);
}

void RELEASE(Key k) {
  FileState& st = k.file->state();
  post_error(kOk);
  if (!st.open() || !st.keys_ok()) return;
  st.begin_op("RELEASE");
  st.check_key(k.index);
  st.key(k.index).set_capacity(kDefaultFrames);
}

}  // namespace data
