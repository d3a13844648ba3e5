// Crash tests: the run stops at every change point of a script (the fault
// seam refuses that write and everything after it, sometimes after writing
// part of it), and real child processes doing random changes are killed
// with SIGKILL. After each stop, OPEN (BUILD on 46) must work, every
// acknowledged change must be there, the change in flight must be there
// wholly or not at all, and both keys must agree with the records.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "tests/data/script.h"

namespace {

using namespace scripted;

// The parameter is the key files' dirty limit: changed key pages written
// back at close, or (0) after every change, in between the data file's
// writes.
class CrashTest : public DataTest,
                  public ::testing::WithParamInterface<size_t> {
 protected:
  void start() {
    create();
    limit();
  }
  // Runs a change; the key files of a reopen get the limit again.
  bool change(const Change& c) {
    bool ok = run(DIST, c);
    limit();
    return ok;
  }
  void limit() {
    for (auto& k : DIST.state().keys()) k->set_dirty_limit(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(DirtyLimits, CrashTest,
                         ::testing::Values(data::kDirtyFrames, size_t(0)),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("WriteBackAtOnce")
                                                  : "Hold" + std::to_string(info.param) + "Frames";
                         });

// Every change point of a fixed script: the fault seam stops the run at the
// k-th changing call (write, flush, truncate, rename), every third time
// after writing part of that write.
TEST_P(CrashTest, StopAtEveryChangePoint) {
  const uint32_t seed = 77;
  std::printf("seed %u\n", seed);
  std::vector<Change> script;
  {
    Script gen(seed);
    Model m;
    uint32_t slots = 0;
    for (int i = 0; i < 60; ++i) {
      script.push_back(gen.next(m, slots));
      slots = slots_of(m, slots, script.back());
      apply_change(m, script.back());
    }
  }
  // A run without faults counts the change points.
  start();
  int base = faults.changes();
  for (const Change& c : script) ASSERT_TRUE(change(c));
  data::CLOSE(DIST);
  int points = faults.changes() - base;
  ASSERT_GT(points, 60);
  std::printf("%d change points\n", points);
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE("change point " + std::to_string(k));
    data::abandon(DIST);
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(p);
    start();
    size_t keep = k % 3 == 0 ? 5 + k % 50 : 0;
    faults.fail_change(k, EIO, keep, /*sticky=*/true);
    Model acked;
    const Change* in_flight = nullptr;
    try {
      for (const Change& c : script) {
        in_flight = &c;
        if (!change(c)) break;
        apply_change(acked, c);
        in_flight = nullptr;
      }
      data::CLOSE(DIST);
    } catch (const Ended&) {
    }
    data::abandon(DIST);
    faults.clear_faults();
    Model got = reopen_and_read(DIST);
    expect_after_stop(acked, in_flight, got);
    data::CLOSE(DIST);
  }
}

// Real processes: a child works through the script and reports each change
// that returned; the parent kills it with SIGKILL after a random number of
// reports, then checks the files and lets the next child go on from there.
TEST(CrashKill, KilledChildrenLoseNothingAcknowledged) {
  const uint32_t seed = 4242;
  std::printf("seed %u\n", seed);
  char tmpl[] = "/tmp/geospan-crash-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  struct Cleanup {
    const char* dir;
    ~Cleanup() {
      for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
        unlink((std::string(dir) + k).c_str());
      rmdir(dir);
    }
  } cleanup{tmpl};
  std::string dat = std::string(tmpl) + "/DIST.DAT";
  data::FileDecl decl = DIST_DECL;
  decl.name = dat.c_str();
  data::File f(decl);
  data::set_env(nullptr);
  data::set_durable(false);  // a killed process loses nothing in the page cache
  platform::set_end_handler(nullptr);
  data::CREATE(f);
  ASSERT_EQ(ERRORCODE(), data::kOk);
  data::CLOSE(f);
  std::mt19937 rng(seed);
  Model model;
  uint32_t slots = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int target = 1 + int(rng() % 80);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      data::OPEN(f);
      if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(f);
      if (ERRORCODE()) _exit(3);
      Script gen(seed + round);
      Model m = model;
      uint32_t n = slots;
      for (uint32_t i = 1; i <= 5000; ++i) {
        Change c = gen.next(m, n);
        if (!run(f, c)) _exit(4);
        n = slots_of(m, n, c);
        apply_change(m, c);
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(5);
      }
      _exit(0);  // stops without closing: a crash of its own kind
    }
    close(fds[1]);
    uint32_t acks = 0, i = 0;
    while (read(fds[0], &i, sizeof i) == sizeof i) {
      acks = i;
      if (int(acks) == target) kill(pid, SIGKILL);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << status;
    Script gen(seed + round);
    for (uint32_t k = 0; k < acks; ++k) {
      Change c = gen.next(model, slots);
      slots = slots_of(model, slots, c);
      apply_change(model, c);
    }
    Change next = gen.next(model, slots);
    Model got = reopen_and_read(f);
    expect_after_stop(model, &next, got);
    if (got != model) {
      slots = slots_of(model, slots, next);
      apply_change(model, next);
    }
    data::CLOSE(f);
  }
}

}  // namespace
