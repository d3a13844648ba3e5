// What a command refuses: a data file or key file that is not a regular
// file (a FIFO, a socket, a device), and an output that would land on a
// data file or a key file.
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files/fault_env.h"
#include "platform/printer/printer.h"
#include "platform/printer/same_file.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;

class FilesTest : public CliTest {};

// A socket bound at path (closed again: the file stays).
bool make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

struct OddFile {
  const char* name;  // the file replaced by something odd
  const char* kind;  // "fifo", "socket" or "device"
};

class OddDataFile : public FilesTest, public ::testing::WithParamInterface<OddFile> {};

// Every command ends at once (no wait for a writer that never comes) with
// the run-time error naming the file, and leaves the odd file as it was.
TEST_P(OddDataFile, IsRefusedWithoutWaiting) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  const std::string name = GetParam().name, kind = GetParam().kind;
  ASSERT_EQ(unlink(name.c_str()), 0);
  const bool made = kind == "fifo"     ? mkfifo(name.c_str(), 0600) == 0
                    : kind == "socket" ? make_socket(name)
                                       : symlink("/dev/zero", name.c_str()) == 0;
  ASSERT_TRUE(made);
  write_file("in.csv", kHeader + "New,1,0,2,0,To,3,0,4,0,,\r\n");
  const bool data_file = name == "DIST.DAT";
  const std::string opened = "ERROR IN OPEN: " + name + ": cannot be opened - Error 30: "
                             "READ FAULT (not a regular file)";
  const std::string read = name + " cannot be read: not a regular file";
  for (const auto& args : {std::initializer_list<std::string>{"export"},
                           {"import", "in.csv"}, {"print", "--to", "r.prn"}, {"check"}}) {
    SCOPED_TRACE(*args.begin());
    Result r = binary(args);
    // check reads the data file itself and reports what it finds.
    const bool checked = *args.begin() == "check" && data_file;
    EXPECT_EQ(r.code, checked ? 1 : 255);
    EXPECT_EQ(r.err.rfind("geospan: " + (checked ? read : opened), 0), 0u) << r.err;
  }
  struct stat st{};
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_FALSE(S_ISREG(st.st_mode));
  EXPECT_FALSE(exists("r.prn"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddDataFile,
    ::testing::Values(OddFile{"DIST.DAT", "fifo"}, OddFile{"DIST.DAT", "socket"},
                      OddFile{"DIST.DAT", "device"}, OddFile{"DIST.K01", "fifo"},
                      OddFile{"DIST.K02", "device"}),
    [](const auto& info) {
      std::string n = std::string(info.param.name) + "_" + info.param.kind;
      n[4] = '_';
      return n;
    });

// FILE.tmp already there (the user's own file, or another geospan's output
// under way): every command writing FILE fails and leaves both as they were.
TEST_F(FilesTest, TemporaryFileAlreadyThereIsLeftAlone) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  const std::vector<std::vector<std::string>> commands = {
      {"export", "out.csv"}, {"export", "--geojson", "out.geojson"},
      {"map", "out.svg"},    {"map", "out.png"},
      {"print", "--to", "out.prn"}};
  for (const std::vector<std::string>& args : commands) {
    const std::string file = args.back();
    SCOPED_TRACE(file);
    write_file(file, "the old one\n");
    write_file(file + ".tmp", "not geospan's\n");
    const Result r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: " + file + ".tmp is there already: a run that was stopped left "
                     "it, or another command is writing " + file +
                     " now; remove it once none is, and try again\n");
    EXPECT_EQ(read_file(file), "the old one\n");
    EXPECT_EQ(read_file(file + ".tmp"), "not geospan's\n");
  }
}

