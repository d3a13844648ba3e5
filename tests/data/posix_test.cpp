// The data services on real files: a second process is refused while the
// file is open, and the files survive a close and reopen. A walk sees every
// change, pages written back and read again included; a damaged page or
// record copy on disk ends the run naming the key file when the walk reaches
// it, and a key file cut short by another program ends the run with the
// read fault naming it. No temporary file (of a rebuild, a create or a
// command's output) follows a link planted at its name, and the files
// made take the mode of the file whose contents they hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "platform/files/env.h"
#include "services/data/keys/key_build.h"
#include "services/data/keys/key_check.h"
#include "services/data/keys/key_page.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

class PosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir_), nullptr);
    dat_ = std::string(dir_) + "/DIST.DAT";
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
  data::FileDecl decl_ = DIST_DECL;
};

TEST_F(PosixTest, SecondProcessIsRefusedWhileOpen) {
  data::File f(decl_);
  data::CREATE(f);
  ASSERT_EQ(ERRORCODE(), data::kOk);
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
  EXPECT_EQ(WEXITSTATUS(status), data::kAccessDenied);
  data::CLOSE(f);
  pid = fork();
  if (pid == 0) {
    data::File other(decl_);
    data::OPEN(other);
    _exit(ERRORCODE());
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), data::kOk);
}

// Processes that start together in an empty directory, each creating the
// file when it finds none and waiting while another holds it, lose no
// pair: every one of them is in the one file made. A child that fails
// sends what it was told (the run-time error on its error output, or the
// posted error) to the parent, which shows it with the failure.
TEST_F(PosixTest, ConcurrentCreatorsMakeOneFileAndLoseNothing) {
  constexpr int kRounds = 10, kProcs = 3, kPairs = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<pid_t, int>> kids;  // pid, read end of its errors
    for (int p = 0; p < kProcs; ++p) {
      int pipe_fd[2];
      ASSERT_EQ(pipe(pipe_fd), 0);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        dup2(pipe_fd[1], 2);
        close(pipe_fd[0]);
        data::File f(decl_);
        for (;;) {
          data::OPEN(f);
          if (ERRORCODE() == data::kFileNotFound) data::CREATE(f);
          if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(f);
          if (ERRORCODE() != data::kAccessDenied) break;
          usleep(1000);  // another one holds it: wait for it
        }
        if (ERRORCODE() != data::kOk) {
          std::fprintf(stderr, "%s\n", ERROR());
          _exit(10 + ERRORCODE() % 100);
        }
        data::Field name{&f, 9};
        for (int i = 0; i < kPairs; ++i) {
          data::CLEAR(f);
          name.set("P" + std::to_string(p) + "-" + std::to_string(i));
          data::ADD(f);
          if (ERRORCODE()) {
            std::fprintf(stderr, "ADD: %s\n", ERROR());
            _exit(3);
          }
        }
        data::CLOSE(f);
        _exit(0);
      }
      close(pipe_fd[1]);
      kids.emplace_back(pid, pipe_fd[0]);
    }
    for (auto [pid, from] : kids) {
      std::string said;
      char buf[512];
      for (ssize_t n; (n = read(from, buf, sizeof buf)) != 0;)
        if (n > 0) said.append(buf, size_t(n));
        else if (errno != EINTR) break;
      close(from);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << said;
      EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    }
    data::File f(decl_);
    data::OPEN(f);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    uint32_t live = 0;
    for (uint32_t n = 1; n <= f.state().slots(); ++n) {
      data::GET(f, n);
      if (ERRORCODE() == data::kOk) ++live;
    }
    EXPECT_EQ(live, uint32_t(kProcs * kPairs));
    data::CLOSE(f);
    for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
      unlink((std::string(dir_) + k).c_str());
  }
}

