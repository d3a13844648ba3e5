// each_record: the live records in record order, across the large reads,
// deleted ones left out; a damaged one ends the run as GET does.
#include <string>
#include <vector>

#include "services/data/dat_format.h"
#include "tests/data/testutil.h"

namespace {

// Runs each_record over DIST files held in memory and checks which records it hands over, in what
// order, and how the scan ends.
class ScanTest : public DataTest {};

TEST_F(ScanTest, LiveRecordsInOrderAcrossReads) {
  create();
  // More than one 1 MiB read of slots.
  const uint32_t n = 2 * (1u << 20) / data::DataGeometry(83).slot_size + 50;
  for (uint32_t i = 1; i <= n; ++i) add(i % 7 == 0 ? "" : "Name", i % 5);
  // DELETE acts on the record GET has just read, so GET comes first; this removes 3, 1003, 2003
  // and so on.
  for (uint32_t i = 3; i <= n; i += 1000) {
    data::GET(DIST, i);
    data::DELETE(DIST);
  }
  std::vector<uint32_t> seen;
  bool distances_right = true;
  data::each_record(DIST, [&](uint32_t r) {
    distances_right = distances_right && DIS_DIST.num() == r % 5 &&
                      data::POINTER(DIST) == r;
    seen.push_back(r);
    return true;
  });
  std::vector<uint32_t> want;
  for (uint32_t i = 1; i <= n; ++i)
    if (i < 3 || (i - 3) % 1000 != 0) want.push_back(i);
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(distances_right);
  seen.clear();
  // Returning false stops the scan: the tenth call does so, and an eleventh would make the size
  // wrong.
  data::each_record(DIST, [&](uint32_t r) {
    seen.push_back(r);
    return seen.size() < 10;
  });
  EXPECT_EQ(seen.size(), 10u);
  // Blank names have no entry in this key. They are counted over want, not 1 to n, because a blank
  // record already deleted, such as 3003, must not be subtracted twice.
  EXPECT_EQ(data::entries(DIS_BY_NAME1), want.size() - [&] {
    size_t blank = 0;
    for (uint32_t r : want) blank += r % 7 == 0;
    return blank;
  }());
}

TEST_F(ScanTest, DamagedRecordEndsTheRunAsGetDoes) {
  create();
  for (int i = 1; i <= 30; ++i) add("Name", i);
  data::CLOSE(DIST);
  const data::DataGeometry g(83);
  std::string img = mem.read_file("DIST.DAT");
  // XOR with a nonzero value changes the byte whatever it held. OPEN still succeeds; the damage
  // comes out when the scan reaches record 25.
  img[g.offset(25) + 10] ^= 0x55;
  mem.write_file("DIST.DAT", img);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  std::string m = run_ends([] {
    data::each_record(DIST, [](uint32_t) { return true; });
  });
  EXPECT_NE(m.find("ERROR FROM GET: DIST.DAT: record 25 is damaged"),
            std::string::npos) << m;
}

}  // namespace
