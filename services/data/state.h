// state.h: the open state of a data file (private to the data services).
//
// FileState is the owner of one open data file. It is made of parts, each
// with its own state and one reset:
//   DataFile  the data file: its handle, geometry, close counter, slot
//             count and size, the slot cache and the slot last read;
//   Load      a load under way (LOAD_BEGIN until LOAD_COMMIT or LOAD_CANCEL);
//   Cursor    the key sequence (cursor.cpp);
// and of the key files, the current record, and the file's phase:
//   closed -> open (the data file alone) -> keys in step with it,
// back to open while a load or a run of APPENDs is under way or a BUILD
// replaces the key files, and to closed from anywhere (drop). read_only is
// chosen before the open and holds until the drop; `changed` says that
// the key files are marked dirty in this run. check() asserts all of it.
//
// FileState also names the operation under way, which the run-time error
// of a fault carries, and is the owner of its key files' faults.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <vector>

#include "services/data/dat_format.h"
#include "services/data/data_ops.h"
#include "services/data/keys/key_file.h"
#include "services/data/slot_cache.h"

namespace data {

// The data file itself, while open.
class DataFile {
 public:
  // A use of the file at path through env begins: no handle yet.
  void start(platform::files::Env* env, std::string path);
  void take(int fd);  // the handle, opened and locked
  // Closes the handle; every value back as before start (env and path kept).
  void reset();
  // The header and tail as read: the file's id, its valid state copy, and
  // the slots and bytes it holds.
  void found(const FileDecl& d, uint64_t file_id, uint64_t close_seq,
             uint32_t close_copy, uint64_t size, const Tail& tail);
  void torn_is_record();           // the damaged last slot counts after all
  void cut_to(uint32_t committed);  // slots past committed are no records
  void set_size(uint64_t size) { size_ = size; }
  void set_slots(uint32_t slots);  // slots appended, or a load's undone
  void set_unclean(bool on) { unclean_ = on; }
  void closed_as(uint64_t seq, uint32_t copy);  // the state copy written
  // An empty slot cache for the slots as they are now.
  void reset_cache() { cache_.reset(geo_.slot_size, slots_); }

  platform::files::Env* env() const { return env_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  bool has_handle() const { return fd_ >= 0; }
  const DataGeometry& geo() const { return geo_; }
  uint64_t file_id() const { return file_id_; }
  uint64_t close_seq() const { return close_seq_; }
  uint32_t close_copy() const { return close_copy_; }
  uint32_t slots() const { return slots_; }
  uint64_t size() const { return size_; }
  uint32_t torn() const { return torn_; }
  // A key file was marked dirty at OPEN (a run that did not close): BUILD
  // may find a change cut short (torn_change).
  bool unclean() const { return unclean_; }
  // A read-only open found an unfinished load, which it cannot cut off.
  bool load_left() const { return load_left_; }
  void set_load_left() { load_left_ = true; }

  // The slot read last (read_slot) and its live copy.
  std::vector<uint8_t>& slot() { return slot_; }
  const SlotCopy& live() const { return live_; }
  // Reads slot n into slot() and live(); *err the errno of a failed read,
  // false when it came short.
  bool read(uint32_t n, int* err);
  SlotState decode_read(uint32_t n);  // decodes slot() as slot n
  // Writes len bytes at offset `at` of slot n through the slot cache.
  int write(uint32_t n, size_t at, const void* bytes, size_t len);
  void forget(uint32_t n) { cache_.forget(n); }

  void check() const;  // the invariants, in debug builds

 private:
  platform::files::Env* env_ = nullptr;
  std::string path_;
  int fd_ = -1;
  DataGeometry geo_;
  uint64_t file_id_ = 0;
  // The close counter (dat_format.h): its value and the state copy holding it.
  uint64_t close_seq_ = 0;
  uint32_t close_copy_ = 0;
  uint32_t slots_ = 0;
  uint64_t size_ = 0;  // bytes in the data file
  uint32_t torn_ = 0;  // a damaged slot after the last record (a torn ADD)
  bool unclean_ = false;
  bool load_left_ = false;
  SlotCache cache_;             // record slots read or written lately
  std::vector<uint8_t> slot_;   // one slot image
  SlotCopy live_;               // its live copy, after read
};

// A load under way: the slots past start() are not committed; the slots
// from at() on are in the buffer, not yet written.
class Load {
 public:
  void begin(uint32_t start, uint64_t at);
  void reset();  // no load, its buffer freed
  bool active() const { return active_; }
  uint32_t start() const { return start_; }
  uint64_t at() const { return at_; }
  std::vector<uint8_t>& buffer() { return buf_; }
  // The buffer went to the file; the next slot is written at `at`.
  void written(uint64_t at);

 private:
  bool active_ = false;
  uint32_t start_ = 0;
  uint64_t at_ = 0;
  std::vector<uint8_t> buf_;
};

enum class Seq : uint8_t {
  kNone,         // no SET yet
  kStart,        // SET(key): NEXT reads the first, PREVIOUS the last
  kTarget,       // SET(key, key[, pos]): NEXT >= ref, PREVIOUS <= ref
  kAfter,        // ref was read: NEXT > ref, PREVIOUS < ref
  kBeforeFirst,  // walked off the front: NEXT reads the first
  kAfterLast,    // walked off the end: PREVIOUS reads the last
};

// The key sequence (cursor.cpp): a reference entry and a mode, and the
// tree place of the reference while the tree is as it was when read.
class Cursor {
 public:
  void reset() { *this = Cursor{}; }
  // A new sequence on key `key` (the key file `tree`): SET(key) without
  // a target, else the entry `target`.
  void set(int key, KeyFile* tree, const uint8_t* target = nullptr);
  // A move came to the entry at p (its bytes e), or off an end.
  void arrive(Pos p, const uint8_t* e);
  void off_end(Seq end);
  Pos next_place() const;  // where a NEXT goes (none: no entry)
  Pos prev_place() const;