// The race behind the test above, made to happen every time: between a
// CREATE's making of the empty data file and its lock, another creator
// locks that file, makes the data file over it, adds pairs and closes. The
// first one's lock then holds a file no longer named DIST.DAT; it must open
// the file the other made (and not refuse it as emptied, nor make another
// over it).
class CreatorInTheGap final : public platform::files::ForwardingEnv {
 public:
  explicit CreatorInTheGap(const data::FileDecl& d)
      : ForwardingEnv(platform::files::posix_env()), decl_(d) {}
  int open(const std::string& path, platform::files::Mode mode,
           int* handle) override {
    int e = ForwardingEnv::open(path, mode, handle);
    if (!e && mode == platform::files::Mode::kCreateNew && path == decl_.name) made_ = *handle;
    return e;
  }
  int lock(int handle) override {
    if (handle == made_ && !ran_) {
      ran_ = true;
      data::File other(decl_);
      data::CREATE(other);
      ok_ = ERRORCODE() == data::kOk;
      data::Field name{&other, 9};
      for (const char* n : {"Oslo", "Riga"}) {
        data::CLEAR(other);
        name.set(n);
        data::ADD(other);
        ok_ = ok_ && ERRORCODE() == data::kOk;
      }
      data::CLOSE(other);
    }
    return ForwardingEnv::lock(handle);
  }
  bool ran_ = false, ok_ = false;

 private:
  const data::FileDecl& decl_;
  int made_ = -1;
};

TEST_F(PosixTest, CreatorWhoseNewFileWasMadeOverOpensTheOther) {
  CreatorInTheGap env(decl_);
  data::set_env(&env);
  data::File f(decl_);
  data::CREATE(f);
  EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
  ASSERT_TRUE(env.ran_);
  EXPECT_TRUE(env.ok_);
  EXPECT_EQ(f.state().slots(), 2u);
  data::Field name{&f, 9};
  name.set("Bern");
  data::ADD(f);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  data::CLOSE(f);
  data::set_env(nullptr);
  data::OPEN(f);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(f.state().slots(), 3u);
  EXPECT_EQ(data::check_file(f), "");
  data::CLOSE(f);
}

TEST_F(PosixTest, RecordsSurviveCloseAndOpen) {
  data::File f(decl_);
  data::CREATE(f);
  data::Field name{&f, 9};
  for (const char* n : {"Lyon", "Gent", "Bari"}) {
    name.set(n);
    data::ADD(f);
    ASSERT_EQ(ERRORCODE(), data::kOk);
  }
  data::CLOSE(f);
  data::OPEN(f);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(data::check_file(f), "");
  data::SET(data::Key{&f, 1});
  data::NEXT(f);
  EXPECT_EQ(name.str().substr(0, 4), "Bari");
  data::CLOSE(f);
  unlink((std::string(dir_) + "/DIST.K01").c_str());
  data::OPEN(f);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(f);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(data::check_file(f), "");
  data::CLOSE(f);
}

// A copy renamed over the open data file (an editor, a sync tool or a
// restore does that): every later change is refused with the run-time
// error, none acknowledged, and the files as found open as the copy.
TEST_F(PosixTest, DataFileReplacedWhileOpenRefusesTheWrite) {
  platform::set_end_handler(throw_end);
  data::File f(decl_);
  data::Field name{&f, 9};
  const std::string copy = std::string(dir_) + "/copy";
  for (int change = 0; change < 6; ++change) {
    SCOPED_TRACE(change);
    data::CREATE(f);
    name.set("Lyon");
    data::ADD(f);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    if (change == 5) {
      data::LOAD_BEGIN(f);
      ASSERT_EQ(ERRORCODE(), data::kOk);
    }
    std::string cmd = "cp " + dat_ + " " + copy + " && mv " + copy + " " + dat_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string m = run_ends([&] {
      if (change == 0) {
        name.set("Gent");
        data::ADD(f);
      } else if (change == 1) {
        data::GET(f, 1);
        name.set("Gent");
        data::PUT(f);
      } else if (change == 2) {
        data::GET(f, 1);
        data::DELETE(f);
      } else if (change == 3) {  // appends check now and then, BUILD always
        name.set("Gent");
        data::APPEND(f);
        data::BUILD(f);
      } else if (change == 4) {  // a load, replaced before it begins
        data::LOAD_BEGIN(f);
      } else {  // a load, replaced before it commits
        name.set("Gent");
        data::LOAD(f);
        data::LOAD_COMMIT(f);
      }
    });
    EXPECT_NE(m.find("DIST.DAT: was replaced or removed by another program"),
              std::string::npos) << m;
    data::OPEN(f);
    if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(f);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    EXPECT_EQ(f.state().slots(), 1u);
    data::GET(f, 1);
    EXPECT_EQ(ERRORCODE(), data::kOk);
    EXPECT_EQ(name.str().substr(0, 4), "Lyon");
    data::CLOSE(f);
    for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
      unlink((std::string(dir_) + k).c_str());
  }
  platform::set_end_handler(nullptr);
}

