// list_table_test.cpp: the page table's operations and their limits.
#include "app/list_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace list {
namespace {

// Entries are told apart by PT_PTR.
void set_buf(PageTable& t, uint32_t ptr) {
  t.buf.PT_PTR = ptr;
  put_text(t.buf.PT_NAME, 30, "name " + std::to_string(ptr));
}

// Reading makes each entry current in turn and overwrites t.buf, so after this call the buffer
// holds the last entry; set it again before adding.
std::vector<uint32_t> ptrs(PageTable& t) {
  std::vector<uint32_t> out;
  for (int n = 1; n <= t.count(); ++n) {
    EXPECT_TRUE(t.read(n));
    out.push_back(t.buf.PT_PTR);
  }
  return out;
}

TEST(PageTable, AppendInsertAndTrimKeepOrder) {
  PageTable t;
  for (uint32_t p = 1; p <= 17; ++p) {
    set_buf(t, p);
    t.append();
  }
  // A scroll down by one: the new entry goes in first, taking the count to 18, then entry 1 is
  // dropped, leaving 2 to 18.
  set_buf(t, 18);
  t.append();
  ASSERT_EQ(t.count(), 18);
  ASSERT_TRUE(t.read(1));
  t.delete_current();
  EXPECT_EQ(t.count(), 17);
  EXPECT_EQ(ptrs(t).front(), 2u);
  EXPECT_EQ(ptrs(t).back(), 18u);

  // The reverse: 100 goes in front, so pointer 18 sits at position 18 and is the one trimmed.
  set_buf(t, 100);
  t.insert_first();
  ASSERT_TRUE(t.read(18));
  t.delete_current();
  std::vector<uint32_t> want{100};
  for (uint32_t p = 2; p <= 17; ++p) want.push_back(p);
  EXPECT_EQ(ptrs(t), want);
}

TEST(PageTable, ReadOutOfRangeLeavesNoCurrentEntry) {
  PageTable t;
  for (uint32_t p = 1; p <= 3; ++p) {
    set_buf(t, p);
    t.append();
  }
  for (int n : {0, -1, 4, 18}) {
    SCOPED_TRACE(n);
    // Makes entry 2 current on every pass, so the delete below would remove it if the failed read
    // did not clear it.
    ASSERT_TRUE(t.read(2));
    EXPECT_FALSE(t.read(n));
    EXPECT_EQ(t.buf.PT_PTR, 2u) << "a failed read keeps the buffer";
    t.delete_current();  // nothing is current: nothing happens
    EXPECT_EQ(t.count(), 3);
  }
}

TEST(PageTable, DeleteOnlyOnceAfterARead) {
  PageTable t;
  for (uint32_t p = 1; p <= 3; ++p) {
    set_buf(t, p);
    t.append();
  }
  ASSERT_TRUE(t.read(2));
  t.delete_current();
  // Entry 3 has moved up to position 2 by now; it must survive this second call.
  t.delete_current();
  EXPECT_EQ(ptrs(t), (std::vector<uint32_t>{1, 3}));
  t.empty();
  EXPECT_EQ(t.count(), 0);
  t.delete_current();
  EXPECT_FALSE(t.read(1));
}

TEST(PageTable, FullTableRefusesMore) {
  PageTable t;
  for (uint32_t p = 1; p <= PageTable::kCapacity + 2; ++p) {
    set_buf(t, p);
    t.append();
  }
  EXPECT_EQ(t.count(), PageTable::kCapacity);
  // A full table drops the new entry instead of pushing out the last one.
  set_buf(t, 99);
  t.insert_first();
  EXPECT_EQ(ptrs(t).front(), 1u);
}

TEST(PutText, CutsAndPads) {
  // Exactly five characters with no terminating zero, hence the explicit length in the
  // comparisons.
  char f[5];
  put_text(f, 5, "abcdefg");
  EXPECT_EQ(std::string(f, 5), "abcde");
  put_text(f, 5, "ab");
  EXPECT_EQ(std::string(f, 5), "ab   ");
}

}  // namespace
}  // namespace list
