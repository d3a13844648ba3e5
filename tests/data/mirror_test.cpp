// The two copies of a pair, its DIST.DAT slot and its record copy in a
// DIST.K02 leaf, as a mirror: no damage confined to the data file loses a
// pair that the name key holds, `check --repair` takes every one back
// (checked against the pairs before the damage), and a repair stopped at
// any write and then hit by a power loss loses none either.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "app/cli/cli.h"
#include "services/data/bytes.h"
#include "services/data/dat_format.h"
#include "tests/data/power_env.h"
#include "tests/data/testutil.h"

namespace {

using Pairs = std::map<uint32_t, std::string>;  // record number: name

// Every live record of DIST on the current Env, opened (and rebuilt when
// it must be) as a start would.
Pairs read_pairs() {
  Pairs out;
  data::OPEN(DIST);
  if (ERRORCODE() == 46) data::BUILD(DIST);
  EXPECT_EQ(ERRORCODE(), 0) << ERROR();
  if (ERRORCODE() == 0)
    data::each_record(DIST, [&](uint32_t n) {
      out[n] = DIS_NAME1.str();
      return true;
    });
  data::CLOSE(DIST);
  return out;
}

// check --repair, its output thrown away; the exit code, -1 when the run
// ended with a run-time error.
int repair() {
  std::FILE* sink = std::fopen("/dev/null", "w");
  int code = -1;
  try {
    code = cli::check_files(true, {sink, sink});
  } catch (const Ended&) {
    data::abandon(DIST);
  }
  std::fclose(sink);
  return code;
}

using Files = std::map<std::string, std::string>;  // path: contents

// The files made and flushed, as the disk holds them before a repair.
void put_on_device(PowerEnv& power, const Files& files) {
  int h = -1;
  for (const auto& [path, img] : files) {
    power.open(path, platform::files::Mode::kCreate, &h);
    power.pwrite(h, img.data(), img.size(), 0);
    power.sync(h);
    power.close(h);
  }
}

// The changing calls of a whole repair of the files (0 when it fails).
int changes_of_repair(const Files& files) {
  platform::files::Env* was = data::env();
  PowerEnv power;
  platform::files::FaultEnv counted(&power);
  put_on_device(power, files);
  data::set_env(&counted);
  const int changes = repair() == 0 ? counted.changes() : 0;
  data::set_env(was);
  return changes;
}

class MirrorTest : public DataTest {
 protected:
  // `count` named pairs, closed; a few changed and deleted, so that the
  // copies hold the newest versions and deleted slots come between.
  Pairs fill(int count) {
    create();
    for (int i = 0; i < count; ++i) add("N" + std::to_string(1000 + i * 7 % count));
    for (uint32_t n = 5; n <= uint32_t(count); n += 37) {
      data::GET(DIST, n);
      DIS_NAME1.set("Changed " + std::to_string(n));
      data::PUT(DIST);
    }
    for (uint32_t n = 9; n <= uint32_t(count); n += 53) {
      data::GET(DIST, n);
      data::DELETE(DIST);
    }
    data::CLOSE(DIST);
    return read_pairs();
  }
  std::string dat() { return mem.read_file("DIST.DAT"); }
  // A slot's worth of seeded noise that begins with `kind`.
  std::string noise(char kind) {
    std::mt19937 rng{uint8_t(kind)};
    std::string s(g.slot_size, '\0');
    for (char& c : s) c = char(rng());
    s[0] = kind;
    return s;
  }
  const data::DataGeometry g{83};
};

// Each kind of damage to DIST.DAT alone: the repair restores every pair.
TEST_F(MirrorTest, RepairTakesBackEveryPairAfterDamageToTheDataFile) {
  const Pairs before = fill(300);
  const std::string good = dat(), k01 = mem.read_file("DIST.K01"),
                    k02 = mem.read_file("DIST.K02");
  struct Case {
    std::string name;
    std::function<void()> damage;
  };
  std::vector<Case> cases = {
      {"zeroed block", [&] {
         std::string b = good;
         b.replace(3 * 4096, 4096, std::string(4096, '\0'));
         mem.write_file("DIST.DAT", b);
       }},
      {"zeroed slot", [&] {
         std::string b = good;
         b.replace(g.offset(50), g.slot_size, std::string(g.slot_size, '\0'));
         mem.write_file("DIST.DAT", b);
       }},
      {"flipped kind byte", [&] {
         std::string b = good;
         b[g.offset(77)] ^= 0x01;
         mem.write_file("DIST.DAT", b);
       }},
      // Noise over a slot that happens to begin with the kind byte of a
      // deleted slot of the older layout, or of one set aside.
      {"noise over a slot read as deleted", [&] {
         std::string b = good;
         b.replace(g.offset(60), g.slot_size, noise('D'));
         mem.write_file("DIST.DAT", b);
       }},
      {"noise over a slot read as set aside", [&] {
         std::string b = good;
         b.replace(g.offset(61), g.slot_size, noise('X'));
         mem.write_file("DIST.DAT", b);
       }},
      {"zeroed last block", [&] {
         std::string b = good;
         b.replace(b.size() - 4096, 4096, std::string(4096, '\0'));
         mem.write_file("DIST.DAT", b);
       }},
      {"emptied to 0 bytes", [&] { mem.write_file("DIST.DAT", ""); }},
      {"deleted", [&] { mem.unlink("DIST.DAT"); }},
      {"deleted with the other key file", [&] {
         mem.unlink("DIST.DAT");
         mem.unlink("DIST.K01");
       }},
      {"cut, then extended with zeros", [&] {
         std::string b = good.substr(0, 2 * 4096 + 500);
         b.resize(good.size() + 30 * 4096, '\0');
         mem.write_file("DIST.DAT", b);
       }},
      {"cut, then extended by another write", [&] {
         std::string b = good.substr(0, 2 * 4096);
         b.resize(good.size() - 4096, '\0');
         b += std::string(4096, 'x');
         mem.write_file("DIST.DAT", b);
       }},
      {"replaced by a text file", [&] {
         mem.write_file("DIST.DAT", "from name,to name\nLondon,Paris\n");
       }},
      {"cut inside the header", [&] { mem.write_file("DIST.DAT", good.substr(0, 100)); }},
      {"both state copies damaged", [&] {
         std::string b = good;
         b[data::kStateOffset[0] + 3] ^= 0x10;
         b[data::kStateOffset[1] + 3] ^= 0x10;
         mem.write_file("DIST.DAT", b);
       }},
      {"swapped key files and a cut", [&] {
         mem.write_file("DIST.DAT", good.substr(0, 5 * 4096));
         mem.write_file("DIST.K01", k02);
         mem.write_file("DIST.K02", k01);
       }},
  };
  for (uint64_t cut = 4096; cut < good.size(); cut += 4096)
    cases.push_back({"cut at " + std::to_string(cut),
                     [&, cut] { mem.write_file("DIST.DAT", good.substr(0, cut)); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_file("DIST.DAT", good);
    mem.write_file("DIST.K01", k01);
    mem.write_file("DIST.K02", k02);
    c.damage();
    // Nothing on the way to the repair makes or rebuilds over the copies.
    try {
      data::OPEN(DIST);
      if (ERRORCODE() == data::kFileNotFound) data::CREATE(DIST);
      if (ERRORCODE() == 46) data::BUILD(DIST);
    } catch (const Ended&) {
    }
    data::abandon(DIST);
    ASSERT_EQ(repair(), 0);
    EXPECT_EQ(read_pairs(), before);
  }
}

// The rebuild at a start after a run that did not close takes back a slot
// whose noise reads as set aside, as the repair does.
TEST_F(MirrorTest, StartRebuildTakesBackASlotReadAsSetAside) {
  const Pairs before = fill(100);
  std::string b = dat();
  b.replace(g.offset(40), g.slot_size, noise('X'));
  mem.write_file("DIST.DAT", b);
  data::mark_keys_for_rebuild(DIST);
  EXPECT_EQ(read_pairs(), before);
}

// Key files that hold no pair, beside a data file deleted or emptied,
// keep nobody from starting afresh: the first start makes all three files
// again, and nothing is lost since nothing was held.
TEST_F(MirrorTest, KeyFilesHoldingNoPairDoNotBlockANewFile) {
  fill(20);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), 0);
  for (uint32_t n = 1; n <= 20; ++n) {
    data::GET(DIST, n);
    if (ERRORCODE() == 0) data::DELETE(DIST);
  }
  data::CLOSE(DIST);
  const std::string k01 = mem.read_file("DIST.K01"), k02 = mem.read_file("DIST.K02");
  std::string damaged_k02 = k02;
  damaged_k02[10] ^= 0x40;
  struct Case {
    std::string name;
    std::string k01, k02;  // "" for none
  };
  const Case cases[] = {
      {"every pair deleted", k01, k02},
      {"no name key", k01, ""},
      {"a damaged name key", k01, damaged_k02},
  };
  for (const Case& c : cases) {
    for (bool emptied : {false, true}) {
      SCOPED_TRACE(c.name + (emptied ? ", data file emptied" : ", data file deleted"));
      for (const char* f : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(f);
      if (emptied) mem.write_file("DIST.DAT", "");
      if (!c.k01.empty()) mem.write_file("DIST.K01", c.k01);
      if (!c.k02.empty()) mem.write_file("DIST.K02", c.k02);
      data::OPEN(DIST);
      ASSERT_EQ(ERRORCODE(), data::kFileNotFound) << ERROR();
      data::CREATE(DIST);
      ASSERT_EQ(ERRORCODE(), 0) << ERROR();
      add("Fresh");
      data::CLOSE(DIST);
      const Pairs now = read_pairs();
      ASSERT_EQ(now.size(), 1u);
      EXPECT_EQ(now.begin()->second.substr(0, 6), "Fresh ");
    }
  }
}

// One changed bit anywhere the header is read: the repair mends the
// header (or finds nothing wrong) and every pair is there.
TEST_F(MirrorTest, AnyBadBitInTheHeaderIsMended) {
  const Pairs before = fill(30);
  const std::string good = dat(), k02 = mem.read_file("DIST.K02");
  std::vector<size_t> bytes;
  for (size_t i = 0; i < 48; ++i) bytes.push_back(i);
  const size_t decl = data::get32(reinterpret_cast<const uint8_t*>(good.data()) + 32);
  for (size_t i = 64; i < 64 + decl; ++i) bytes.push_back(i);  // the declaration
  for (uint32_t s : data::kStateOffset)
    for (size_t i = 0; i < data::kStateSize; ++i) bytes.push_back(s + i);
  for (size_t at : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
      std::string b = good;
      b[at] ^= char(1 << bit);
      mem.write_file("DIST.DAT", b);
      mem.write_file("DIST.K02", k02);
      ASSERT_EQ(repair(), 0);
      ASSERT_EQ(read_pairs(), before);
    }
  }
}

// A data file of another directory put in the place of DIST.DAT: neither
// file is damaged and they disagree, so the start and the commands refuse
// it naming both, and nothing is rebuilt over the name key's copies.
TEST_F(MirrorTest, ReplacedDataFileIsNamedAndTheCopiesKept) {
  fill(40);
  const std::string k02 = mem.read_file("DIST.K02");
  const std::string ours = dat();
  mem.unlink("DIST.DAT");
  mem.unlink("DIST.K01");
  mem.unlink("DIST.K02");
  fill(3);  // another file, its id another
  const std::string theirs = dat();
  mem.write_file("DIST.DAT", theirs);
  mem.write_file("DIST.K02", k02);
  const std::string k01 = mem.read_file("DIST.K01");
  std::string m = run_ends([] { data::OPEN(DIST); });
  EXPECT_NE(m.find("DIST.DAT: is not the data file its key files were made for: "
                   "DIST.K02 holds 39 pairs of another data file"),
            std::string::npos) << m;
  m = run_ends([] { data::OPEN_READ_ONLY(DIST); });
  EXPECT_NE(m.find("is not the data file"), std::string::npos) << m;
  EXPECT_EQ(mem.read_file("DIST.K02"), k02);
  EXPECT_EQ(mem.read_file("DIST.K01"), k01);
  EXPECT_EQ(dat(), theirs);
  // Putting back the file they came with is the way to keep them.
  mem.write_file("DIST.DAT", ours);
  EXPECT_EQ(read_pairs().size(), 39u);
}

// A repair of a file cut short, and of one with a block zeroed, stopped at
// each of its writes (that write and every later one refused), then the
// power cut with the unflushed writes kept at random (torn, out of order)
// or by sector: a second repair still finds every pair. The disks are
// sampled with a fixed seed: the repair writes back hundreds of slots
// before its flush, each of which may be kept, lost or torn on its own
// (and each sector may hold any of its versions), far too many disks to
// try them all; the test below tries every one for a repair small enough.
TEST_F(MirrorTest, RepairStoppedByAPowerLossLosesNoPair) {
  const uint32_t seed = 30;
  std::mt19937 rng(seed);
  const Pairs before = fill(300);
  const std::string good = dat(), k01 = mem.read_file("DIST.K01"),
                    k02 = mem.read_file("DIST.K02");
  std::string zeroed = good;
  zeroed.replace(4 * 4096, 4096, std::string(4096, '\0'));
  for (const std::string& damaged : {good.substr(0, 3 * 4096 + 100), zeroed}) {
    SCOPED_TRACE(damaged.size());
    const Files files = {{"DIST.DAT", damaged}, {"DIST.K01", k01}, {"DIST.K02", k02}};
    const int points = changes_of_repair(files);
    ASSERT_GT(points, 3);
    for (int k = 1; k <= points; ++k) {
      SCOPED_TRACE("stopped at change " + std::to_string(k));
      for (int cut = 0; cut < 6; ++cut) {
        PowerEnv power;
        platform::files::FaultEnv stop(&power);
        put_on_device(power, files);
        data::set_env(&stop);
        stop.fail_change(k, EIO, k % 3 ? 0 : 9, true);
        repair();
        platform::files::MemoryEnv disk;
        const auto after = cut % 2 ? power.revert_sectors(rng) : power.cut(rng);
        for (const auto& [path, img] : after) disk.write_file(path, img);
        data::set_env(&disk);
        ASSERT_EQ(repair(), 0);
        ASSERT_EQ(read_pairs(), before);
      }
    }
  }
  data::set_env(&faults);
}

// A repair small enough for every disk a power cut can leave: a file cut
// short by six slots, stopped at each of its writes, then each change
// since the last flush kept, lost or torn, in every combination.
TEST_F(MirrorTest, SmallRepairStoppedByAPowerLossLosesNoPairInAnyWriteOrder) {
  const Pairs before = fill(12);
  const std::string good = dat(), k01 = mem.read_file("DIST.K01"),
                    k02 = mem.read_file("DIST.K02");
  const std::string damaged = good.substr(0, g.offset(6) + 20);
  const Files files = {{"DIST.DAT", damaged}, {"DIST.K01", k01}, {"DIST.K02", k02}};
  const int points = changes_of_repair(files);
  ASSERT_GT(points, 3);
  size_t disks_tried = 0;
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k));
    PowerEnv power;
    platform::files::FaultEnv stop(&power);
    put_on_device(power, files);
    data::set_env(&stop);
    stop.fail_change(k, EIO, 0, true);
    repair();
    std::vector<std::map<std::string, std::string>> disks;
    ASSERT_TRUE(power.every_cut(5000, &disks)) << "too many disks to try them all";
    for (const auto& after : disks) {
      platform::files::MemoryEnv disk;
      for (const auto& [path, img] : after) disk.write_file(path, img);
      data::set_env(&disk);
      ASSERT_EQ(repair(), 0);
      ASSERT_EQ(read_pairs(), before);
      ++disks_tried;
    }
  }
  EXPECT_GT(disks_tried, size_t(points));
  data::set_env(&faults);
}

}  // namespace

