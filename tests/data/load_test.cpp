// Loads: many records added as one change, and what is refused while one
// is under way.
#include <string>

#include "services/data/keys/key_check.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

class LoadTest : public DataTest {
 protected:
  void load(const std::string& name1) {
    data::CLEAR(DIST);
    DIS_NAME1.set(name1);
    DIS_DIST.set(10);
    data::LOAD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  }
};

// The slots of a load under way are no records until it commits: GET and
// each_record pass them by. A BUILD or an APPEND would read or write the
// slots the load holds in memory: both are refused, as every key operation
// is until the load ends, and the load goes on to commit whole.
TEST_F(LoadTest, LoadedSlotsWaitForTheCommit) {
  create();
  add("Alpha");
  data::LOAD_BEGIN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  load("Bravo");
  data::GET(DIST, 2);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
  int seen = 0;
  data::each_record(DIST, [&](uint32_t n) {
    EXPECT_EQ(n, 1u);
    return ++seen > 0;
  });
  EXPECT_EQ(seen, 1);
  data::BUILD(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::CLEAR(DIST);
  DIS_NAME1.set("Appended");
  data::APPEND(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  load("Charlie");
  data::LOAD_COMMIT(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(data::check_file(DIST), "");
  EXPECT_EQ(data::entries(DIS_BY_NAME1), 3u);
  data::GET(DIST, 3);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(name1(), "Charlie");
  data::GET(DIST, 4);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
}

}  // namespace

// A load too small beside the file to rebuild the keys enters its records
// one by one; the key pages it touches still leave the cache as they would
// between single adds, so its memory does not grow with the records loaded.
TEST_F(LoadTest, SmallLoadKeepsTheCacheWithinItsBounds) {
  create();
  auto load_names = [&](int first, int count) {
    data::LOAD_BEGIN(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    for (int i = 0; i < count; ++i)
      load("N" + std::to_string(100000 + (first + i) * 7919 % 100000));
    data::LOAD_COMMIT(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  };
  load_names(0, 4000);  // rebuilt: the keys laid out whole
  constexpr size_t kDirtyLimit = 4;
  for (auto& k : DIST.state().keys()) {
    k->set_capacity(data::kMinFrames);
    k->set_dirty_limit(kDirtyLimit);
  }
  load_names(4000, 600);  // entered one by one, all over the name key
  for (auto& k : DIST.state().keys())
    EXPECT_LE(k->resident(), data::kMinFrames + kDirtyLimit + 16) << k->path();
  EXPECT_EQ(data::entries(DIS_BY_NAME1), 4600u);
  data::CLOSE(DIST);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
}
