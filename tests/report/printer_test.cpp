// printer_test.cpp: the real printer backends behind GEOSPAN_PRINTER: files,
// devices, terminals and commands, and the errors each one gives.
#include "platform/printer/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/printer/capture.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary so that CR, FF and escape bytes compare exactly as written. A file that cannot
// be opened gives an empty string, the same as an empty file, so tests that care about the
// difference ask fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns the error number of write, 0 when it worked, and drops the count of bytes taken. Tests
// that look at that count call write themselves.
int send(platform::Printer& p, std::string_view s) {
  size_t done = 0;
  return p.write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, done);
}

// Gives each test a new directory of its own, so files, marks and scripts with the same names in
// different tests cannot meet.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/geospan-printer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An executable script in the temp dir.
  fs::path script(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything runs it. A file made this way has no execute right until the next line gives
    // it.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  fs::path dir_;
};

// The "old|" put there first shows that the printer appends and does not truncate. finish ends a
// job but not the printer: the next write on the same object starts another job behind the first.
TEST_F(PrinterTest, FileIsCreatedAndAppendedToJobAfterJob) {
  fs::path out = dir_ / "prn.txt";
  std::ofstream(out) << "old|";
  auto p = platform::make_printer(out.string());
  EXPECT_EQ(send(*p, "\rone\n"), 0);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(send(*p, "two\f"), 0);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(slurp(out), "old|\rone\ntwo\f");
}

// A file handed over open is written through its descriptor alone, job
// after job: a link put at its name meanwhile leads nowhere.
TEST_F(PrinterTest, FileHandedOverOpenIsNeverOpenedByItsName) {
  fs::path out = dir_ / "report.tmp", victim = dir_ / "victim";
  std::ofstream(victim) << "mine";
  const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The name now leads to the victim file while fd still refers to the removed one. A printer that
  // opened by name, at the first job or at the second, would write into the victim.
  fs::remove(out);
  fs::create_symlink(victim, out);
  auto p = platform::make_file_printer(out.string(), fd);
  EXPECT_GT(p->block_size(), 0u);
  EXPECT_EQ(send(*p, "one\n"), 0);
  EXPECT_EQ(p->finish(), 0);
  // "one\n" is 4 bytes from the start of the file, so the next byte lands at offset 4 of its
  // block.
  EXPECT_EQ(p->block_phase(), 4u);
  EXPECT_EQ(send(*p, "two\f"), 0);
  EXPECT_EQ(p->finish(), 0);
  p.reset();
  EXPECT_EQ(slurp(victim), "mine");
  char buf[16] = {};
  // The printer is already destroyed here, so reading through fd shows that it left the caller's
  // descriptor open. The two jobs are 4 bytes each, 8 in all, and the zeroed buffer ends the
  // string after them.
  EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 8) << "still open, the caller's";
  EXPECT_EQ(std::string(buf), "one\ntwo\f");
  ::close(fd);
}

// One printer object goes from failure to success, so the file has to be opened again at the next
// write. The missing file is created then, but its directory is not: the test has to make that.
TEST_F(PrinterTest, MissingDirectoryFailsAndRetrySucceedsOnceItExists) {
  fs::path out = dir_ / "sub" / "prn.txt";
  auto p = platform::make_printer(out.string());
  std::string s = "page";
  size_t done = 0;
  EXPECT_EQ(p->write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, done), ENOENT);
  // A refused write reports that no bytes were taken, so the caller sends the whole page again and
  // nothing is doubled.
  EXPECT_EQ(done, 0u);
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(p->write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, done), 0);
  EXPECT_EQ(done, s.size());
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(slurp(out), "page");
}

// A missing ordinary file is created, but a missing path under /dev is an error. Otherwise a
// mistyped device name would become a plain file that swallows the reports.
TEST_F(PrinterTest, DevicePathIsNeverCreated) {
  auto p = platform::make_printer("/dev/geospan-no-such-printer");
  EXPECT_EQ(send(*p, "x"), ENOENT);
  EXPECT_FALSE(fs::exists("/dev/geospan-no-such-printer"));
}

// The block size is known before any write, and for a regular file it is the same whether the file
// exists yet or not. Devices, directories and commands give 0, which means no collecting into
// blocks.
TEST_F(PrinterTest, RegularFilesTakeLargeBlocksDevicesAndCommandsEachPage) {
  std::ofstream(dir_ / "old.prn") << "x";
  EXPECT_EQ(platform::make_printer((dir_ / "new.prn").string())->block_size(), 65536u);
  EXPECT_EQ(platform::make_printer((dir_ / "old.prn").string())->block_size(), 65536u);
  EXPECT_EQ(platform::make_printer("/dev/null")->block_size(), 0u);
  EXPECT_EQ(platform::make_printer(dir_.string())->block_size(), 0u) << "a directory";
  EXPECT_EQ(platform::make_printer("|lp -o raw")->block_size(), 0u);
}

