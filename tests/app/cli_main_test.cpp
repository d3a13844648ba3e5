// The geospan binary's commands as a user runs them: usage, refusal while
// the file is in use, a missing file, a run-time error, and an import
// killed half way.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "services/data/dat_format.h"
#include "services/data/keys/key_check.h"
#include "services/screen/screen.h"
#include "tests/app/cli_test_util.h"
#include "tests/support/headless.h"

namespace {

using namespace cli_test;

class MainTest : public CliTest {};

TEST_F(MainTest, HelpVersionAndUsageErrors) {
  Result help = binary({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: geospan ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("geospan [-C DIR] import [--delimiter C] FILE"),
            std::string::npos);
  EXPECT_EQ(help.err, "");
  std::istringstream lines(help.out);  // each fits an 80-column terminal
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  Result version = binary({"--version"});
  EXPECT_EQ(version.code, 0);
  // The release the package's changelog names first, major.minor.
  std::ifstream changelog(std::string(GEOSPAN_SOURCE_DIR) + "/packaging/changelog");
  std::string top;
  std::getline(changelog, top);
  const std::string release = top.substr(top.find('(') + 1, top.rfind('.') - top.find('(') - 1);
  EXPECT_EQ(top.rfind("geospan (", 0), 0u) << top;
  EXPECT_EQ(version.out, "geospan, release " + release + "\n");
  {  // the stop box's title names the same release
    headless::Machine m;
    std::string title;
    m.at([&] { title = m.row_text(11); }).keys({keys::kEnter});
    EXPECT_EQ(m.run([] { screen::stop_box("x"); }), -1);
    EXPECT_NE(title.find("Program Stop - geospan " + release + " "), std::string::npos) << title;
  }
  const std::initializer_list<std::string> wrong[] = {
      {"frob"}, {"--frob"}, {"export", "a", "b"}, {"export", "--x"}, {"import"},
      {"print", "--to"}, {"print", "x"}, {"check", "--fix"}, {"--help", "x"},
      {"-C"}, {"export", "-C", "."}, {"import", "--delimiter", "ab", "x"},
      {"import", "--delimiter", "\"", "x"}, {"import", "--delimiter", ";"},
      {"export", ""}, {"print", "--to", ""}, {"map", ""}, {"import", ""},
      {"-C", "", "export"}};
  // One line that says what is wrong, and where the usage is: on an 80 x 24
  // terminal the error stays in sight.
  const std::string try_help = "Try 'geospan --help' for more information.\n";
  for (const auto& args : wrong) {
    Result r = binary(args);
    SCOPED_TRACE(*args.begin());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("geospan: ", 0), 0u) << r.err;
    const size_t end = r.err.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.err.substr(end + 1), try_help) << r.err;
  }
  EXPECT_EQ(binary({"export", "--frob"}).err,
            "geospan: export has no option \"--frob\"\n" + try_help);
  EXPECT_EQ(binary({"import", "--delimiter", "\xC3\xA9", "x"}).err,
            "geospan: --delimiter takes one ASCII character (a byte), no quote or line "
            "end\n" + try_help);
  EXPECT_EQ(binary({"import", "x", "--lookup", "y"}).err,
            "geospan: import takes one file name\n" + try_help);
  EXPECT_FALSE(exists("DIST.DAT")) << "no command opened the file";
}

// The screen program with no terminal to open (run from cron, or over ssh
// without -t): a failure it reports, exit code 1, and no file made.
TEST_F(MainTest, TheScreenProgramWithoutATerminalIsRefused) {
  const std::string err_path = m_.dir() + "/.err";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    setenv("TERM", "xterm", 1);
    alarm(60);
    execl(binary_path().c_str(), "geospan", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(err_path).rfind("geospan: cannot open the terminal", 0), 0u)
      << read_file(err_path);
  EXPECT_FALSE(exists("DIST.DAT"));
}

