// geospan export: the rows and their order, quoting, the stored numbers, and
// the output file replaced only once complete.
#include <cerrno>
#include <string>

#include "platform/files/fault_env.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;

class ExportTest : public CliTest {
 protected:
  // Adds a pair with the names and distance as given (no form rules), the
  // positions zero.
  void raw(const std::string& from, const std::string& to, double km) {
    // The pair goes in with zero positions first; the record is then read back by its pointer so
    // that its names and distance can be overwritten with the raw values.
    add(from, 0, 0, 0, 0, to, 0, 0, 0, 0);
    data::GET(DIST, data::POINTER(DIST));
    DIS_NAME1.set(from);
    DIS_NAME2.set(to);
    DIS_DIST.set(km);
    data::PUT(DIST);
    // ERRORCODE speaks of the last data call, so it is looked at straight after the PUT.
    ASSERT_EQ(ERRORCODE(), 0);
  }
};

TEST_F(ExportTest, NameOrderThenBlankFromNamesByRecordNumber) {
  raw("bravo", "b", 10);
  raw("", "first blank", 20);
  raw("Alpha", "a", 1234.5);
  raw("gone", "deleted", 1);
  data::DELETE(DIST);
  raw("", "second blank", 0);
  raw("Smith, John", "Say \"hi\"", 0.25);
  raw("two\nlines", "cr\rhere", 31068);
  close();
  Result r = cli({"export"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kHeader +
                       "Alpha,0,0,0,0,a,0,0,0,0,1234.50,767\r\n"
                       "bravo,0,0,0,0,b,0,0,0,0,10.00,6\r\n"
                       "\"Smith, John\",0,0,0,0,\"Say \"\"hi\"\"\",0,0,0,0,0.25,0\r\n"
                       // Stored LF and CR leave as their screen glyphs.
                       "two\u25D9lines,0,0,0,0,cr\u266Ahere,0,0,0,0,31068.00,19305\r\n"
                       ",0,0,0,0,first blank,0,0,0,0,20.00,12\r\n"
                       ",0,0,0,0,second blank,0,0,0,0,0.00,0\r\n");
}

TEST_F(ExportTest, PositionsAsStoredWithTheirSigns) {
  add("P", -12, 5, -123, 59, "Q", 0, 30, 999, 0);
  close();
  Result r = cli({"export"});
  // With the header cut off, the text starts at the first row.
  const std::string line = r.out.substr(kHeader.size());
  EXPECT_EQ(line.substr(0, line.find(",Q,")), "P,-12,5,-123,59");
  // The 13 characters are exactly ",Q,0,30,999,0"; the distance columns after them are left out of
  // this test.
  EXPECT_EQ(line.substr(line.find(",Q,"), 13), ",Q,0,30,999,0");
}

// A degree of 0 South or West (London 0 7 W, Quito 0 13 S) goes through
// import and export as "-0", and its minutes count that way in the
// distance; a "+0" or "0" stays North/East, as do files written before,
// whose zero degrees are all zero bytes.
TEST_F(ExportTest, NegativeZeroDegreesKeepTheirDirection) {
  write_file("in.csv", kHeader + "London,51,30,-0,7,Quito,-0,13,-78,31,,\r\n"
                                 "East,51,30,0,7,North,0,13,-78,31,,\r\n");
  ASSERT_EQ(cli({"import", "in.csv"}).code, 0);
  const std::string out = cli({"export"}).out.substr(kHeader.size());
  const distance::Held west = distance::compute({51, 30}, {-0.0, 7}, {-0.0, 13}, {-78, 31});
  const distance::Held east = distance::compute({51, 30}, {0, 7}, {0, 13}, {-78, 31});
  ASSERT_NE(west.kilos, east.kilos);
  char want[160];
  std::snprintf(want, sizeof want,
                "East,51,30,0,7,North,0,13,-78,31,%.2f,%.0f\r\n"
                "London,51,30,-0,7,Quito,-0,13,-78,31,%.2f,%.0f\r\n",
                east.kilos, east.miles, west.kilos, west.miles);
  EXPECT_EQ(out, want);
  // The stored bytes: LON1 of London is 80 00 00, LAT2 of Quito 80 00.
  data::OPEN(DIST);
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);  // East
  EXPECT_EQ(DIST.buffer()[13], 0x00);
  data::NEXT(DIST);  // London
  EXPECT_EQ(DIST.buffer()[13], 0x80);
  EXPECT_EQ(DIST.buffer()[9], 0x80);
}

