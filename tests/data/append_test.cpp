// APPEND: records into the data file alone, the key files out of step until
// BUILD, and a stop at any point leaving whole records and keys to rebuild.
#include <cerrno>
#include <string>
#include <utility>

#include "services/data/keys/key_check.h"
#include "tests/data/testutil.h"

namespace {

using platform::files::Op;

class AppendTest : public DataTest {
 protected:
  void append(const std::string& name1) {
    data::CLEAR(DIST);
    DIS_NAME1.set(name1);
    DIS_DIST.set(10);
    data::APPEND(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  }
};

TEST_F(AppendTest, KeysPost46UntilBuildThenHoldEveryRecord) {
  create();
  add("Bravo");
  append("Charlie");
  append("alpha");
  EXPECT_EQ(data::POINTER(DIST), 3u);
  data::SET(DIS_BY_NAME1);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::GET(DIST, 2);  // records read by number all the same
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(name1(), "Charlie");
  data::ADD(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  EXPECT_EQ(name1(), "alpha");
  data::CLOSE(DIST);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk) << "clean after BUILD";
  data::CLOSE(DIST);
}

// A walk under way, the place after its read known, when an APPEND puts
// the keys out of step: every move posts 46 and leaves the buffer.
TEST_F(AppendTest, WalkUnderWayPosts46AfterAnAppend) {
  create();
  add("Alpha");
  add("Bravo");
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  ASSERT_EQ(name1(), "Alpha");
  ASSERT_FALSE(data::EOF_(DIST));
  append("Charlie");
  const std::pair<const char*, void (*)()> moves[] = {
      {"NEXT", [] { data::NEXT(DIST); }},
      {"PREVIOUS", [] { data::PREVIOUS(DIST); }},
      {"SKIP", [] { data::SKIP(DIST, 1); }},
  };
  for (const auto& [name, move] : moves) {
    SCOPED_TRACE(name);
    move();
    EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
    EXPECT_EQ(name1(), "Charlie");
    EXPECT_EQ(data::POINTER(DIST), 3u);
  }
}

TEST_F(AppendTest, StopAfterAppendsLeavesKeysForTheNextOpenToRebuild) {
  create();
  add("Alpha");
  data::CLOSE(DIST);
  data::OPEN(DIST);
  faults.clear_log();
  append("Bravo");
  // The key files were marked dirty before the slot was written.
  size_t mark = 0, slot = 0;
  for (size_t i = 0; i < faults.log().size(); ++i) {
    const auto& c = faults.log()[i];
    if (c.op != Op::kWrite) continue;
    if (c.path == "DIST.K01" && mark == 0) mark = i + 1;
    if (c.path == "DIST.DAT") slot = i + 1;
  }
  EXPECT_GT(mark, 0u);
  EXPECT_GT(slot, mark);
  append("Charlie");
  data::CLOSE(DIST);  // writes no key file
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  // Appends need keys that are in step or already set aside by this run.
  data::APPEND(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  EXPECT_EQ(data::check_file(DIST), "");
  data::GET(DIST, 3);
  EXPECT_EQ(name1(), "Charlie");
  data::CLOSE(DIST);
}

TEST_F(AppendTest, FailedWriteCutsTheFileBackAndEndsTheRun) {
  create();
  add("Alpha");
  const size_t size = mem.read_file("DIST.DAT").size();
  faults.fail(Op::kWrite, 1, ENOSPC, /*keep=*/40);  // the slot, torn
  try {
    append("Bravo");
    FAIL() << "the run goes on";
  } catch (const Ended& e) {
    EXPECT_EQ(e.exit_code, 255);
  }
  faults.clear_faults();
  EXPECT_EQ(mem.read_file("DIST.DAT").size(), size);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  EXPECT_EQ(data::check_file(DIST), "");
}

TEST_F(AppendTest, ReadOnlyOrClosedIsRefused) {
  data::APPEND(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
  create();
  data::CLOSE(DIST);
  data::OPEN_READ_ONLY(DIST);
  data::APPEND(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileOpenedReadOnly);
  data::CLOSE(DIST);
}

}  // namespace