TEST_F(MainTest, EveryCommandIsRefusedWhileAnotherProgramHasTheFile) {
  add("Held", 1, 0, 2, 0, "Open", 3, 0, 4, 0);
  close();
  write_file("in.csv", kHeader + "New,1,0,2,0,To,3,0,4,0,,\r\n");
  data::OPEN(DIST);  // as the screen program does: the lock is held
  ASSERT_EQ(ERRORCODE(), 0);
  const std::string before = read_file("DIST.DAT") + read_file("DIST.K02");
  const std::initializer_list<std::string> commands[] = {
      {"export"}, {"export", "out.csv"}, {"import", "in.csv"}, {"print", "--to", "r.prn"},
      {"check"}, {"check", "--repair"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(*args.begin());
    Result r = binary(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The holder, this test, is named from /proc/locks.
    EXPECT_EQ(r.err, "geospan: DIST.DAT is in use by app_tests (process " +
                         std::to_string(getpid()) +
                         "): Cannot Open DIST.DAT - Error: ACCESS DENIED\n");
  }
  EXPECT_EQ(read_file("DIST.DAT") + read_file("DIST.K02"), before);
  EXPECT_FALSE(exists("out.csv") || exists("out.csv.tmp") || exists("r.prn") ||
               exists("r.prn.tmp"));
  data::CLOSE(DIST);
  EXPECT_EQ(binary({"import", "in.csv"}).code, 0) << "once the lock is gone";
}

// -C DIR, once or more, before the command; "-" as the standard output.
TEST_F(MainTest, DashCWorksInAnotherDirectoryAndDashIsStandardOutput) {
  ASSERT_EQ(mkdir("a", 0700), 0);
  ASSERT_EQ(mkdir("a/b", 0700), 0);
  write_file("a/b/in.csv", kHeader + "There,1,0,2,0,To,3,0,4,0,,\r\n");
  Result i = binary({"-C", "a", "-C", "b", "import", "in.csv"});
  EXPECT_EQ(i.code, 0) << i.err;
  EXPECT_TRUE(exists("a/b/DIST.DAT"));
  EXPECT_FALSE(exists("DIST.DAT"));
  Result e = binary({"-C", "a/b", "export", "-"});
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.out.substr(0, kHeader.size() + 6), kHeader + "There,");
  EXPECT_FALSE(exists("a/b/-") || exists("-"));
  EXPECT_EQ(binary({"-C", "a/b", "check"}).code, 0);
  Result missing = binary({"-C", "nowhere", "check"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "geospan: cannot work in nowhere: No such file or directory\n");
  // A message names the directory the files were looked for in.
  for (const auto& args : {std::initializer_list<std::string>{"-C", "a", "export"},
                           {"-C", "a", "check"}}) {
    Result r = binary(args);
    EXPECT_EQ(r.err, "geospan: DIST.DAT not found in a\n");
  }
  EXPECT_EQ(binary({"-C", "a", "-C", m_.dir(), "check"}).err,
            "geospan: DIST.DAT not found in " + m_.dir() + "\n");
  EXPECT_EQ(binary({"-C", m_.dir() + "/a", "-C", "..", "check"}).err,
            "geospan: DIST.DAT not found in " + m_.dir() + "/a/..\n");
}

// The bash completion, as bash runs it for the words typed so far: the
// options of each command, the values of an option, files only where a
// file is meant.
TEST_F(MainTest, CompletionOffersEachOptionAndItsValues) {
  ASSERT_EQ(mkdir("sub", 0700), 0);
  write_file("pairs.csv", "");
  const std::string script = std::string(GEOSPAN_SOURCE_DIR) +
                             "/packaging/geospan.bash-completion";
  struct Case {
    std::string words;  // the last one is the word under the cursor
    std::string offered;
  };
  const Case cases[] = {
      {"geospan ''", "-C export map import places add print check --help --version"},
      {"geospan -C sub ex", "export"},
      {"geospan -C ''", "sub"},
      {"geospan export --g", "--geojson --geodesic"},
      {"geospan export --by ''", "name distance"},
      {"geospan export --geojson --by d", "distance"},
      {"geospan export pa", "pairs.csv"},
      {"geospan map --w", "--width"},
      {"geospan map --bounds ''", "fit"},
      {"geospan map --by d", "distance"},
      {"geospan import --d", "--delimiter"},
      {"geospan import --delimiter ''", "; ,"},
      {"geospan import p", "pairs.csv"},
      {"geospan import --l", "--lookup"},
      {"geospan import --t", "--transliterate"},
      {"geospan places ''", "--csv"},
      {"geospan add p", ""},
      {"geospan print ''", "--to"},
      {"geospan print --to p", "pairs.csv"},
      {"geospan check ''", "--repair"},
      {"geospan check --repair ''", "--keep-copies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    write_file(".complete.sh", "source '" + script + "'\nCOMP_WORDS=(" + c.words +
                                   ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                   "_geospan 2>/dev/null\necho \"${COMPREPLY[*]}\"\n");
    ASSERT_EQ(std::system("bash .complete.sh > .offered"), 0);
    EXPECT_EQ(read_file(".offered"), c.offered + "\n");
  }
}

// A count of one takes the singular.
TEST_F(MainTest, OneIsSingular) {
  write_file("in.csv", kHeader + "One,1,0,2,0,To,3,0,4,0,,\r\n");
  Result r = binary({"import", "in.csv"});
  EXPECT_EQ(r.out, "1 pair added to DIST.DAT\n");
  r = binary({"check"});
  EXPECT_EQ(r.out.rfind("DIST.DAT: header sound; 1 record: 1 live, 0 deleted\n", 0), 0u)
      << r.out;
  write_file("in.csv", kHeader + "One,1,0,2,0\r\n");
  EXPECT_EQ(binary({"import", "in.csv"}).err,
            "geospan: in.csv: line 2: 5 fields, the header has 12 (nothing imported)\n");
  write_file("in.csv", "from name\n");
  EXPECT_EQ(binary({"import", "in.csv"}).err,
            "geospan: in.csv: line 1: the header has 1 column, expected 10 to 13 "
            "(nothing imported)\n");
}

TEST_F(MainTest, MissingFileIsSaidAndImportCreatesIt) {
  for (const auto& args : {std::initializer_list<std::string>{"export"},
                           {"print", "--to", "r.prn"}, {"check"}}) {
    SCOPED_TRACE(*args.begin());
    Result r = binary(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: DIST.DAT not found in the current directory\n");
  }
  EXPECT_FALSE(exists("DIST.DAT"));
  EXPECT_FALSE(exists("r.prn"));
  // One of 0 bytes is there, and said so.
  write_file("DIST.DAT", "");
  for (const auto& args : {std::initializer_list<std::string>{"export"},
                           {"print", "--to", "r.prn"}}) {
    SCOPED_TRACE(*args.begin());
    Result r = binary(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: DIST.DAT in the current directory is empty (0 bytes)\n");
  }
  ASSERT_EQ(unlink("DIST.DAT"), 0);
  write_file("in.csv", kHeader);
  EXPECT_EQ(binary({"import", "in.csv"}).code, 0);
  EXPECT_TRUE(exists("DIST.DAT") && exists("DIST.K01") && exists("DIST.K02"));
  Result r = binary({"check"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("0 records"), std::string::npos);
}

TEST_F(MainTest, RunTimeErrorEndsWithItsMessageAndNoHalfFile) {
  // A blank From name is read by record number; its slot is damaged.
  add("Alpha", 1, 0, 2, 0, "A", 3, 0, 4, 0);
  add("", 1, 0, 2, 0, "blank", 3, 0, 4, 0);
  close();
  data::DataGeometry g(DIST_DECL.record_length);
  std::string img = read_file("DIST.DAT");
  img[g.offset(2) + 10] ^= 0x55;
  write_file("DIST.DAT", img);
  Result r = binary({"export", "out.csv"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "geospan: ERROR FROM GET: DIST.DAT: record 2 is damaged - Error 36: "
            "INVALID DATA FILE\n"
            "geospan: only that record is damaged; nothing else is lost. \"geospan "
            "check --repair\" takes it back from its record copy in the name key where "
            "that is intact, else sets it aside (its bytes stay in DIST.DAT)\n");
  EXPECT_FALSE(exists("out.csv") || exists("out.csv.tmp"));
  // A damaged header names the repair that rebuilds it.
  img[40] ^= 0x01;
  write_file("DIST.DAT", img);
  r = binary({"export", "out.csv"});
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("header is damaged - Error 36: INVALID DATA FILE\ngeospan: "
                       "\"geospan check --repair\" rebuilds the header from the name key"),
            std::string::npos) << r.err;
}

// The import is killed with SIGKILL once it is adding records; whenever that
// lands, the next open finds sound files with none of the rows or all of
// them (in order), never a part.
TEST_F(MainTest, ImportKilledHalfWayAddsAllOrNothing) {
  std::string text = kHeader;
  const int rows = 200000;
  for (int k = 0; k < rows; ++k)
    text += "P" + std::to_string(1000000 + k) + ",1,0,2,0,To,3,0,4,0,,\r\n";
  write_file("in.csv", text);
  const std::string bin = binary_path();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(bin.c_str(), bin.c_str(), "import", "in.csv", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait (generously) for the adds to be under way, then kill.
  data::DataGeometry g(DIST_DECL.record_length);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat st {};
  while (std::chrono::steady_clock::now() < deadline &&
         !(stat("DIST.DAT", &st) == 0 && uint64_t(st.st_size) > g.end_of(1000)))
    std::this_thread::yield();
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  data::OPEN(DIST);
  if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(DIST);
  ASSERT_EQ(ERRORCODE(), 0) << ERROR();
  EXPECT_EQ(data::check_file(DIST), "");
  // The records are the first rows, in order.
  int n = 0;
  for (;; ++n) {
    data::GET(DIST, n + 1);
    if (ERRORCODE() != 0) break;
    ASSERT_EQ(DIS_NAME1.str().substr(0, 8), "P" + std::to_string(1000000 + n));
  }
  std::printf("killed: %d of %d rows there\n", n, rows);
  EXPECT_TRUE(n == 0 || n == rows) << n;
  data::CLOSE(DIST);
  struct stat after {};
  ASSERT_EQ(stat("DIST.DAT", &after), 0);
  EXPECT_EQ(uint64_t(after.st_size), g.end_of(uint32_t(n))) << "the unfinished load cut off";
}

}  // namespace
