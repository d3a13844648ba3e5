// Record copies in the leaves of the name key: walks by it read them, every change
// keeps them equal to the data slots (a PUT that moves no key included),
// the checker compares them, and a key file of the older format without
// them is reported for rebuilding.
#include <string>
#include <vector>

#include "services/data/bytes.h"
#include "services/data/crc32c.h"
#include "services/data/keys/key_check.h"
#include "services/data/keys/key_page.h"
#include "tests/data/testutil.h"

namespace {

class CopiesTest : public DataTest {
 protected:
  // (name, distance) of every record, walking the key k.
  std::vector<std::pair<std::string, double>> walk(data::Key k) {
    std::vector<std::pair<std::string, double>> out;
    data::SET(k);
    while (!data::EOF_(DIST)) {
      data::NEXT(DIST);
      if (ERRORCODE()) break;
      out.emplace_back(name1(), DIS_DIST.num());
    }
    return out;
  }
};

// Only the name key carries copies; the distance key reads the data file.
TEST_F(CopiesTest, PutThatMovesNoKeyRenewsTheCopyInEveryKey) {
  create();
  add("Alpha", 10);
  uint32_t bravo = add("Bravo", 20);
  data::GET(DIST, bravo);
  DIS_NAME2.set("ELSEWHERE");  // in no key
  data::PUT(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  for (data::Key k : {DIS_BY_NAME1, DIS_BY_DIST}) {
    data::SET(k);
    data::NEXT(DIST);
    data::NEXT(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    EXPECT_EQ(name1(), "Bravo");
    std::string to = DIS_NAME2.str();
    EXPECT_EQ(to.substr(0, 9), "ELSEWHERE");
  }
  data::GET(DIST, bravo);
  DIS_DIST.set(5.0);  // moves in the distance key only
  data::PUT(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  using V = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(walk(DIS_BY_NAME1), (V{{"Alpha", 10}, {"Bravo", 5}}));
  EXPECT_EQ(walk(DIS_BY_DIST), (V{{"Bravo", 5}, {"Alpha", 10}}));
}

TEST_F(CopiesTest, CopiesSurviveSplitsAndBuild) {
  create();
  // Enough records to split leaves and grow the tree of both keys.
  for (int i = 0; i < 600; ++i)
    add("N" + std::to_string(1000 + (i * 7919) % 600), 1 + i);
  for (uint32_t n = 1; n <= 600; n += 3) {
    data::GET(DIST, n);
    DIS_LAT1.set(12.0);
    data::PUT(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
  }
  for (uint32_t n = 2; n <= 600; n += 5) {
    data::GET(DIST, n);
    data::DELETE(DIST);
  }
  EXPECT_EQ(data::check_file(DIST), "");
  auto before = walk(DIS_BY_NAME1);
  data::CLOSE(DIST);
  data::OPEN(DIST);
  data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  EXPECT_EQ(walk(DIS_BY_NAME1), before);
}

// Rewrites a byte of K02's first leaf (page 1 of a small file) and seals
// the page again, so only the checker's comparison can see it.
TEST_F(CopiesTest, CheckerFindsACopyThatDiffersFromItsSlot) {
  create();
  add("Alpha", 10);
  data::CLOSE(DIST);
  std::string k2 = mem.read_file("DIST.K02");
  ASSERT_GE(k2.size(), 2 * data::kPageSize);
  auto* leaf = reinterpret_cast<uint8_t*>(&k2[data::kPageSize]);
  ASSERT_EQ(data::page_type(leaf), data::kLeaf);
  leaf[data::kPageHeader + 30 + 4 + 60] ^= 1;  // inside the record copy
  data::seal_page(leaf);
  mem.write_file("DIST.K02", k2);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_NE(data::check_file(DIST).find("DIST.K02: entries or record copies"),
            std::string::npos);
}

// A record copy whose name is not its entry's, sealed in, ends the walk that
// reaches its leaf, also after an ADD has split that leaf and moved the copy
// to a new leaf without reading it.
TEST_F(CopiesTest, CopyThatDiffersFromItsEntryEndsTheWalk) {
  struct Case {
    const char* added;  // added after the damage ("" none)
    const char* ends;
  };
  for (const Case& c : {Case{"", "DIST.K02: damaged key page 1"},
                        Case{"N25x", "DIST.K02: damaged key page 2"}}) {
    SCOPED_TRACE(c.added);
    data::abandon(DIST);
    mem.unlink("DIST.DAT");
    create();
    const int n = 34;  // one full leaf
    for (int i = 0; i < n; ++i) add("N" + std::to_string(10 + i));
    data::CLOSE(DIST);
    std::string k2 = mem.read_file("DIST.K02");
    auto* leaf = reinterpret_cast<uint8_t*>(&k2[data::kPageSize]);
    ASSERT_EQ(data::page_type(leaf), data::kLeaf);
    ASSERT_EQ(data::page_count(leaf), n);
    size_t item = 30 + 4 + DIST.decl().record_length;
    leaf[data::kPageHeader + (n - 1) * item + 34 + DIS_NAME1.decl().offset] =
        'M';  // the last copy's name: "M43"
    data::seal_page(leaf);
    mem.write_file("DIST.K02", k2);
    data::OPEN(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    if (*c.added) add(c.added);
    std::string m;
    try {
      data::SET(DIS_BY_NAME1);
      for (int i = 0; i <= n + 1 && ERRORCODE() == data::kOk; ++i)
        data::NEXT(DIST);
    } catch (const Ended& e) {
      m = e.message;
    }
    EXPECT_NE(m.find(c.ends), std::string::npos) << m;
  }
}

// A key file header of format 1 (no record copies: CRC at 64 over 0..63).
TEST_F(CopiesTest, OlderFormatKeyFilePostsRebuild) {
  create();
  add("Alpha", 10);
  data::CLOSE(DIST);
  std::string k2 = mem.read_file("DIST.K02");
  auto* h = reinterpret_cast<uint8_t*>(&k2[0]);
  data::put16(h + 8, 1);
  data::put32(h + 64, data::crc32c(0, h, 64));
  data::put32(h + 68, 0);
  mem.write_file("DIST.K02", k2);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  EXPECT_EQ(name1(), "Alpha");
}

}  // namespace
