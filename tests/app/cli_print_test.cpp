// geospan print: the menu report's very bytes, to the printer or a file,
// and a printer fault as a message instead of the device-fault box.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "app/globals.h"
#include "platform/charset/cp437.h"
#include "platform/keys.h"
#include "platform/printer/capture.h"
#include "platform/printer/charset_printer.h"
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

// A print run in the same process leaves the screen services with the
// display and keyboard they had: the list after it reads its keys and ends.
TEST_F(PrintTest, TheListAfterAPrintStillHasItsKeyboard) {
  make_pairs_and_report();
  ASSERT_EQ(cli({"print", "--to", "report.prn"}).code, 0);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), 0) << ERROR();
  std::string first;
  m_.at([&] { first = m_.row_text(6); });
  m_.keys({keys::kEsc});
  EXPECT_EQ(m_.run(SHO_NAME), -1);
  EXPECT_FALSE(m_.keyboard.ran_dry());
  EXPECT_NE(first.find("Place 1 "), std::string::npos) << first;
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

// The report as a reader of UTF-8 gets it: each byte as its code page 437
// character, the line and page ends as they are.
std::string as_utf8(const std::string& report) {
  std::string out, run;
  for (char c : report) {
    if (c == '\r' || c == '\n' || c == '\f') {
      out += charset::cp437_to_utf8(run) + c;
      run.clear();
    } else {
      run += c;
    }
  }
  return out + charset::cp437_to_utf8(run);
}

