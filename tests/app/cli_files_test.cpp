// What a command refuses: a data file or key file that is not a regular
// file (a FIFO, a socket, a device), and an output that would land on a
// data file or a key file.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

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
  // "No such device", or for a socket, which no open takes, "... or address".
  const std::string opened = "ERROR IN OPEN: " + name + ": cannot be opened - Error 30: "
                             "READ FAULT (No such device";
  const std::string read = name + " cannot be read: No such device";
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

}  // namespace