// A signal that ends a command while it writes FILE.tmp (Ctrl-C, kill, a
// closed terminal, a crash) removes FILE.tmp; FILE stays as it was.
TEST_F(FilesTest, SignalDuringAnOutputRemovesItsTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV}) {
    SCOPED_TRACE(sig);
    write_file("out.csv", "the old one\n");
    const pid_t pid = fork();
    if (pid == 0) {
      cli::OutputFile out("out.csv");
      if (out.create() == 0 && out.write("half of it") == 0) raise(sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(exists("out.csv.tmp"));
    EXPECT_EQ(read_file("out.csv"), "the old one\n");
  }
}

// An output named by a symbolic link replaces the file the link leads to
// (a link to a link as well, or one to a name not yet made); the links stay.
TEST_F(FilesTest, OutputThroughASymbolicLinkKeepsTheLink) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  ASSERT_EQ(mkdir("maps", 0700), 0);
  write_file("maps/mine.svg", "the old one\n");
  ASSERT_EQ(symlink("maps/mine.svg", "link.svg"), 0);
  ASSERT_EQ(symlink("link.svg", "link2.svg"), 0);
  ASSERT_EQ(symlink("new.csv", "maps/later.csv"), 0);
  struct Case {
    std::vector<std::string> args;
    const char* written;
  };
  const Case cases[] = {{{"map", "link.svg"}, "maps/mine.svg"},
                        {{"map", "link2.svg"}, "maps/mine.svg"},
                        {{"export", "maps/later.csv"}, "maps/new.csv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    write_file("maps/mine.svg", "the old one\n");
    const Result r = cli(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(lstat(c.args.back().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(c.written).find(c.args[0] == "map" ? "<svg" : kHeader),
              std::string::npos);
    EXPECT_FALSE(exists(std::string(c.written) + ".tmp"));
  }
}

// A key file that is missing (to be rebuilt) is not an output either: a
// name not yet made is compared by its directory and name.
TEST_F(FilesTest, MissingKeyFileIsNoOutput) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  ASSERT_EQ(unlink("DIST.K02"), 0);
  ASSERT_EQ(symlink("DIST.K02", "dangling"), 0);
  for (const std::string path : {".//DIST.K02", "dangling"}) {
    Result r = cli({"export", path});
    EXPECT_EQ(r.code, 1) << path;
    EXPECT_EQ(r.err, "geospan: " + path + " is a file of the data; choose another name\n");
  }
  EXPECT_FALSE(exists("DIST.K02"));
}

// The printer setting naming a data file: print refuses before it opens
// anything, and the printer itself never writes there (the screen program's
// report gets a printer fault instead).
TEST_F(FilesTest, PrinterSettingOnADataFileIsRefused) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  const std::string before = read_file("DIST.DAT") + read_file("DIST.K01");
  for (const std::string& setting :
       {std::string("DIST.DAT"), std::string(".//DIST.DAT"), m_.dir() + "/DIST.K01"}) {
    Result r = binary({"print"}, {"GEOSPAN_PRINTER=" + setting});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: GEOSPAN_PRINTER=" + setting +
                         " is a file of the data; choose another printer\n");
  }
  platform::protect_files(cli::data_file_paths());
  std::unique_ptr<platform::Printer> p = platform::make_printer(".//DIST.DAT");
  const std::string bytes = "a report";
  size_t done = 0;
  EXPECT_EQ(p->write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, done),
            EACCES);
  EXPECT_EQ(done, 0u);
  p->abandon();
  platform::protect_files({});
  EXPECT_EQ(read_file("DIST.DAT") + read_file("DIST.K01"), before);
}

// Another directory's data and key files, and a copy of one under another
// name, are known by their first bytes: no command replaces them, nor
// writes a report into them.
TEST_F(FilesTest, AnotherDirectorysDataFilesAreRefusedWhateverTheirName) {
  ASSERT_EQ(mkdir("a", 0700), 0);
  ASSERT_EQ(mkdir("b", 0700), 0);
  ASSERT_EQ(chdir("b"), 0);
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  ASSERT_EQ(chdir(".."), 0);
  write_file("a/kept.bin", read_file("b/DIST.K02"));
  write_file("a/in.csv", kHeader + "New,1,0,2,0,To,3,0,4,0,,\r\n");
  ASSERT_EQ(binary({"-C", "a", "import", "in.csv"}).code, 0);
  const std::string before =
      read_file("b/DIST.DAT") + read_file("b/DIST.K01") + read_file("b/DIST.K02") +
      read_file("a/kept.bin");
  for (const std::string target : {"../b/DIST.DAT", "../b/DIST.K01", "kept.bin"}) {
    SCOPED_TRACE(target);
    const std::string why = " is a geospan data or key file; choose another ";
    Result r = binary({"-C", "a", "export", target});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: " + target + why + "name\n");
    r = binary({"-C", "a", "print", "--to", target});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: " + target + why + "name\n");
    r = binary({"-C", "a", "print"}, {"GEOSPAN_PRINTER=" + target});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: GEOSPAN_PRINTER=" + target + why + "printer\n");
  }
  EXPECT_EQ(read_file("b/DIST.DAT") + read_file("b/DIST.K01") + read_file("b/DIST.K02") +
                read_file("a/kept.bin"),
            before);
  // A CSV of the same name is an ordinary output.
  write_file("a/kept.csv", "old");
  EXPECT_EQ(binary({"-C", "a", "export", "kept.csv"}).code, 0);
  // The printer itself (the screen program's report) never appends to one.
  cli::protect_data_files();
  for (const std::string target : {"b/DIST.DAT", "b/DIST.K02", "a/kept.bin"}) {
    std::unique_ptr<platform::Printer> p = platform::make_printer(target);
    const std::string bytes = "a report";
    size_t done = 0;
    EXPECT_EQ(p->write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, done),
              EACCES) << target;
    p->abandon();
  }
  platform::protect_files({});
  platform::protect_heads({});
  EXPECT_EQ(read_file("b/DIST.DAT") + read_file("b/DIST.K01") + read_file("b/DIST.K02") +
                read_file("a/kept.bin"),
            before);
}

