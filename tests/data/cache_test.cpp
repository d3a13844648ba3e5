// The key page cache: changed pages wait in it and go out together, in page
// order with neighbours in one write; a walk along the leaf chain reads the
// leaves ahead of it in one call, and a damaged leaf among those is reported
// only when the walk reaches it.
#include <string>
#include <vector>

#include "services/data/keys/key_check.h"
#include "services/data/keys/key_page.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

using platform::files::Op;

class CacheTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    data::set_durable(false);
  }
  void add_names(int n) {
    for (int i = 0; i < n; ++i) add("N" + std::to_string(10000 + i));
  }
  // The logged calls of kind op on DIST.K02 past its header page.
  std::vector<platform::files::LoggedCall> k02(Op op) {
    std::vector<platform::files::LoggedCall> out;
    for (const auto& c : faults.log())
      if (c.op == op && c.path == "DIST.K02" && c.offset >= data::kPageSize)
        out.push_back(c);
    return out;
  }
};

TEST_F(CacheTest, ChangedPagesWaitAndGoOutTogetherInPageOrder) {
  create();
  faults.clear_log();
  add_names(400);  // ascending: a dozen leaves, new pages one after another
  EXPECT_TRUE(k02(Op::kWrite).empty());
  size_t dirty = DIST.state().keys()[1]->dirty();
  EXPECT_GT(dirty, 10u);
  faults.clear_log();
  data::CLOSE(DIST);
  auto writes = k02(Op::kWrite);
  ASSERT_FALSE(writes.empty());
  EXPECT_LT(writes.size(), dirty);
  size_t bytes = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    bytes += writes[i].length;
    if (i > 0) {
      EXPECT_GT(writes[i].offset, writes[i - 1].offset);
    }
  }
  EXPECT_EQ(bytes, dirty * data::kPageSize);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
}

// 600 names packed by BUILD: 20 leaves of 30 (pages 1..20), the root after
// them. Leaf 12 is damaged; the walk reads ahead over it in both directions
// and ends only on reaching it, after the records of the leaves before it.
TEST_F(CacheTest, WalkReadsAheadAndEndsOnlyAtTheDamagedLeaf) {
  struct Case {
    bool forward;
    int records_before;
  };
  for (Case c : {Case{true, 11 * 30}, Case{false, 8 * 30}}) {
    SCOPED_TRACE(c.forward ? "forward" : "backward");
    data::abandon(DIST);
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(p);
    create();
    add_names(600);
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    ASSERT_EQ(DIST.state().keys()[1]->header().pages, 22u);
    data::CLOSE(DIST);
    std::string k2 = mem.read_file("DIST.K02");
    k2[12 * data::kPageSize + 100] ^= 1;
    mem.write_file("DIST.K02", k2);
    data::OPEN(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    faults.clear_log();
    int read = 0;
    std::string ended;
    try {
      data::SET(DIS_BY_NAME1);
      for (;;) {
        if (c.forward) data::NEXT(DIST); else data::PREVIOUS(DIST);
        if (ERRORCODE()) break;
        ++read;
      }
    } catch (const Ended& e) {
      ended = e.message;
    }
    EXPECT_NE(ended.find("DIST.K02: damaged key page 12"), std::string::npos)
        << ended;
    EXPECT_EQ(read, c.records_before);
    // The root, one or two leaves, a run, leaf 12.
    EXPECT_LE(k02(Op::kRead).size(), 5u);
  }
}

}  // namespace
