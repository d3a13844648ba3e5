// key_check.h: consistency checks of a data file and its key files.
//
// check_data_header and census_slots read the data file without opening it
// (OPEN ends the run on a damaged header), for the `check` command.
//
// check_file: tests run it after changes, and `check` too: it walks every
// key file's tree (page types and numbers, entry order, separator bounds,
// leaf depth, the leaf chain in both directions, the entry count) and
// compares each key with the records: every live record whose key value is
// not left out appears exactly once, its record copy in the leaf equal to
// the data slot's record, and no entry names anything else. The walk sums a
// fingerprint of each leaf entry with its record copy; one sequential pass
// over the records counts and sums the entries they should have. Entries
// in strictly ascending order are distinct, so equal counts and sums mean
// the key holds exactly the records' entries. It holds a page per tree
// level and a run of slots, never the entries. It reads the whole file; it
// is for tests and tools, not for the program's own path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/data/data_ops.h"

namespace data {

enum class DataHeader { kSound, kInUse, kUnreadable, kDamaged };

// Reads the header and state copies of the data file at path, declared by
// d, under the file's lock, which is let go again. kInUse (another program
// holds the lock) posts 5; kUnreadable and kDamaged put what was found in
// *problem.
DataHeader check_data_header(const FileDecl& d, const std::string& path,
                             std::string* problem);

// What the slots of a data file hold.
struct SlotCensus {
  uint32_t slots = 0, live = 0, deleted = 0, marked = 0, damaged = 0;
  uint64_t tail = 0;     // bytes of a slot cut short at the end
  bool zeros = false;    // ends in more zeros than a data file holds
  // An import that did not finish: its rows (slots after the last
  // record, none of them counted above) are cut off by the next open
  // for changes.
  bool import_left = false;
  uint32_t unfinished = 0;
  std::string problem;   // the first one found; "" when none
};

// A fingerprint of a set of leaf entries (each with its record copy): two
// sums of differently seeded 64-bit hashes of each entry's bytes.
struct EntrySum {
  uint64_t a = 0, b = 0;
  void add(const uint8_t* bytes, size_t n);
  bool operator==(const EntrySum&) const = default;
};

// The entries the records give each key of a declaration: how many and
// their fingerprint, over the first `slots` slots; `whole` when every one
// of them was read and none is damaged.
struct KeySums {
  bool whole = false;
  uint32_t slots = 0;
  std::vector<uint64_t> count;
  std::vector<EntrySum> sum;
};

// Reads every slot of the data file at path through a read-only handle of
// its own and decodes it (status byte, both checksummed copies); with
// `sums`, fills it from the live records in the same pass.
SlotCensus census_slots(const FileDecl& d, const std::string& path,
                        KeySums* sums = nullptr);

// "" when everything agrees, else what was found first. `sums` from
// census_slots of the same file saves a pass over the records; without
// them (or when they are not of the file as open) the pass is made here.
std::string check_file(File& f, const KeySums* sums = nullptr);

}  // namespace data
