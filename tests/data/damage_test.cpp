// Damaged, stale, foreign, read-only and locked files, and failed writes:
// each ends in a posted code or the run-time error naming the file, never in
// a crash, and a failed change leaves the data file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/data/bytes.h"
#include "services/data/crc32c.h"
#include "services/data/dat_format.h"
#include "services/data/keys/key_check.h"
#include "services/data/keys/key_page.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

using platform::files::Op;

class DamageTest : public DataTest {
 protected:
  // DIST with three pairs, closed.
  void three() {
    create();
    add("Alpha", 1);
    add("Bravo", 2);
    add("Charlie", 3);
    data::CLOSE(DIST);
  }

  template <class F>
  std::string ends(F f) {
    return run_ends(f);
  }

  void flip(const std::string& path, size_t at) {
    std::string b = mem.read_file(path);
    ASSERT_LT(at, b.size());
    b[at] = char(b[at] ^ 0x20);
    mem.write_file(path, b);
  }

  void open_or_build() {
    data::OPEN(DIST);
    if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  }
};

TEST_F(DamageTest, GarbageOrTruncatedDataFileEndsNamingIt) {
  three();
  std::string good = mem.read_file("DIST.DAT");
  const std::string images[] = {"garbage", good.substr(0, 100),
                                std::string(4096, '\xFF')};
  for (const std::string& img : images) {
    mem.write_file("DIST.DAT", img);
    std::string m = ends([] { data::OPEN(DIST); });
    EXPECT_NE(m.find("ERROR IN OPEN: DIST.DAT"), std::string::npos) << m;
    EXPECT_EQ(ERRORCODE(), data::kInvalidDataFile);
    EXPECT_EQ(mem.open_handles(), 0);
  }
}

// Fewer records than the key files know is a file cut short, not stale key
// files: OPEN and BUILD end the run naming it, and write nothing.
TEST_F(DamageTest, DataFileCutShortEndsTheRunAndNothingIsRebuilt) {
  data::DataGeometry g(83);
  three();
  for (uint64_t cut : {g.offset(3), g.offset(2) + 40}) {
    SCOPED_TRACE(cut);
    mem.write_file("DIST.DAT", mem.read_file("DIST.DAT").substr(0, cut));
    const std::string k1 = mem.read_file("DIST.K01"), dat = mem.read_file("DIST.DAT");
    for (bool build : {false, true}) {
      std::string m = ends([&] {
        if (build) data::BUILD(DIST);
        else data::OPEN(DIST);
      });
      std::string want = cut == g.offset(3) ? "1 record missing" : "2 records missing";
      EXPECT_NE(m.find("DIST.DAT: cut short: " + want + " at its end"),
                std::string::npos) << m;
      EXPECT_EQ(mem.read_file("DIST.K01"), k1);
      EXPECT_EQ(mem.read_file("DIST.DAT"), dat);
    }
  }
}

// Two programs that both found no data file and both create it make one
// file: the second finds the first one's, in use (refused as a second copy
// is) or closed (opened, its pairs kept). An empty file, what a create
// that stopped leaves, is no data file yet and is created over.
TEST_F(DamageTest, SecondCreatorFindsTheFirstOnesFile) {
  data::File second(DIST_DECL);
  create();
  add("Alpha");
  data::CREATE(second);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);
  data::CLOSE(DIST);
  data::CREATE(second);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  data::GET(second, 1);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(second.state().slots(), 1u);
  data::CLOSE(second);
  mem.write_file("DIST.DAT", "");  // a create that stopped before its key files
  mem.unlink("DIST.K01");
  mem.unlink("DIST.K02");
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileNotFound);
  data::CREATE(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(DIST.state().slots(), 0u);
}

TEST_F(DamageTest, DeclarationThatDiffersEndsTheRun) {
  three();
  data::KeyDecl keys[2] = {DIST_DECL.keys[0], DIST_DECL.keys[1]};
  keys[1].nocase = false;
  data::FileDecl other = DIST_DECL;
  other.keys = keys;
  data::File f(other);
  std::string m = ends([&] { data::OPEN(f); });
  EXPECT_NE(m.find("DIST.DAT: stored declaration differs"), std::string::npos)
      << m;
  other.keys = DIST_DECL.keys;
  other.record_length = 84;
  data::File g(other);
  ends([&] { data::OPEN(g); });
  EXPECT_EQ(ERRORCODE(), data::kInvalidRecordDeclaration);
}