// Where the next byte lands in a block of the file: after what the file
// held before the job, and after what the job has written so far; across
// jobs too.
TEST_F(PrinterTest, FileKnowsWhereInABlockTheNextByteLands) {
  fs::path out = dir_ / "prn.txt";
  // 70000 bytes are one whole block of 65536 and 4464 more, so the job starts at phase 4464. 100
  // bytes move it to 4564, and another 65536 bring it round to 4564 again.
  std::ofstream(out) << std::string(70000, 'x');
  auto p = platform::make_printer(out.string());
  EXPECT_EQ(p->block_phase(), 70000u - 65536u) << "before the first write";
  EXPECT_EQ(send(*p, std::string(100, 'y')), 0);
  EXPECT_EQ(p->block_phase(), 70100u - 65536u);
  EXPECT_EQ(send(*p, std::string(65536, 'z')), 0);
  EXPECT_EQ(p->block_phase(), 70100u - 65536u) << "a whole block later";
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(p->block_phase(), 70100u - 65536u) << "from the file again, between jobs";
  EXPECT_EQ(fs::file_size(out), 70000u + 100u + 65536u);
  EXPECT_EQ(platform::make_printer("/dev/null")->block_phase(), 0u) << "no blocks";
}

// Opening a FIFO for writing normally waits until someone reads it, which would freeze the
// program. ENXIO is what a non-blocking open gives when there is no reader.
TEST_F(PrinterTest, FifoWithoutReaderIsNotReadyInsteadOfHanging) {
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto p = platform::make_printer(fifo.string());
  EXPECT_EQ(send(*p, "x"), ENXIO);
}

// /dev/full can be opened but refuses each write with ENOSPC, so the error comes from the write
// and not from the open.
TEST_F(PrinterTest, FullDeviceGivesNoSpace) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto p = platform::make_printer("/dev/full");
  EXPECT_EQ(send(*p, "x"), ENOSPC);
  p->abandon();
}

