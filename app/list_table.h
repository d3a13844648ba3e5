// list_table.h: PAGE_TABLE, the rows the distance list shows.
//
// The list never holds more pairs than fit on its screen. The page table is
// an ordered table of at most 17 entries (entry k is list row k) with one
// current-entry buffer: reads copy an entry into the buffer, appends and
// inserts copy the buffer into the table. An append or insert may make the
// table 18 entries long for a moment; the caller then deletes the entry that
// fell off. Operations on entries that do not exist do nothing, so the
// caller may trim without testing the count first.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace list {

// One row of the list, already formatted for the screen.
struct PageEntry {
  uint32_t PT_PTR = 0;   // record position of the pair
  char PT_FROM[20];      // first 20 characters of the "From" name
  char PT_TO[20];        // first 20 characters of the "To" name
  char PT_MILES[6];      // distance in miles, formatted
  char PT_KM[6];         // distance in kilometres, formatted
  char PT_NAME[30];      // the full "From" name, to find the pair in the key
};

class PageTable {
 public:
  static constexpr int kCapacity = 18;  // 17 rows and the one that falls off

  PageEntry buf;                  // the current-entry buffer

  void empty();                   // no entries, no current entry
  bool read(int n);               // entry n into buf; false (and no current entry) if n is out of range
  void append();                  // buf as the last entry; it becomes current
  void insert_first();            // buf as entry 1; it becomes current
  void delete_current();          // removes the current entry, if there is one
  int count() const { return count_; }

 private:
  std::array<PageEntry, kCapacity> rows_{};
  int count_ = 0;
  int current_ = 0;               // 1-based; 0: none
};

// Copies `text` into a fixed field, cut or blank-padded to `len`.
void put_text(char* field, int len, std::string_view text);

}  // namespace list
