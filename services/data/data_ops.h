// data_ops.h: the data file services.
//
// A data file is declared once, statically (a FileDecl: label, prefix, disk
// name, record layout, keys), and worked through one File object that holds
// its single record buffer and its open state. Every operation below sets
// the shared error code (services/data/status.h) anew; a position is a record
// number counted from 1, 0 meaning none.
//
// The stored forms of fields (packed decimal, blank-padded strings) are in
// services/data/packed.h; the on-disk layout of the data file and key files
// is described at the top of the files that encode them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::files { class Env; }

namespace data {

enum class Kind : uint8_t { kPacked, kString };

struct FieldDecl {
  const char* name;      // e.g. "DIS:NAME1"
  Kind kind;
  uint16_t offset;       // bytes from the start of the record
  uint16_t length;       // stored length in bytes
  uint8_t digits;        // packed: digits before the point
  uint8_t decimals;      // packed: digits after the point
};

struct KeyDecl {
  const char* name;      // e.g. "DIS:BY_NAME1"
  bool duplicates;       // equal key values allowed
  bool nocase;           // letters a..z folded to A..Z
  bool exclude_null;     // zero / blank values left out of the key
  uint16_t length;       // key length in bytes
  int component;         // index of the one field the key orders by
  bool copies;           // leaves carry record copies: for keys read in walks
};

struct FileDecl {
  const char* label;     // "DIST"
  const char* prefix;    // "DIS"
  const char* name;      // disk name, "DIST.DAT" (".DAT" added when absent)
  uint32_t flags;        // file attribute flags (create allowed, ...)
  uint16_t record_length;
  const FieldDecl* fields;
  int field_count;
  const KeyDecl* keys;
  int key_count;
};

constexpr uint32_t kFlagCreate = 1;  // the program may create the file

class FileState;  // the open file: handles, positions, caches (state.h)

// One declared file with its record buffer.
class File {
 public:
  explicit File(const FileDecl& decl);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const FileDecl& decl() const { return *decl_; }
  uint8_t* buffer() { return buffer_.get(); }
  const uint8_t* buffer() const { return buffer_.get(); }
  FileState& state() { return *state_; }

 private:
  const FileDecl* decl_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<FileState> state_;
};

// A field of a file's record buffer, by index into its declaration.
struct Field {
  File* file;
  int index;

  const FieldDecl& decl() const { return file->decl().fields[index]; }
  double num() const;                  // packed: the exact value as a double
  void set(double value) const;        // packed: rounded to its decimals
  std::string str() const;             // string: all bytes, blanks included
  std::string_view view() const;       // str() in the record buffer, valid until it changes
  void set(std::string_view text) const;  // string: cut or blank-padded
};

// A key of a file, by index into its declaration (0 = first key file).
struct Key {
  File* file;
  int index;
};

// The file backend every file operation goes through (POSIX by default).
void set_env(platform::files::Env* env);
platform::files::Env* env();

// Operations. Their effects and error codes:
void OPEN(File& f);           // 2 missing, 46 key file missing/stale, 51 open already, 5 locked, 67 read-only
// OPEN with every handle opened for reading only (the lock is taken all the
// same): the same codes but 67; ADD, PUT, DELETE and BUILD then post 67 and
// write nothing, and CLOSE has nothing to write. An unfinished load's rows
// are not counted, and it posts 46 (the file open) so that an OPEN cuts
// them off, unless the data file may not be written at all.
void OPEN_READ_ONLY(File& f);
void CREATE(File& f);         // new empty data and key files; leaves f open
void BUILD(File& f);          // rebuilds the key files from the records; leaves f open
std::string NAME(File& f);    // "DIST.DAT"
void CLOSE(File& f);          // closes data and key files (at program end)

void SET(Key k);                           // next NEXT: first in key order; empty key: EOF and BOF
void SET(Key k, Key value);                // first entry >= the buffer's key value
void SET(Key k, Key value, uint32_t pos);  // ... and that position among equals
void NEXT(File& f);                        // 33 when none left (flag set, buffer kept)
void PREVIOUS(File& f);
void SKIP(File& f, int32_t n);             // move n records (n < 0: back) without reading

void GET(File& f, uint32_t pos);           // 35 when 0, too large or deleted (buffer kept)
void ADD(File& f);
// Adds the buffer as a new record to the data file alone, for loading many
// at once: no key entry is made. The first APPEND of a run marks the key
// files dirty on disk and leaves them out of step, so that the key
// operations post 46 until BUILD (and so does the next OPEN after a stop).
// 46 when the keys must already be rebuilt before it, 67 when read-only.
void APPEND(File& f);
// Many records added as one change, all or none even across a crash or a
// power loss (load.cpp): LOAD_BEGIN, then LOAD for each record in the
// buffer (appended to the data file alone, in large writes), then
// LOAD_COMMIT, which makes them records and brings the keys into step, or
// LOAD_CANCEL, which leaves the file as it was. Between BEGIN and the end
// the key operations post 46, and so do BUILD and APPEND. A load not ended
// (a stop) is cut off at the next OPEN. LOAD_BEGIN posts 46 when the keys
// must be rebuilt first, 67 when read-only; a failed write ends the run
// after undoing the load.
void LOAD_BEGIN(File& f);
void LOAD(File& f);
void LOAD_COMMIT(File& f);
void LOAD_CANCEL(File& f);

// The records in record number order, read in large sequential reads: each
// live one into the buffer (and made current), then visit(n); stops when
// visit returns false. A damaged record ends the run as GET does.
void each_record(File& f, const std::function<bool(uint32_t n)>& visit);
// The entries of a key (0 when not open).
uint64_t entries(Key k);
void PUT(File& f);                         // 33 when no record is current
void DELETE(File& f);                      // 33 when no record is current
bool EOF_(File& f);                        // true if not open or empty, else the flag
bool BOF(File& f);
uint32_t POINTER(File& f);                 // current record (last read or added), else 0
void CLEAR(File& f, int direction = 0);    // 0 blanks/zeros, -1 lowest, 1 highest
void CLEAR(Field x, int direction = 0);
void CACHE(Key k, double amount);          // keep that share of the key's pages in memory
void RELEASE(Key k);

// Durability: ADD, PUT and DELETE put the data file on the device before
// they return. On by default; the environment variable GEOSPAN_SYNC=0 (or
// set_durable(false)) turns the flush off, which keeps every change safe
// from a crash of the program but not from a power loss.
void set_durable(bool on);
// Drops a set_durable() choice: the next change reads GEOSPAN_SYNC again.
void durability_from_environment();

// Lets go of an open file without writing anything, as a program that stops
// at this point would (crash tests use it). The next OPEN sees the files as
// that program left them.
void abandon(File& f);

// The system error behind the last 5 ("ACCESS DENIED") that an OPEN,
// CREATE or BUILD posted: EWOULDBLOCK when another program holds the lock,
// else why the file or its directory refused (EACCES, EROFS, ...), so that
// a message can tell a file in use from one that may not be written.
int access_refusal();

// Marks the key files of a file that is not open for rebuild at the next
// OPEN (46), as a run-time error in a key file does when the file is open
// for changes: for a command that found a damaged key page through a
// read-only open. Best effort: nothing when the file is in use, missing or
// may not be written; a fault on the way ends the run as in OPEN.
void mark_keys_for_rebuild(File& f);

}  // namespace data
