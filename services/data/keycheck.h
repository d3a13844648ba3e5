// keycheck.h: consistency checks of a data file and its key files.
//
// check_data_header and census_slots read the data file without opening it
// (OPEN ends the run on a damaged header), for the `check` command.
//
// check_file: tests run it after changes, and `check` too: it walks every key file's tree (page types
// and numbers, entry order, separator bounds, leaf depth, the leaf chain in
// both directions, the entry count) and compares each key with the records:
// every live record whose key value is not left out appears exactly once,
// its record copy in the leaf equal to the data slot's record, and no entry
// names anything else. It walks each key in order, reading the slot each
// entry names, and counts the records' entries in one sequential pass; it
// holds a page per tree level, not the entries. It reads the whole file;
// it is for tests and tools, not for the program's own path.
#pragma once

#include <cstdint>
#include <string>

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
  std::string problem;   // the first one found; "" when none
};

// Reads every slot of the data file at path through a read-only handle of
// its own and decodes it (status byte, both checksummed copies).
SlotCensus census_slots(const FileDecl& d, const std::string& path);

// "" when everything agrees, else what was found first.
std::string check_file(File& f);

}  // namespace data
