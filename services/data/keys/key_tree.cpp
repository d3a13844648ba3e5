// key_tree.cpp: the B+tree of a key file: positioning, walking, insert and
// erase (key_page.h has the page layout).
//
// Invariants (asserted in debug builds; key_check.cpp verifies a whole tree):
//   1. Entries (key value || big-endian record number) are all distinct and
//      ascend strictly within a leaf and along the leaf chain.
//   2. An internal page of n separators has n + 1 children: child 0 in its
//      next field, child i after separator i. Separators ascend strictly;
//      every entry under child i is >= separator i and < separator i + 1
//      (and within the bounds of the page's parent).
//   3. Every leaf lies at depth `height`; the root is a leaf at height 1.
//   4. The leaf chain links every leaf in key order, next and previous
//      agreeing; the first has no previous, the last no next.
//   5. A page holds at most its capacity (leaf_cap_ or int_cap_) and names
//      its own page number; pages are only added, at the end of the file.
//   6. Deletion never merges pages: a leaf may be empty and stays in the
//      chain, walks skip it. An internal page is never empty once made.
//   7. The header's entry count is the number of entries in the leaves.
#include <cassert>
#include <cstring>

#include "services/data/keys/key_file.h"

namespace data {
namespace {

inline uint8_t* leaf_entry(uint8_t* p, int i, int esize) {
  return p + kPageHeader + i * esize;
}

}  // namespace

void KeyFile::assert_page([[maybe_unused]] const uint8_t* p) const {
#ifndef NDEBUG
  const int n = page_count(p);
  const uint32_t own = page_own(p);
  assert(own >= 1 && own < h_.pages);  // 5
  if (page_type(p) == kLeaf) {
    assert(n <= leaf_cap_);  // 5
    for (int i = 1; i < n; ++i)  // 1
      assert(std::memcmp(p + kPageHeader + (i - 1) * lsize_,
                         p + kPageHeader + i * lsize_, esize_) < 0);
    // 4: the chain's links stay inside the file and never loop on a page.
    assert(page_next(p) < h_.pages && page_next(p) != own);
    assert(page_prev(p) < h_.pages && page_prev(p) != own);
  } else {
    assert(page_type(p) == kInternal);
    assert(n >= 1 && n <= int_cap_);  // 5, 6
    const int pair = esize_ + 4;
    for (int i = 1; i < n; ++i)  // 2
      assert(std::memcmp(p + kPageHeader + (i - 1) * pair,
                         p + kPageHeader + i * pair, esize_) < 0);
    for (int i = 0; i <= n; ++i) {  // 2, 5: n + 1 children in the file
      const uint32_t c = i == 0 ? page_next(p)
                                : get32(p + kPageHeader + (i - 1) * pair + esize_);
      assert(c >= 1 && c < h_.pages && c != own);
    }
  }
#endif
}

uint32_t KeyFile::child(const uint8_t* p, int i) {
  if (i == 0) return page_next(p);
  return get32(p + kPageHeader + (i - 1) * (esize_ + 4) + esize_);
}

// Number of separators <= e: the child to descend into.
int KeyFile::upper(const uint8_t* p, const uint8_t* e) {
  int lo = 0, hi = page_count(p);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(p + kPageHeader + mid * (esize_ + 4), e, esize_) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// First leaf entry >= e.
int KeyFile::lower(const uint8_t* p, const uint8_t* e) {
  int lo = 0, hi = page_count(p);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(p + kPageHeader + mid * lsize_, e, esize_) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

uint32_t KeyFile::descend(const uint8_t* e, uint32_t* path_pages,
                          int* path_idx) {
  uint32_t pno = h_.root;
  for (uint32_t level = h_.height; level > 1; --level) {
    const uint8_t* p = cache_.page(pno);
    if (page_type(p) != kInternal) damaged(pno);
    int i = e ? upper(p, e) : 0;
    if (path_pages) {
      path_pages[h_.height - level] = pno;
      path_idx[h_.height - level] = i;
    }
    pno = child(p, i);
  }
  if (page_type(cache_.page(pno)) != kLeaf) damaged(pno);
  return pno;
}

Pos KeyFile::skip_forward(uint32_t pno) {
  for (uint32_t steps = 0; pno != 0; ++steps) {
    if (steps > h_.pages) damaged(pno);
    const uint8_t* p = cache_.page(pno);
    if (page_type(p) != kLeaf) damaged(pno);
    if (page_count(p) > 0) return Pos{pno, 0};
    pno = page_next(p);
  }
  return Pos{};
}

Pos KeyFile::skip_backward(uint32_t pno) {
  for (uint32_t steps = 0; pno != 0; ++steps) {
    if (steps > h_.pages) damaged(pno);
    const uint8_t* p = cache_.page(pno);
    if (page_type(p) != kLeaf) damaged(pno);
    if (page_count(p) > 0) return Pos{pno, page_count(p) - 1};
    pno = page_prev(p);
  }
  return Pos{};
}

Pos KeyFile::first() {
  return skip_forward(descend(nullptr, nullptr, nullptr));
}

Pos KeyFile::last() {
  uint32_t pno = h_.root;
  for (uint32_t level = h_.height; level > 1; --level) {
    const uint8_t* p = cache_.page(pno);
    if (page_type(p) != kInternal) damaged(pno);
    pno = child(p, page_count(p));
  }
  return skip_backward(pno);
}

Pos KeyFile::next_step(Pos at) {
  const uint8_t* p = cache_.page(at.page);
  Pos r = at.idx + 1 < page_count(p) ? Pos{at.page, at.idx + 1}
                                     : skip_forward(page_next(p));
  return r;
}

Pos KeyFile::prev(Pos at) {
  const uint8_t* p = cache_.page(at.page);
  Pos r;
  int idx = at.idx - 1 < page_count(p) ? at.idx - 1 : page_count(p) - 1;
  if (at.idx > 0 && idx >= 0)
    r = Pos{at.page, idx};
  else
    r = skip_backward(page_prev(p));
  return r;
}

Pos KeyFile::seek_ge(const uint8_t* e) {
  uint32_t pno = descend(e, nullptr, nullptr);
  const uint8_t* p = cache_.page(pno);
  int i = lower(p, e);
  Pos r = i < page_count(p) ? Pos{pno, i} : skip_forward(page_next(p));
  return r;
}

const uint8_t* KeyFile::entry_checked(uint32_t pno, int idx) {
  const uint8_t* p = cache_.page(pno);
  if (idx < 0 || idx >= page_count(p)) damaged(pno);
  if (copy_ && cache_.unchecked(pno)) {
    check_copies(p, pno);
    cache_.set_checked(pno, true);
  }
  return p + kPageHeader + idx * lsize_;
}

void KeyFile::check_copies(const uint8_t* p, uint32_t pno) {
  int n = page_count(p);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = p + kPageHeader + i * lsize_;
    if (!owner_->copy_agrees(number_ - 1, e, e + esize_)) damaged(pno);
  }
}

uint32_t KeyFile::allocate(uint8_t type) {
  uint32_t pno = h_.pages++;
  cache_.fresh(pno, type);
  return pno;
}

bool KeyFile::insert(const uint8_t* key_entry, const uint8_t* record) {
  uint32_t pages[kMaxHeight];
  int idx[kMaxHeight];
  // The leaf item: the entry and its record copy.
  uint8_t* e = scratch_.data() + 2 * kPageSize + lsize_ + 4;
  std::memcpy(e, key_entry, esize_);
  if (copy_) std::memcpy(e + esize_, record, copy_);
  uint32_t pno = descend(e, pages, idx);
  uint8_t* p = cache_.writable(pno);
  int n = page_count(p);
  int i = lower(p, e);
  if (i < n && std::memcmp(leaf_entry(p, i, lsize_), e, esize_) == 0)
    return false;
  ++h_.count;
  ++version_;
  if (n < leaf_cap_) {
    std::memmove(leaf_entry(p, i + 1, lsize_), leaf_entry(p, i, lsize_),
                 size_t(n - i) * lsize_);
    std::memcpy(leaf_entry(p, i, lsize_), e, lsize_);
    set_page_count(p, n + 1);
    assert_page(p);
    return true;
  }
  uint8_t* sep = scratch_.data() + 2 * kPageSize;
  uint32_t right = split_leaf(pno, i, e, sep);
  insert_up(pages, idx, int(h_.height) - 1, sep, right);
  return true;
}

// Splits a full leaf while inserting e at i; returns the new right leaf and
// its first entry in sep. An append at the very end of the last leaf moves
// only the new entry, so ascending inserts fill leaves completely.
uint32_t KeyFile::split_leaf(uint32_t pno, int i, const uint8_t* e,
                             uint8_t* sep) {
  uint8_t* all = scratch_.data();
  uint8_t* p = cache_.writable(pno);
  int n = page_count(p);
  std::memcpy(all, leaf_entry(p, 0, lsize_), size_t(i) * lsize_);
  std::memcpy(all + size_t(i) * lsize_, e, lsize_);
  std::memcpy(all + size_t(i + 1) * lsize_, leaf_entry(p, i, lsize_),
              size_t(n - i) * lsize_);
  int total = n + 1;
  int left = (i == n && page_next(p) == 0) ? n : total / 2;
  uint32_t rno = allocate(kLeaf);
  uint8_t* r = cache_.writable(rno);
  p = cache_.writable(pno);
  // Entries not yet checked against their copies stay so on the new leaf.
  cache_.set_checked(rno, !cache_.unchecked(pno));
  std::memcpy(leaf_entry(p, 0, lsize_), all, size_t(left) * lsize_);
  set_page_count(p, left);
  std::memcpy(leaf_entry(r, 0, lsize_), all + size_t(left) * lsize_,
              size_t(total - left) * lsize_);
  set_page_count(r, total - left);
  uint32_t after = page_next(p);
  set_page_next(r, after);
  set_page_prev(r, pno);
  set_page_next(p, rno);
  if (after) set_page_prev(cache_.writable(after), rno);
  std::memcpy(sep, leaf_entry(r, 0, lsize_), esize_);
  assert_page(p);
  assert_page(r);
  assert(left > 0 && total - left > 0);  // 1, 2: the separator parts them
  assert(std::memcmp(leaf_entry(p, left - 1, lsize_), sep, esize_) < 0);  // 1
  assert(page_next(p) == rno && page_prev(r) == pno);  // 4
  return rno;
}

void KeyFile::insert_pair(uint8_t* p, int i, const uint8_t* sep,
                          uint32_t right) {
  int n = page_count(p);
  int pair = esize_ + 4;
  uint8_t* at = p + kPageHeader + i * pair;
  std::memmove(at + pair, at, size_t(n - i) * pair);
  std::memcpy(at, sep, esize_);
  put32(at + esize_, right);
  set_page_count(p, n + 1);
  assert_page(p);
}

// Enters (sep, right) into the parents on the path, splitting full pages,
// and grows a new root when the old one splits.
void KeyFile::insert_up(uint32_t* pages, int* idx, int depth, uint8_t* sep,
                        uint32_t right) {
  int pair = esize_ + 4;
  for (int d = depth - 1; d >= 0; --d) {
    uint8_t* p = cache_.writable(pages[d]);
    int n = page_count(p);
    if (n < int_cap_) {
      insert_pair(p, idx[d], sep, right);
      return;
    }
    // Split: gather the n + 1 pairs, promote the middle separator.
    uint8_t* all = scratch_.data();
    std::memcpy(all, p + kPageHeader, size_t(n) * pair);
    uint8_t* at = all + idx[d] * pair;
    std::memmove(at + pair, at, size_t(n - idx[d]) * pair);
    std::memcpy(at, sep, esize_);
    put32(at + esize_, right);
    int total = n + 1;
    int mid = total / 2;
    uint32_t rno = allocate(kInternal);
    uint8_t* r = cache_.writable(rno);
    p = cache_.writable(pages[d]);
    std::memcpy(p + kPageHeader, all, size_t(mid) * pair);
    set_page_count(p, mid);
    set_page_next(r, get32(all + mid * pair + esize_));
    std::memcpy(r + kPageHeader, all + (mid + 1) * pair,
                size_t(total - mid - 1) * pair);
    set_page_count(r, total - mid - 1);
    std::memcpy(sep, all + mid * pair, esize_);
    assert_page(p);
    assert_page(r);
    // 2: the separator promoted lies between the two halves.
    assert(std::memcmp(p + kPageHeader + (mid - 1) * pair, sep, esize_) < 0);
    assert(total - mid - 1 == 0 ||
           std::memcmp(sep, r + kPageHeader, esize_) < 0);
    right = rno;
  }
  if (h_.height >= uint32_t(kMaxHeight)) damaged(h_.root);
  uint32_t root = allocate(kInternal);
  uint8_t* p = cache_.writable(root);
  set_page_next(p, h_.root);
  insert_pair(p, 0, sep, right);
  h_.root = root;
  ++h_.height;
  assert(page_count(p) == 1 && h_.height <= uint32_t(kMaxHeight));  // 3, 6
}

bool KeyFile::erase(const uint8_t* e) {
  uint32_t pno = descend(e, nullptr, nullptr);
  const uint8_t* rp = cache_.page(pno);
  int n = page_count(rp);
  int i = lower(rp, e);
  if (i >= n || std::memcmp(rp + kPageHeader + i * lsize_, e, esize_) != 0)
    return false;
  uint8_t* p = cache_.writable(pno);
  std::memmove(leaf_entry(p, i, lsize_), leaf_entry(p, i + 1, lsize_),
               size_t(n - i - 1) * lsize_);
  set_page_count(p, n - 1);
  assert_page(p);  // 6: a leaf may be left empty, in the chain still
  assert(h_.count > 0);  // 7
  --h_.count;
  ++version_;
  return true;
}

bool KeyFile::rewrite(const uint8_t* e, const uint8_t* record) {
  uint32_t pno = descend(e, nullptr, nullptr);
  const uint8_t* rp = cache_.page(pno);
  int i = lower(rp, e);
  if (i >= page_count(rp) ||
      std::memcmp(rp + kPageHeader + i * lsize_, e, esize_) != 0)
    return false;
  if (copy_ == 0 ||
      std::memcmp(rp + kPageHeader + i * lsize_ + esize_, record, copy_) == 0)
    return true;  // nothing to change: the page stays clean
  std::memcpy(leaf_entry(cache_.writable(pno), i, lsize_) + esize_, record, copy_);
  return true;
}

}  // namespace data
