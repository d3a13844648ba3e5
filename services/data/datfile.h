// datfile.h: the layout of the data file (DIST.DAT) and its record slots.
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
//   64     ...   declaration (at most 1984 bytes), see datfile.cpp
//   2048   16    state copy 0: seq u64, copy u32, CRC32C of the 12 bytes before
//   3072   16    state copy 1
// The state seq grows by one at each clean close of a run that changed the
// file; it goes to the copy that does not hold the current seq, so a torn
// write of it leaves the other copy. Key files record the seq they match.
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
// A file may end in zero slots, written ahead of its records to the end of
// the block holding the last one and kGrowBlocks - 1 blocks more
// (grown_end), which lets ADDs write into blocks the file already has, so
// that their flush carries the slot alone and not a new file size. This
// program does not grow files ahead yet, but reads such files. An all-zero
// slot is no record; the records are the slots up to the last one that is
// not all zero, and only the last kTailBlocks blocks can hold zero slots,
// so OPEN reads no more than those. When that last slot is damaged it is a
// torn ADD and does not count, unless a key file header records the file
// with at least that many slots (then it was whole once: a damaged record).
// A file without zero slots ends with its last record or a part of a slot
// (a torn append, not counted) and reads the same way. A tail of zeros
// longer than that (a file extended by another program, `truncate -s`, or
// with its records zeroed) is damage: its slot count is not plausible for
// what the file holds, and nothing reads on through it.
#pragma once

#include <cstdint>
#include <string>

#include "services/data/datafile.h"

namespace data {

constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kStateOffset[2] = {2048, 3072};
constexpr uint32_t kStateSize = 16;
constexpr uint32_t kDeclOffset = 64;
constexpr uint32_t kDeclMax = 2048 - kDeclOffset;

// Blocks of zero slots written at a time, and the tail OPEN reads: the
// zero slots after the last record never reach back further than that.
constexpr uint32_t kGrowBlocks = 16;
constexpr uint32_t kTailBlocks = kGrowBlocks + 2;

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

enum class HeaderCheck { kOk, kDamaged, kDiffers };

// Writes the header of a new file; false when the declaration does not fit.
bool encode_header(const FileDecl& d, uint64_t file_id, uint8_t* block);
// Checks a header read from disk (n bytes) against the declaration.
HeaderCheck check_header(const FileDecl& d, const uint8_t* block, size_t n,
                         uint64_t* file_id);
void encode_state(uint8_t* p, uint32_t copy, uint64_t seq);
bool decode_state(const uint8_t* p, uint32_t copy, uint64_t* seq);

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
// Whether a slot image is all zero: a slot grown ahead, holding no record.
bool slot_empty(const DataGeometry& g, const uint8_t* slot);
// The file size after growing ahead for slot n (see above).
uint64_t grown_end(const DataGeometry& g, uint32_t n);

// What the tail of a data file holds: its records, a damaged slot after
// them (a torn ADD; 0: none), and the bytes of a torn append: that slot,
// or the part of a slot at the end of a file not grown ahead. BUILD cuts
// them off.
struct Tail {
  uint32_t slots = 0;
  uint32_t torn = 0;
  uint64_t cut = 0;
  uint64_t zeros = 0;  // bytes of zeros at the end, when damage (above)
};
// Reads the last kTailBlocks blocks of the open data file fd of `size`
// bytes; 0, the errno of the read, or EIO when it gets less than that.
int read_tail(platform::files::Env* env, int fd, uint64_t size,
              const DataGeometry& g, Tail* t);

// The data file name of a declaration ("DIST.DAT") and of its key files.
std::string data_path(const FileDecl& d);
std::string key_path(const std::string& data_path, int key_number);

}  // namespace data