  Seq mode() const { return mode_; }
  int key() const { return key_; }
  KeyFile* tree() const { return tree_; }

 private:
  Seq mode_ = Seq::kNone;
  int key_ = -1;
  // keys[key], set with key: the key files are replaced only with the
  // cursor reset (OPEN, BUILD, drop), so it holds while key does.
  KeyFile* tree_ = nullptr;
  std::vector<uint8_t> ref_;  // an entry: key value and record number
  Pos pos_;                   // where ref was read, while version holds
  uint64_t version_ = 0;
};

class FileState final : public KeyOwner {
 public:
  explicit FileState(File& f) : file_(f) {}

  const FileDecl& decl() const { return file_.decl(); }
  uint8_t* buffer() { return file_.buffer(); }
  DataFile& data() { return data_; }
  const DataFile& data() const { return data_; }
  Load& load() { return load_; }
  Cursor& cursor() { return cursor_; }
  platform::files::Env* env() const { return data_.env(); }
  const std::string& path() const { return data_.path(); }
  int fd() const { return data_.fd(); }
  const DataGeometry& geo() const { return data_.geo(); }
  uint32_t slots() const { return data_.slots(); }
  // The slots that hold records: those of a load under way are none yet.
  uint32_t committed() const {
    return load_.active() ? load_.start() : data_.slots();
  }

  // The phase (above).
  bool open() const { return open_; }
  bool keys_ok() const { return keys_ok_; }  // open, key files in step
  bool changed() const { return changed_; }  // key files marked dirty
  bool read_only() const { return read_only_; }  // no handle can write
  bool loading() const { return load_.active(); }
  void choose_read_only(bool on);  // before an open
  void opened();        // the data file checked: open, keys not yet
  void keys_opened();   // the key files read and in step
  void keys_in_step();  // in step again (a load ended)
  void keys_out_of_step();

  // The key files, open with the data file.
  const std::vector<std::unique_ptr<KeyFile>>& keys() const { return keys_; }
  KeyFile& key(int i) { return *keys_[size_t(i)]; }
  void add_key(std::unique_ptr<KeyFile> k);
  void close_keys();  // the handles let go and the key files forgotten

  // The current record (last read or added; 0: none).
  uint32_t current() const { return current_; }
  void set_current(uint32_t n) {
    assert(n <= data_.slots());
    current_ = n;
  }

  // The operation under way, named in a run-time error.
  void name_op(const char* name) { op_ = name; }
  void begin_op(const char* name) {
    op_ = name;
    for (auto& k : keys_) k->begin_op();
  }
  // begin_op, then whether the file is open with usable key files; posts
  // 33 (not open) or 46 (keys to rebuild) when not.
  bool ready(const char* name) {
    begin_op(name);
    return (open_ && keys_ok_) || not_ready();
  }
  bool not_ready();  // posts why the file is not ready; false
  // ready, and for a change: posts 67 when the file is open read-only.
  bool writable(const char* name);

  // Ends the run with the run-time error of the operation under way, after
  // marking the key files for rebuild; closes every handle, writes nothing
  // else.
  [[noreturn]] void fail(const std::string& where, int code, int err,
                         const std::string& what);
  [[noreturn]] void fail(int code, int err, const std::string& what) {
    fail(path(), code, err, what);
  }
  [[noreturn]] void key_fault(const std::string& where, int code, int err,
                              const char* what) override {
    fail(where, code, err, what);
  }
  bool copy_agrees(int index, const uint8_t* entry,
                   const uint8_t* record) override;

  void drop();                // closes the handles, writes nothing
  void check_key(int index);  // ends the run unless a key of this file
  void begin_change();        // marks the key files dirty, once per run
  // Reads slot n into data().slot() (and live()); a damaged slot ends the run.
  SlotState read_slot(uint32_t n);
  // Ends the run, writing nothing, unless the data file's path still names
  // the file open (another program may have renamed a copy over it, and
  // writing on would lose the change with the file no one can open again).
  void check_still_named();
  // Writes len bytes at offset `at` of slot n, through the slot cache.
  int write_slot(uint32_t n, size_t at, const void* bytes, size_t len);
  // The key entry of `record` for key i into out; false when left out.
  bool entry_of(int i, const uint8_t* record, uint32_t recno, uint8_t* out);

  // Asserts the invariants of every part and of the phase, in debug
  // builds (nothing in others).
  void check() const;

 private:
  File& file_;
  const char* op_ = "";
  bool open_ = false;
  bool keys_ok_ = false;
  bool changed_ = false;
  bool read_only_ = false;
  DataFile data_;
  Load load_;
  std::vector<std::unique_ptr<KeyFile>> keys_;
  uint32_t current_ = 0;
  Cursor cursor_;
  // APPENDs so far, of which every kAppendsPerCheck-th checks the name.
  static constexpr uint32_t kAppendsPerCheck = 256;
  uint32_t appends_ = 0;
};

bool durable();

}  // namespace data
