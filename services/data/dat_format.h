// dat_format.h: the layout of the data file (DIST.DAT) and its record slots.
//
// Block 0 (4096 bytes) is the header; records live in fixed slots after it,
// addressed by record number, never reused. A slot never crosses a 4096-byte
// block, so one slot write touches one page of the page cache and one sector.
//
// Header:
//   OFFSET SIZE  DESCRIPTION
//   0      8     magic 89 'D' 'A' 'T' 0D 0A 1A 0A
//   8      2     format version (1)
//   10     2     header size (4096)
//   12     2     slot size
//   14     2     slots per block
//   16     4     record length
//   20     4     file attribute flags
//   24     8     file id: random, set by CREATE, never changed
//   32     4     declaration length
//   36     4     CRC32C of the declaration
//   40     4     CRC32C of bytes 0..39
//   64     ...   declaration (at most 1984 bytes), see dat_format.cpp
//   2048   16    state copy 0: seq u64, copy u32, CRC32C of the 12 bytes before
//   2560   16    load mark: tag "LOAD" u32, committed slots u32, 0 u32,
//                 CRC32C of the 12 bytes before; all zero when no load is
//                 under way
//   3072   16    state copy 1
// The state seq grows by one at each clean close of a run that changed the
// file; it goes to the copy that does not hold the current seq, so a torn
// write of it leaves the other copy. Key files record the seq they match.
// A load (many records appended as one change, see data_ops.h) writes the
// load mark with the slot count before it, and is committed by one write
// that clears the mark: while the mark stands, the slots past its count
// are no records, and the next OPEN that may write cuts them off.
//
// Slot n (from 1) lies at 4096 + ((n-1) / per_block) * 4096
//                         + ((n-1) % per_block) * slot_size:
//   OFFSET  SIZE  DESCRIPTION
//   0       1     kind: 'S' a slot of this layout, 'X' set aside as damaged
//                 by BUILD; 'L' or 'D': a slot of the older layout (below);
//                 anything else: damaged
//   1       6+len copy 0 of the record
//   7+len   6+len copy 1 of the record
//   ...           zero padding to the slot size (a multiple of 8)
// A copy:
//   0       1     seq: the newer copy's seq is one more (mod 256)
//   1       1     status: 'L' live, 'D' deleted
//   2       len   the record as stored
//   2+len   4     CRC32C of (slot number u32, seq, status, record)
// A copy of all zero bytes holds nothing (copy 1 after an ADD). ADD writes
// the whole slot with copy 0 (seq 1); PUT and DELETE write the other copy
// with the next seq, so a change cut short leaves the previous copy whole.
// The record is the newer copy. A slot whose copies are not one whole
// newest copy plus one whole (or empty) older copy is damaged: a damaged
// newest copy is never passed over for the older one. The one exception is
// BUILD after a run that did not close (torn_change below): a change whose
// write was cut short (a power loss, a failed write) was never
// acknowledged, and the older copy is then the record.
//
// The older layout (files made before this one; same slot size for DIST):
//   0       1     status: 'L' live, 'D' deleted, 'X' set aside; outside the CRCs
//   1       5+len copies 0 and 1: seq, record, CRC32C of (slot number u32,
//   6+len   5+len seq, record); the newer valid copy is the record
// Such slots are still read; a PUT or DELETE of one rewrites the whole slot
// in this layout. No single changed byte turns one kind byte into another.
//
// The records are the whole slots after the header. Zero slots at the end
// hold no record: appends cut short by a power loss (the file's size on
// disk before its data) leave them. The records are the slots up to the
// last one that is not all zero; OPEN reads only the last kTailBlocks
// blocks to find it. When that slot is damaged it is a torn ADD and does
// not count, unless a key file header records the file with at least that
// many slots (then it was whole once: a damaged record). Bytes after the
// last whole slot are a torn append. Zeros through all of the tail (a file
// extended by another program, `truncate -s`, or with its records zeroed)
// are damage: its slot count is not plausible for what the file holds, and
// nothing reads on through it.
#pragma once

#include <cstdint>
#include <string>

#include "services/data/data_ops.h"

