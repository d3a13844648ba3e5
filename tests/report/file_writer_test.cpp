// file_writer_test.cpp: a printer file when a write fails: the device-fault
// box shows at the send that failed, and its answers keep every byte in its
// place. The failures come from a scripted write function put in the file
// printer's seam, which chooses the write that fails and how much of it was
// taken.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/printer/backends.h"
#include "platform/printer/fdio.h"
#include "services/data/status.h"
#include "services/report/device_box.h"
#include "services/report/output.h"
#include "tests/report/report_test_util.h"
#include "tests/support/headless.h"

namespace {

using report::Answer;

constexpr int kSends = 24;
constexpr size_t kTaken = 100;  // bytes a failing write takes before it fails

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Send i: 1000 bytes of one letter.
std::string block(int i) { return std::string(1000, static_cast<char>('a' + i)); }

// What the fault handler (a plain function) sees and answers.
struct Box {
  std::vector<Answer> answers;  // in order; Retry once they run out
  int send = 0;                 // the send under way (kSends: the job's end)
  std::string path;
  struct Shown {
    int send, err;
    std::string file;  // the file as it stood while the box was up
  };
  std::vector<Shown> shown;
};
Box* g_box = nullptr;

Answer answer_box(std::string_view, int err) {
  Box& b = *g_box;
  b.shown.push_back({b.send, err, slurp(b.path)});
  size_t i = b.shown.size() - 1;
  return i < b.answers.size() ? b.answers[i] : Answer::kRetry;
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = m_.dir() + "/prn.txt";
    box_.path = path_;
    g_box = &box_;
    report::set_fault_handler(answer_box);
  }
  void TearDown() override {
    report::set_fault_handler(nullptr);
    platform::set_printer(nullptr);
    g_box = nullptr;
  }

  // A file printer whose writes number `failing` (counted from 0 over every
  // write it makes, retries included) fail with ENOSPC: a block's first
  // write after taking kTaken bytes, a retry taking nothing.
  std::unique_ptr<platform::FilePrinter> printer(std::vector<int> failing) {
    auto p = std::make_unique<platform::FilePrinter>(path_);
    EXPECT_GT(p->block_size(), 0u) << "a regular file";
    auto calls = std::make_shared<int>(0);
    p->set_write([calls, failing](int fd, std::span<const uint8_t> bytes, size_t& done) {
      const int n = (*calls)++;
      for (int f : failing) {
        if (f != n) continue;
        const size_t stop = done == 0 ? std::min(bytes.size(), kTaken) : done;
        if (int err = platform::printer_io::write_all(fd, bytes.first(stop), done)) return err;
        return ENOSPC;
      }
      return platform::printer_io::write_all(fd, bytes, done);
    });
    platform::set_printer(p.get());
    return p;
  }

  // Sends the kSends blocks and ends the job; each send's result and the
  // error code after it are kept.
  void print() {
    for (int i = 0; i < kSends; ++i) {
      box_.send = i;
      data::post_error(0);
      sent_.push_back(report::send(block(i)));
      codes_.push_back(ERRORCODE());
    }
    box_.send = kSends;
    data::post_error(0);
    ended_ = report::end_job();
    codes_.push_back(ERRORCODE());
  }

  // Every block, but of block `cut` only its first kTaken bytes.
  static std::string all_but_rest_of(int cut) {
    std::string s;
    for (int i = 0; i < kSends; ++i) s += i == cut ? block(i).substr(0, kTaken) : block(i);
    return s;
  }
  static std::string upto_taken(int cut) { return all_but_rest_of(cut).substr(0, 1000 * cut + kTaken); }

  headless::Machine m_;
  std::string path_;
  Box box_;
  std::vector<bool> sent_;
  std::vector<int> codes_;
  bool ended_ = false;
};

TEST_F(FileWriterTest, AnswersToAFailedBlock) {
  struct Case {
    const char* what;
    std::vector<int> failing;  // write numbers
    std::vector<Answer> answers;
    int cut;                   // the block whose rest is lost, or -1
    bool failed;               // send 2 returns false, the error code set
  };
  const Case cases[] = {
      {"retry", {2}, {Answer::kRetry}, -1, false},
      {"retry that fails again", {2, 3}, {Answer::kRetry, Answer::kRetry}, -1, false},
      {"ignore", {2}, {Answer::kIgnore}, 2, false},
      {"fail", {2}, {Answer::kFail}, 2, true},
      {"retry, then fail", {2, 3}, {Answer::kRetry, Answer::kFail}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    box_.answers = c.answers;
    box_.shown.clear();
    sent_.clear();
    codes_.clear();
    auto p = printer(c.failing);
    print();
    ASSERT_EQ(box_.shown.size(), c.answers.size());
    for (const Box::Shown& s : box_.shown) {
      EXPECT_EQ(s.send, 2) << "the box shows at the send that failed";
      EXPECT_EQ(s.err, ENOSPC);
      EXPECT_EQ(s.file, upto_taken(2)) << "nothing written after the failed block";
    }
    EXPECT_EQ(slurp(path_), all_but_rest_of(c.cut));
    for (int i = 0; i < kSends; ++i) EXPECT_EQ(sent_[i], !(c.failed && i == 2)) << "send " << i;
    EXPECT_TRUE(ended_);
    for (int i = 0; i <= kSends; ++i)
      EXPECT_EQ(codes_[i], c.failed && i == 2 ? ENOSPC : 0) << "after send " << i;
  }
}

void print_until_abort() {
  for (int i = 0; i < kSends; ++i) {
    g_box->send = i;
    report::send(block(i));
  }
  report::end_job();
}

TEST_F(FileWriterTest, AbortEndsTheProgramWithNothingMoreWritten) {
  box_.answers = {Answer::kAbort};
  auto p = printer({2});
  EXPECT_EQ(m_.run(print_until_abort), 255);
  EXPECT_EQ(ERRORCODE(), data::kCriticalErrorAbort);
  p.reset();
  EXPECT_EQ(slurp(path_), upto_taken(2));
}

// The distance report to a file: the lone CR fails and the box shows at
// once; it takes the R, the CR is written again and the pages after it
// follow.
TEST(FileWriterReport, FailedWriteIsRetriedInPlace) {
  using namespace report_test;
  headless::Machine m;
  make_dist(numbered_pairs(60));
  const std::string path = m.dir() + "/prn.txt";
  platform::FilePrinter p(path);
  bool failed = false;
  p.set_write([&failed](int fd, std::span<const uint8_t> bytes, size_t& done) {
    if (!failed) return failed = true, EIO;
    return platform::printer_io::write_all(fd, bytes, done);
  });
  platform::set_printer(&p);
  answer(m, 'r');
  EXPECT_EQ(run_report(m, RPT_NAME), -1);
  platform::set_printer(nullptr);
  EXPECT_EQ(m.keyboard.pending(), 1u) << "the box took the R";
  EXPECT_EQ(slurp(path), stream(numbered_lines(60)));
}

}  // namespace