// Every temporary file of CREATE and BUILD (the new data file, each new key
// file, each sort run) planted beforehand as a link to a file of the
// user's: the link is taken away, never followed, so the user's file stays
// as it was and the key files come out as files of their own.
TEST_F(PosixTest, TemporaryFileNamesPlantedAsLinksAreNeverFollowed) {
  platform::set_end_handler(throw_end);
  const std::string victim = std::string(dir_) + "/victim";
  const std::string kept = "the user's own file\n";
  const size_t old_buffer = data::set_build_buffer(4096);  // sort runs on disk
  data::File f(decl_);
  data::Field name{&f, 9};
  for (const char* temp : {"DIST.DAT.NEW", "DIST.K01.NEW", "DIST.K02.NEW",
                           "DIST.K01.RUN", "DIST.K02.RUN"}) {
    SCOPED_TRACE(temp);
    const std::string link = std::string(dir_) + "/" + temp;
    {
      std::FILE* v = std::fopen(victim.c_str(), "w");
      std::fputs(kept.c_str(), v);
      std::fclose(v);
    }
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    data::CREATE(f);
    ASSERT_EQ(ERRORCODE(), 0) << ERROR();
    for (int i = 0; i < 300; ++i) {
      name.set("N" + std::to_string(i));
      data::ADD(f);
    }
    data::BUILD(f);
    ASSERT_EQ(ERRORCODE(), 0) << ERROR();
    EXPECT_EQ(data::check_file(f), "");
    data::CLOSE(f);
    std::FILE* v = std::fopen(victim.c_str(), "r");
    char buf[64] = {};
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(std::fgets(buf, sizeof buf, v), kept.c_str());
    std::fclose(v);
    struct stat st{};
    for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"}) {
      ASSERT_EQ(lstat((std::string(dir_) + k).c_str(), &st), 0) << k;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << k;
    }
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "no temporary file is left";
    for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
      unlink((std::string(dir_) + k).c_str());
  }
  unlink(victim.c_str());
  data::set_build_buffer(old_buffer);
  platform::set_end_handler(nullptr);
}

// A command's output file, written as FILE.tmp and renamed over FILE: a
// FILE.tmp planted as a link to a file of the user's is taken away, not
// followed, and the FILE replaced keeps its own mode.
TEST_F(PosixTest, OutputFileNeitherFollowsALinkNorChangesTheModeItReplaces) {
  const std::string victim = std::string(dir_) + "/victim",
                    out = std::string(dir_) + "/pairs.csv";
  {
    std::FILE* v = std::fopen(victim.c_str(), "w");
    std::fputs("mine\n", v);
    std::fclose(v);
    std::FILE* o = std::fopen(out.c_str(), "w");
    std::fclose(o);
  }
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(symlink(victim.c_str(), (out + ".tmp").c_str()), 0);
  {
    // A name already there is neither followed nor taken over.
    cli::OutputFile file(out);
    ASSERT_EQ(file.create(), EEXIST);
  }
  struct stat link_st{};
  ASSERT_EQ(lstat((out + ".tmp").c_str(), &link_st), 0);
  EXPECT_TRUE(S_ISLNK(link_st.st_mode));
  ASSERT_EQ(unlink((out + ".tmp").c_str()), 0);
  {
    cli::OutputFile file(out);
    ASSERT_EQ(file.create(), 0);
    ASSERT_EQ(file.write("a,b\r\n"), 0);
    ASSERT_EQ(file.commit(), 0);
  }
  char buf[16] = {};
  std::FILE* v = std::fopen(victim.c_str(), "r");
  ASSERT_NE(std::fgets(buf, sizeof buf, v), nullptr);
  std::fclose(v);
  EXPECT_STREQ(buf, "mine\n");
  struct stat st{};
  ASSERT_EQ(lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 5);
  unlink(victim.c_str());
  unlink(out.c_str());
}

