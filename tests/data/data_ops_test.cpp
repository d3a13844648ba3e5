// The data file services on DIST: open, create, reading in key order,
// changes and their codes.
#include <string>
#include <vector>

#include "tests/data/testutil.h"

namespace {

using data::ADD;
using data::BOF;
using data::DELETE;
using data::EOF_;
using data::GET;
using data::NEXT;
using data::POINTER;
using data::PREVIOUS;
using data::PUT;
using data::SET;
using data::SKIP;

// Drives the services through the one file DIST, looking after a call at ERRORCODE, the BOF and
// EOF_ flags, POINTER and the name left in the record buffer. Apart from the first test, each
// begins with create() and fills the file with add(), which hands back the record number. SET only
// takes a position; the NEXT or PREVIOUS after it does the reading, and walk() joins the two into
// a list of names to compare.
class DataFileTest : public DataTest {
 protected:
  // The names read by NEXT from SET(DIS_BY_NAME1) to the end.
  std::vector<std::string> walk() {
    std::vector<std::string> out;
    SET(DIS_BY_NAME1);
    while (!EOF_(DIST)) {
      NEXT(DIST);
      // A failed NEXT leaves the old name in the buffer, so going on would push that name a second
      // time.
      if (ERRORCODE()) break;
      out.push_back(name1());
    }
    return out;
  }
};

TEST_F(DataFileTest, NameAndMissingFile) {
  EXPECT_EQ(data::NAME(DIST), "DIST.DAT");
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileNotFound);
  EXPECT_STREQ(ERROR(), "FILE NOT FOUND");
  // A file that did not open stands at both ends, so a loop on EOF_ like the one in walk() is not
  // entered.
  EXPECT_TRUE(EOF_(DIST));
  EXPECT_TRUE(BOF(DIST));
}

TEST_F(DataFileTest, CreateMakesEmptyFiles) {
  create();
  EXPECT_TRUE(mem.exists("DIST.DAT"));
  EXPECT_TRUE(mem.exists("DIST.K01"));
  EXPECT_TRUE(mem.exists("DIST.K02"));
  SET(DIS_BY_NAME1);
  EXPECT_TRUE(EOF_(DIST));
  EXPECT_TRUE(BOF(DIST));
  NEXT(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
  // create() leaves the file open, hence the refusal here and the CLOSE needed before the OPEN
  // that succeeds.
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileAlreadyOpen);
  EXPECT_STREQ(ERROR(), "FILE ALREADY OPEN");
  data::CLOSE(DIST);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk);
}

TEST_F(DataFileTest, AddThenReadByName) {
  create();
  EXPECT_EQ(add("Paris"), 1u);
  EXPECT_EQ(add("amsterdam"), 2u);
  EXPECT_EQ(add("Berlin"), 3u);
  EXPECT_EQ(add("AMSTERDAM"), 4u);
  EXPECT_EQ(add(""), 5u);  // blank name: stored, not in the name key
  // Case does not count in the order, and equal names follow their record numbers: amsterdam is
  // record 2, AMSTERDAM record 4.
  EXPECT_EQ(walk(), (std::vector<std::string>{"amsterdam", "AMSTERDAM",
                                              "Berlin", "Paris"}));
  data::CLOSE(DIST);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(walk(), (std::vector<std::string>{"amsterdam", "AMSTERDAM",
                                              "Berlin", "Paris"}));
  GET(DIST, 5);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(name1(), "");
}

