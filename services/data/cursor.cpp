// cursor.cpp: SET, NEXT, PREVIOUS, SKIP, EOF and BOF: reading in key order.
//
// The sequence is a reference entry and a mode (state.h). After SET(key,
// key[, pos]) the reference is the target itself and both NEXT and PREVIOUS
// may read an entry equal to it; after a read the reference is a copy of
// the entry read, and NEXT and PREVIOUS go strictly past it. Walking off
// either end leaves the sequence before the first or after the last entry.
// The tree place of the reference is kept while the tree is unchanged, so a
// NEXT is one step along a leaf; after a change the reference is found
// again by a descent. EOF and BOF tell whether a NEXT, or a PREVIOUS, would
// find no entry now: each asks the tree where that move would go.
#include <cassert>
#include <cstring>

#include "services/data/bytes.h"
#include "services/data/packed.h"
#include "services/data/state.h"
#include "services/data/status.h"

namespace data {

void Cursor::set(int key, KeyFile* tree, const uint8_t* target) {
  assert(key >= 0 && tree);
  key_ = key;
  tree_ = tree;
  mode_ = target ? Seq::kTarget : Seq::kStart;
  pos_ = Pos{};
  version_ = 0;
  ref_.resize(size_t(tree->entry_size()));  // kept from one SET to the next
  if (target) std::memcpy(ref_.data(), target, ref_.size());
}

void Cursor::arrive(Pos p, const uint8_t* e) {
  assert(tree_ && p.valid() && ref_.size() == size_t(tree_->entry_size()));
  mode_ = Seq::kAfter;
  pos_ = p;
  version_ = tree_->version();
  std::memcpy(ref_.data(), e, ref_.size());
}

void Cursor::off_end(Seq end) {
  assert(end == Seq::kBeforeFirst || end == Seq::kAfterLast);
  mode_ = end;
}

namespace {

bool same(KeyFile& k, Pos p, const std::vector<uint8_t>& ref) {
  return p.valid() && std::memcmp(k.entry(p), ref.data(), ref.size()) == 0;
}

}  // namespace

Pos Cursor::next_place() const {
  KeyFile& k = *tree_;
  switch (mode_) {
    case Seq::kStart: case Seq::kBeforeFirst: return k.first();
    case Seq::kTarget: return k.seek_ge(ref_.data());
    case Seq::kAfter: {
      if (version_ == k.version()) return k.next(pos_);
      Pos p = k.seek_ge(ref_.data());
      return same(k, p, ref_) ? k.next(p) : p;
    }
    default: return Pos{};
  }
}

Pos Cursor::prev_place() const {
  KeyFile& k = *tree_;
  switch (mode_) {
    case Seq::kStart: case Seq::kAfterLast: return k.last();
    case Seq::kTarget: {
      Pos p = k.seek_ge(ref_.data());
      if (same(k, p, ref_)) return p;
      return p.valid() ? k.prev(p) : k.last();
    }
    case Seq::kAfter: {
      if (version_ == k.version()) return k.prev(pos_);
      Pos p = k.seek_ge(ref_.data());
      return p.valid() ? k.prev(p) : k.last();
    }
    default: return Pos{};
  }
}

namespace {

// The faults of the entry read, in the sequence's key file.
[[noreturn]] void no_record(FileState& st, uint32_t recno) {
  st.fail(st.cursor().tree()->path(), kInvalidKeyFile, 0,
          "entry for a record that is not there: " + std::to_string(recno));
}

// The record of entry e, made current: its number checked to be a record
// of the file, the record from the entry's copy when the key keeps them
// (checked with its leaf, KeyFile::entry), else from the data file,
// checked to have that key value.
const uint8_t* record_of(FileState& st, KeyFile& k, const uint8_t* e) {
  uint32_t recno = get32be(e + k.entry_size() - 4);
  if (recno == 0 || recno > st.slots()) no_record(st, recno);
  st.set_current(recno);
  if (k.copy_size()) return e + k.entry_size();
  if (st.read_slot(recno) != SlotState::kLive) no_record(st, recno);
  const uint8_t* record = st.data().live().record;
  if (!st.copy_agrees(st.cursor().key(), e, record))
    st.fail(k.path(), kInvalidKeyFile, 0,
            "entry out of step with record " + std::to_string(recno));
  return record;
}

// One step of the sequence (dir > 0 forward), reading the record into the
// buffer when asked; false when it walked off the end.
bool step(FileState& st, int dir, bool read) {
  Cursor& c = st.cursor();
  KeyFile& k = *c.tree();
  Pos p = dir > 0 ? c.next_place() : c.prev_place();
  if (!p.valid()) {
    c.off_end(dir > 0 ? Seq::kAfterLast : Seq::kBeforeFirst);
    return false;
  }
  const uint8_t* e = k.entry(p);  // checks its leaf the first time
  c.arrive(p, e);
  if (read)
    std::memcpy(st.buffer(), record_of(st, k, e), st.geo().record_length);
  return true;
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
// for the next change, which begins with that check.
bool ready_to_move(FileState& st, const char* op) {
  if (st.open() && st.keys_ok() && st.cursor().mode() != Seq::kNone) {
    st.name_op(op);
    st.cursor().tree()->begin_op();
    return true;
  }
  // Not open, keys to rebuild or no sequence: as every other operation.
  if (st.ready(op)) post_error(kRecordNotAvailable);
  return false;
}

void move(FileState& st, int dir, const char* op) {
  if (!ready_to_move(st, op)) return;
  post_error(step(st, dir, true) ? kOk : kRecordNotAvailable);
}

void set_target(Key k, Key value, uint32_t pos) {
  FileState& st = k.file->state();
  if (!st.ready("SET")) return;
  st.check_key(k.index);
  if (value.file != k.file || value.index != k.index)
    st.fail(kInvalidRecordDeclaration, 0, "SET by the value of another key");
  const KeyDecl& kd = st.decl().keys[k.index];
  std::vector<uint8_t> target(kd.length + 4);
  key_value(st.decl(), kd, k.file->buffer(), target.data());
  put32be(target.data() + kd.length, pos);
  st.cursor().set(k.index, &st.key(k.index), target.data());
  post_error(kOk);
}

}  // namespace

void SET(Key k) {
  FileState& st = k.file->state();
  if (!st.ready("SET")) return;
  st.check_key(k.index);
  st.cursor().set(k.index, &st.key(k.index));
  post_error(kOk);
}

void SET(Key k, Key value) { set_target(k, value, 0); }

void SET(Key k, Key value, uint32_t pos) { set_target(k, value, pos); }

void NEXT(File& f) { move(f.state(), 1, "NEXT"); }

void PREVIOUS(File& f) { move(f.state(), -1, "PREVIOUS"); }

void SKIP(File& f, int32_t n) {
  FileState& st = f.state();
  if (!ready_to_move(st, "SKIP")) return;
  const int dir = n < 0 ? -1 : 1;
  for (int64_t i = 0; i < (n < 0 ? -int64_t(n) : int64_t(n)); ++i)
    if (!step(st, dir, false)) break;
  post_error(kOk);
}

namespace {

// Whether there is a sequence to ask; when not, EOF and BOF are true.
bool in_sequence(FileState& st) {
  return st.open() && st.slots() > 0 && st.keys_ok() &&
         st.cursor().mode() != Seq::kNone;
}

}  // namespace

bool EOF_(File& f) {
  FileState& st = f.state();
  return !in_sequence(st) || !st.cursor().next_place().valid();
}

bool BOF(File& f) {
  FileState& st = f.state();
  return !in_sequence(st) || !st.cursor().prev_place().valid();
}

}  // namespace data
