// key_page.h: the pages of a key file (DIST.K01, DIST.K02).
//
// A key file is a B+tree of entries (key value ‖ record number, big-endian),
// all distinct, so one memcmp over the entry orders by key value and then by
// record number. In a key declared with copies each leaf entry is followed
// by a copy of its record (the record copy length of the header; 0 for other
// keys, or when the record is too long for a useful leaf), so a walk in key
// order reads records from the leaves alone;
// the data file stays the truth and the copies are rebuilt with the keys.
// Page size 4096; page 0 is the header, pages 1.. tree pages.
//
// Header page:
//   OFFSET SIZE  DESCRIPTION
//   0      8     magic 89 'K' 'E' 'Y' 0D 0A 1A 0A
//   8      2     format version (2)
//   10     2     page size (4096)
//   12     2     key number, from 1
//   14     2     key length
//   16     1     key attributes (1 duplicates, 2 no case, 4 nulls left out)
//   17     1     reserved (0)
//   18     2     entry size (key length + 4)
//   20     4     state: 1 clean, 2 dirty (changes under way or lost)
//   24     8     file id of the data file it indexes
//   32     8     state seq of the data file at the last clean close
//   40     4     slot count of the data file at the last clean close
//   44     4     root page
//   48     4     height (1: the root is a leaf)
//   52     4     page count, header included
//   56     8     entry count
//   64     2     record copy length after each leaf entry (0: none)
//   66     2     reserved (0)
//   68     4     CRC32C of bytes 0..67
//
// Tree page:
//   OFFSET SIZE  DESCRIPTION
//   0      1     type: 1 leaf, 2 internal
//   1      1     reserved (0)
//   2      2     count: entries (leaf) or separators (internal)
//   4      4     its own page number (catches misdirected writes)
//   8      4     leaf: next leaf (0 none); internal: child 0
//   12     4     leaf: previous leaf (0 none); internal: 0
//   16     4     CRC32C of the page with these 4 bytes taken as zero
//   20     4     reserved (0)
//   24     ...   leaf: count (entry, record copy) pairs; internal: count
//                (separator, child u32) pairs, the child holding the entries >= its separator
//
// Invariants the tree keeps (and key_check.cpp verifies):
//   1. Entries ascend strictly within a leaf and along the leaf chain.
//   2. Every entry under the child of separator s is >= s and < the next
//      separator of that page (and within its parent's bounds).
//   3. All leaves lie at depth `height`; the leaf chain links them in order,
//      next and previous agreeing.
//   4. Deletion never merges pages: a leaf may be empty and stays in the
//      chain; walks skip it. BUILD writes a packed tree.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/data/bytes.h"

namespace data {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kPageHeader = 24;
constexpr uint8_t kLeaf = 1;
constexpr uint8_t kInternal = 2;
constexpr uint32_t kKeyHeaderSize = 72;
constexpr uint16_t kKeyVersion = 2;
// Record copies are kept only while a leaf holds at least this many.
constexpr int kMinCopiesPerLeaf = 8;
constexpr int kMaxHeight = 40;

// The record copy length of a key of entry size esize over records of
// record_length bytes.
inline uint16_t copy_length(int esize, int record_length) {
  int per_leaf = int(kPageSize - kPageHeader) / (esize + record_length);
  return per_leaf >= kMinCopiesPerLeaf ? uint16_t(record_length) : 0;
}

inline uint8_t page_type(const uint8_t* p) { return p[0]; }
inline int page_count(const uint8_t* p) { return get16(p + 2); }
inline void set_page_count(uint8_t* p, int n) { put16(p + 2, uint16_t(n)); }
inline uint32_t page_own(const uint8_t* p) { return get32(p + 4); }
inline uint32_t page_next(const uint8_t* p) { return get32(p + 8); }
inline uint32_t page_prev(const uint8_t* p) { return get32(p + 12); }
inline void set_page_next(uint8_t* p, uint32_t v) { put32(p + 8, v); }
inline void set_page_prev(uint8_t* p, uint32_t v) { put32(p + 12, v); }

inline void init_page(uint8_t* p, uint8_t type, uint32_t own) {
  std::memset(p, 0, kPageSize);
  p[0] = type;
  put32(p + 4, own);
}

// Sets or checks the CRC of a tree page.
void seal_page(uint8_t* p);
bool page_sealed(const uint8_t* p);

}  // namespace data