// A directory that refuses new files (the key files are written under a
// temporary name and renamed): the bulk import, whose pairs are all in
// DIST.DAT, succeeds and says why its rebuild failed, and so does every
// later command, instead of "in use by another program".
TEST_F(FilesTest, RebuildInADirectoryThatMayNotBeWrittenSaysSo) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  write_file("in.csv", kHeader + "New,1,0,2,0,To,3,0,4,0,,\r\n");
  const std::string why = "geospan: cannot rebuild the key files of DIST.DAT: the "
                          "directory may not be written (ACCESS DENIED)";
  platform::files::FaultEnv faults(platform::files::posix_env());
  data::set_env(&faults);
  faults.fail(platform::files::Op::kRename, 1, EACCES);
  Result r = cli({"import", "in.csv"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "1 pair added to DIST.DAT\n");
  EXPECT_EQ(r.err, why + "\ngeospan: every pair is in DIST.DAT; the next start or command "
                         "rebuilds the key files once it can\n");
  faults.fail(platform::files::Op::kRename, 1, EACCES);
  r = cli({"export"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: rebuilding key files for DIST.DAT\n" + why + "\n");
  data::set_env(nullptr);
  r = cli({"export"});  // once the directory takes them
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("New,"), std::string::npos);
}

// A file system that opens files for reading only, as a read-only mount
// does.
class ReadOnlyEnv : public platform::files::ForwardingEnv {
 public:
  using ForwardingEnv::ForwardingEnv;
  int open(const std::string& path, platform::files::Mode mode, int* handle) override {
    if (mode != platform::files::Mode::kRead) return EROFS;
    return ForwardingEnv::open(path, mode, handle);
  }
};

// A data file on a read-only file system (a backup mount, a CD): an import,
// and an export whose key files need rebuilding, say that the file may not
// be written; an export that needs no rebuild reads it.
TEST_F(FilesTest, AFileThatMayNotBeWrittenIsSaidSo) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  write_file("in.csv", kHeader + "New,1,0,2,0,To,3,0,4,0,,\r\n");
  const std::string why = "DIST.DAT may not be written (a read-only file system, or no "
                          "permission to write it): Cannot Open DIST.DAT - Error: FILE "
                          "OPENED READ-ONLY\n";
  ReadOnlyEnv read_only(platform::files::posix_env());
  data::set_env(&read_only);
  Result r = cli({"import", "in.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: " + why);
  r = cli({"export"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("New,"), std::string::npos);
  ASSERT_EQ(unlink("DIST.K02"), 0);
  r = cli({"export"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: the key files of DIST.DAT must be rebuilt first, but " + why);
  data::set_env(nullptr);
}

// A damaged key page met by a read-only command: the run-time error, the
// remedy named, and the key files marked, so the next command rebuilds them
// instead of failing the same way every time.
TEST_F(FilesTest, DamagedKeyPageIsMarkedForRebuildAndTheRemedyNamed) {
  for (int i = 0; i < 40; ++i) add("P" + std::to_string(i), 1, 0, 2, 0, "T", 3, 0, 4, 0);
  close();
  std::string k2 = read_file("DIST.K02");  // the name key, which export walks
  ASSERT_GT(k2.size(), 4096u + 200);
  k2[4096 + 200] ^= 0x33;
  write_file("DIST.K02", k2);
  Result r = binary({"export"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err.rfind("geospan: ERROR IN ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": DIST.K02: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\ngeospan: the key files are derived from DIST.DAT: "
                       "\"geospan check --repair\" rebuilds them\n"),
            std::string::npos)
      << r.err;
  r = binary({"print", "--to", "r.prn"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "geospan: rebuilding key files for DIST.DAT\n");
  EXPECT_EQ(binary({"check"}).code, 0);
}

// K01 and K02 swapped: made for another declaration, they are replaced by
// check --repair, and the failing open names that remedy.
TEST_F(FilesTest, SwappedKeyFilesAreReplacedByRepair) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  ASSERT_EQ(rename("DIST.K01", "k"), 0);
  ASSERT_EQ(rename("DIST.K02", "DIST.K01"), 0);
  ASSERT_EQ(rename("k", "DIST.K02"), 0);
  Result r = binary({"export"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "geospan: ERROR IN OPEN: DIST.K01: stored key declaration differs from "
                   "the program's - Error 47: INVALID RECORD DECLARATION\n"
                   "geospan: the key files are derived from DIST.DAT: \"geospan check "
                   "--repair\" rebuilds them\n");
  // A plain check reports it as its finding, with the records counted.
  r = binary({"check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "DIST.DAT: header sound; 1 record: 1 live, 0 deleted\n"
                   "key files: do not agree with the records\n"
                   "first problem: ERROR IN OPEN: DIST.K01: stored key declaration differs "
                   "from the program's - Error 47: INVALID RECORD DECLARATION\nNOT SOUND\n");
  EXPECT_EQ(r.err, "geospan: the key files are derived from DIST.DAT: \"geospan check "
                   "--repair\" rebuilds them\n");
  r = binary({"check", "--repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "sound\n");
  r = binary({"export"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\r\nA,"), std::string::npos);
}

TEST(SameFile, ComparesWhatThePathsName) {
  char tmpl[] = "/tmp/same_file_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string d = tmpl;
  write_file(d + "/f", "x");
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {d + "/f", d + "//f", true},          {d + "/f", d + "/./f", true},
      {d + "/f", d + "/sub/../f", true},     {d + "/new", d + "/sub/../new", true},
      {d + "/new", d + "/other", false},     {d + "/f", d + "/new", false},
      {d + "/sub/f", d + "/f", false},       {d + "/none/f", d + "/none/f", false},
      {d + "/sub", d + "/sub/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::same_file(c.a, c.b), c.same) << c.a << " " << c.b;
  std::filesystem::remove_all(d);
}

}  // namespace

// A file that an output replaces keeps its permissions: a CSV the user made
// private stays private.
TEST_F(FilesTest, AReplacedFileKeepsItsMode) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  for (const auto& args : {std::initializer_list<std::string>{"export", "out.csv"},
                           {"print", "--to", "out.prn"}, {"map", "out.svg"}}) {
    const std::string out = *(args.end() - 1);
    SCOPED_TRACE(out);
    write_file(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    Result r = binary(args);
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(read_file(out), "old");
  }
}

// The shell can point the standard output at a data or key file
// ("geospan export >> DIST.K01"): the command refuses before writing a byte.
TEST_F(FilesTest, AStandardOutputOnADataFileIsRefused) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  const std::string before = read_file("DIST.DAT") + read_file("DIST.K01");
  for (const std::string command : {"export", "export --geojson -", "map --svg -", "print --to -"}) {
    SCOPED_TRACE(command);
    for (const std::string file : {"DIST.DAT", "DIST.K01"}) {
      const std::string line = binary_path() + " " + command + " >> " + file + " 2> err";
      const int status = std::system(line.c_str());
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(read_file("err"),
                "geospan: the standard output is a file of the data; choose another output\n");
    }
  }
  EXPECT_TRUE(read_file("DIST.DAT") + read_file("DIST.K01") == before);
}

// An output named as a directory is refused before any work, and nothing is
// left inside it.
TEST_F(FilesTest, AnOutputThatIsADirectoryIsRefused) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  ASSERT_EQ(mkdir("dir", 0700), 0);
  ASSERT_EQ(mkdir("dir.svg", 0700), 0);
  for (const auto& args : {std::initializer_list<std::string>{"export", "dir/"},
                           {"export", "dir"}, {"print", "--to", "dir/"}, {"map", "dir.svg"}}) {
    const std::string out = *(args.end() - 1);
    SCOPED_TRACE(out);
    Result r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: " + out + " is a directory; choose another name\n");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("dir"), {}), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("dir.svg"), {}), 0);
}

// A disk (a block device) is never a printer nor an output: a slip of the
// finger ("export /dev/sdb") must not overwrite a file system. The node
// here names no driver (an experimental major number), so nothing could
// be written even if it were opened.
TEST_F(FilesTest, ADiskIsNeverWritten) {
  add("A", 1, 0, 2, 0, "B", 3, 0, 4, 0);
  close();
  if (mknod("disk", S_IFBLK | 0600, makedev(240, 0)) != 0)
    GTEST_SKIP() << "cannot make a device node here (not root)";
  for (const auto& args : {std::initializer_list<std::string>{"export", "disk"},
                           {"print", "--to", "disk"}, {"map", "--svg", "disk"}}) {
    SCOPED_TRACE(*args.begin());
    Result r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: disk is a disk device; choose another name\n");
  }
  Result r = binary({"print"}, {"GEOSPAN_PRINTER=" + m_.dir() + "/disk"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: GEOSPAN_PRINTER=" + m_.dir() +
                       "/disk is a disk device; choose another printer\n");
  // The screen program's printer refuses it as well.
  std::unique_ptr<platform::Printer> p = platform::make_printer("disk");
  const std::string bytes = "a report";
  size_t done = 0;
  EXPECT_EQ(p->write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, done),
            EACCES);
  p->abandon();
}
