// geospan check [--repair]: a sound file, keys marked for rebuild, a key out
// of step with its records, a damaged record, a damaged header; the check
// itself changes no byte.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/fault_env.h"
#include "services/data/dat_format.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;

class CheckTest : public CliTest {
 protected:
  void three() {
    add("Alpha", 1, 0, 2, 0, "A", 3, 0, 4, 0);
    add("Bravo", 5, 0, 6, 0, "B", 7, 0, 8, 0);
    add("Charlie", 9, 0, 10, 0, "C", 11, 0, 12, 0);
  }
  std::string files() {
    return read_file("DIST.DAT") + "|" + read_file("DIST.K01") + "|" +
           read_file("DIST.K02");
  }
  // Rewrites slot n of DIST.DAT whole, with a valid image of `record`.
  void plant(uint32_t n, const uint8_t* record) {
    data::DataGeometry g(DIST_DECL.record_length);
    std::vector<uint8_t> slot(g.slot_size);
    data::encode_slot(g, n, record, data::kLive, slot.data());
    std::string img = read_file("DIST.DAT");
    std::memcpy(img.data() + g.offset(n), slot.data(), slot.size());
    write_file("DIST.DAT", img);
  }
  // Checks, expecting `code` and each of `lines` in the output; the files
  // are left as they were.
  void expect_check(int code, std::vector<std::string> lines) {
    const std::string before = files();
    Result r = cli({"check"});
    EXPECT_EQ(r.code, code) << r.out << r.err;
    for (const std::string& l : lines)
      EXPECT_NE(r.out.find(l + "\n"), std::string::npos) << l << "\nin:\n" << r.out;
    EXPECT_EQ(files(), before) << "check changed the files";
  }
  void expect_repair() {
    Result r = cli({"check", "--repair"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("key files rebuilt\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "sound\n") << r.out;
    expect_check(0, {"sound"});
  }
};

TEST_F(CheckTest, SoundFile) {
  three();
  data::GET(DIST, 2);
  data::DELETE(DIST);
  close();
  expect_check(0, {"DIST.DAT: header sound; 3 records: 2 live, 1 deleted",
                   "key files: agree with the records", "sound"});
}

// A report that cannot be written (a full disk under a log file) is no
// "sound": exit code 1 and the reason.
TEST_F(CheckTest, AReportThatCannotBeWrittenIsNoSuccess) {
  three();
  close();
  const int status = std::system((binary_path() + " check > /dev/full 2> err").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file("err"), "geospan: cannot write the standard output: "
                              "No space left on device\n");
}

TEST_F(CheckTest, KeysMarkedForRebuildAreNotSound) {
  three();
  data::abandon(DIST);  // stopped without closing: keys marked dirty
  open_ = false;
  expect_check(1, {"DIST.DAT: header sound; 3 records: 3 live, 0 deleted",
                   "key files: must be rebuilt",
                   "first problem: the key files must be rebuilt (one is missing, "
                   "damaged, marked dirty by a run that did not close, or out of "
                   "step with DIST.DAT)",
                   "NOT SOUND"});
  expect_repair();
}

TEST_F(CheckTest, KeyOutOfStepWithTheRecords) {
  three();
  data::GET(DIST, 1);
  DIS_NAME1.set("Zulu");
  std::vector<uint8_t> changed(DIST.buffer(), DIST.buffer() + DIST_DECL.record_length);
  close();
  plant(1, changed.data());  // the record changes, its key entries do not
  expect_check(1, {"key files: do not agree with the records", "NOT SOUND"});
  Result r = cli({"check"});
  EXPECT_NE(r.out.find("first problem: DIST.K02: entries or record copies differ"),
            std::string::npos) << r.out;
  expect_repair();
  EXPECT_NE(cli({"export"}).out.find("Zulu"), std::string::npos);
}

// A damaged record comes back from its copy in the name key; one without a
// name has none there and is set aside.
TEST_F(CheckTest, DamagedRecordsTakenBackOrSetAsideByRepair) {
  three();
  add("", 3, 0, 3, 0, "Nameless", 4, 0, 4, 0);
  add("Echo", 5, 0, 5, 0, "E", 6, 0, 6, 0);
  close();
  data::DataGeometry g(DIST_DECL.record_length);
  std::string img = read_file("DIST.DAT");
  img[g.offset(2) + 10] ^= 0x55;  // in copy 0 of record 2
  img[g.offset(4) + 10] ^= 0x55;
  write_file("DIST.DAT", img);
  expect_check(1, {"DIST.DAT: header sound; 5 records: 3 live, 0 deleted, 2 damaged",
                   "key files: not compared (damaged records)",
                   "first problem: DIST.DAT: record 2 is damaged (its checksums fail)"});
  Result r = cli({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DIST.DAT: 2 records were missing or damaged: 1 restored from "
                       "the record copies in DIST.K02, 1 lost (set aside as damaged)\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5 records: 4 live, 0 deleted, 1 set aside as damaged\n"),
            std::string::npos) << r.out;
  expect_check(0, {"sound"});
  EXPECT_NE(cli({"export"}).out.find("Bravo"), std::string::npos);
}

TEST_F(CheckTest, RecordCutShortAtTheEnd) {
  three();
  close();
  std::string img = read_file("DIST.DAT");
  write_file("DIST.DAT", img + std::string(20, 'L'));  // a torn append
  expect_check(1, {"first problem: DIST.DAT ends in a record cut short (20 bytes)"});
  expect_repair();
}

// A data file cut short (its key files know more records) is damage: the
// check names it, the start refuses it, and the repair takes the lost
// records back from the name key's record copies; a pair the name key
// leaves out (no name) cannot come back and is set aside, counted.
TEST_F(CheckTest, FileCutShortIsReportedAndRepairTakesThePairsBack) {
  three();
  add("Delta", 1, 0, 1, 0, "D", 2, 0, 2, 0);
  add("", 3, 0, 3, 0, "Nameless", 4, 0, 4, 0);
  close();
  const std::string full = cli({"export"}).out;
  data::DataGeometry g(DIST_DECL.record_length);
  std::string img = read_file("DIST.DAT");
  write_file("DIST.DAT", img.substr(0, g.offset(2) + 50));
  expect_check(1, {"first problem: DIST.DAT is cut short: 4 records missing at its "
                   "end (it holds 1 of the 5 its key files know)",
                   "key files: not compared (records missing)", "NOT SOUND"});
  Result r = binary({"export"});
  EXPECT_EQ(r.code, 255) << r.out << r.err;
  EXPECT_NE(r.err.find("DIST.DAT: cut short: 4 records missing at its end"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\ngeospan: \"geospan check --repair\" takes the lost pairs back"),
            std::string::npos) << r.err;
  r = cli({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DIST.DAT: 4 records were missing or damaged: 3 restored "
                       "from the record copies in DIST.K02, 1 lost (set aside as "
                       "damaged)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5 records: 4 live, 0 deleted, 1 set aside as damaged\n"),
            std::string::npos) << r.out;
  std::string now = cli({"export"}).out;
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"})
    EXPECT_NE(now.find(name), std::string::npos) << name << " in\n" << now;
  EXPECT_EQ(now.find("Nameless"), std::string::npos);
  EXPECT_NE(full.find("Nameless"), std::string::npos);
}

// A data file deleted outright while its name key holds copies of its
// pairs: no command makes a new one over the copies; each says what is
// wrong, and the repair makes it again from them, mode and all. Key files
// that hold no pair stand in nobody's way: the next command starts afresh.
TEST_F(CheckTest, DeletedDataFileIsMadeAgainFromTheCopiesAndNeverOver) {
  three();
  add("", 3, 0, 3, 0, "Nameless", 4, 0, 4, 0);
  close();
  write_file("back.csv", cli({"export"}).out);
  ASSERT_EQ(chmod("DIST.K02", 0640), 0);
  ASSERT_EQ(unlink("DIST.DAT"), 0);
  const std::string keys = read_file("DIST.K01") + read_file("DIST.K02");
  Result r = cli({"check"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("geospan: DIST.DAT not found in "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", but DIST.K02 holds the copies of 3 of its pairs: \"geospan "
                       "check --repair\" takes them back\n"), std::string::npos) << r.err;
  for (std::initializer_list<std::string> cmd :
       {std::initializer_list<std::string>{"export"}, {"import", "back.csv"}}) {
    r = binary(cmd);
    EXPECT_EQ(r.code, 255) << *cmd.begin() << r.out << r.err;
    EXPECT_NE(r.err.find("DIST.DAT: missing, but DIST.K02 holds the copies of 3 of its "
                         "pairs (\"geospan check --repair\" takes them back from there)"),
              std::string::npos) << r.err;
    EXPECT_FALSE(exists("DIST.DAT"));
    EXPECT_EQ(read_file("DIST.K01") + read_file("DIST.K02"), keys);
  }
  r = cli({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DIST.DAT: was missing; made again from DIST.K02\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DIST.DAT: 4 records were missing or damaged: 3 restored from "
                       "the record copies in DIST.K02, 1 lost (set aside as damaged)\n"),
            std::string::npos) << r.out;
  struct stat st{};
  ASSERT_EQ(stat("DIST.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string now = cli({"export"}).out;
  for (const char* name : {"Alpha", "Bravo", "Charlie"})
    EXPECT_NE(now.find(name), std::string::npos) << name << " in\n" << now;

  // Every pair deleted: the key files know slots but hold no pair.
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  open_ = true;
  for (uint32_t n = 1; n <= 4; ++n) {
    data::GET(DIST, n);
    if (ERRORCODE() == data::kOk) data::DELETE(DIST);
  }
  close();
  ASSERT_EQ(unlink("DIST.DAT"), 0);
  write_file("one.csv", kHeader + "Echo,1,0,2,0,E,3,0,4,0,,\r\n");
  r = cli({"import", "one.csv"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(cli({"export"}).out.find("Echo"), std::string::npos);
  expect_check(0, {"sound"});
}

// A data file extended with zeros (sparse, `truncate -s 200G`) holds no
// plausible slot count: damage, named at once by the check and the start,
// which read its tail alone and not the file.
TEST_F(CheckTest, FileEndingInZerosIsDamageNamedAtOnce) {
  three();
  close();
  const std::string img = read_file("DIST.DAT");
  for (uint64_t size : {uint64_t(120) * 4096, uint64_t(200) << 30}) {
    SCOPED_TRACE(size);
    write_file("DIST.DAT", img);
    ASSERT_EQ(::truncate("DIST.DAT", off_t(size)), 0);
    Result r = cli({"check"});  // (a 200 GB file is not read whole to compare)
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("first problem: DIST.DAT is damaged: it ends in 73728 or "
                         "more bytes of zeros where records should be (" +
                         std::to_string(size) + " bytes in all)\nNOT SOUND\n"),
              std::string::npos) << r.out;
    r = binary({"export"});
    EXPECT_EQ(r.code, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("DIST.DAT: damaged: it ends in 73728 or more bytes of zeros"),
              std::string::npos) << r.err;
    struct stat st{};
    ASSERT_EQ(::stat("DIST.DAT", &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);  // nothing written
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20);
  }
  write_file("DIST.DAT", img);
}

// A key page that cannot be read ends the compare with a run-time error:
// the binary reports it as the check's finding, and the repair, which
// rebuilds first, mends it.
TEST_F(CheckTest, UnreadableKeyPageIsAFindingAndRepairMendsIt) {
  three();
  close();
  std::string k2 = read_file("DIST.K02");
  ASSERT_GT(k2.size(), 4096u + 200);
  k2[4096 + 200] ^= 0x33;
  write_file("DIST.K02", k2);
  Result r = binary({"check"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("first problem: ERROR IN "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DIST.K02"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 10), "NOT SOUND\n");
  r = binary({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "sound\n");
}

// A damaged header is rebuilt from the declaration and the name key's
// header, which vouches for the file; without a key file that does, it
// cannot be.
TEST_F(CheckTest, DamagedHeaderIsRebuiltFromTheNameKey) {
  three();
  close();
  const std::string full = cli({"export"}).out;
  std::string img = read_file("DIST.DAT");
  img[40] ^= 1;
  write_file("DIST.DAT", img);
  expect_check(1, {"DIST.DAT: header damaged, nothing else checked",
                   "DIST.K02 holds the copies of its pairs: \"geospan check --repair\" "
                   "rebuilds the header from it and takes them back",
                   "first problem: DIST.DAT is not a data file or its header is damaged"});
  Result r = cli({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DIST.DAT: header rebuilt from DIST.K02\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(cli({"export"}).out, full);
  img = read_file("DIST.DAT");
  img[40] ^= 1;
  write_file("DIST.DAT", img);
  ::unlink("DIST.K02");
  r = cli({"check", "--repair"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: a damaged header cannot be repaired: no key file holds "
                   "copies of its records that vouch for it\n");
}


// An import stopped on the way (killed, then its last blocks lost to a
// power loss): check names it and counts none of its rows, and the next
// command, a read-only one too, cuts them off.
TEST_F(CheckTest, UnfinishedImportIsNamedAndCutOffByTheNextCommand) {
  add("Alpha", 1, 0, 2, 0, "A", 3, 0, 4, 0);
  add("Bravo", 5, 0, 6, 0, "B", 7, 0, 8, 0);
  close();
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), 0);
  data::LOAD_BEGIN(DIST);
  for (int i = 0; i < 6000; ++i) {  // more than one write of the load
    data::CLEAR(DIST);
    DIS_NAME1.set("Row " + std::to_string(i));
    data::LOAD(DIST);
  }
  ASSERT_EQ(ERRORCODE(), 0);
  data::abandon(DIST);
  open_ = false;
  std::string img = read_file("DIST.DAT");
  ASSERT_GT(img.size(), 40u * 4096);
  img.replace(img.size() - 20 * 4096, 20 * 4096, std::string(20 * 4096, '\0'));
  write_file("DIST.DAT", img);
  const data::DataGeometry g(DIST_DECL.record_length);
  const std::string rows = std::to_string(g.count(img.size()) - 2);
  Result r = cli({"check"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  for (const std::string& l :
       {std::string("DIST.DAT: header sound; 2 records: 2 live, 0 deleted\n"),
        "DIST.DAT: an import that did not finish: its " + rows +
            " rows are not records and are not counted (the next start or command "
            "cuts them off)\n",
        std::string("key files: agree with the records\nsound\n")})
    EXPECT_NE(r.out.find(l), std::string::npos) << l << "in\n" << r.out;
  EXPECT_EQ(read_file("DIST.DAT"), img) << "check changed the file";
  r = cli({"export"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("Row"), std::string::npos);
  EXPECT_EQ(read_file("DIST.DAT").size(), g.end_of(2));
  r = cli({"check"});
  EXPECT_EQ(r.out.find("did not finish"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0) << r.out;
}

// Key files swapped by hand: plain check reports what it found instead of
// ending with the run-time error, and the repair mends them.
TEST_F(CheckTest, SwappedKeyFilesAreAFinding) {
  add("Alpha", 1, 0, 2, 0, "A", 3, 0, 4, 0);
  close();
  const std::string k1 = read_file("DIST.K01"), k2 = read_file("DIST.K02");
  write_file("DIST.K01", k2);
  write_file("DIST.K02", k1);
  Result r = binary({"check"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("first problem: ERROR IN OPEN: DIST.K01: stored key declaration "
                       "differs from the program's"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 10), "NOT SOUND\n");
  r = binary({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "sound\n");
}

// A DIST.DAT replaced by another directory's: check names the two files,
// the commands refuse it, and the repair keeps the file there, or with
// --keep-copies the pairs of the name key (the file there kept aside).
TEST_F(CheckTest, ReplacedDataFileIsNamedAndTheUserChoosesTheSide) {
  three();
  close();
  const std::string k02 = read_file("DIST.K02");
  for (const char* f : {"DIST.DAT", "DIST.K01", "DIST.K02"}) ::unlink(f);
  add("Other", 1, 0, 1, 0, "O", 2, 0, 2, 0);
  close();
  const std::string other_dat = read_file("DIST.DAT"), other_k01 = read_file("DIST.K01");
  auto replaced = [&] {
    write_file("DIST.DAT", other_dat);
    write_file("DIST.K01", other_k01);
    write_file("DIST.K02", k02);
    ::unlink("DIST.DAT.OLD");
  };
  replaced();
  expect_check(1, {"first problem: DIST.DAT is not the data file DIST.K02 was made for: "
                   "DIST.K02 holds 3 pairs of another data file. \"geospan check "
                   "--repair\" keeps the records of DIST.DAT and rebuilds the key files "
                   "without those pairs; \"geospan check --repair --keep-copies\" keeps "
                   "those pairs instead (and DIST.DAT as DIST.DAT.OLD)",
                   "key files: not compared (made for another data file)"});
  Result r = binary({"export"});
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("DIST.DAT: is not the data file its key files were made for"),
            std::string::npos) << r.err;
  EXPECT_EQ(read_file("DIST.K02"), k02);
  r = cli({"check", "--repair", "--keep-copies"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("DIST.DAT: kept as DIST.DAT.OLD; a new DIST.DAT made from the 3 "
                        "pairs in DIST.K02\n", 0), 0u) << r.out;
  EXPECT_EQ(read_file("DIST.DAT.OLD"), other_dat);
  std::string out = cli({"export"}).out;
  for (const char* name : {"Alpha", "Bravo", "Charlie"})
    EXPECT_NE(out.find(name), std::string::npos) << name;
  EXPECT_EQ(out.find("Other"), std::string::npos);
  replaced();
  r = cli({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DIST.DAT: keeping its records; the 3 pairs that DIST.K02 holds of "
                       "another data file are not kept"), std::string::npos) << r.out;
  out = cli({"export"}).out;
  EXPECT_NE(out.find("Other"), std::string::npos);
  EXPECT_EQ(out.find("Alpha"), std::string::npos);
  ::unlink("DIST.DAT.OLD");
}

// A directory that may not be written (simulated: its first open refused
// as a read-only directory refuses it) is said as such, not as a file in
// use by another program.
TEST_F(CheckTest, ARefusedDirectoryIsNotCalledInUse) {
  write_file("in.csv", kHeader + "New,1,0,2,0,To,3,0,4,0,,\r\n");
  platform::files::FaultEnv faults(platform::files::posix_env());
  data::set_env(&faults);
  faults.fail(platform::files::Op::kOpen, 2, EACCES);  // the exclusive create
  Result r = cli({"import", "in.csv"});
  data::set_env(nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("geospan: DIST.DAT or its directory may not be written "
                        "(Permission denied): Cannot Create DIST.DAT - Error: ACCESS "
                        "DENIED\n", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("in use"), std::string::npos) << r.err;
}

}  // namespace