TEST_F(DamageTest, ForeignKeyFileEndsNamingIt) {
  three();
  mem.write_file("DIST.K02", mem.read_file("DIST.K01"));
  std::string k1 = mem.read_file("DIST.K01");
  std::string m = ends([] { data::OPEN(DIST); });
  EXPECT_NE(m.find("DIST.K02"), std::string::npos) << m;
  EXPECT_EQ(mem.read_file("DIST.K01"), k1);  // nothing written
}

TEST_F(DamageTest, MissingStaleOrBadKeyFilePosts46AndBuildMends) {
  three();
  std::string k2 = mem.read_file("DIST.K02");
  const std::string images[] = {"", "junk", k2.substr(0, 60),
                                std::string(k2.size(), '\0')};
  for (const std::string& img : images) {
    if (img.empty()) mem.unlink("DIST.K02");
    else mem.write_file("DIST.K02", img);
    data::OPEN(DIST);
    EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
    EXPECT_STREQ(ERROR(), "KEY FILE MUST BE REBUILT");
    data::SET(DIS_BY_NAME1);
    EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    EXPECT_EQ(data::check_file(DIST), "");
    data::CLOSE(DIST);
  }
  // A key file from before a later change (an old copy) is stale too.
  data::OPEN(DIST);
  add("Delta");
  data::CLOSE(DIST);
  mem.write_file("DIST.K02", k2);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
}

TEST_F(DamageTest, ChangesWithoutCloseLeaveKeysDirty) {
  three();
  data::OPEN(DIST);
  add("Delta");
  data::abandon(DIST);  // the program stops without closing
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(DIST);
  EXPECT_EQ(data::check_file(DIST), "");
  data::CLOSE(DIST);
  // A run that only reads writes nothing and leaves the keys clean.
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  faults.clear_log();
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  data::CLOSE(DIST);
  for (const auto& c : faults.log()) EXPECT_NE(c.op, Op::kWrite);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kOk);
}

TEST_F(DamageTest, ChangeAfterBuildInTheSameRunMarksKeysAgain) {
  three();
  data::OPEN(DIST);
  add("Delta");
  data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::GET(DIST, 1);
  DIS_NAME1.set("Echo");  // a PUT leaves the slot count as it was
  data::PUT(DIST);
  data::abandon(DIST);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
}

TEST_F(DamageTest, DamagedRecordEndsReadThenBuildTakesItBackFromItsCopy) {
  three();
  data::DataGeometry g(83);
  flip("DIST.DAT", g.offset(2) + 30);  // inside Bravo's name
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  // A walk by key reads the leaves' record copies, not the damaged slot;
  // GET reads the slot and finds the damage.
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  data::NEXT(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(name1(), "Bravo");
  std::string m = ends([] { data::GET(DIST, 2); });
  EXPECT_NE(m.find("ERROR FROM GET: DIST.DAT: record 2 is damaged"),
            std::string::npos) << m;
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);  // marked for rebuild on the way out
  // The key file marked dirty still holds the pair's copy, which the
  // rebuild writes back before it replaces the key file.
  data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::GET(DIST, 2);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(name1(), "Bravo");
  EXPECT_EQ(data::check_file(DIST), "");
  data::SET(DIS_BY_NAME1);
  for (const char* want : {"Alpha", "Bravo", "Charlie"}) {
    data::NEXT(DIST);
    EXPECT_EQ(name1(), want);
  }
  data::CLOSE(DIST);
  flip("DIST.DAT", g.offset(3) + 40);
  data::OPEN(DIST);
  m = ends([] { data::GET(DIST, 3); });
  EXPECT_NE(m.find("ERROR FROM GET"), std::string::npos) << m;
}

