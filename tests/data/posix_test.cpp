// The data services on real files: a second process is refused while the
// file is open, and the files survive a close and reopen.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "services/data/keycheck.h"
#include "tests/data/testutil.h"

namespace {

class PosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir_), nullptr);
    dat_ = std::string(dir_) + "/DIST.DAT";
    decl_ = DIST_DECL;
    decl_.name = dat_.c_str();
    data::set_env(nullptr);
  }
  void TearDown() override {
    for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
      unlink((std::string(dir_) + k).c_str());
    rmdir(dir_);
  }
  char dir_[32] = "/tmp/geospan-posix-XXXXXX";
  std::string dat_;
  data::FileDecl decl_;
};

TEST_F(PosixTest, SecondProcessIsRefusedWhileOpen) {
  data::File f(decl_);
  data::CREATE(f);
  ASSERT_EQ(ERRORCODE(), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    data::File other(decl_);
    data::OPEN(other);
    _exit(ERRORCODE());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  data::CLOSE(f);
  pid = fork();
  if (pid == 0) {
    data::File other(decl_);
    data::OPEN(other);
    _exit(ERRORCODE());
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixTest, RecordsSurviveCloseAndOpen) {
  data::File f(decl_);
  data::CREATE(f);
  data::Field name{&f, 9};
  for (const char* n : {"Lyon", "Gent", "Bari"}) {
    name.set(n);
    data::ADD(f);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  data::CLOSE(f);
  data::OPEN(f);
  ASSERT_EQ(ERRORCODE(), 0) << ERROR();
  EXPECT_EQ(data::check_file(f), "");
  data::SET(data::Key{&f, 1});
  data::NEXT(f);
  EXPECT_EQ(name.str().substr(0, 4), "Bari");
  data::CLOSE(f);
  unlink((std::string(dir_) + "/DIST.K01").c_str());
  data::OPEN(f);
  EXPECT_EQ(ERRORCODE(), 46);
  data::BUILD(f);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(data::check_file(f), "");
  data::CLOSE(f);
}

}  // namespace
