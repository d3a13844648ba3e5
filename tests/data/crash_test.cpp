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
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "services/data/keycheck.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

struct Pair {
  std::string name;
  double dist = 0;
  bool operator==(const Pair&) const = default;
};
using Model = std::map<uint32_t, Pair>;

enum class Kind { kAdd, kPut, kDelete, kReopen };
struct Change {
  Kind kind;
  uint32_t recno;
  Pair pair;
};

// The script: a seeded stream of changes chosen from the model's records.
class Script {
 public:
  explicit Script(uint32_t seed) : rng_(seed) {}
  Change next(const Model& m, uint32_t slots) {
    int r = pick(100);
    Pair p{name(), pick(4) ? pick(50000) / 10.0 : 0};
    if (r < 3) return Change{Kind::kReopen, 0, {}};
    if (r < 55 || m.size() < 3) return Change{Kind::kAdd, slots + 1, p};
    auto it = m.begin();
    std::advance(it, pick(int(m.size())));
    return Change{r < 80 ? Kind::kPut : Kind::kDelete, it->first, p};
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string name() {
    if (pick(15) == 0) return "";
    std::string s;
    for (int i = 0, n = 1 + pick(6); i < n; ++i)
      s += char((pick(2) ? 'a' : 'A') + pick(26));
    return s;
  }
  std::mt19937 rng_;
};

void apply_change(Model& m, const Change& c) {
  if (c.kind == Kind::kAdd || c.kind == Kind::kPut) m[c.recno] = c.pair;
  if (c.kind == Kind::kDelete) m.erase(c.recno);
}

uint32_t slots_of(const Model&, uint32_t slots, const Change& c) {
  return c.kind == Kind::kAdd ? c.recno : slots;
}

// Carries out a change on f; false when it reported an error.
bool run(data::File& f, const Change& c) {
  if (c.kind == Kind::kReopen) {
    data::CLOSE(f);
    data::OPEN(f);
    return ERRORCODE() == 0;
  }
  if (c.kind != Kind::kAdd) {
    data::GET(f, c.recno);
    if (ERRORCODE()) return false;
  }
  if (c.kind == Kind::kDelete) {
    data::DELETE(f);
  } else {
    data::Field{&f, 9}.set(c.pair.name);
    data::Field{&f, 0}.set(c.pair.dist);
    if (c.kind == Kind::kAdd) data::ADD(f);
    else data::PUT(f);
  }
  return ERRORCODE() == 0;
}

// Opens f (rebuilding on 46), checks it, and reads every live record.
Model reopen_and_read(data::File& f) {
  data::OPEN(f);
  if (ERRORCODE() == 46) data::BUILD(f);
  EXPECT_EQ(ERRORCODE(), 0) << ERROR();
  EXPECT_EQ(data::check_file(f), "");
  Model m;
  for (uint32_t n = 1; n <= f.state().slots; ++n) {
    data::GET(f, n);
    if (ERRORCODE()) continue;  // deleted (or found damaged)
    std::string s = data::Field{&f, 9}.str();
    m[n] = Pair{s.substr(0, s.find_last_not_of(' ') + 1),
                data::Field{&f, 0}.num()};
  }
  return m;
}

// The records after a stop: those of every acknowledged change, with the
// change in flight either wholly there or not at all.
void expect_after_stop(const Model& acked, const Change* in_flight,
                       const Model& got) {
  if (got == acked) return;
  if (in_flight) {
    Model after = acked;
    apply_change(after, *in_flight);
    if (got == after) return;
  }
  ADD_FAILURE() << "records after the stop match neither state: "
                << got.size() << " records, " << acked.size()
                << " acknowledged";
}

class CrashTest : public DataTest {};

// Every change point of a fixed script: the fault seam stops the run at the
// k-th changing call (write, flush, truncate, rename), every third time
// after writing part of that write.
TEST_F(CrashTest, StopAtEveryChangePoint) {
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
  create();
  int base = faults.changes();
  for (const Change& c : script) ASSERT_TRUE(run(DIST, c));
  data::CLOSE(DIST);
  int points = faults.changes() - base;
  ASSERT_GT(points, 60);
  std::printf("%d change points\n", points);
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE("change point " + std::to_string(k));
    data::abandon(DIST);
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(p);
    create();
    size_t keep = k % 3 == 0 ? 5 + k % 50 : 0;
    faults.fail_change(k, EIO, keep, /*sticky=*/true);
    Model acked;
    const Change* in_flight = nullptr;
    try {
      for (const Change& c : script) {
        in_flight = &c;
        if (!run(DIST, c)) break;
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
  std::string dat = std::string(tmpl) + "/DIST.DAT";
  data::FileDecl decl = DIST_DECL;
  decl.name = dat.c_str();
  data::File f(decl);
  data::set_env(nullptr);
  data::set_durable(false);  // a killed process loses nothing in the page cache
  platform::set_end_handler(nullptr);
  data::CREATE(f);
  ASSERT_EQ(ERRORCODE(), 0);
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
      if (ERRORCODE() == 46) data::BUILD(f);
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
  for (const char* k : {"/DIST.DAT", "/DIST.K01", "/DIST.K02"})
    unlink((std::string(tmpl) + k).c_str());
  rmdir(tmpl);
}

}  // namespace
