// state.cpp: the parts of an open data file (state.h) and their
// invariants; faults, change marking, slot reads and writes.
#include "services/data/state.h"

#include <cassert>
#include <cstring>

#include "platform/files/env.h"
#include "services/data/packed.h"
#include "services/data/status.h"

namespace data {

void DataFile::start(platform::files::Env* env, std::string path) {
  assert(!has_handle());
  env_ = env;
  path_ = std::move(path);
}

void DataFile::take(int fd) {
  assert(!has_handle() && fd >= 0);
  fd_ = fd;
}

void DataFile::reset() {
  if (fd_ >= 0) env_->close(fd_);
  // The path and env are set aside because the assignment below clears every field.
  // FileState::fail relies on this: it may hold a reference to this path and puts it in its
  // message after the drop.
  std::string path = std::move(path_);
  platform::files::Env* env = env_;
  *this = DataFile{};
  path_ = std::move(path);
  env_ = env;
}

void DataFile::found(const FileDecl& d, uint64_t file_id, uint64_t close_seq,
                     uint32_t close_copy, uint64_t size, const Tail& tail) {
  assert(has_handle() && close_copy < 2);
  geo_ = DataGeometry(d.record_length);
  load_left_ = false;
  file_id_ = file_id;
  close_seq_ = close_seq;
  close_copy_ = close_copy;
  size_ = size;
  slots_ = tail.slots;
  torn_ = tail.torn;
  // A torn slot can only be the one straight after the last record: with 10 slots it is 11, or 0
  // for none.
  assert(torn_ == 0 || torn_ == slots_ + 1);
}

void DataFile::torn_is_record() {
  assert(torn_ == slots_ + 1);
  slots_ = torn_;
  torn_ = 0;
}

// Also forgets a torn slot past the limit. With 10 slots and torn 11, cut_to(8) leaves 8 and 0,
// and cut_to(10) leaves 10 and 0; cut_to(12) changes nothing.
void DataFile::cut_to(uint32_t committed) {
  if (slots_ > committed || torn_ > committed) {
    slots_ = committed;
    torn_ = 0;
  }
}

void DataFile::set_slots(uint32_t slots) {
  assert(has_handle());
  slots_ = slots;
}

void DataFile::closed_as(uint64_t seq, uint32_t copy) {
  // The two state copies take turns: when seq 7 is in copy 0, seq 8 must have gone to copy 1. The
  // copy of the close before is thus never the one written over.
  assert(seq == close_seq_ + 1 && copy == (close_copy_ ^ 1));
  close_seq_ = seq;
  close_copy_ = copy;
}

bool DataFile::read(uint32_t n, int* err) {
  assert(has_handle() && n >= 1);
  slot_.resize(geo_.slot_size);
  *err = 0;
  // A hit is copied into slot_, so the decoding that follows works on the same buffer whether the
  // bytes came from the cache or the file.
  if (const uint8_t* cached = cache_.find(n)) {
    std::memcpy(slot_.data(), cached, geo_.slot_size);
    return true;
  }
  size_t got = 0;
  *err = env_->pread(fd_, slot_.data(), geo_.slot_size, geo_.offset(n), &got);
  // A short read returns false with *err still 0, which is how read_slot tells a file cut short
  // from a failed read.
  return !*err && got == geo_.slot_size;
}

SlotState DataFile::decode_read(uint32_t n) {
  assert(slot_.size() == geo_.slot_size);
  SlotState s = decode_slot(geo_, n, slot_.data(), &live_);
  // A bad image stays out of the cache, so find never hands it to a later read. live_.record
  // points into slot_ and holds only until the next read.
  if (s != SlotState::kBad) cache_.put(n, slot_.data());
  assert(s != SlotState::kLive ||
         (live_.record > slot_.data() &&
          live_.record + geo_.record_length <= slot_.data() + slot_.size()));
  return s;
}

int DataFile::write(uint32_t n, size_t at, const void* bytes, size_t len) {
  assert(has_handle() && n >= 1 && at + len <= geo_.slot_size);
  int e = env_->pwrite(fd_, bytes, len, geo_.offset(n) + at);
  // The cache is touched only after the outcome is known. A failed write may have changed part of
  // the slot, so the cached image can no longer be taken for what the file holds.
  if (e) cache_.forget(n);
  else cache_.update(n, at, bytes, len);
  return e;
}

void DataFile::check() const {
  if (!has_handle()) return;
  assert(geo_.slot_size > geo_.record_length);
  assert(torn_ == 0 || torn_ == slots_ + 1);
  assert(slot_.empty() || slot_.size() == geo_.slot_size);
}

void Load::begin(uint32_t start, uint64_t at) {
  assert(!active_);
  active_ = true;
  start_ = start;
  at_ = at;
  buf_.clear();
}

void Load::reset() { *this = Load{}; }

void Load::written(uint64_t at) {
  // The write position never moves back within a load.
  assert(active_ && at >= at_);
  buf_.clear();
  at_ = at;
}

void FileState::choose_read_only(bool on) {
  assert(!open_);
  read_only_ = on;
}

void FileState::opened() {
  assert(data_.has_handle() && !load_.active());
  open_ = true;
  // Opening the data file alone does not make the keys usable; ready() refuses until keys_opened
  // or keys_in_step is called.
  keys_ok_ = false;
  changed_ = false;
  current_ = 0;
  cursor_.reset();
  check();
}

void FileState::keys_opened() {
  keys_in_step();
  changed_ = false;  // fresh from their headers: the next change marks them
}

void FileState::keys_in_step() {
  assert(open_ && !load_.active() && keys_.size() == size_t(decl().key_count));
  keys_ok_ = true;
}

void FileState::keys_out_of_step() {
  assert(open_);
  keys_ok_ = false;
}

void FileState::add_key(std::unique_ptr<KeyFile> k) {
  // Key files are added only while out of step, and keys_in_step then asserts that the set is
  // complete.
  assert(!keys_ok_ && keys_.size() < size_t(decl().key_count));
  keys_.push_back(std::move(k));
}

// Frees the KeyFile objects, to one of which the cursor may hold a plain pointer. The cursor must
// be reset before it is used again, and check() asserts that its tree is still in keys_.
void FileState::close_keys() {
  assert(!keys_ok_);
  for (auto& k : keys_) k->close();
  keys_.clear();
}

// Can be called in any phase. The KeyFile objects stay in keys_ with their handles closed;
// close_keys empties the list, which must happen before a full set can be added again. read_only_
// keeps its value.
void FileState::drop() {
  for (auto& k : keys_) k->close();
  data_.reset();
  open_ = false;
  keys_ok_ = false;
  changed_ = false;
  current_ = 0;
  cursor_.reset();
  load_.reset();
  check();
}

void FileState::check() const {
#ifndef NDEBUG
  data_.check();
  if (!open_) {
    assert(!keys_ok_ && !changed_ && !load_.active() && current_ == 0);
    assert(cursor_.mode() == Seq::kNone);
    return;
  }
  assert(data_.has_handle());
  assert(current_ <= data_.slots());
  if (keys_ok_) assert(keys_.size() == size_t(decl().key_count));
  if (changed_) assert(!read_only_);
  if (load_.active()) {
    assert(!read_only_ && !keys_ok_);
    // During a load the slot count may run ahead of the bytes in the file, since some slots are
    // still in the buffer. The size rule below is therefore asserted only when no load is active.
    assert(load_.start() <= data_.slots());
  } else {
    assert(data_.size() >= data_.geo().end_of(data_.slots()));
  }
  if (cursor_.mode() != Seq::kNone) {
    assert(cursor_.key() >= 0 && size_t(cursor_.key()) < keys_.size());
    assert(cursor_.tree() == keys_[size_t(cursor_.key())].get());
  }
#endif
}

void FileState::fail(const std::string& where, int code, int err,
                     const std::string& what) {
  // Once the key files are in use, leave them marked for rebuild (best
  // effort: the run is ending either way); a failing OPEN writes nothing.
  // Then let go of every handle without writing anything else.
  if (keys_ok_ && !read_only_)
    for (auto& k : keys_) k->try_mark_dirty();
  drop();
  std::string m = std::string("ERROR ") +
                  (std::strcmp(op_, "GET") == 0 ? "FROM " : "IN ") + op_ +
                  ": " + where + ": " + what;
  fatal_error(m, code, err ? platform::files::error_text(err) : "");
}

void FileState::check_key(int index) {
  if (index < 0 || index >= decl().key_count)
    fail(kInvalidRecordDeclaration, 0, "no key " + std::to_string(index));
}

bool FileState::not_ready() {
  // A closed file also has keys_ok_ false, so open_ is tested first; otherwise it would be
  // reported as needing a key rebuild.
  if (!open_) post_error(kRecordNotAvailable);
  else if (!keys_ok_) post_error(kKeyFileMustBeRebuilt);
  return false;
}

bool FileState::writable(const char* name) {
  if (!ready(name)) return false;
  // When ready fails it has already posted its own error, so a single call posts one error at
  // most.
  if (read_only_) post_error(kFileOpenedReadOnly);
  return !read_only_;
}

void FileState::begin_change() {
  assert(open_ && !read_only_);
  if (changed_) return;
  // Callers mark before their first write to a slot, so a run that stops part way leaves key files
  // that show it. changed_ is set after the loop, once every key file is marked, and later changes
  // in the run skip the loop.
  for (auto& k : keys_) k->mark_dirty();
  changed_ = true;
}

SlotState FileState::read_slot(uint32_t n) {
  int e = 0;
  if (!data_.read(n, &e)) {
    // fail does not return, so the second call is reached only when the read came short without an
    // errno.
    if (e) fail(kReadFault, e, "read of record " + std::to_string(n) + " failed");
    fail(kInvalidDataFile, 0, "record " + std::to_string(n) + " is cut short");
  }
  SlotState s = data_.decode_read(n);
  if (s == SlotState::kBad)
    fail(kInvalidDataFile, 0, "record " + std::to_string(n) + " is damaged");
  return s;
}

void FileState::check_still_named() {
  bool same = true;
  int e = env()->same_file(fd(), path(), &same);
  if (e) fail(kWriteFault, e, "cannot be looked up before a write");
  if (same) return;
  // The key files belong with the file that was replaced: dropped as they
  // are, not marked, so that nothing at all is written.
  keys_ok_ = false;
  fail(kWriteFault, 0,
       "was replaced or removed by another program while open; "
       "the change is not made");
}

// The counter moves only for APPEND, so the 1st, 257th and 513th appends look up the path, while
// other operations do so on each write. drop does not reset it, so the count carries on into the
// next open. A failed write is returned as an errno and does not end the run here; the caller must
// test it.
int FileState::write_slot(uint32_t n, size_t at, const void* bytes,
                          size_t len) {
  // A bulk load is acknowledged only once it is closed (and BUILD and
  // CLOSE check first), so its appends look up the path only now and then:
  // the lookup would cost as much as the append itself.
  if (std::strcmp(op_, "APPEND") != 0 || appends_++ % kAppendsPerCheck == 0)
    check_still_named();
  return data_.write(n, at, bytes, len);
}

bool FileState::copy_agrees(int index, const uint8_t* entry,
                            const uint8_t* record) {
  // The entry's record number is its own; the key value is the record's.
  return key_entry_is(decl(), decl().keys[index], record, entry);
}

bool FileState::entry_of(int i, const uint8_t* record, uint32_t recno,
                         uint8_t* out) {
  return key_entry(decl(), decl().keys[i], record, recno, out);
}

}  // namespace data
