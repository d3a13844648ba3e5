// printer_fault_test.cpp: a printer that fails while the distance report
// prints: the device-fault box, its four answers, and real commands that
// are missing or work.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/printer/capture.h"
#include "services/data/status.h"
#include "services/report/device_box.h"
#include "services/report/report.h"
#include "services/screen/screen.h"
#include "tests/report/report_test_util.h"
#include "tests/support/headless.h"

namespace {

using namespace report_test;

// Runs the distance report against a printer told beforehand which writes or job ends to fail,
// then compares the bytes it took, the error and exit codes and the screen with what the chosen
// answer must leave. Nothing can be steered once run() has started, so a test first scripts the
// failures, then any screen check, then the keys for the box: checks and keys are met in the order
// they were queued. Later tests put real commands or a file in the printer's place and read what
// arrived there.
class PrinterFaultTest : public ReportFixture {
 protected:
  // Checks the box as the user sees it when the program next asks for a key
  // (so only for a fault before the first keyboard check: the lone CR).
  void expect_box(const std::string& reason) {
    // Queued, not run here: call it before the answer() whose box it looks at, or the box is gone
    // by the time it runs.
    m_.at([this, reason] {
      EXPECT_EQ(m_.text(9, 22, 17), "Error on Printer ");
      EXPECT_EQ(m_.text(10, 22, static_cast<int>(reason.size())), reason);
      EXPECT_EQ(m_.text(12, 22, 7), "Action:");
      EXPECT_EQ(m_.text(13, 24, 33), "(R)etry  - After correcting error");
      EXPECT_EQ(m_.text(14, 24, 28), "(A)bort  - End this program!");
      EXPECT_EQ(m_.text(15, 24, 34), "(F)ail   - Return error to program");
      EXPECT_EQ(m_.text(16, 24, 33), "(I)gnore - Error is not important");
      // The two corners fix the box at rows 8 to 17 and columns 20 to 61, which is 42 columns
      // wide.
      EXPECT_EQ(m_.ch(8, 20), 0xC9) << "framed";
      EXPECT_EQ(m_.ch(17, 61), 0xBC);
    });
  }
};

TEST_F(PrinterFaultTest, RetryWritesAgainAndTheScreenComesBack) {
  make_dist(numbered_pairs(3));
  // Lies under the box, whose "Action:" covers columns 22 to 28 of this same row, so a box that
  // did not put the screen back would show.
  screen::show_text(12, 25, "menu text under the box");
  platform::Grid before = screen::grid();
  printer_.fail_writes(1, EIO);  // the lone CR
  expect_box("Printer off-line");
  answer(m_, 'r');
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(printer_.bytes(), stream(numbered_lines(3)));
  EXPECT_EQ(screen::grid(), before);
  EXPECT_EQ(m_.text(12, 25, 23), "menu text under the box");
}

TEST_F(PrinterFaultTest, OtherKeysInTheBoxBeepAndAreDropped) {
  make_dist(numbered_pairs(1));
  // Two failures: the first write and its retry, so the box comes up twice and needs two R's.
  printer_.fail_writes(2, ENOSPC);
  expect_box("Printer out of paper");
  int beeps = m_.beeps();
  answer(m_, 'x');
  answer(m_, keys::kEsc);
  answer(m_, 'R');
  answer(m_, 'R');
  run();
  // One beep each for x and Esc; neither closes the box, and the capital R's count as answers
  // without a beep.
  EXPECT_EQ(m_.beeps(), beeps + 2);
  EXPECT_EQ(printer_.bytes(), stream(numbered_lines(1)));
}

TEST_F(PrinterFaultTest, FailedPageIsLostAndTheOverrunningPairWithIt) {
  make_dist(numbered_pairs(54));
  printer_.fail_writes(1, EIO, /*skip=*/1);  // page 1
  answer(m_, 'f');
  EXPECT_EQ(run(), -1);
  // The lone CR, then a page 2 with header, line feeds and footer but no pair: the 54th pair,
  // which ran over from page 1, is printed nowhere.
  EXPECT_EQ(printer_.bytes(), "\r" + header() + "\r" + "\r" + std::string(53, '\n') + footer(2));
  EXPECT_EQ(PAGE_NO, 2);
}

TEST_F(PrinterFaultTest, IgnoredPageCountsAsPrinted) {
  make_dist(numbered_pairs(54));
  printer_.fail_writes(1, EIO, /*skip=*/1);
  answer(m_, 'i');
  run();
  std::string full = stream(numbered_lines(54));
  // Offset just past page 1's footer, where page 2 starts. Unlike after Fail, page 2 still carries
  // the 54th pair; only the bytes of page 1 are missing.
  size_t page2 = full.find(footer(1)) + footer(1).size();
  EXPECT_EQ(printer_.bytes(), "\r" + full.substr(page2));
}

TEST_F(PrinterFaultTest, FailSetsTheErrorCodeToTheSystemErrorNumber) {
  printer_.fail_writes(1, ENOSPC);
  answer(m_, 'f');
  m_.keyboard.key('~', kNever);
  report::print_raw("\r");
  EXPECT_EQ(ERRORCODE(), ENOSPC);
  // A write that succeeds sets the code back to 0. The single CR the printer holds is this one, as
  // the failed one was given up.
  report::print_raw("\r");
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(printer_.bytes(), "\r");
}

TEST_F(PrinterFaultTest, AbortPostsCriticalErrorAndEndsTheProgram) {
  make_dist(numbered_pairs(3));
  printer_.fail_writes(1, EIO, /*skip=*/1);
  answer(m_, 'a');
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(ERRORCODE(), data::kCriticalErrorAbort);
  EXPECT_NE(m_.end_message().find("Printer"), std::string::npos) << m_.end_message();
  EXPECT_NE(m_.end_message().find("CRITICAL ERROR ABORT"), std::string::npos);
}

// A 64 KiB block of a file that the printer refuses, the box shown at that
// block: Retry writes it again, Fail loses that block alone (the line it
// ends inside still counts on its page), Abort ends the program with
// nothing written after it.
TEST_F(PrinterFaultTest, FileBlockThatFails) {
  constexpr size_t kBlock = 65536;
  printer_.set_block_size(kBlock);
  make_dist(numbered_pairs(4000));
  const std::string want = stream(numbered_lines(4000));
  for (int key : {'r', 'f', 'a'}) {
    SCOPED_TRACE(static_cast<char>(key));
    printer_.clear();
    m_.keyboard.clear();
    // The lone CR and the first block go; the third write, the block from
    // file offset 64 KiB on, ends inside a detail line of page 30.
    printer_.fail_writes(1, ENOSPC, /*skip=*/2);
    answer(m_, key);
    const int code = run();
    if (key == 'a') {
      EXPECT_EQ(code, 255);
      EXPECT_EQ(ERRORCODE(), data::kCriticalErrorAbort);
      EXPECT_EQ(printer_.bytes(), want.substr(0, 1 + kBlock - 1)) << "nothing after the refused block";
    } else if (key == 'f') {
      const size_t lost = kBlock;  // the block from file offset 64 KiB on
      EXPECT_TRUE(printer_.bytes() == want.substr(0, kBlock) + want.substr(kBlock + lost));
    } else {
      EXPECT_TRUE(printer_.bytes() == want);
    }
  }
}

TEST_F(PrinterFaultTest, FailedJobEndIsRetriedOrGivenUp) {
  make_dist(numbered_pairs(2));
  // The first job end fails and is retried with R; the second fails and F gives the job up. So no
  // job is counted as finished and one as abandoned, though every byte had been written.
  printer_.fail_finishes(2, EIO);
  answer(m_, 'r');
  answer(m_, 'f');
  run();
  EXPECT_EQ(printer_.jobs(), 0);
  EXPECT_EQ(printer_.abandoned(), 1);
  EXPECT_EQ(printer_.bytes(), stream(numbered_lines(2))) << "the bytes went out before";
}

// A fault handler answers in the box's place: no box, no key read, and the
// report goes on as after the user's answer.
report::Answer fail_and_count(std::string_view device, int err) {
  // The count outlives a test, so a caller must reset it with an empty device name first;
  // otherwise a repeated run would get Ignore for its first fault.
  static int calls = 0;
  if (device.empty()) return calls = 0, report::Answer::kRetry;  // reset
  EXPECT_EQ(device, "Printer ");
  EXPECT_EQ(err, EIO);
  return ++calls == 1 ? report::Answer::kFail : report::Answer::kIgnore;
}

TEST_F(PrinterFaultTest, FaultHandlerAnswersWithoutTheBox) {
  make_dist(numbered_pairs(54));
  fail_and_count("", 0);
  report::set_fault_handler(fail_and_count);
  platform::Grid before = screen::grid();
  printer_.fail_writes(2, EIO, /*skip=*/1);  // page 1 fails, page 2 ignored
  EXPECT_EQ(run(), -1);
  report::set_fault_handler(nullptr);
  EXPECT_EQ(screen::grid(), before);
  EXPECT_EQ(m_.keyboard.pending(), 1u) << "no key read";
  // One failed write per page: neither Fail nor Ignore writes the page again, so only the CR
  // remains.
  EXPECT_EQ(printer_.failed_writes(), 2);
  EXPECT_EQ(printer_.bytes(), "\r");
}

TEST(FaultReason, SystemErrorsMapToThePrinterReasons) {
  struct Case {
    int err;
    const char* reason;
  };
  // A used-up quota reads like a full device; errors without a closer reason end as "General
  // failure".
  const Case cases[] = {
      {EIO, "Printer off-line"},     {ENOSPC, "Printer out of paper"},
      {EDQUOT, "Printer out of paper"}, {ENOENT, "Device not ready"},
      {ENODEV, "Device not ready"},  {EBUSY, "Device not ready"},
      {ENXIO, "Device not ready"},   {EPIPE, "General failure"},
      {EINVAL, "General failure"},   {EACCES, "General failure"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(report::fault_reason(c.err), c.reason) << "errno " << c.err;
}

// Real commands behind the printer setting.
class CommandPrinterReportTest : public PrinterFaultTest {
 protected:
  void use(const std::string& setting) {
    // real_ keeps ownership and the report gets a bare pointer, so the printer has to live until
    // the run is over.
    real_ = platform::make_printer(setting);
    platform::set_printer(real_.get());
  }
  std::unique_ptr<platform::Printer> real_;
};

TEST_F(CommandPrinterReportTest, TeeReceivesTheWholeStream) {
  make_dist(numbered_pairs(60));
  std::string out = m_.dir() + "/printed.prn";
  use("|tee " + out);
  // The output is read as soon as run() returns, so this also relies on the job's end waiting for
  // tee to finish.
  EXPECT_EQ(run(), -1);
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), stream(numbered_lines(60)));
}

TEST_F(CommandPrinterReportTest, MissingCommandReachesTheBoxAtEveryWrite) {
  make_dist(numbered_pairs(2));
  use("|geospan-no-such-spooler -o raw");
  expect_box("Device not ready");
  answer(m_, 'f');  // the lone CR
  answer(m_, 'f');  // the page
  EXPECT_EQ(run(), -1);
  // The two answers suffice: one for the CR, one for the only page, and no further box at the
  // job's end.
  EXPECT_FALSE(m_.keyboard.ran_dry());
}

TEST_F(CommandPrinterReportTest, MissingCommandAbortEndsTheProgram) {
  make_dist(numbered_pairs(2));
  use("|geospan-no-such-spooler");
  answer(m_, 'a');
  EXPECT_EQ(run(), 255);
  // The message joins the full printer setting, the reason that ENOENT maps to, the posted error
  // 71 and the system's own text for ENOENT.
  EXPECT_EQ(m_.end_message(),
            "Error on Printer (|geospan-no-such-spooler) - Device not ready - "
            "71 CRITICAL ERROR ABORT (" + std::string(std::strerror(ENOENT)) + ")");
}

TEST_F(CommandPrinterReportTest, SpoolerThatExitsWithAnErrorIsRetriedWithTheWholeJob) {
  make_dist(numbered_pairs(60));
  std::string out = m_.dir() + "/spooled.prn";
  std::string mark = m_.dir() + "/tried";
  std::string cmd = m_.dir() + "/spool";
  // Takes the whole job, but fails the first time it runs.
  std::ofstream(cmd) << "#!/bin/sh\n"
                        "if [ -e \"$2\" ]; then cat > \"$1\"; exit 0; fi\n"
                        "touch \"$2\"; cat > /dev/null; exit 1\n";
  // The temporary stream above is closed at the end of its statement, so the script is complete
  // and no longer open for writing when it is run; it still needs the execute permission.
  std::filesystem::permissions(cmd, std::filesystem::perms::owner_all);
  // The script sees the output file as $1 and the marker as $2. Its first run reads all its input
  // before exiting with 1, so the failure shows in the exit status at the job's end and not as a
  // broken pipe during a write.
  use("|" + cmd + " " + out + " " + mark);
  answer(m_, 'r');
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(m_.keyboard.pending(), 1u) << "the box took the R";
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // The first run threw its input away, so a full stream here means Retry sent the job again from
  // its first byte.
  EXPECT_EQ(got.str(), stream(numbered_lines(60)));
}

TEST_F(CommandPrinterReportTest, FileSettingAppendsReportAfterReport) {
  make_dist(numbered_pairs(1));
  std::string out = m_.dir() + "/prn.txt";
  use(out);
  run();
  // Drops the key the first run left unread, so the second starts with an empty queue.
  m_.keyboard.clear();
  run();
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), stream(numbered_lines(1)) + stream(numbered_lines(1)));
}

// From the main menu: the box over the menu, then the menu as it was.
TEST_F(PrinterFaultTest, MenuCarriesOnAfterTheBox) {
  make_dist(numbered_pairs(2));
  data::CLOSE(DIST);
  printer_.fail_writes(1, EIO);  // the lone CR
  m_.keys({keys::kDown, keys::kEnter});
  std::string item_row, box_row;
  answer(m_, 'i');
  // Queued after the answer, so it sees the menu once the box is gone. Row 9 is read over the
  // box's full width, where its title stood.
  m_.at([&] {
    item_row = m_.text(8, 27, 28);
    box_row = m_.text(9, 20, 42);
  });
  m_.keyboard.key(keys::kCtrlEsc, kLater);
  EXPECT_EQ(run_report(m_, GEOSPAN), -1);
  EXPECT_EQ(item_row, "     Print Dist By Name     ");
  EXPECT_EQ(box_row.find("Error"), std::string::npos) << box_row;
  EXPECT_EQ(printer_.bytes(), stream(numbered_lines(2)).substr(1)) << "the CR was ignored";
  EXPECT_EQ(m_.keyboard.pending(), 1u);
}

}  // namespace