// The status is inside the copies' checksums, and the newest copy is the
// record or the slot is damaged: one flipped bit never revives a deleted
// pair, loses a live one, or brings back the version before a PUT.
TEST_F(DamageTest, FlippedBitInTheNewestCopyIsDamageNotAnOlderPair) {
  data::DataGeometry g(83);
  struct Case {
    const char* name;
    bool del;      // Bravo deleted (else changed by a PUT)
    size_t at;     // byte of the newest copy (copy 1) flipped
  };
  const Case cases[] = {{"status of a deleted pair", true, 1},
                        {"name after a PUT", false, 2 + 30},
                        {"seq after a PUT", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::abandon(DIST);
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(p);
    three();
    data::OPEN(DIST);
    data::GET(DIST, 2);
    if (c.del) {
      data::DELETE(DIST);
    } else {
      DIS_NAME1.set("Bravo2");
      data::PUT(DIST);
    }
    ASSERT_EQ(ERRORCODE(), data::kOk);
    data::CLOSE(DIST);
    std::string b = mem.read_file("DIST.DAT");
    b[g.offset(2) + g.copy_offset(1) + c.at] ^= 0x08;
    mem.write_file("DIST.DAT", b);
    data::OPEN(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    std::string m = ends([] { data::GET(DIST, 2); });
    EXPECT_NE(m.find("DIST.DAT: record 2 is damaged"), std::string::npos) << m;
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    std::string after = mem.read_file("DIST.DAT");
    data::GET(DIST, 2);
    if (c.del) {
      // No key holds a deleted pair: the rebuild sets it aside, both
      // copies kept as evidence.
      EXPECT_EQ(after[g.offset(2)], 'X');
      EXPECT_EQ(after.substr(g.offset(2) + 1), b.substr(g.offset(2) + 1));
      EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
    } else {
      // The name key's copy is the newest version: that one comes back.
      ASSERT_EQ(ERRORCODE(), data::kOk);
      EXPECT_EQ(name1(), "Bravo2");
    }
    data::abandon(DIST);
  }
}

// Slots of the older layout (status outside the checksums) are read as
// they were, and rewritten whole in the new layout by their first change.
TEST_F(DamageTest, OlderSlotLayoutIsReadAndConvertedAtItsFirstChange) {
  data::DataGeometry g(83);
  three();
  std::string b = mem.read_file("DIST.DAT");
  for (uint32_t n = 1; n <= 3; ++n) {
    uint8_t* slot = reinterpret_cast<uint8_t*>(b.data() + g.offset(n));
    std::string record(reinterpret_cast<char*>(slot + g.copy_offset(0) + 2), 83);
    std::memset(slot, 0, g.slot_size);
    slot[0] = 'L';
    slot[1] = 1;  // seq, record, CRC32C of (slot number, seq, record)
    std::memcpy(slot + 2, record.data(), 83);
    uint8_t num[4];
    data::put32(num, n);
    data::put32(slot + 85, data::crc32c(data::crc32c(0, num, 4), slot + 1, 84));
  }
  mem.write_file("DIST.DAT", b);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::GET(DIST, 2);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(name1(), "Bravo");
  DIS_NAME1.set("Bravo2");
  data::PUT(DIST);
  data::GET(DIST, 3);
  data::DELETE(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::CLOSE(DIST);
  std::string after = mem.read_file("DIST.DAT");
  EXPECT_EQ(after[g.offset(1)], 'L');
  EXPECT_EQ(after[g.offset(2)], 'S');
  EXPECT_EQ(after[g.offset(3)], 'S');
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(DIST), "");
  data::GET(DIST, 1);
  EXPECT_EQ(name1(), "Alpha");
  data::GET(DIST, 2);
  EXPECT_EQ(name1(), "Bravo2");
  data::GET(DIST, 3);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
}

TEST_F(DamageTest, DamagedKeyPageEndsNamingTheKeyFile) {
  three();
  flip("DIST.K02", 4096 + 30);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);  // OPEN reads headers only
  std::string m = ends([] {
    data::SET(DIS_BY_NAME1);
    data::NEXT(DIST);
  });
  EXPECT_NE(m.find("DIST.K02: damaged key page 1"), std::string::npos) << m;
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
}

// A sealed leaf whose second entry names another record number: the walk
// reads the first entry, and the second ends the run naming the key file,
// whether the record comes from the entry's copy (K02) or the data file.
TEST_F(DamageTest, EntryForAnotherRecordEndsTheWalkNamingTheKeyFile) {
  struct Case {
    data::Key key;
    const char* file;
    size_t lsize, klen;  // leaf entry with its copy, key length
    uint32_t recno;
    const char* what;
  };
  const Case cases[] = {
      {DIS_BY_NAME1, "DIST.K02", 34 + 83, 30, 9,
       "DIST.K02: entry for a record that is not there: 9"},
      {DIS_BY_NAME1, "DIST.K02", 34 + 83, 30, 0,
       "DIST.K02: entry for a record that is not there: 0"},
      {DIS_BY_DIST, "DIST.K01", 9, 5, 9,
       "DIST.K01: entry for a record that is not there: 9"},
      {DIS_BY_DIST, "DIST.K01", 9, 5, 3,
       "DIST.K01: entry out of step with record 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data::abandon(DIST);
    three();
    std::string b = mem.read_file(c.file);
    ASSERT_GE(b.size(), 2 * data::kPageSize);
    auto* leaf = reinterpret_cast<uint8_t*>(b.data()) + data::kPageSize;
    ASSERT_EQ(data::page_count(leaf), 3);
    data::put32be(leaf + data::kPageHeader + c.lsize + c.klen, c.recno);
    data::seal_page(leaf);
    mem.write_file(c.file, b);
    data::OPEN(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    int read = 0;
    std::string m = ends([&] {
      data::SET(c.key);
      for (;;) {
        data::NEXT(DIST);
        ASSERT_EQ(ERRORCODE(), data::kOk);
        ++read;
      }
    });
    EXPECT_NE(m.find(c.what), std::string::npos) << m;
    EXPECT_EQ(read, 1);
    data::OPEN(DIST);
    EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  }
}

TEST_F(DamageTest, ReadOnlyAndLockedFilesAreRefused) {
  three();
  mem.set_read_only("DIST.DAT", true);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kFileOpenedReadOnly);
  EXPECT_STREQ(ERROR(), "FILE OPENED READ-ONLY");
  mem.set_read_only("DIST.DAT", false);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::File second(DIST_DECL);
  data::OPEN(second);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);
  EXPECT_STREQ(ERROR(), "ACCESS DENIED");
  data::CREATE(second);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);
  EXPECT_EQ(data::access_refusal(), EWOULDBLOCK);  // in use, not forbidden
  data::CLOSE(DIST);
  data::OPEN(second);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  data::CLOSE(second);
  // A directory that refuses the new file: the same code, another reason.
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(p);
  faults.fail(Op::kOpen, 2, EACCES);  // the exclusive create after ENOENT
  data::CREATE(second);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied);
  EXPECT_EQ(data::access_refusal(), EACCES);
  faults.clear_faults();
}