TEST_F(PrinterTest, RawModeOnATerminalDeviceKeepsLineFeedsUnchanged) {
  // O_NOCTTY keeps the pseudo terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo terminals";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  auto p = platform::make_printer(ptsname(master));
  // Collects what the device side has sent until `want` bytes are there. The wait is limited to 10
  // seconds, so missing bytes fail the comparison instead of hanging the test.
  auto read_master = [&](size_t want) {
    std::string got;
    char buf[64];
    while (got.size() < want) {
      pollfd pfd{master, POLLIN, 0};
      if (poll(&pfd, 1, 10000) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  // Raw mode is asked for before the first write and has to hold from the first byte on.
  p->set_raw(true);
  ASSERT_EQ(send(*p, "a\nb"), 0);
  EXPECT_EQ(read_master(3), "a\nb");
  p->set_raw(false);
  ASSERT_EQ(send(*p, "c\n"), 0);
  // Out of raw mode the terminal turns LF into CR LF, so the 2 bytes sent arrive as 3. This also
  // shows that set_raw(false) acts in the middle of a job.
  EXPECT_EQ(read_master(3), "c\r\n");
  EXPECT_EQ(p->finish(), 0);
  close(master);
}

TEST_F(PrinterTest, CommandReceivesTheBytesOnItsInputWithoutAShell) {
  fs::path out = dir_ / "out.txt";
  // Extra blanks between the words; the ';' would end a shell command but is
  // an ordinary argument here, so tee writes a second file of that name.
  auto p = platform::make_printer("|  tee  " + out.string() + "  " + (dir_ / ";").string());
  std::string job = "\r\x1b(raw)\n\f";
  // The job is split after its third byte, inside the escape sequence. Both pieces have to reach
  // the same running command, in order and with nothing between them.
  EXPECT_EQ(send(*p, job.substr(0, 3)), 0);
  EXPECT_EQ(send(*p, job.substr(3)), 0);
  // The files can be compared only after finish, which closes the command's input and waits for it
  // to end.
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(slurp(out), job);
  EXPECT_EQ(slurp(dir_ / ";"), job);
}

// make_printer succeeds even though the command does not exist; the error comes from the write
// that has to start it.
TEST_F(PrinterTest, MissingCommandFailsAtTheFirstWrite) {
  auto p = platform::make_printer("|geospan-no-such-command -o raw");
  EXPECT_EQ(send(*p, "x"), ENOENT);
  EXPECT_EQ(send(*p, "x"), ENOENT) << "each retry tries to start it again";
  p->abandon();
  size_t done = 0;
  EXPECT_EQ(p->write({}, done), 0) << "nothing to send starts nothing";
  EXPECT_EQ(p->finish(), 0) << "an empty job runs no command";
}

// Splitting at blanks leaves no word to run. This too is reported by the write, as EINVAL, and not
// when the printer is made.
TEST_F(PrinterTest, EmptyCommandIsAnError) {
  auto p = platform::make_printer("|   ");
  EXPECT_EQ(send(*p, "x"), EINVAL);
}

TEST_F(PrinterTest, CommandThatDiesEarlyGivesBrokenPipeNotASignal) {
  auto p = platform::make_printer("|true");
  // 1 MiB is more than a pipe normally holds, so the write cannot complete when nobody reads. A
  // short text might fit in the pipe and seem to succeed. SIGPIPE must not reach the process, as
  // by default it would end it.
  std::string big(1 << 20, 'x');
  EXPECT_EQ(send(*p, big), EPIPE);
  p->abandon();
}

TEST_F(PrinterTest, NonZeroExitFailsTheJobAndRetryRunsItAgainWhole) {
  fs::path out = dir_ / "out.txt";
  fs::path mark = dir_ / "tried";
  // Fails the first time (reading all its input), succeeds the second.
  fs::path cmd = script("spool", "if [ -e \"$2\" ]; then cat >> \"$1\"; exit 0; fi\n"
                                 "touch \"$2\"; cat > /dev/null; exit 3\n");
  auto p = platform::make_printer("|" + cmd.string() + " " + out.string() + " " + mark.string());
  EXPECT_EQ(send(*p, "page 1\n"), 0);
  EXPECT_EQ(send(*p, "page 2\n"), 0);
  // The first run reads all its input, so both writes succeed and only the exit status shows the
  // failure. finish gives EIO for it and keeps the job.
  EXPECT_EQ(p->finish(), EIO);
  EXPECT_FALSE(fs::exists(out));
  // Calling finish again is the retry: the command is run afresh and fed both pages from the kept
  // copy, without the caller sending them again.
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(slurp(out), "page 1\npage 2\n");
}

TEST_F(PrinterTest, LargeJobIsReplayedWholeAfterTheCommandFailedOnce) {
  // A few MiB of every byte value, in pieces that end off any block size.
  std::string job(4 * 1024 * 1024 + 123, '\0');
  // Neighbouring bytes step by 7, and the added i / 4099 makes blocks 64 KiB apart differ: byte 0
  // is 0, byte 65536 is 15. A lost, doubled or swapped block therefore shows in the comparison.
  for (size_t i = 0; i < job.size(); ++i) job[i] = char((i * 7 + i / 4099) % 256);
  // The job of 4194427 bytes goes out in 42 writes, the last one of 94304 bytes.
  const size_t piece = 100003;
  struct Case {
    const char* name;
    const char* first_run;  // what the command does the first time
    int write_err;          // of the write that meets the failure
    int finish_err;
  };
  // In the first case all input is read and only finish sees the exit status. In the second more
  // than 1 MiB is left when the command stops reading, too much for the pipe, so a write fails
  // with EPIPE; the retry then runs to the end and finish has nothing to report.
  const Case cases[] = {
      {"exits with 3 at the end", "cat > /dev/null; exit 3", 0, EIO},
      {"dies after 3 MiB", "head -c 3145728 > /dev/null; exit 1", EPIPE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path out = dir_ / "out.bin";
    fs::path mark = dir_ / "tried";
    fs::remove(out);
    // With the mark of the previous case still there, the command would succeed at once and the
    // failure would not be tested.
    fs::remove(mark);
    fs::path cmd = script("spool", std::string("if [ -e \"$2\" ]; then cat > \"$1\"; exit 0; fi\n"
                                               "touch \"$2\"; ") + c.first_run + "\n");
    auto p = platform::make_printer("|" + cmd.string() + " " + out.string() + " " + mark.string());
    int failed = 0;
    for (size_t at = 0; at < job.size(); at += piece) {
      std::string_view part = std::string_view(job).substr(at, piece);
      size_t done = 0;
      auto bytes = std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size());
      int err = p->write(bytes, done);
      if (err != 0) {
        EXPECT_EQ(err, c.write_err);
        ++failed;
        // Only the refused piece is passed again. The pieces before it, which the dead command had
        // taken, have to come from the printer's own copy.
        ASSERT_EQ(p->write(bytes, done), 0) << "the retry runs the command afresh";
      }
    }
    EXPECT_EQ(failed, c.write_err ? 1 : 0);
    EXPECT_EQ(p->finish(), c.finish_err);
    if (c.finish_err) {
      EXPECT_EQ(p->finish(), 0);
    }
    std::string got = slurp(out);
    EXPECT_EQ(got.size(), job.size());
    // Compared as a plain bool, so a failure does not print megabytes of binary data.
    EXPECT_TRUE(got == job) << "the second run's input is the job byte for byte";
  }
}

TEST_F(PrinterTest, JobThatCannotBeKeptOnDiskIsAPrinterFault) {
  const char* old = std::getenv("TMPDIR");
  // Copied because setenv may invalidate what getenv returned; after that `old` only tells whether
  // the variable was set.
  std::string saved = old ? old : "";
  fs::path out = dir_ / "out.txt";
  auto p = platform::make_printer("|tee " + out.string());
  // Set after the printer is made, so this works only if the directory is looked up when a job
  // starts. The ENOENT below comes from this directory, not from tee.
  setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(send(*p, "page 1\n"), ENOENT);
  EXPECT_NE(p->fault_detail().find((dir_ / "missing").string()), std::string::npos)
      << p->fault_detail();
  EXPECT_FALSE(fs::exists(out)) << "the command is not started";
  fs::create_directory(dir_ / "missing");
  EXPECT_EQ(send(*p, "page 1\n"), 0) << "a retry keeps it there once it can";
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(slurp(out), "page 1\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "missing")) << "the job's file has no name";
  // The environment belongs to the whole process. Left as it is, later command tests would try to
  // keep their jobs in a directory that TearDown has removed.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

TEST_F(PrinterTest, AbandonedJobIsNotReplayed) {
  fs::path out = dir_ / "out.txt";
  fs::path cmd = script("fail", "cat >> \"$1\"; exit 1\n");
  auto p = platform::make_printer("|" + cmd.string() + " " + out.string());
  EXPECT_EQ(send(*p, "lost\n"), 0);
  EXPECT_EQ(p->finish(), EIO);
  // Until here the failed job is kept for a retry. The script appends, so a replay by the next
  // finish would put "lost\n" in the file twice and give EIO again.
  p->abandon();
  EXPECT_EQ(p->finish(), 0) << "no job left";
  EXPECT_EQ(slurp(out), "lost\n");
}

TEST_F(PrinterTest, JobAbandonedWhileTheCommandRunsIsNotHandedOver) {
  fs::path out = dir_ / "out.txt";
  // Copies its input only once it has all of it, as a spooler would.
  fs::path cmd = script("spool", "cat > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
  auto p = platform::make_printer("|" + cmd.string() + " " + out.string());
  EXPECT_EQ(send(*p, "half a job\n"), 0);
  // Merely closing the pipe would look to cat like the end of a complete job, and mv would then
  // hand over half of it. abandon has to stop the command before it gets that far.
  p->abandon();
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(p->finish(), 0);
}

// The variable is read at each call and not remembered, so the three settings in turn give three
// answers. An empty value counts as unset.
TEST(PrinterSetting, UnsetOrEmptyMeansTheSpoolerInRawMode) {
  const char* old = std::getenv("GEOSPAN_PRINTER");
  std::string saved = old ? old : "";
  unsetenv("GEOSPAN_PRINTER");
  EXPECT_EQ(platform::printer_setting(), "|lp -o raw");
  setenv("GEOSPAN_PRINTER", "", 1);
  EXPECT_EQ(platform::printer_setting(), "|lp -o raw");
  setenv("GEOSPAN_PRINTER", "/dev/usb/lp0", 1);
  EXPECT_EQ(platform::printer_setting(), "/dev/usb/lp0");
  if (old) setenv("GEOSPAN_PRINTER", saved.c_str(), 1); else unsetenv("GEOSPAN_PRINTER");
}

TEST(PrinterSeam, InstalledPrinterIsTheOneUsed) {
  platform::CapturePrinter cap;
  platform::set_printer(&cap);
  EXPECT_EQ(&platform::printer(), &cap);
  platform::printer().set_raw(true);
  EXPECT_EQ(send(platform::printer(), "ab"), 0);
  EXPECT_EQ(cap.bytes(), "ab");
  EXPECT_EQ(cap.cooked_bytes(), 0);
  // set_printer is given a bare pointer to a local object, so it must be taken out before `cap`
  // goes out of scope.
  platform::set_printer(nullptr);
  EXPECT_NE(&platform::printer(), &cap);
}

TEST(CapturePrinter, FailsTheRequestedWritesThenTakesEverything) {
  platform::CapturePrinter cap;
  cap.fail_writes(2, EIO);
  EXPECT_EQ(send(cap, "a"), EIO);
  EXPECT_EQ(send(cap, "a"), EIO);
  EXPECT_EQ(send(cap, "b"), 0);
  EXPECT_EQ(cap.bytes(), "b");
  // set_raw was not called, so the one byte accepted counts as cooked. The two refused writes add
  // to neither count.
  EXPECT_EQ(cap.cooked_bytes(), 1);
  EXPECT_EQ(cap.failed_writes(), 2);
}

}  // namespace
