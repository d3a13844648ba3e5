// state.h: the open state of a data file (private to the data services).
//
// FileState holds the data file handle and geometry, the key files, the
// current record, the key sequence (cursor) with its EOF/BOF flags, and the
// operation under way, which names the run-time error when a fault ends the
// run. It is the owner of its key files' faults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/data/data_ops.h"
#include "services/data/dat_format.h"
#include "services/data/keys/key_file.h"
#include "services/data/slot_cache.h"

namespace data {

enum class Seq : uint8_t {
  kNone,         // no SET yet
  kStart,        // SET(key): NEXT reads the first, PREVIOUS the last
  kTarget,       // SET(key, key[, pos]): NEXT >= ref, PREVIOUS <= ref
  kAfter,        // ref was read: NEXT > ref, PREVIOUS < ref
  kBeforeFirst,  // walked off the front: NEXT reads the first
  kAfterLast,    // walked off the end: PREVIOUS reads the last
};

struct Cursor {
  Seq mode = Seq::kNone;
  int key = -1;
  // keys[key], set with key: the key files are replaced only with the
  // cursor reset (OPEN, BUILD, drop), so it holds while key does.
  KeyFile* tree = nullptr;
  std::vector<uint8_t> ref;  // an entry: key value and record number
  Pos pos;                   // where ref was read, while version holds
  uint64_t version = 0;
  // After a move ref is not copied at once: it is the entry at pos, which
  // stays so until the next change to the keys, and that change copies it
  // first (FileState::settle_ref). A walk needs the place alone.
  bool ref_due = false;
  // The place after pos, once EOF has looked for it (valid with pos): the
  // NEXT that follows goes there without a second look. Only in mode
  // kAfter: every other mode is set with it false.
  bool ahead_known = false;
  Pos ahead;
};

class FileState final : public KeyOwner {
 public:
  explicit FileState(File& f) : file(f) {}

  File& file;
  platform::files::Env* env = nullptr;
  const char* op = "";
  bool open = false;
  // Key files open and in step (no 46 pending); so only while open.
  bool keys_ok = false;
  bool changed = false;  // key files marked dirty in this run
  bool read_only = false;  // opened by OPEN_READ_ONLY: no handle can write
  std::string path;
  int fd = -1;
  DataGeometry geo;
  uint64_t file_id = 0;
  // The close counter (dat_format.h): its value and the state copy holding it.
  uint64_t close_seq = 0;
  uint32_t close_copy = 0;
  uint32_t slots = 0;
  uint64_t size = 0;   // bytes in the data file
  uint32_t torn = 0;   // a damaged slot after the last record (a torn ADD)
  // A load under way (LOAD_BEGIN until LOAD_COMMIT or LOAD_CANCEL): the
  // slots past load_start are not committed; the slots from load_at on are
  // in load_buf, not yet written.
  bool loading = false;
  uint32_t load_start = 0;
  uint64_t load_at = 0;
  std::vector<uint8_t> load_buf;
  // A key file was marked dirty at OPEN (a run that did not close): BUILD
  // may find a change cut short (torn_change).
  bool unclean = false;
  // A read-only open found an unfinished load, which it cannot cut off.
  bool load_left = false;
  std::vector<std::unique_ptr<KeyFile>> keys;
  uint32_t current = 0;
  Cursor cursor;
  bool eof = true;
  bool bof = true;
  // eof and bof are worked out when asked for (or before the next change),
  // each on its own, not after every move: most moves are followed by
  // another move, or by asking one of the two.
  bool eof_due = false;
  bool bof_due = false;
  SlotCache cache;            // record slots read or written lately
  std::vector<uint8_t> slot;  // one slot image
  SlotCopy live;              // its live copy, after read_slot

  const FileDecl& decl() const { return file.decl(); }

  // Ends the run with the run-time error of the operation under way, after
  // marking the key files for rebuild; closes every handle, writes nothing
  // else.
  [[noreturn]] void fail(const std::string& where, int code, int err,
                         const std::string& what);
  [[noreturn]] void fail(int code, int err, const std::string& what) {
    fail(path, code, err, what);
  }
  [[noreturn]] void key_fault(const std::string& where, int code, int err,
                              const char* what) override {
    fail(where, code, err, what);
  }
  bool copy_agrees(int index, const uint8_t* entry,
                   const uint8_t* record) override;

  void drop();               // closes the handles, writes nothing
  void check_key(int index);  // ends the run unless a key of this file
  void begin_change();       // marks the key files dirty, once per run
  void begin_op(const char* name) {
    op = name;
    for (auto& k : keys) k->begin_op();
  }
  // begin_op, then whether the file is open with usable key files; posts
  // 33 (not open) or 46 (keys to rebuild) when not.
  bool ready(const char* name) {
    begin_op(name);
    return (open && keys_ok) || not_ready();
  }
  bool not_ready();  // posts why the file is not ready; false
  // ready, and for a change: posts 67 when the file is open read-only.
  bool writable(const char* name);
  // Reads slot n into `slot` (and `live`); a damaged slot ends the run.
  SlotState read_slot(uint32_t n);
  // Ends the run, writing nothing, unless the data file's path still names
  // the file open (another program may have renamed a copy over it, and
  // writing on would lose the change with the file no one can open again).
  void check_still_named();
  // APPENDs so far, of which every kAppendsPerCheck-th checks the name.
  static constexpr uint32_t kAppendsPerCheck = 256;
  uint32_t appends = 0;
  // Writes len bytes at offset `at` of slot n, through the slot cache.
  int write_slot(uint32_t n, size_t at, const void* bytes, size_t len);
  // Works out eof and bof for the sequence as it stands, when due, and
  // copies the reference entry when not yet done. Called before every
  // change to the keys, so they stay those of the last move and the
  // reference is there to find its place again after the change.
  void settle_flags() {
    settle_ref();
    settle_eof();
    settle_bof();
  }
  void settle_ref();
  void settle_eof();
  void settle_bof();
  // The key entry of `record` for key i into out; false when left out.
  bool entry_of(int i, const uint8_t* record, uint32_t recno, uint8_t* out);
};

bool durable();

}  // namespace data
