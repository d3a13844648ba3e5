// OPEN_READ_ONLY: reads like OPEN, takes the lock like OPEN, and can change
// nothing: every change posts 67 and the files keep every byte.
#include <string>

#include "services/data/dat_format.h"
#include "services/data/keys/key_check.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

using platform::files::Op;

class ReadOnlyTest : public DataTest {
 protected:
  // Three pairs, closed.
  void three() {
    create();
    add("Charlie", 300);
    add("alpha", 100);
    add("Bravo", 200);
    data::CLOSE(DIST);
  }
  std::string images() {
    return mem.read_file("DIST.DAT") + "|" + mem.read_file("DIST.K01") + "|" +
           mem.read_file("DIST.K02");
  }
};

TEST_F(ReadOnlyTest, ReadsAndChecksButChangesNothing) {
  three();
  const std::string before = images();
  faults.clear_log();
  data::OPEN_READ_ONLY(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  EXPECT_EQ(name1(), "alpha");
  EXPECT_EQ(data::check_file(DIST), "");
  // Every change is refused before it touches anything.
  data::GET(DIST, 1);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  DIS_NAME1.set("Zulu");
  for (void (*change)(data::File&) :
       {data::ADD, data::PUT, data::DELETE, data::BUILD}) {
    change(DIST);
    EXPECT_EQ(ERRORCODE(), data::kFileOpenedReadOnly);
  }
  data::CLOSE(DIST);
  for (const auto& c : faults.log()) {
    EXPECT_NE(c.op, Op::kWrite);
    EXPECT_NE(c.op, Op::kTruncate);
    EXPECT_NE(c.op, Op::kRename);
  }
  EXPECT_EQ(images(), before);
  // The next plain OPEN finds the keys clean and can change again.
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  add("Delta");
  data::CLOSE(DIST);
}

TEST_F(ReadOnlyTest, ReadOnlyFilesOpenAndStaleKeysPost46Untouched) {
  three();
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"})
    mem.set_read_only(p, true);
  data::OPEN_READ_ONLY(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
  data::CLOSE(DIST);
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"})
    mem.set_read_only(p, false);
  // A run that stopped after a change leaves dirty keys: 46, and nothing is
  // rebuilt or marked.
  data::OPEN(DIST);
  add("Delta");
  data::abandon(DIST);
  const std::string before = images();
  data::OPEN_READ_ONLY(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileOpenedReadOnly);
  data::CLOSE(DIST);
  EXPECT_EQ(images(), before);
  // BUILD after a plain OPEN mends them as always.
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  data::CLOSE(DIST);
}

TEST_F(ReadOnlyTest, TakesTheLockLikeOpen) {
  three();
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::File second(DIST_DECL);
  data::OPEN_READ_ONLY(second);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);
  data::CLOSE(DIST);
  data::OPEN_READ_ONLY(second);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);
  data::CLOSE(second);
}

TEST_F(ReadOnlyTest, MissingFilePosts2) {
  data::OPEN_READ_ONLY(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileNotFound);
  EXPECT_FALSE(mem.exists("DIST.DAT"));
}

// An unfinished load (a stop half way): a read-only open counts none of
// its rows and posts 46, so that an open for changes cuts them off first;
// on a file that may not be written at all it opens as it is.
TEST_F(ReadOnlyTest, UnfinishedLoadPosts46UnlessTheFileMayNotBeWritten) {
  three();
  data::OPEN(DIST);
  data::LOAD_BEGIN(DIST);
  for (int i = 0; i < 6000; ++i) data::LOAD(DIST);  // more than one write
  data::abandon(DIST);
  const std::string before = images();
  data::OPEN_READ_ONLY(DIST);
  EXPECT_EQ(ERRORCODE(), 46);
  EXPECT_EQ(DIST.state().slots(), 3u);
  data::CLOSE(DIST);
  EXPECT_EQ(images(), before);
  mem.set_read_only("DIST.DAT", true);
  data::OPEN_READ_ONLY(DIST);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(DIST.state().slots(), 3u);
  EXPECT_EQ(data::check_file(DIST), "");
  data::CLOSE(DIST);
  mem.set_read_only("DIST.DAT", false);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), 0);
  data::CLOSE(DIST);
  EXPECT_EQ(mem.read_file("DIST.DAT").size(), data::DataGeometry(83).end_of(3));
}

}  // namespace