TEST_F(DamageTest, DirectoryInPlaceOfTheDataFileIsRefused) {
  char dir[] = "/tmp/geospan-isdir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  ASSERT_EQ(mkdir("DIST.DAT", 0755), 0);
  data::set_env(platform::files::posix_env());
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kAccessDenied) << ERROR();
  data::set_env(&faults);
  rmdir("DIST.DAT");
  ASSERT_EQ(chdir(old), 0);
  rmdir(dir);
}

TEST_F(DamageTest, TornAppendAtTheEndIsIgnored) {
  three();
  mem.write_file("DIST.DAT", mem.read_file("DIST.DAT") + "torn tail");
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(add("Delta"), 4u);
  EXPECT_EQ(data::check_file(DIST), "");
}

// An ADD cut short: the damaged slot after the last record is a torn ADD
// and does not count, and the next ADD takes its number. A damaged last
// record the key files knew of still counts (and is reported).
TEST_F(DamageTest, TornAddIsNotCounted) {
  data::DataGeometry g(83);
  three();
  data::OPEN(DIST);
  add("Delta");
  data::abandon(DIST);  // keys dirty: their slot count says 3
  // Cut inside copy 0: the record is not whole (with copy 0 whole, it is).
  for (size_t keep : {size_t(1), size_t(40), size_t(g.copy_offset(1) - 1)}) {
    SCOPED_TRACE(keep);
    std::string img = mem.read_file("DIST.DAT");
    std::string zero(g.slot_size, '\0');
    std::string torn = img.substr(g.offset(4), keep) + zero.substr(keep);
    mem.write_file("DIST.DAT", img.substr(0, g.offset(4)) + torn);
    data::OPEN(DIST);
    EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
    EXPECT_EQ(DIST.state().slots(), 3u);
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    EXPECT_EQ(data::check_file(DIST), "");
    EXPECT_EQ(add("Delta again"), 4u);
    data::abandon(DIST);
    mem.write_file("DIST.DAT", img);  // the whole Delta, for the next case
  }
  // A slot whose status byte alone was lost is torn too.
  std::string img = mem.read_file("DIST.DAT");
  img[g.offset(4)] = '\0';
  mem.write_file("DIST.DAT", img);
  data::OPEN(DIST);
  EXPECT_EQ(DIST.state().slots(), 3u);
  data::BUILD(DIST);
  EXPECT_EQ(add("Delta"), 4u);
  data::CLOSE(DIST);  // the key files know of 4 slots now
  // The last record damaged after that is a record still, also for a BUILD
  // with the file not open: not cut off, but taken back from its copy.
  flip("DIST.DAT", g.offset(4) + 30);
  data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(DIST.state().slots(), 4u);
  data::GET(DIST, 4);
  EXPECT_EQ(name1(), "Delta");
  EXPECT_EQ(add("Echo"), 5u);
  data::abandon(DIST);
}