TEST_F(DataFileTest, FlagsTurnAtTheEnds) {
  create();
  add("A");
  add("B");
  SET(DIS_BY_NAME1);
  EXPECT_FALSE(EOF_(DIST));
  NEXT(DIST);
  EXPECT_FALSE(EOF_(DIST));
  // BOF is true while the first record is the current one, just as EOF_ turns true on reading the
  // last, before any read has failed.
  EXPECT_TRUE(BOF(DIST));
  NEXT(DIST);
  EXPECT_EQ(name1(), "B");
  EXPECT_TRUE(EOF_(DIST));
  EXPECT_EQ(ERRORCODE(), data::kOk);
  NEXT(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
  EXPECT_STREQ(ERROR(), "RECORD NOT AVAILABLE");
  EXPECT_EQ(name1(), "B");  // buffer kept
  // The failed NEXT moved the position past B, so the first PREVIOUS returns B and not A.
  PREVIOUS(DIST);
  EXPECT_EQ(name1(), "B");
  PREVIOUS(DIST);
  EXPECT_EQ(name1(), "A");
  EXPECT_TRUE(BOF(DIST));
}

TEST_F(DataFileTest, SetByValueAndPosition) {
  create();
  add("Cork");    // 1
  add("Bonn");    // 2
  add("bonn");    // 3
  add("Dover");   // 4
  DIS_NAME1.set("BONN");
  // Key order is records 2, 3, 1, 4. Without a record number, SET stops before the first of the
  // equal names, record 2.
  SET(DIS_BY_NAME1, DIS_BY_NAME1);
  NEXT(DIST);
  EXPECT_EQ(POINTER(DIST), 2u);
  DIS_NAME1.set("bonn");
  // The third argument is a record number that picks one among equal names, here 3 instead of 2.
  SET(DIS_BY_NAME1, DIS_BY_NAME1, 3);
  NEXT(DIST);
  EXPECT_EQ(POINTER(DIST), 3u);
  NEXT(DIST);
  EXPECT_EQ(POINTER(DIST), 1u);
  // SET then PREVIOUS reads the entry at the target again.
  DIS_NAME1.set("Bonn");
  SET(DIS_BY_NAME1, DIS_BY_NAME1, 3);
  PREVIOUS(DIST);
  EXPECT_EQ(POINTER(DIST), 3u);
  PREVIOUS(DIST);
  EXPECT_EQ(POINTER(DIST), 2u);
  EXPECT_TRUE(BOF(DIST));
  // Beyond the last name: NEXT finds nothing.
  DIS_NAME1.set("zz");
  SET(DIS_BY_NAME1, DIS_BY_NAME1);
  EXPECT_TRUE(EOF_(DIST));
  NEXT(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
  // A SET with no value serves both directions: NEXT would start at the first name, PREVIOUS
  // starts at the last.
  SET(DIS_BY_NAME1);
  PREVIOUS(DIST);
  EXPECT_EQ(name1(), "Dover");
}

TEST_F(DataFileTest, SkipBackAfterLocate) {
  create();
  add("A");
  add("B");
  add("C");
  DIS_NAME1.set("A");
  SET(DIS_BY_NAME1, DIS_BY_NAME1);
  NEXT(DIST);
  EXPECT_EQ(name1(), "A");
  SKIP(DIST, -1);
  EXPECT_FALSE(EOF_(DIST));
  NEXT(DIST);
  EXPECT_EQ(name1(), "A");  // the pair found is read again
  // With A current, skipping one passes over B, so NEXT reads C.
  SKIP(DIST, 1);
  NEXT(DIST);
  EXPECT_EQ(name1(), "C");
}

TEST_F(DataFileTest, GetPutDeleteCodes) {
  create();
  add("One", 10);
  add("Two", 20);
  GET(DIST, 0);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
  EXPECT_STREQ(ERROR(), "RECORD NOT FOUND");
  EXPECT_EQ(POINTER(DIST), 0u);
  // The failed GET left no current record (POINTER is 0), so PUT and DELETE have nothing to act
  // on.
  PUT(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
  DELETE(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable);
  GET(DIST, 3);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
  GET(DIST, 1);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  DIS_NAME1.set("Zed");
  PUT(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(POINTER(DIST), 1u);
  // The PUT also moved the key entry: record 1 was first as One and is now last as Zed.
  EXPECT_EQ(walk(), (std::vector<std::string>{"Two", "Zed"}));
  // walk() ended on Zed, so record 2 must be fetched again or DELETE would remove the wrong one.
  GET(DIST, 2);
  DELETE(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(POINTER(DIST), 0u);
  GET(DIST, 2);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
  SET(DIS_BY_NAME1);
  NEXT(DIST);
  EXPECT_EQ(name1(), "Zed");
  EXPECT_TRUE(EOF_(DIST));
}

TEST_F(DataFileTest, DistanceKeyLeavesZeroOut) {
  create();
  add("A", 0);
  add("B", -3);
  add("C", 12);
  add("D", 5);
  SET(DIS_BY_DIST);
  std::vector<double> got;
  while (!EOF_(DIST)) {
    NEXT(DIST);
    got.push_back(DIS_DIST.num());
  }
  // The order is by number: as text, 12 would come before 5.
  EXPECT_EQ(got, (std::vector<double>{-3, 5, 12}));
}

}  // namespace
