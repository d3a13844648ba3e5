// Power loss: a seeded script of durable changes runs on an Env that keeps
// only what was flushed; at many points the power is cut (unflushed writes
// kept at random, some torn) and the disk is opened as the next start
// would. Every change whose ADD, PUT or DELETE returned must be there, the
// change in flight wholly or not at all, and the keys must agree.
#include <cerrno>
#include <random>
#include <string>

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
    ASSERT_EQ(ERRORCODE(), 0);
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

}  // namespace
