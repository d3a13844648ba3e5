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

// The faults of the entry read, in the sequence's key file.
[[noreturn, gnu::cold]] void no_record(FileState& st, uint32_t recno) {
  st.fail(st.cursor.tree->path(), kInvalidKeyFile, 0,
          "entry for a record that is not there: " + std::to_string(recno));
}

// The record of entry e from the data file, checked to have that key value.
[[gnu::noinline]] const uint8_t* record_from_data(FileState& st,
                                                  const uint8_t* e,
                                                  uint32_t recno) {
  if (st.read_slot(recno) != SlotState::kLive) no_record(st, recno);
  if (!st.copy_agrees(st.cursor.key, e, st.live.record))
    st.fail(st.cursor.tree->path(), kInvalidKeyFile, 0,
            "entry out of step with record " + std::to_string(recno));
  return st.live.record;
}

// The record of entry e, made current: its number checked to be a record
// of the file, the record from the entry's copy when the key keeps them
// (checked with its leaf, KeyFile::entry), else from the data file.
inline const uint8_t* record_of(FileState& st, KeyFile& k, const uint8_t* e) {
  uint32_t recno = get32be(e + k.entry_size() - 4);
  if (recno == 0 || recno > st.slots) no_record(st, recno);
  st.current = recno;
  return k.copy_size() ? e + k.entry_size() : record_from_data(st, e, recno);
}

// A move that finds no entry leaves the sequence before the first (back)
// or after the last (forward).
[[gnu::noinline]] bool off_end(FileState& st, KeyFile& k, Seq end) {
  st.cursor.mode = end;
  st.cursor.ahead_known = false;
  st.cursor.ref_due = false;  // neither end needs it
  update_flags(st, k);
  return false;
}

// The sequence comes to the entry e at c.pos (mode and version already
// the read's), reading its record into the buffer when asked. `after` is
// the place after it when that is in the same leaf, else none: a walk
// forward mostly asks EOF next, and then the answer is at hand. Cursor and
// flags are stored first (a fault on the way drops them all), so that few
// values live across the calls, and the record is copied last.
template <bool kRead>
inline void arrive(FileState& st, KeyFile& k, const uint8_t* e, Pos after) {
  Cursor& c = st.cursor;
  if (after.valid()) {
    c.ahead = after;
    c.ref_due = c.ahead_known = true;
    st.eof = false;
    st.eof_due = false;
    st.bof_due = true;
  } else {
    c.ref_due = true;
    c.ahead_known = false;
    update_flags(st, k);
  }
  if constexpr (kRead) {
    const uint8_t* record = record_of(st, k, e);
    std::memcpy(st.file.buffer(), record, st.geo.record_length);
  }
}

// One step of the sequence (kDir > 0 forward), reading when asked; one
// body per direction and kind, so NEXT's walk takes no turns for the others.
template <int kDir, bool kRead>
bool step(FileState& st) {
  Cursor& c = st.cursor;
  KeyFile& k = *c.tree;
  // A read before and the tree unchanged since: mode and version stay.
  const bool kept = c.mode == Seq::kAfter && c.version == k.version();
  Pos p = kDir > 0 ? next_place(st, k) : prev_place(st, k);
  if (!p.valid())
    return off_end(st, k, kDir > 0 ? Seq::kAfterLast : Seq::kBeforeFirst);
  c.pos = p;
  Pos after;  // forward: the place after p when it is in the same leaf
  const uint8_t* e = kDir > 0 ? k.entry_and_next(p, &after)
                              : k.entry(p);  // checks its leaf the first time
  if (!kept) {
    c.mode = Seq::kAfter;
    c.version = k.version();
  }
  arrive<kRead>(st, k, e, after);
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
  c.tree = st.keys[k.index].get();
  c.ref_due = false;
  c.ref.resize(kd.length + 4);
  key_value(st.decl(), kd, k.file->buffer(), c.ref.data());
  put32be(c.ref.data() + kd.length, pos);
  c.mode = Seq::kTarget;
  c.ahead_known = false;
  update_flags(st, *c.tree);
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
    st.cursor.tree->begin_op();
    return true;
  }
  // Not open, keys to rebuild or no sequence: as every other operation.
  if (st.ready(op)) post_error(kRecordNotAvailable);
  return false;
}

template <int kDir>
[[gnu::noinline]] void move(FileState& st, const char* op) {
  if (!ready_to_move(st, op)) return;
  post_error(step<kDir, true>(st) ? kOk : kRecordNotAvailable);
}

// NEXT in a walk: a read before, the tree unchanged since and the place
// after that read known (step's first case, straight). False, with nothing
// done, for any other case.
inline bool walk_on(FileState& st) {
  Cursor& c = st.cursor;
  // keys_ok holds only while open, ahead_known only in mode kAfter.
  if (!st.keys_ok || !c.ahead_known || !c.ahead.valid()) return false;
  KeyFile& k = *c.tree;
  if (c.version != k.version()) return false;
  st.op = "NEXT";  // as ready_to_move: the walked key file alone begins
  k.begin_op();
  // Field by field, as arrive stored it.
  const Pos p{c.ahead.page, c.ahead.idx};
  c.pos = p;
  Pos after;
  const uint8_t* e = k.entry_and_next(p, &after);
  arrive<true>(st, k, e, after);
  post_error(kOk);
  return true;
}

// EOF's answer, the flag worked out.
inline bool eof_answer(const FileState& st) {
  return !st.open || st.slots == 0 || st.eof;
}

[[gnu::noinline]] bool eof_worked_out(FileState& st) {
  st.settle_eof();
  return eof_answer(st);
}

}  // namespace

void FileState::settle_ref() {
  Cursor& c = cursor;
  if (!c.ref_due) return;
  c.ref_due = false;
  if (!open || !keys_ok || c.key < 0) return;
  KeyFile& k = *c.tree;
  // The tree is as the move left it: every change settles first.
  const uint8_t* e = k.entry(c.pos);
  c.ref.assign(e, e + k.entry_size());
}

void FileState::settle_eof() {
  if (!eof_due) return;
  eof_due = false;
  if (!open || !keys_ok || cursor.key < 0) return;
  KeyFile& k = *cursor.tree;
  eof = !next_place(*this, k).valid();
}

void FileState::settle_bof() {
  if (!bof_due) return;
  bof_due = false;
  if (!open || !keys_ok || cursor.key < 0) return;
  bof = !prev_place(*this, *cursor.tree).valid();
}

void SET(Key k) {
  FileState& st = k.file->state();
  if (!st.ready("SET")) return;
  st.check_key(k.index);
  st.cursor = Cursor{};
  st.cursor.key = k.index;
  st.cursor.tree = st.keys[k.index].get();
  st.cursor.mode = Seq::kStart;
  update_flags(st, *st.cursor.tree);
  post_error(kOk);
}

void SET(Key k, Key value) { set_target(k, value, 0); }

void SET(Key k, Key value, uint32_t pos) { set_target(k, value, pos); }

void NEXT(File& f) {
  FileState& st = f.state();
  if (!walk_on(st)) move<1>(st, "NEXT");
}

void PREVIOUS(File& f) { move<-1>(f.state(), "PREVIOUS"); }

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
  // A walk's moves mostly leave the answer known: then no call.
  if (st.eof_due) return eof_worked_out(st);
  return eof_answer(st);
}

bool BOF(File& f) {
  FileState& st = f.state();
  st.settle_bof();
  return !st.open || st.slots == 0 || st.bof;
}

}  // namespace data