// A write or flush that fails ends the run with the operation's error and
// leaves DIST.DAT as it was before the operation.
TEST_F(DamageTest, FailedChangeLeavesDataFileAsBefore) {
  struct Case {
    const char* op;
    Op fail;
    int err;
  };
  const Case cases[] = {{"ADD", Op::kWrite, ENOSPC}, {"ADD", Op::kSync, EIO},
                        {"PUT", Op::kWrite, EIO},    {"PUT", Op::kSync, EIO},
                        {"DELETE", Op::kWrite, EIO}, {"DELETE", Op::kSync, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    mem.unlink("DIST.DAT");
    three();
    data::OPEN(DIST);
    data::GET(DIST, 2);
    data::SET(DIS_BY_NAME1);  // key headers are marked dirty before the data
    add("Warmup");            // so the fault below hits the data file
    data::GET(DIST, 2);
    DIS_NAME1.set("Changed");
    std::string before = mem.read_file("DIST.DAT");
    faults.fail(c.fail, 1, c.err, /*keep=*/10);
    std::string m = ends([&] {
      std::string op = c.op;
      if (op == "ADD") data::ADD(DIST);
      if (op == "PUT") data::PUT(DIST);
      if (op == "DELETE") data::DELETE(DIST);
    });
    faults.clear_faults();
    EXPECT_NE(m.find(std::string("ERROR IN ") + c.op + ": DIST.DAT"),
              std::string::npos) << m;
    EXPECT_EQ(ERRORCODE(), data::kWriteFault);
    EXPECT_EQ(mem.read_file("DIST.DAT"), before);
    open_or_build();
    EXPECT_EQ(data::check_file(DIST), "");
    data::GET(DIST, 2);
    EXPECT_EQ(name1(), "Bravo");
    data::CLOSE(DIST);
  }
}

TEST_F(DamageTest, AddFlushesTheDataFileOnceBeforeReturning) {
  create();
  add("First");  // the first change of the run also marks the key files
  for (bool on : {true, false}) {
    data::set_durable(on);
    faults.clear_log();
    add("Next");
    int syncs = 0, writes = 0;
    bool synced_after_write = false;
    for (const auto& c : faults.log()) {
      if (c.path != "DIST.DAT") continue;
      if (c.op == Op::kWrite) {
        ++writes;
        synced_after_write = false;
      }
      if (c.op == Op::kSync) {
        ++syncs;
        synced_after_write = true;
      }
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(syncs, on ? 1 : 0);
    EXPECT_EQ(synced_after_write, on);
  }
}

// BUILD flushes the new key files (and the directory after their rename)
// only while the data file's flush is on.
TEST_F(DamageTest, BuildFlushesOnlyWhenDurable) {
  create();
  add("First");
  add("Second");
  for (bool on : {true, false}) {
    data::set_durable(on);
    faults.clear_log();
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    int syncs = 0;
    for (const auto& c : faults.log())
      syncs += c.op == Op::kSync || c.op == Op::kSyncDir;
    EXPECT_EQ(syncs, on ? 4 : 0) << on;
    EXPECT_EQ(data::check_file(DIST), "");
  }
}

TEST_F(DamageTest, GeospanSyncZeroTurnsTheFlushOff) {
  create();
  add("First");
  for (const char* v : {"0", "1"}) {
    setenv("GEOSPAN_SYNC", v, 1);
    data::durability_from_environment();
    faults.clear_log();
    add("Next");
    int syncs = 0;
    for (const auto& c : faults.log())
      syncs += c.path == "DIST.DAT" && c.op == Op::kSync;
    EXPECT_EQ(syncs, std::string(v) == "0" ? 0 : 1) << v;
  }
  unsetenv("GEOSPAN_SYNC");
  data::durability_from_environment();
}

// A key without duplicates refuses a second equal value: 40, nothing
// written.
TEST_F(DamageTest, KeyWithoutDuplicatesRefusesEqualValue) {
  data::KeyDecl keys[2] = {DIST_DECL.keys[0], DIST_DECL.keys[1]};
  keys[1].duplicates = false;
  data::FileDecl decl = DIST_DECL;
  decl.name = "UNIQ.DAT";
  decl.keys = keys;
  data::File f(decl);
  data::Field name{&f, 9};
  data::CREATE(f);
  name.set("Oslo");
  data::ADD(f);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  name.set("Bergen");
  data::ADD(f);
  std::string before = mem.read_file("UNIQ.DAT");
  name.set("OSLO");
  data::ADD(f);
  EXPECT_EQ(ERRORCODE(), data::kCreatesDuplicateKey);
  EXPECT_STREQ(ERROR(), "CREATES DUPLICATE KEY");
  data::GET(f, 2);
  name.set("oslo");
  data::PUT(f);
  EXPECT_EQ(ERRORCODE(), data::kCreatesDuplicateKey);
  EXPECT_EQ(mem.read_file("UNIQ.DAT"), before);
  data::GET(f, 1);
  data::Field{&f, 0}.set(7);  // same name, other distance: allowed
  data::PUT(f);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(f), "");
  data::CLOSE(f);
}

TEST(ErrorTexts, CodesAndTexts) {
  struct T {
    int code;
    const char* text;
  };
  const T table[] = {{0, ""},
                     {2, "FILE NOT FOUND"},
                     {3, "PATH NOT FOUND"},
                     {5, "ACCESS DENIED"},
                     {33, "RECORD NOT AVAILABLE"},
                     {35, "RECORD NOT FOUND"},
                     {38, "INVALID KEY FILE"},
                     {40, "CREATES DUPLICATE KEY"},
                     {46, "KEY FILE MUST BE REBUILT"},
                     {51, "FILE ALREADY OPEN"},
                     {67, "FILE OPENED READ-ONLY"},
                     {71, "CRITICAL ERROR ABORT"},
                     {1, "UNKNOWN ERROR"},
                     {74, "UNKNOWN ERROR"},
                     {999, "UNKNOWN ERROR"}};
  for (const T& t : table) {
    data::post_error(t.code);
    EXPECT_EQ(ERRORCODE(), t.code);
    EXPECT_STREQ(ERROR(), t.text) << t.code;
  }
  data::post_error(0);
}

TEST(ErrorTexts, FatalErrorGoesThroughTheEndSeam) {
  platform::set_end_handler(throw_end);
  try {
    data::fatal_error("ERROR IN NEXT: DIST.DAT", 30, "Input/output error");
    ADD_FAILURE();
  } catch (const Ended& e) {
    EXPECT_EQ(e.exit_code, 255);
    EXPECT_EQ(e.message,
              "ERROR IN NEXT: DIST.DAT - Error 30: READ FAULT "
              "(Input/output error)");
  }
  platform::set_end_handler(nullptr);
  EXPECT_EQ(ERRORCODE(), data::kReadFault);
}

}  // namespace