// A directory where a temporary file goes ends the rebuild naming it; the
// data file and the user's directory stay as they were.
TEST_F(PosixTest, DirectoryAtATemporaryNameIsNamed) {
  platform::set_end_handler(throw_end);
  const size_t old_buffer = data::set_build_buffer(4096);
  data::File f(decl_);
  data::Field name{&f, 9};
  data::CREATE(f);
  for (int i = 0; i < 300; ++i) {
    name.set("N" + std::to_string(i));
    data::ADD(f);
  }
  data::CLOSE(f);
  for (const char* temp : {"/DIST.K02.RUN", "/DIST.K01.NEW"}) {
    SCOPED_TRACE(temp);
    const std::string dir = std::string(dir_) + temp;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string m = run_ends([&] { data::BUILD(f); });
    EXPECT_NE(m.find(std::string("ERROR IN BUILD: ") + dir_ + temp +
                     ": is a directory, where a temporary file is written"),
              std::string::npos) << m;
    rmdir(dir.c_str());
    data::OPEN(f);
    if (ERRORCODE() == 46) data::BUILD(f);
    ASSERT_EQ(ERRORCODE(), 0) << ERROR();
    EXPECT_EQ(f.state().slots(), 300u);
    data::CLOSE(f);
  }
  data::set_build_buffer(old_buffer);
  platform::set_end_handler(nullptr);
}

// Key files (and the sort runs) hold what the records hold: they take the
// data file's mode, whatever the umask, on a rebuild as at CREATE.
TEST_F(PosixTest, KeyFilesTakeTheDataFilesMode) {
  const mode_t old_mask = umask(022);
  data::File f(decl_);
  data::CREATE(f);
  data::CLOSE(f);
  for (mode_t mode : {mode_t(0600), mode_t(0640)}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(dat_.c_str(), mode), 0);
    data::OPEN(f);
    data::BUILD(f);
    ASSERT_EQ(ERRORCODE(), 0) << ERROR();
    data::CLOSE(f);
    for (const char* k : {"/DIST.K01", "/DIST.K02"}) {
      struct stat st{};
      ASSERT_EQ(stat((std::string(dir_) + k).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, mode) << k;
    }
  }
  umask(old_mask);
}

// Key files of some hundred pages on disk, read through the page cache.
class KeyPagesTest : public PosixTest {
 protected:
  void SetUp() override {
    PosixTest::SetUp();
    data::set_durable(false);
    platform::set_end_handler(throw_end);
  }
  void TearDown() override {
    data::abandon(f_);
    platform::set_end_handler(nullptr);
    data::set_durable(true);
    PosixTest::TearDown();
  }
  std::string k02() const { return std::string(dir_) + "/DIST.K02"; }
  data::KeyFile& names() { return *f_.state().keys()[1]; }

  // A name that sorts by i.
  static std::string name(int i) { return "N" + std::to_string(100000 + i); }
  void add(int i, const std::string& to = "TO") {
    data::CLEAR(f_);
    name1_.set(name(i));
    name2_.set(to);
    data::ADD(f_);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  }
  // "NAME1/NAME2" of every record in DIS:BY_NAME1 order.
  std::vector<std::string> walk() {
    std::vector<std::string> out;
    data::SET(data::Key{&f_, 1});
    while (!data::EOF_(f_)) {
      data::NEXT(f_);
      EXPECT_EQ(ERRORCODE(), data::kOk);
      std::string a = name1_.str(), b = name2_.str();
      out.push_back(a.substr(0, a.find(' ')) + "/" + b.substr(0, b.find(' ')));
    }
    return out;
  }

  data::File f_{decl_};  // decl_ is named in the directory by SetUp
  data::Field name1_{&f_, 9}, name2_{&f_, 10};
};

TEST_F(KeyPagesTest, WalkSeesChangesAndPagesWrittenBack) {
  std::vector<std::string> want;
  data::CREATE(f_);
  for (int i = 0; i < 600; ++i) add((i * 7919) % 600);
  data::CLOSE(f_);
  for (int i = 0; i < 600; ++i) want.push_back(name(i) + "/TO");
  data::OPEN(f_);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  uint32_t pages_at_open = names().header().pages;
  EXPECT_EQ(walk(), want);

  // Changed pages are written back early and leave the cache, so the walk
  // reads the grown part of the file back from disk.
  names().set_dirty_limit(2);
  for (int i = 600; i < 900; ++i) {
    add((i * 7919) % 300 + 600);
    want.push_back(name(i) + "/TO");
  }
  names().set_capacity(data::kMinFrames);
  EXPECT_GT(names().header().pages, pages_at_open);
  EXPECT_EQ(walk(), want);

  // A new record copy (a changed page in its frame), a deletion.
  data::SET(data::Key{&f_, 1});
  data::NEXT(f_);
  name2_.set("CHANGED");
  data::PUT(f_);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  want[0] = name(0) + "/CHANGED";
  data::NEXT(f_);
  data::DELETE(f_);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  want.erase(want.begin() + 1);
  EXPECT_EQ(walk(), want);
  EXPECT_EQ(data::check_file(f_), "");

  data::CLOSE(f_);
  data::OPEN_READ_ONLY(f_);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  EXPECT_EQ(walk(), want);
  EXPECT_EQ(data::check_file(f_), "");
}

