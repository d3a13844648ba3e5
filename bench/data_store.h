// data_store.h: the work the data benchmark asks of a store.
//
// The benchmark runs each workload through this one interface on every
// store: our data file (data_ours.h) and each SQLite variant
// (data_sqlite.h), so all do exactly the same calls on the same records. A Row is what
// the checks need of a record read in name order: its record number and its
// folded name.
#pragma once

#include <cstdint>
#include <string>

#include "bench/data_gen.h"

namespace bench {

struct Row {
  uint32_t recno = 0;
  char key[kNameLen] = {};  // folded, blank-padded name
};

// Folds a..z of a Row key to A..Z. Both stores use it for their checks; it
// is branch-free so that this harness work stays small beside the stores'.
inline void fold_key(char* key) {
  for (int i = 0; i < kNameLen; ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    key[i] = static_cast<char>(c ^ (static_cast<unsigned char>(c - 'a') < 26 ? 0x20 : 0));
  }
}

class Store {
 public:
  virtual ~Store() = default;
  virtual const char* name() const = 0;

  // Creates an empty file in the current directory and opens it.
  virtual void create() = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  // true: every write is flushed to the device before it returns.
  virtual void set_durable(bool durable) = 0;
  // The cache the list holds while it is open: ours CACHE(DIS_BY_NAME1, 0.25),
  // SQLite as much page cache; off: back to the defaults.
  virtual void list_cache(bool on) = 0;

  // Appends `p` as record `recno` (the next record number).
  virtual void add(const Pair& p, uint32_t recno) = 0;
  // Reads record `recno`, changes its "From" name and writes it back.
  virtual void put_name1(uint32_t recno, const std::string& name1) = 0;
  // Reads record `recno` and deletes it.
  virtual void remove(uint32_t recno) = 0;
  // Rebuilds both keys from the records.
  virtual void build() = 0;
  // Finishes, untimed, what the last workload left for later (SQLite: the
  // checkpoint of its write-ahead log), so that the next one does not pay it.
  virtual void settle() {}

  // Locator: up to n rows in name order from the first name >= prefix.
  virtual int seek(const std::string& prefix, Row* out, int n) = 0;
  // A page of up to n rows in name order, forward or backward. With
  // anchor == nullptr from the first (last) entry; otherwise from the entry
  // (anchor, anchor_recno) itself, which is read again and left out.
  virtual int page(const Row* anchor, bool forward, Row* out, int n) = 0;
};

}  // namespace bench