// `geospan args` with its standard output a terminal (a pseudo-terminal in
// raw mode, so that what arrives is what was written): exit code and what
// the terminal got.
Result on_a_terminal(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  Result r;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
  const std::string slave_name = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    dup2(slave, 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<std::string> words{binary_path()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The report in the character set each kind of printer reads: code page 437
// for a file and a raw queue, UTF-8 for a queue that converts text (given
// without "-o raw") and a terminal, and GEOSPAN_PRINTER_CHARSET choosing
// either way. A name with a letter outside ASCII and one stored with escape
// sequences show as their characters; no control byte but the report's
// own line and page ends reaches a reader of UTF-8.
TEST_F(PrintTest, TheReportInThePrintersCharacterSet) {
  add("M\xA0laga", 36, 43, -4, 25, "Z\x81rich", 47, 22, 8, 33);
  add("\x1b]0;owned\x07\x1b[2J", 1, 0, 2, 0, "To", 3, 0, 4, 0);
  close();
  Result base = cli({"print", "--to", "report.prn"});
  ASSERT_EQ(base.code, 0) << base.err;
  const std::string cp437 = read_file("report.prn");
  ASSERT_NE(cp437.find("M\xA0laga"), std::string::npos);
  const std::string utf8 = as_utf8(cp437);
  ASSERT_NE(utf8.find("M\u00E1laga"), std::string::npos);
  ASSERT_NE(utf8.find("\u2190]0;owned\u2022\u2190[2J"), std::string::npos);
  ASSERT_EQ(utf8.find('\x1b'), std::string::npos);

  // A fake spooler: lp keeps its arguments and its input, lpstat says the
  // default queue is "office" and whether it has a driver.
  ASSERT_EQ(mkdir("bin", 0700), 0);
  write_file("bin/lp", "#!/bin/sh\necho \"$@\" > lp.args\ncat > lp.job\n");
  const std::string bin = m_.dir() + "/bin";
  // The default queue "office" as the case has it; "ward" converts text.
  auto lpstat = [&](const std::string& about) {
    write_file("bin/lpstat", "#!/bin/sh\ncase \"$*\" in\n"
               "'-d') echo 'system default destination: office' ;;\n"
               "'-l -p office') printf 'printer office is idle.\\n" + about + "' ;;\n"
               "'-l -p ward') printf '\\tConnection: direct\\n"
               "\\tInterface: /etc/cups/ppd/ward.ppd\\n' ;;\n*) exit 1 ;;\nesac\n");
    ASSERT_EQ(chmod("bin/lpstat", 0700), 0);
  };
  ASSERT_EQ(chmod("bin/lp", 0700), 0);
  const std::string path = "PATH=" + bin + ":/usr/bin:/bin";
  struct Case {
    const char* what;
    std::string about;    // what lpstat says of the default queue
    std::string setting;  // GEOSPAN_PRINTER
    std::string charset;  // GEOSPAN_PRINTER_CHARSET
    std::string args;     // lp's
    const std::string& job;
  };
  const std::string raw = "\\tConnection: direct\\n";
  const std::string text = raw + "\\tInterface: /etc/cups/ppd/office.ppd\\n";
  const std::string remote_raw = "\\tConnection: remote\\n";
  const std::string remote_text =
      remote_raw + "\\tInterface: ipp://server:631/printers/office.ppd\\n";
  const Case cases[] = {
      {"raw queue", raw, "", "", "-o raw", cp437},
      {"text queue", text, "", "", "", utf8},
      {"another server's raw queue", remote_raw, "", "", "-o raw", cp437},
      {"another server's text queue", remote_text, "", "", "", utf8},
      {"a text queue named by -d", raw, "|lp -d ward -o raw", "", "-d ward", utf8},
      {"text queue, cp437 chosen", text, "", "cp437", "-o raw", cp437},
      {"raw queue, utf8 chosen", raw, "", "utf8", "-o raw", utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lpstat(c.about);
    std::remove("lp.job");
    Result r = binary({"print"}, {path, "GEOSPAN_PRINTER=" + c.setting,
                                  "GEOSPAN_PRINTER_CHARSET=" + c.charset});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file("lp.args"), c.args + "\n");
    EXPECT_TRUE(read_file("lp.job") == c.job);
  }
  // A file: the bytes, unless UTF-8 is chosen.
  Result r = binary({"print"}, {"GEOSPAN_PRINTER=" + m_.dir() + "/p.prn"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(read_file("p.prn") == cp437);
  for (const char* spelling : {"utf8", "UTF-8", "utf-8"}) {
    std::remove("u.prn");
    r = binary({"print", "--to", "u.prn"}, {std::string("GEOSPAN_PRINTER_CHARSET=") + spelling});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(read_file("u.prn") == utf8) << spelling;
  }
  // A setting it does not know is refused, not taken as unset.
  r = binary({"print", "--to", "l.prn"}, {"GEOSPAN_PRINTER_CHARSET=latin1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: GEOSPAN_PRINTER_CHARSET=latin1 is neither cp437 nor utf8\n");
  EXPECT_FALSE(exists("l.prn"));
  // A terminal: UTF-8, unless code page 437 is chosen; a pipe: the bytes.
  for (const char* to : {"-", "/dev/stdout"}) {
    r = on_a_terminal({"print", "--to", to});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out == utf8) << to;
  }
  for (const char* spelling : {"cp437", "CP437"}) {
    r = on_a_terminal({"print", "--to", "-"}, {std::string("GEOSPAN_PRINTER_CHARSET=") + spelling});
    EXPECT_TRUE(r.out == cp437) << spelling;
  }
  EXPECT_TRUE(binary({"print", "--to", "-"}).out == cp437);
}

// A printer that takes `first` bytes of the first write and then fails it,
// as a disk that fills up does, and takes everything after that.
class FailsOnce : public platform::Printer {
 public:
  explicit FailsOnce(size_t first) : first_(first) {}
  int write(std::span<const uint8_t> bytes, size_t& done) override {
    size_t take = bytes.size() - done;
    const bool fail = !failed_;
    if (fail) take = std::min(take, first_);
    got_.append(reinterpret_cast<const char*>(bytes.data() + done), take);
    done += take;
    failed_ = true;
    return fail ? ENOSPC : 0;
  }
  int finish() override { return 0; }
  void abandon() override {}
  void set_raw(bool) override {}
  bool raw() const override { return false; }
  const std::string& got() const { return got_; }

 private:
  size_t first_;
  bool failed_ = false;
  std::string got_;
};

// A write that fails part way, wherever it is cut (inside a character of
// two or three bytes too), and is retried as the report retries it: the
// printer gets each character once and whole, and the bytes count as
// taken only once their character is.
TEST(CharsetPrinter, AWriteCutAnywhereIsRetriedWithoutALostOrDoubledByte) {
  const std::string bytes = "M\xA0laga\r\n\x1b\xC9\f";
  const std::string want = "M\u00E1laga\r\n\u2190\u2554\f";
  const auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size());
  for (size_t cut = 0; cut < want.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto inner = std::make_unique<FailsOnce>(cut);
    FailsOnce* seen = inner.get();
    platform::CharsetPrinter p(std::move(inner));
    size_t done = 0;
    EXPECT_EQ(p.write(span, done), ENOSPC);
    // Taken: the bytes whose characters went whole.
    EXPECT_LE(as_utf8(bytes.substr(0, done)).size(), cut);
    EXPECT_GT(as_utf8(bytes.substr(0, done + 1)).size(), cut);
    EXPECT_EQ(p.write(span, done), 0);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(seen->got(), want);
  }
}

}  // namespace