TEST_F(ExportTest, FileIsReplacedOnlyWhenComplete) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  write_file("out.csv", "old contents");
  // A write that fails half way: the old file stays, no temporary is left.
  platform::files::FaultEnv faults(platform::files::posix_env());
  faults.fail(platform::files::Op::kWrite, 1, ENOSPC, /*keep=*/10);
  // The fault environment is a local object, so it is taken out again right after the export; the
  // later exports must also run without it.
  data::set_env(&faults);
  Result r = cli({"export", "out.csv"});
  data::set_env(nullptr);
  EXPECT_EQ(r.code, 1);
  // The name in the message shows that the rows go to out.csv.tmp and not to out.csv itself.
  EXPECT_EQ(r.err, "geospan: cannot write out.csv.tmp: No space left on device\n");
  EXPECT_EQ(read_file("out.csv"), "old contents");
  EXPECT_FALSE(exists("out.csv.tmp"));
  // Then a whole export replaces it.
  r = cli({"export", "out.csv"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The file must hold the same bytes that an export without a file name sends to standard output.
  EXPECT_EQ(read_file("out.csv"), cli({"export"}).out);
  EXPECT_FALSE(exists("out.csv.tmp"));
}

TEST_F(ExportTest, OutputOverADataFileIsRefused) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  const std::string before = read_file("DIST.DAT") + read_file("DIST.K01") +
                             read_file("DIST.K02");
  ASSERT_EQ(mkdir("sub", 0700), 0);
  ASSERT_EQ(link("DIST.K01", "linked"), 0);  // the same file by another name
  ASSERT_EQ(link("DIST.DAT", "out.tmp"), 0);  // the temporary file of "out"
  ASSERT_EQ(symlink("DIST.K02", "soft"), 0);
  for (const auto& args : {std::initializer_list<std::string>{"export", "DIST.DAT"},
                           {"export", "././DIST.K02"}, {"print", "--to", "DIST.K01"},
                           {"export", "sub/../DIST.DAT"}, {"print", "--to", "linked"},
                           {"export", ".//DIST.DAT"}, {"print", "--to", ".//DIST.K02"},
                           {"export", m_.dir() + "//DIST.K01"}, {"export", "out"},
                           {"print", "--to", "soft"}, {"export", "sub/../soft"}}) {
    Result r = cli(args);
    SCOPED_TRACE(*(args.end() - 1));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is a file of the data; choose another name"), std::string::npos);
  }
  EXPECT_EQ(read_file("DIST.DAT") + read_file("DIST.K01") + read_file("DIST.K02"), before);
}

TEST_F(ExportTest, ADeviceOrFifoIsWrittenDirectlyAndStaysWhatItIs) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  // Taken from standard output first, as the measure for what comes through the pipe.
  const std::string want = cli({"export"}).out;
  Fifo fifo("pipe");
  ASSERT_TRUE(fifo.ok());
  Result r = cli({"export", "pipe"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fifo.drain(), want);
  // Renaming a temporary over the name would pass the exit code check yet leave a regular file
  // where the pipe was.
  EXPECT_TRUE(fifo.still_a_fifo()) << "not replaced by a renamed regular file";
  EXPECT_FALSE(exists("pipe.tmp"));
}

// A device that takes nothing (a full disk behind it): the message gives
// the reason, for the CSV and the GeoJSON alike.
TEST_F(ExportTest, AFullDeviceIsSaidWithItsReason) {
  for (int i = 0; i < 800; ++i)
    add("From " + std::to_string(i), 60, 0, -170, 0, "To", -60, 0, 10, 0);
  close();
  for (const auto& args : {std::initializer_list<std::string>{"export", "/dev/full"},
                           {"export", "--geojson", "/dev/full"}}) {
    Result r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: cannot write /dev/full: No space left on device\n");
  }
}

TEST_F(ExportTest, KeyFilesToRebuildAreRebuiltFirstAsAtTheStart) {
  add("Alpha", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  data::abandon(DIST);  // stopped without closing: keys marked dirty
  open_ = false;
  Result r = cli({"export"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "geospan: rebuilding key files for DIST.DAT\n");
  EXPECT_EQ(r.out.substr(kHeader.size(), 6), "Alpha,");
  // The second run is silent only if the first left the rebuilt key files on disk marked as good.
  r = cli({"export"});
  EXPECT_EQ(r.err, "") << "rebuilt once";
}

TEST_F(ExportTest, EmptyFileGivesTheHeaderAlone) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  // The deleted record keeps its slot in DIST.DAT, so the export meets a file that is not empty
  // but has no live record.
  data::DELETE(DIST);
  close();
  EXPECT_EQ(cli({"export"}).out, kHeader);
}

}  // namespace
