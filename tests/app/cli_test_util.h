// cli_test_util.h: what the command-line tests share: a headless machine
// (its temporary directory is the current one) in which a command runs
// in-process with its output caught, the real binary run as a child in the
// same directory, files read and written whole, and pairs added as the
// form adds them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/dist.h"
#include "app/distance.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "tests/support/headless.h"

namespace cli_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A FIFO whose reading end is held open (without blocking), so that a
// writer opens it at once and what it writes (less than the pipe holds)
// waits in the pipe for drain().
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) {
    if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~Fifo() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string drain() {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    return got;
  }
  bool still_a_fifo() const {
    struct stat st{};
    return stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The binary under test: GEOSPAN_BINARY, which ctest sets.
inline std::string binary_path() {
  const char* b = std::getenv("GEOSPAN_BINARY");
  return b && *b ? b : "/work/main/build/geospan";
}

struct Result {
  int code = -1;
  std::string out, err;
};

// A string that a FILE* writes into.
class Caught {
 public:
  Caught() : f_(open_memstream(&buf_, &len_)) {}
  ~Caught() {
    if (f_) std::fclose(f_);
    std::free(buf_);
  }
  std::FILE* file() { return f_; }
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

// The header row that export writes.
inline const std::string kHeader =
    "from name,from latitude degrees,from latitude minutes,"
    "from longitude degrees,from longitude minutes,to name,"
    "to latitude degrees,to latitude minutes,to longitude degrees,"
    "to longitude minutes,kilometres,miles\r\n";

class CliTest : public ::testing::Test {
 protected:
  void TearDown() override {
    data::CLOSE(DIST);
    data::set_env(nullptr);
    data::durability_from_environment();
  }

  // Runs `geospan args...` in-process.
  Result cli(std::initializer_list<std::string> args) {
    return cli(std::vector<std::string>(args));
  }
  Result cli(const std::vector<std::string>& args) {
    std::vector<std::string> words{"geospan"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    Caught out, err;
    Result r;
    try {
      r.code = cli::run(static_cast<int>(argv.size()), argv.data(), &m_.clock,
                        {out.file(), err.file()});
    } catch (const headless::ProgramEnded& e) {
      r.code = e.code;
      r.err = e.message;
    }
    r.out = out.text();
    r.err = err.text() + r.err;
    return r;
  }

  // Runs the real binary in the machine's directory; `env` adds
  // NAME=VALUE settings. Its standard input is /dev/null.
  Result binary(std::initializer_list<std::string> args,
                std::initializer_list<std::string> env = {}) {
    return run_binary(args, env, nullptr);
  }
  // The same with `input` on its standard input, through a pipe.
  Result binary_fed(std::initializer_list<std::string> args, const std::string& input) {
    return run_binary(args, {}, &input);
  }

  Result run_binary(std::initializer_list<std::string> args,
                    std::initializer_list<std::string> env, const std::string* input) {
    std::vector<std::string> words{binary_path()};
    words.insert(words.end(), args.begin(), args.end());
    const std::string out_path = m_.dir() + "/.out", err_path = m_.dir() + "/.err";
    int feed[2] = {-1, -1};
    if (input && pipe(feed) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      int in = input ? feed[0] : open("/dev/null", O_RDONLY);
      if (input) ::close(feed[1]);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      alarm(60);  // a command that hangs ends (SIGALRM) instead of the test
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (input) {
      ::close(feed[0]);
      auto old = signal(SIGPIPE, SIG_IGN);  // a child that stops reading
      for (size_t at = 0; at < input->size();) {
        ssize_t n = write(feed[1], input->data() + at, input->size() - at);
        if (n <= 0) break;
        at += size_t(n);
      }
      ::close(feed[1]);
      signal(SIGPIPE, old);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
  }

  // Creates DIST (when not open) and adds a pair as the form would: the
  // names and positions as given, the distance computed.
  void add(const std::string& from, int lat1, int lm1, int lon1, int lnm1,
           const std::string& to, int lat2, int lm2, int lon2, int lnm2) {
    if (!open_) {
      data::set_durable(false);
      data::OPEN(DIST);
      if (ERRORCODE() == data::kFileNotFound) data::CREATE(DIST);
      ASSERT_EQ(ERRORCODE(), 0) << ERROR();
      open_ = true;
    }
    data::CLEAR(DIST);
    DIS_NAME1.set(from);
    DIS_NAME2.set(to);
    DIS_LAT1.set(lat1);
    DIS_LM1.set(lm1);
    DIS_LON1.set(lon1);
    DIS_LNM1.set(lnm1);
    DIS_LAT2.set(lat2);
    DIS_LM2.set(lm2);
    DIS_LON2.set(lon2);
    DIS_LNM2.set(lnm2);
    distance::compute_dist();
    data::ADD(DIST);
    ASSERT_EQ(ERRORCODE(), 0) << ERROR();
  }
  void close() {
    data::CLOSE(DIST);
    open_ = false;
  }

  headless::Machine m_;
  bool open_ = false;
};

}  // namespace cli_test
