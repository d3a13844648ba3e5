// Power loss: a seeded script of durable changes runs on an Env that keeps
// only what was flushed; at many points the power is cut (unflushed writes
// kept at random, some torn) and the disk is opened as the next start
// would. Every change whose ADD, PUT or DELETE returned must be there, the
// change in flight wholly or not at all, and the keys must agree. An
// import is one such change, however many rows it has.
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "app/cli/cli.h"
#include "platform/files/memory_env.h"
#include "tests/data/power_env.h"
#include "tests/data/script.h"

namespace {

using namespace scripted;

TEST(PowerLoss, AcknowledgedChangesSurvive) {
  const uint32_t seed = 99;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  platform::set_end_handler(throw_end);
  data::set_durable(true);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PowerEnv power;
    platform::files::FaultEnv faults(&power);
    data::set_env(&faults);
    data::CREATE(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    // Stop at a random change point after some work, then cut the power.
    faults.fail_change(1 + int(rng() % 400), EIO, 0, /*sticky=*/true);
    Script gen(seed + round);
    Model acked;
    uint32_t slots = 0;
    Change in_flight{};
    bool flying = false;
    try {
      for (int i = 0; i < 150; ++i) {
        in_flight = gen.next(acked, slots);
        flying = true;
        if (!run(DIST, in_flight)) break;
        slots = slots_of(acked, slots, in_flight);
        apply_change(acked, in_flight);
        flying = false;
      }
    } catch (const Ended&) {
    }
    data::abandon(DIST);
    platform::files::MemoryEnv disk;
    for (const auto& [path, img] : power.cut(rng)) disk.write_file(path, img);
    data::set_env(&disk);
    Model got = reopen_and_read(DIST);
    // A reopen in flight may have lost nothing but its own clean marks.
    bool reopen = flying && in_flight.kind == Kind::kReopen;
    expect_after_stop(acked, flying && !reopen ? &in_flight : nullptr, got);
    data::abandon(DIST);
  }
  data::set_env(nullptr);
  platform::set_end_handler(nullptr);
}

// CSV rows of an import, named "<tag> <k>".
std::string import_text(const std::string& tag, int rows) {
  std::string s =
      "from name,from latitude degrees,from latitude minutes,from longitude "
      "degrees,from longitude minutes,to name,to latitude degrees,to latitude "
      "minutes,to longitude degrees,to longitude minutes\n";
  for (int k = 0; k < rows; ++k)
    s += tag + " " + std::to_string(k) + "," + std::to_string(k % 90) +
         ",0,10,0,To,5,0," + std::to_string(k % 180) + ",0\n";
  return s;
}

// Imports `text` (through a file) into DIST on the current Env; the exit
// code, or -1 when the run ended with a run-time error.
int import(const std::string& text) {
  char path[] = "/tmp/geospan-import-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  std::FILE* sink = std::fopen("/dev/null", "w");
  int code = -1;
  try {
    code = cli::import_pairs(path, {}, {sink, sink});
  } catch (const Ended&) {
    data::abandon(DIST);
    data::durability_from_environment();
  }
  std::fclose(sink);
  unlink(path);
  return code;
}

// An import stopped at every change point of its run (a failed write and
// every write after it refused), or after it returned, then the power cut
// with the sector model: the records are those before the import or those
// after it, never a part of it. Both ways of entering the keys: many rows
// into a small file (keys rebuilt), a few into a larger one.
TEST(PowerLoss, ImportIsAllOrNothing) {
  const uint32_t seed = 17;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  platform::set_end_handler(throw_end);
  struct Case {
    int there, imported;
  };
  for (const Case c : {Case{20, 300}, Case{120, 15}}) {
    SCOPED_TRACE(std::to_string(c.there) + " there, " +
                 std::to_string(c.imported) + " imported");
    const std::string base = import_text("Base", c.there);
    const std::string more = import_text("More", c.imported);
    // A run without faults: the two states, and the change points.
    Model before, after;
    int points = 0;
    {
      PowerEnv power;
      platform::files::FaultEnv faults(&power);
      data::set_env(&faults);
      ASSERT_EQ(import(base), 0);
      before = reopen_and_read(DIST);
      data::CLOSE(DIST);
      int start = faults.changes();
      ASSERT_EQ(import(more), 0);
      points = faults.changes() - start;
      after = reopen_and_read(DIST);
      data::CLOSE(DIST);
      ASSERT_EQ(after.size(), before.size() + c.imported);
    }
    std::printf("%d change points\n", points);
    for (int k = 1; k <= points + 1; ++k) {
      SCOPED_TRACE("change point " + std::to_string(k));
      for (int cut = 0; cut < 4; ++cut) {
        PowerEnv power;
        platform::files::FaultEnv faults(&power);
        data::set_env(&faults);
        ASSERT_EQ(import(base), 0);
        faults.fail_change(k, EIO, k % 3 ? 0 : 7, true);
        int code = import(more);
        faults.clear_faults();
        platform::files::MemoryEnv disk;
        for (const auto& [path, img] : power.revert_sectors(rng))
          disk.write_file(path, img);
        data::set_env(&disk);
        Model got;
        try {
          got = reopen_and_read(DIST);
        } catch (const Ended& e) {
          ADD_FAILURE() << "reopen ended: " << e.message;
        }
        data::abandon(DIST);
        if (code == 0) EXPECT_EQ(got, after) << "an import that returned is kept";
        else EXPECT_TRUE(got == before || got == after) << got.size() << " records";
      }
    }
  }
  data::set_env(nullptr);
  platform::set_end_handler(nullptr);
}

}  // namespace
