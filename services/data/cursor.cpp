// cursor.cpp: SET, NEXT, PREVIOUS, SKIP, EOF and BOF: reading in key order.
//
// The sequence is a reference entry and a mode (state.h). After SET(key,
// key[, pos]) the reference is the target itself and both NEXT and PREVIOUS
// may read an entry equal to it; after a read the reference is the entry
// read, and NEXT and PREVIOUS go strictly past it. Walking off either end
// leaves the sequence before the first or after the last entry. The tree
// place of the reference is kept while the tree is unchanged, so a NEXT is
// one step along a leaf; after a change the reference is found again by a
// descent. The entry read is copied as the reference only before a change
// to the keys (settle_ref): until then it is the entry at the kept place.
// EOF and BOF tell whether a NEXT, or a PREVIOUS, would find an
// entry after the last move; they are worked out when asked for, or before
// the next change to the keys, whichever comes first, so they are those of
// the keys as the move left them (EOF by a move forward itself when the
// place after it is in the same leaf: then it costs nothing).
#include <cstring>

#include "services/data/bytes.h"
#include "services/data/packed.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {
namespace {

bool same(KeyFile& k, Pos p, const std::vector<uint8_t>& ref) {
  return p.valid() && std::memcmp(k.entry(p), ref.data(), ref.size()) == 0;
}

Pos next_place_found(FileState& st, KeyFile& k) {
  Cursor& c = st.cursor;
  switch (c.mode) {
    case Seq::kStart: case Seq::kBeforeFirst: return k.first();
    case Seq::kTarget: return k.seek_ge(c.ref.data());
    case Seq::kAfter: {
      Pos p = k.seek_ge(c.ref.data());
      return same(k, p, c.ref) ? k.next(p) : p;
    }
    default: return Pos{};
  }
}

// Where a NEXT goes. The usual case, a walk with the tree unchanged, is one
// step from the place of the last read, looked for once (EOF asks first).
inline Pos next_place(FileState& st, KeyFile& k) {
  Cursor& c = st.cursor;
  if (c.mode != Seq::kAfter || c.version != k.version())
    return next_place_found(st, k);
  if (!c.ahead_known) {
    c.ahead = k.next(c.pos);
    c.ahead_known = true;
  }
  return c.ahead;
}

Pos prev_place(FileState& st, KeyFile& k) {
  Cursor& c = st.cursor;
  switch (c.mode) {
    case Seq::kStart: case Seq::kAfterLast: return k.last();
    case Seq::kTarget: {
      Pos p = k.seek_ge(c.ref.data());
      if (same(k, p, c.ref)) return p;
      return p.valid() ? k.prev(p) : k.last();
    }
    case Seq::kAfter: {
      if (c.version == k.version()) return k.prev(c.pos);
      Pos p = k.seek_ge(c.ref.data());
      return p.valid() ? k.prev(p) : k.last();
    }
    default: return Pos{};
  }
}

// The flags are worked out later (FileState::settle_flags), against the
// keys as they stand now: nothing changes them before that.
void update_flags(FileState& st, KeyFile&) { st.eof_due = st.bof_due = true; }

[[noreturn]] void no_record(FileState& st, int key, uint32_t recno) {
  st.fail(st.keys[key]->path(), kInvalidKeyFile, 0,
          "entry for a record that is not there: " + std::to_string(recno));
}

// The record of entry e from the data file, checked to have that key value.
const uint8_t* record_from_data(FileState& st, int key, const uint8_t* e,
                                uint32_t recno) {
  if (st.read_slot(recno) != SlotState::kLive) no_record(st, key, recno);
  if (!st.copy_agrees(key, e, st.live.record))
    st.fail(st.keys[key]->path(), kInvalidKeyFile, 0,
            "entry out of step with record " + std::to_string(recno));
  return st.live.record;
}

// Reads the record of a key entry into the buffer, from the entry's record
// copy when the key keeps them (checked with its leaf, KeyFile::entry), else
// from the data file.
inline void read_entry(FileState& st, KeyFile& k, const uint8_t* e) {
  int key = st.cursor.key;
  uint32_t recno = get32be(e + k.entry_size() - 4);
  if (recno == 0 || recno > st.slots) no_record(st, key, recno);
  const uint8_t* record = k.copy_size() ? e + k.entry_size()
                                        : record_from_data(st, key, e, recno);
  // One call: the library copies a record in a few wide moves, which the
  // reads of its fields that follow (any offset, any width) can be served
  // from; narrower moves of our own would make those reads wait.
  std::memcpy(st.file.buffer(), record, st.geo.record_length);
  st.current = recno;
}

// One step of the sequence (kDir > 0 forward), reading when asked; one
// body per direction and kind, so NEXT's walk takes no turns for the others.
template <int kDir, bool kRead>
bool step(FileState& st) {
  Cursor& c = st.cursor;
  KeyFile& k = *st.keys[c.key];
  Pos p = kDir > 0 ? next_place(st, k) : prev_place(st, k);
  if (!p.valid()) {
    c.mode = kDir > 0 ? Seq::kAfterLast : Seq::kBeforeFirst;
    c.ref_due = false;  // neither end needs it
    update_flags(st, k);
    return false;
  }
  Pos after;  // forward: the place after p when it is in the same leaf
  const uint8_t* e = kDir > 0 ? k.entry_and_next(p, &after)
                              : k.entry(p);  // checks its leaf the first time
  c.mode = Seq::kAfter;
  c.pos = p;
  c.version = k.version();
  c.ahead_known = false;
  c.ref_due = true;
  if constexpr (kRead) {
    read_entry(st, k, e);
    k.check_map();  // the copy came whole from the file
  }
  if constexpr (kDir > 0) {
    // A walk forward mostly asks EOF next: when the place after this one is
    // in the same leaf, that answer is at hand now.
    if (after.valid()) {
      c.ahead = after;
      c.ahead_known = true;
      st.eof = false;
      st.eof_due = false;
      st.bof_due = true;
      return true;
    }
  }
  update_flags(st, k);
  return true;
}

void set_target(Key k, Key value, uint32_t pos) {
  FileState& st = k.file->state();
  if (!st.ready("SET")) return;
  st.check_key(k.index);
  if (value.file != k.file || value.index != k.index)
    st.fail(kInvalidRecordDeclaration, 0, "SET by the value of another key");
  const KeyDecl& kd = st.decl().keys[k.index];
  Cursor& c = st.cursor;
  c.key = k.index;
  c.ref_due = false;
  c.ref.resize(kd.length + 4);
  key_value(st.decl(), kd, k.file->buffer(), c.ref.data());
  put32be(c.ref.data() + kd.length, pos);
  c.mode = Seq::kTarget;
  update_flags(st, *st.keys[k.index]);
  post_error(kOk);
}

// FileState::ready for a move (NEXT, PREVIOUS, SKIP), and 33 posted when no
// SET has made a sequence yet. A move reads the key file of the sequence
// alone, so only that one begins the operation; the others keep their
// epoch and their changed pages. That is safe. The pages of another key
// file are used only by operations that begin with every key file (SET,
// the changes): the frames it used before are of an older epoch by then,
// free to leave the cache (KeyFile::victim spares the current epoch's
// alone), and no pointer into them is kept from one operation to the next.
// A read changes no page, so its write-back (past the dirty limit) waits
// for the next change, which begins with that check. EOF and BOF read the
// sequence's key file within the epoch of the operation before them.
inline bool ready_to_move(FileState& st, const char* op) {
  if (st.open && st.keys_ok && st.cursor.mode != Seq::kNone) [[likely]] {
    st.op = op;
    st.keys[st.cursor.key]->begin_op();
    return true;
  }
  // Not open, keys to rebuild or no sequence: as every other operation.
  if (st.ready(op)) post_error(kRecordNotAvailable);
  return false;
}

template <int kDir>
void move(File& f, const char* op) {
  FileState& st = f.state();
  if (!ready_to_move(st, op)) return;
  post_error(step<kDir, true>(st) ? kOk : kRecordNotAvailable);
}

}  // namespace