namespace data {

constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kStateOffset[2] = {2048, 3072};
constexpr uint32_t kStateSize = 16;
constexpr uint32_t kLoadMarkOffset = 2560;
constexpr uint32_t kDeclOffset = 64;
constexpr uint32_t kDeclMax = 2048 - kDeclOffset;

// The blocks at the end that OPEN reads for the last record: more zeros
// than that at the end are damage.
constexpr uint32_t kTailBlocks = 18;

constexpr uint8_t kSlot = 'S';
constexpr uint8_t kLive = 'L';
constexpr uint8_t kDeleted = 'D';
constexpr uint8_t kDamaged = 'X';

enum class SlotState { kLive, kDeleted, kMarked, kBad };

struct DataGeometry {
  uint32_t record_length = 0;
  uint32_t slot_size = 0;
  uint32_t per_block = 0;
  uint32_t copy_size = 0;  // seq, status, record, CRC

  explicit DataGeometry(uint32_t len = 0);
  uint32_t copy_offset(int copy) const { return 1 + copy * copy_size; }
  uint64_t offset(uint32_t n) const;
  uint32_t count(uint64_t file_size) const;   // whole slots in a file
  uint64_t end_of(uint32_t count) const;       // file size holding count slots
};

// The stored attribute byte of a key, in the data file's declaration and
// the key file's header: 1 duplicates, 2 no case, 4 nulls left out.
uint8_t key_attributes(const KeyDecl& k);

enum class HeaderCheck { kOk, kDamaged, kDiffers };

// Writes the header of a new file; false when the declaration does not fit.
bool encode_header(const FileDecl& d, uint64_t file_id, uint8_t* block);
// Checks a header read from disk (n bytes) against the declaration.
HeaderCheck check_header(const FileDecl& d, const uint8_t* block, size_t n,
                         uint64_t* file_id);
void encode_state(uint8_t* p, uint32_t copy, uint64_t seq);
bool decode_state(const uint8_t* p, uint32_t copy, uint64_t* seq);
// The load mark (kStateSize bytes): encode_load_mark writes it for a load
// after `committed` slots; decode_load_mark says whether one is under way,
// and its committed count. A mark that fails its check is none: a write of
// it cut short, either before the load wrote any slot or at its commit,
// after its records were flushed.
void encode_load_mark(uint8_t* p, uint32_t committed);
bool decode_load_mark(const uint8_t* p, uint32_t* committed);

// The live copy of a slot.
struct SlotCopy {
  int copy = 0;
  uint8_t seq = 0;
  const uint8_t* record = nullptr;
  bool old_layout = false;  // a slot of the older layout: rewrite it whole
};

// Slot images. `slot` holds geometry.slot_size bytes. A new slot holds the
// record in copy 0 with that status ('L' or 'D').
void encode_slot(const DataGeometry& g, uint32_t n, const uint8_t* record,
                 uint8_t status, uint8_t* slot);
// One copy image (copy_size bytes) of the record with that seq and status.
void encode_copy(const DataGeometry& g, uint32_t n, const uint8_t* record,
                 uint8_t seq, uint8_t status, uint8_t* out);
SlotState decode_slot(const DataGeometry& g, uint32_t n, const uint8_t* slot,
                      SlotCopy* live);
// A damaged slot of this layout that a change cut short explains: one
// copy whole, the other neither whole nor one changed bit away from whole
// (a flipped bit is damage to report, never a reason to take the older
// copy). Then the whole copy is the record (in *live), and the other copy
// should be cleared.
bool torn_change(const DataGeometry& g, uint32_t n, const uint8_t* slot,
                 SlotCopy* live);
// Whether a slot image is all zero: no record (see above).
bool slot_empty(const DataGeometry& g, const uint8_t* slot);

// What the tail of a data file holds: its records, a damaged slot after
// them (a torn ADD; 0: none), and the bytes of a torn append: that slot,
// or the part of a slot at the end of the file. BUILD cuts them off.
struct Tail {
  uint32_t slots = 0;
  uint32_t torn = 0;
  uint64_t cut = 0;
  uint64_t zeros = 0;  // bytes of zeros at the end, when damage (above)
};
// Reads the tail of the open data file fd of `size` bytes for its last
// record; 0, the errno of the read, or EIO when it gets less than that.
int read_tail(platform::files::Env* env, int fd, uint64_t size,
              const DataGeometry& g, Tail* t);

// The data file name of a declaration ("DIST.DAT") and of its key files.
std::string data_path(const FileDecl& d);
std::string key_path(const std::string& data_path, int key_number);

}  // namespace data
