// restore.h: a data file cut short, found and mended.
//
// Each key file's header records how many slots the data file had at its
// last clean close (or rebuild). A data file that holds fewer has lost its
// tail: OPEN ends the run then (open.cpp), and these functions let a
// checker report it and mend it on request. Mending first takes back every
// lost record it can from the record copies in the leaves of a key that
// keeps them (DIST.K02), read page by page without the tree: a leaf counts
// when its seal, its own page number and the key value of each copy agree,
// and only a key file closed cleanly is used (a run that did not close may
// have left older pages on disk). The other lost slots are written as set
// aside ('X'), so that record numbers stay as they were; BUILD then makes
// the key files anew.
#pragma once

#include <cstdint>
#include <string>

#include "services/data/data_ops.h"

namespace data {

struct LostTail {
  uint32_t holds = 0;  // slots the data file holds
  uint32_t known = 0;  // slots its key files know (0: none knows any)
  uint64_t zeros = 0;  // damage of another kind: a tail of zeros (Tail)
  uint32_t missing() const { return known > holds ? known - holds : 0; }
};

// Looks at the data file of d and its key files' headers; 0 or an errno.
// The caller holds no handle of them.
int find_lost_tail(const FileDecl& d, LostTail* t);

struct Restored {
  uint32_t missing = 0;   // records lost from the tail
  uint32_t restored = 0;  // of them, taken back from record copies
  std::string from;       // the key file they came from ("" none)
};

// Mends a data file cut short as above, under its lock; 0 or an errno
// (EWOULDBLOCK: in use). Nothing to mend: 0 with r->missing 0.
int restore_lost_tail(const FileDecl& d, Restored* r);

}  // namespace data
