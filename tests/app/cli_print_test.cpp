// geospan print: the menu report's very bytes, to the printer or a file,
// and a printer fault as a message instead of the device-fault box.
#include <cerrno>
#include <string>

#include "app/globals.h"
#include "platform/printer/capture.h"
#include "services/screen/screen.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;

class PrintTest : public CliTest {
 protected:
  void TearDown() override {
    platform::set_printer(nullptr);
    CliTest::TearDown();
  }

  // Pairs over two pages, in another order than their names, and what
  // RPT_NAME sends for them.
  std::string make_pairs_and_report() {
    for (int i = 60; i >= 1; --i)
      add("Place " + std::to_string(i), i, i % 60, -i, 0, "To " + std::to_string(i),
          -i, 0, 2 * i, 30);
    add("", 0, 0, 0, 0, "blank From: not in the report", 1, 0, 1, 0);
    platform::CapturePrinter menu;
    platform::set_printer(&menu);
    m_.keyboard.key('~', 2'000'000'000);  // nothing typed while it prints
    EXPECT_EQ(m_.run(RPT_NAME), -1);
    platform::set_printer(nullptr);
    close();
    reset_globals();
    EXPECT_GT(menu.bytes().size(), 60u * 79);
    return menu.bytes();
  }
};

TEST_F(PrintTest, ToFileGivesTheMenuReportsBytes) {
  const std::string want = make_pairs_and_report();
  write_file("report.prn", "an older report");
  Result r = cli({"print", "--to", "report.prn"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file("report.prn"), want) << "replaced, not appended to";
  EXPECT_FALSE(exists("report.prn.tmp"));
}

TEST_F(PrintTest, ToDashIsTheStandardOutput) {
  const std::string want = make_pairs_and_report();
  Result r = binary({"print", "--to", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_FALSE(exists("-"));
}

TEST_F(PrintTest, ToAFifoGivesTheSameBytesAndLeavesTheFifo) {
  const std::string want = make_pairs_and_report();
  Fifo fifo("printer-pipe");
  ASSERT_TRUE(fifo.ok());
  Result r = cli({"print", "--to", "printer-pipe"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fifo.drain(), want);
  EXPECT_TRUE(fifo.still_a_fifo());
  EXPECT_FALSE(exists("printer-pipe.tmp"));
}

TEST_F(PrintTest, ToThePrinterGivesTheSameBytes) {
  const std::string want = make_pairs_and_report();
  platform::CapturePrinter printer;
  platform::set_printer(&printer);
  Result r = cli({"print"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(printer.bytes(), want);
  EXPECT_EQ(printer.cooked_bytes(), 0);
  EXPECT_EQ(printer.jobs(), 1);
}

TEST_F(PrintTest, PrinterFaultIsAMessageAndNoBox) {
  make_pairs_and_report();
  screen::reset();
  platform::CapturePrinter printer;
  printer.fail_writes(1000, EIO, /*skip=*/1);  // the first page fails
  platform::set_printer(&printer);
  Result r = cli({"print"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "geospan: printing stopped: Error on Printer - Printer off-line "
                   "(Input/output error)\n");
  // No box drawn anywhere, and the report stopped at the fault instead of
  // trying page after page.
  EXPECT_EQ(screen::grid(), platform::Grid{});
  EXPECT_LE(printer.failed_writes(), 3);
}

// The printer command's own error output reaches standard error as it is;
// a spooler that is not installed is said to be so.
TEST_F(PrintTest, PrinterCommandsWordsArePassedThrough) {
  make_pairs_and_report();
  const std::string lp = m_.dir() + "/lp";
  write_file(lp, "#!/bin/sh\ncat > /dev/null\n"
                 "echo 'lp: Error - no default destination available.' >&2\nexit 1\n");
  ASSERT_EQ(chmod(lp.c_str(), 0700), 0);
  Result r = binary({"print"}, {"GEOSPAN_PRINTER=|" + lp + " -o raw"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lp: Error - no default destination available.\n"
                   "geospan: printing stopped: Error on Printer (|" + lp +
                   " -o raw) - Printer off-line (Input/output error)\n");
  // The default spooler, lp, where there is none.
  r = binary({"print"}, {"GEOSPAN_PRINTER=", "PATH=" + m_.dir() + "/nowhere"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: printing stopped: Error on Printer (|lp -o raw) - Device not "
                   "ready (No such file or directory): lp is not installed (no such "
                   "command on the PATH)\n");
}

TEST_F(PrintTest, RealBinaryWithAFullPrinterExitsOne) {
  make_pairs_and_report();
  Result r = binary({"print"}, {"GEOSPAN_PRINTER=/dev/full"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "") << "nothing drawn";
  EXPECT_EQ(r.err, "geospan: printing stopped: Error on Printer (/dev/full) - "
                   "Printer out of paper (No space left on device)\n");
  r = binary({"print", "--to", "r.prn"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = binary({"print"}, {"GEOSPAN_PRINTER=" + m_.dir() + "/p.prn"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file("p.prn"), read_file("r.prn"));
}

}  // namespace
