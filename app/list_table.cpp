// list_table.cpp: PAGE_TABLE operations.
#include "app/list_table.h"

#include <algorithm>
#include <cstring>

namespace list {

// Keeps the entries packed in rows_[0] to rows_[count_ - 1], numbered from 1 for callers, with buf
// as the only way in or out. Fixed fields filled by put_text carry no terminating zero.
void put_text(char* field, int len, std::string_view text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(len));
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', len - n);
}

void PageTable::empty() {
  count_ = 0;
  current_ = 0;
}

bool PageTable::read(int n) {
  if (n < 1 || n > count_) {
    current_ = 0;
    return false;
  }
  buf = rows_[n - 1];
  current_ = n;
  return true;
}

void PageTable::append() {
  if (count_ == kCapacity) {  // the callers trim after every append
    current_ = 0;
    return;
  }
  rows_[count_++] = buf;
  current_ = count_;
}

void PageTable::insert_first() {
  if (count_ == kCapacity) {
    current_ = 0;
    return;
  }
  // Moves from the back, since the ranges overlap and a forward move would overwrite entries not
  // yet shifted.
  std::move_backward(rows_.begin(), rows_.begin() + count_,
                     rows_.begin() + count_ + 1);
  rows_[0] = buf;
  ++count_;
  current_ = 1;
}

void PageTable::delete_current() {
  if (current_ == 0) return;
  // With current_ 1 and count_ 18, entries 2 to 18 become 1 to 17; buf is untouched.
  std::move(rows_.begin() + current_, rows_.begin() + count_,
            rows_.begin() + current_ - 1);
  --count_;
  current_ = 0;
}

}  // namespace list