void FileState::settle_ref() {
  Cursor& c = cursor;
  if (!c.ref_due) return;
  c.ref_due = false;
  if (!open || !keys_ok || c.key < 0) return;
  KeyFile& k = *keys[c.key];
  // The tree is as the move left it: every change settles first.
  const uint8_t* e = k.entry(c.pos);
  c.ref.assign(e, e + k.entry_size());
}

void FileState::settle_eof() {
  if (!eof_due) return;
  eof_due = false;
  if (!open || !keys_ok || cursor.key < 0) return;
  KeyFile& k = *keys[cursor.key];
  eof = !next_place(*this, k).valid();
  k.check_map();  // a page cut from the file is no end of it
}

void FileState::settle_bof() {
  if (!bof_due) return;
  bof_due = false;
  if (!open || !keys_ok || cursor.key < 0) return;
  bof = !prev_place(*this, *keys[cursor.key]).valid();
}

void SET(Key k) {
  FileState& st = k.file->state();
  if (!st.ready("SET")) return;
  st.check_key(k.index);
  st.cursor = Cursor{};
  st.cursor.key = k.index;
  st.cursor.mode = Seq::kStart;
  update_flags(st, *st.keys[k.index]);
  post_error(kOk);
}

void SET(Key k, Key value) { set_target(k, value, 0); }

void SET(Key k, Key value, uint32_t pos) { set_target(k, value, pos); }

void NEXT(File& f) { move<1>(f, "NEXT"); }

void PREVIOUS(File& f) { move<-1>(f, "PREVIOUS"); }

void SKIP(File& f, int32_t n) {
  FileState& st = f.state();
  if (!ready_to_move(st, "SKIP")) return;
  int dir = n < 0 ? -1 : 1;
  for (int64_t i = 0; i < (n < 0 ? -int64_t(n) : int64_t(n)); ++i)
    if (!(dir > 0 ? step<1, false>(st) : step<-1, false>(st))) break;
  post_error(kOk);
}

bool EOF_(File& f) {
  FileState& st = f.state();
  st.settle_eof();
  return !st.open || st.slots == 0 || st.eof;
}

bool BOF(File& f) {
  FileState& st = f.state();
  st.settle_bof();
  return !st.open || st.slots == 0 || st.bof;
}

}  // namespace data