namespace {

// check --repair's report.
std::string repair_text() {
  std::FILE* out = std::tmpfile();
  try {
    cli::check_files(true, {out, out});
  } catch (const Ended&) {
    data::abandon(DIST);
  }
  std::rewind(out);
  std::string s;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) s.append(buf, n);
  std::fclose(out);
  return s;
}

// A name key put back from a copy made before the last changes: its copies
// may be of pairs deleted or changed since, so neither the repair nor a
// start's rebuild takes them back or rebuilds them away until the user
// chooses; --keep-copies takes them back as they were, and says so.
TEST_F(MirrorTest, OlderNameKeyWaitsForTheUsersChoice) {
  const Pairs first = fill(100);
  const std::string old_k02 = mem.read_file("DIST.K02");
  data::OPEN(DIST);
  data::GET(DIST, 20);
  data::DELETE(DIST);
  data::GET(DIST, 21);
  DIS_NAME1.set("Renamed 21");
  data::PUT(DIST);
  data::CLOSE(DIST);
  std::string b = dat();
  for (uint32_t n : {20u, 21u})
    b.replace(g.offset(n), g.slot_size, std::string(g.slot_size, '\0'));
  mem.write_file("DIST.DAT", b);
  mem.write_file("DIST.K02", old_k02);
  const std::string k01 = mem.read_file("DIST.K01");
  std::string m = repair_text();
  EXPECT_NE(m.find("DIST.DAT: 2 records are missing or damaged; DIST.K02 holds copies "
                   "of 2, but it is older than DIST.DAT"), std::string::npos) << m;
  m = run_ends([] {
    data::OPEN(DIST);
    if (ERRORCODE() == 46) data::BUILD(DIST);
  });
  data::abandon(DIST);
  EXPECT_NE(m.find("2 of its records have copies only in DIST.K02, which is older"),
            std::string::npos) << m;
  EXPECT_EQ(dat(), b);
  EXPECT_EQ(mem.read_file("DIST.K01"), k01);
  EXPECT_EQ(mem.read_file("DIST.K02"), old_k02);
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(cli::check_files(true, {out, out}, true), 0);
  std::fclose(out);
  EXPECT_EQ(read_pairs(), first);  // as they were when the name key was made
}

}  // namespace
