// keycheck.h: a consistency check of an open data file and its key files.
//
// Tests run it after changes: it walks every key file's tree (page types
// and numbers, entry order, separator bounds, leaf depth, the leaf chain in
// both directions, the entry count) and compares each key with the records:
// every live record whose key value is not left out appears exactly once,
// its record copy in the leaf equal to the data slot's record, and no entry
// names anything else. It reads the whole file; it is for
// tests and tools, not for the program's own path.
#pragma once

#include <string>

#include "services/data/datafile.h"

namespace data {

// "" when everything agrees, else what was found first.
std::string check_file(File& f);

}  // namespace data