// BUILD packs the tree: leaves first, in page order, 30 entries each. A
// damaged byte of leaf 5, or a record copy there that no longer agrees with
// its entry (sealed again), ends the walk on reaching that leaf.
TEST_F(KeyPagesTest, DamageOnDiskEndsTheWalkAtItsLeafNamingTheKeyFile) {
  for (bool reseal : {false, true}) {
    SCOPED_TRACE(reseal ? "record copy" : "torn byte");
    data::abandon(f_);
    for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
      unlink((std::string(dir_) + k).c_str());
    data::CREATE(f_);
    for (int i = 0; i < 600; ++i) add(i);
    data::BUILD(f_);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    data::CLOSE(f_);
    int fd = ::open(k02().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t page[data::kPageSize];
    ASSERT_EQ(pread(fd, page, sizeof page, 5 * data::kPageSize),
              ssize_t(sizeof page));
    ASSERT_EQ(data::page_count(page), 30);
    // Entry 0's copy of NAME1 (after its 34-byte entry), or a byte of it.
    page[data::kPageHeader + 34 + 23 + 3] ^= 1;
    if (reseal) data::seal_page(page);
    ASSERT_EQ(pwrite(fd, page, sizeof page, 5 * data::kPageSize),
              ssize_t(sizeof page));
    ::close(fd);
    data::OPEN(f_);
    ASSERT_EQ(ERRORCODE(), data::kOk);
      int read = 0;
    std::string m = run_ends([&] {
      data::SET(data::Key{&f_, 1});
      for (;;) {
        data::NEXT(f_);
        ++read;
      }
    });
    EXPECT_NE(m.find("DIST.K02: damaged key page 5"), std::string::npos) << m;
    EXPECT_EQ(read, 4 * 30);
    data::OPEN(f_);
    EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  }
}

TEST_F(KeyPagesTest, KeyFileCutShortWhileInUseEndsTheRun) {
  data::CREATE(f_);
  for (int i = 0; i < 600; ++i) add(i);
  data::BUILD(f_);
  data::CLOSE(f_);
  data::OPEN(f_);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::SET(data::Key{&f_, 1});
  data::NEXT(f_);
  ASSERT_TRUE(name1_.str().starts_with(name(0)));
  ASSERT_EQ(truncate(k02().c_str(), data::kPageSize), 0);  // the header alone
  std::string m = run_ends([&] {
    while (!data::EOF_(f_)) data::NEXT(f_);
  });
  EXPECT_NE(m.find("ERROR IN"), std::string::npos) << m;
  EXPECT_NE(m.find("DIST.K02: key file cut short"), std::string::npos) << m;
  data::OPEN(f_);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::BUILD(f_);
  EXPECT_EQ(ERRORCODE(), data::kOk);
  EXPECT_EQ(walk().size(), 600u);
}

}  // namespace

// A read into several buffers fills them in turn and stops at the end of
// the file, as one read of their total would.
TEST(PosixEnv, ReadIntoSeveralBuffersStopsAtTheEnd) {
  char path[] = "/tmp/geospan-preadv-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string bytes(10000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  platform::files::Env* env = platform::files::posix_env();
  ASSERT_EQ(env->open(path, platform::files::Mode::kRead, &fd), 0);
  struct Case {
    uint64_t offset;
    size_t got;
  };
  for (Case c : {Case{0, 10000}, Case{100, 9900}, Case{8192, 1808}, Case{10000, 0}}) {
    SCOPED_TRACE(c.offset);
    std::vector<char> a(4096, 'x'), b(4096, 'x'), d(4096, 'x');
    const platform::files::Env::Span spans[] = {{a.data(), 4096}, {b.data(), 4096},
                                                {d.data(), 4096}};
    size_t got = 99;
    ASSERT_EQ(env->preadv(fd, spans, 3, c.offset, &got), 0);
    EXPECT_EQ(got, c.got);
    std::string read = std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()) +
                       std::string(d.begin(), d.end());
    EXPECT_EQ(read.substr(0, got), bytes.substr(c.offset, got));
    EXPECT_EQ(read.substr(got), std::string(12288 - got, 'x'));
  }
  env->close(fd);
  unlink(path);
}
