// BUILD: the key files it writes for a fixed seeded data file, byte for byte,
// whether its entries are sorted in memory or in runs merged from disk.
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include "services/data/crc32c.h"
#include "services/data/dat_format.h"
#include "services/data/keys/key_build.h"
#include "services/data/keys/key_check.h"
#include "tests/data/testutil.h"

namespace {

using platform::files::Op;

class BuildTest : public DataTest {
 protected:
  void TearDown() override {
    data::set_build_buffer(0);
    DataTest::TearDown();
  }

  // 6000 pairs drawn from a fixed seed: names from few syllables in mixed
  // case (many equal keys), 2 % blank names, 2 % zero distances; every 17th
  // deleted, and record 100 damaged (BUILD takes it back from its copy in
  // the name key). The name key gets three levels.
  void seeded() {
    data::set_durable(false);
    create();
    std::mt19937 rng(20240611);
    const char* syl[] = {"ka", "LO", "mi", "Ber", "gen", "OS", "sta", "vIk"};
    for (int i = 0; i < 6000; ++i) {
      std::string name;
      if (rng() % 50 != 0)
        for (int s = 1 + rng() % 3; s > 0; --s) name += syl[rng() % 8];
      double dist = rng() % 50 == 0 ? 0 : double(rng() % 2000000) / 100;
      data::CLEAR(DIST);
      DIS_NAME1.set(name);
      DIS_NAME2.set("TO");
      DIS_DIST.set(dist);
      data::APPEND(DIST);
      ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    }
    data::CLOSE(DIST);
    data::OPEN(DIST);
    data::BUILD(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    for (uint32_t n = 17; n <= 6000; n += 17) {
      data::GET(DIST, n);
      data::DELETE(DIST);
      ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    }
    data::CLOSE(DIST);
    data::DataGeometry g(83);
    std::string b = mem.read_file("DIST.DAT");
    b[g.offset(100) + 30] ^= 0x20;
    mem.write_file("DIST.DAT", b);
  }

  // Which call of kind op (from 1, in the log) first went to a path
  // ending in suffix; 0 when none.
  int nth_call(Op op, const std::string& suffix) {
    int nth = 0;
    for (const auto& call : faults.log()) {
      if (call.op != op) continue;
      ++nth;
      if (call.path.ends_with(suffix)) return nth;
    }
    return 0;
  }

  // CRC-32C of a key file with the fields that name the data file's run
  // (file id, close seq) and the header's own CRC taken out.
  uint32_t digest(const std::string& path) {
    std::string b = mem.read_file(path);
    EXPECT_GT(b.size(), 4096u) << path;
    for (size_t i = 24; i < 40; ++i) b[i] = 0;
    for (size_t i = 68; i < 72; ++i) b[i] = 0;
    return data::crc32c(0, b.data(), b.size());
  }
};

// The digests are those of the key files BUILD wrote when it still sorted
// every entry in memory at once.
TEST_F(BuildTest, KeyFilesOfASeededFileAreTheSameInMemoryOrInRuns) {
  seeded();
  const struct {
    size_t buffer;
    bool runs;  // the buffer is too small for all entries
  } cases[] = {{0, false}, {64 << 10, true}, {4 << 10, true}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer);
    data::set_build_buffer(c.buffer);
    faults.clear_log();
    data::OPEN(DIST);
    data::BUILD(DIST);
    data::set_build_buffer(0);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    EXPECT_EQ(digest("DIST.K01"), 0x15a02b08u);
    EXPECT_EQ(digest("DIST.K02"), 0x7b7f5719u);
    EXPECT_EQ(mem.read_file("DIST.K02").size(), 189u * 4096);
    EXPECT_EQ(mem.read_file("DIST.K02")[48], 3) << "height";
    EXPECT_EQ(mem.read_file("DIST.DAT")[data::DataGeometry(83).offset(100)],
              'S');
    EXPECT_EQ(data::check_file(DIST), "");
    data::CLOSE(DIST);
    int run_writes = 0;
    for (const auto& call : faults.log())
      run_writes += call.op == Op::kWrite && call.path.ends_with(".RUN");
    EXPECT_EQ(run_writes > 0, c.runs);
    for (const char* p : {"DIST.K01.RUN", "DIST.K02.RUN", "DIST.K01.NEW",
                          "DIST.K02.NEW"})
      EXPECT_FALSE(mem.exists(p)) << p;
  }
}

// Writing the runs fails (a full disk): the run ends as when the key file
// itself cannot be written, with the same message and the same files left,
// and the next BUILD mends everything.
TEST_F(BuildTest, FailedRunWriteEndsAsAFailedKeyFileWrite) {
  seeded();
  const std::string dat = mem.read_file("DIST.DAT");
  struct Outcome {
    std::string message, k01, dat;
    bool k02;
  };
  auto fail_at = [&](size_t buffer, const std::string& suffix) {
    mem.write_file("DIST.DAT", dat);
    data::set_build_buffer(buffer);
    data::OPEN(DIST);
    faults.clear_log();
    data::BUILD(DIST);  // a dry run, to find the write
    EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
    data::CLOSE(DIST);
    int nth = nth_call(Op::kWrite, suffix);
    EXPECT_GT(nth, 0) << suffix;
    mem.write_file("DIST.DAT", dat);
    mem.unlink("DIST.K02");
    data::OPEN(DIST);
    faults.fail(Op::kWrite, nth, ENOSPC);
    Outcome o;
    o.message = run_ends([] { data::BUILD(DIST); });
    faults.clear_faults();
    data::set_build_buffer(0);
    o.k01 = mem.read_file("DIST.K01");
    o.dat = mem.read_file("DIST.DAT");
    o.k02 = mem.exists("DIST.K02");
    for (const char* p : {"DIST.K01.RUN", "DIST.K02.RUN", "DIST.K01.NEW",
                          "DIST.K02.NEW"})
      EXPECT_FALSE(mem.exists(p)) << p;
    return o;
  };
  // The name key's first run, against its key file as it is written
  // whole from memory.
  Outcome runs = fail_at(4 << 10, "DIST.K02.RUN");
  Outcome whole = fail_at(0, "DIST.K02.NEW");
  EXPECT_NE(runs.message.find("ERROR IN BUILD: DIST.K02: cannot be written"),
            std::string::npos) << runs.message;
  EXPECT_EQ(runs.message, whole.message);
  EXPECT_EQ(runs.dat, whole.dat);  // record 100 marked in both
  EXPECT_EQ(runs.dat[data::DataGeometry(83).offset(100)], 'X');
  EXPECT_EQ(runs.k01.substr(4096), whole.k01.substr(4096));
  EXPECT_FALSE(runs.k02);
  EXPECT_FALSE(whole.k02);
  data::OPEN(DIST);
  EXPECT_EQ(ERRORCODE(), data::kKeyFileMustBeRebuilt);
  data::set_build_buffer(4 << 10);
  data::BUILD(DIST);
  data::set_build_buffer(0);
  ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  // Record 100 set aside: its copy went with the old DIST.K02.
  EXPECT_EQ(digest("DIST.K02"), 0xc849d8a2u);
  EXPECT_EQ(data::check_file(DIST), "");
}

// A run file left by a BUILD that stopped on the way is overwritten by the
// next BUILD that needs one, removed by one that does not; a run file that
// cannot be read back ends the run naming it.
TEST_F(BuildTest, LeftOverRunFilesGoAndUnreadableRunsEndTheRun) {
  seeded();
  for (size_t buffer : {size_t(0), size_t(4 << 10)}) {
    mem.write_file("DIST.K02.RUN", std::string(100000, '\xFF'));
    data::set_build_buffer(buffer);
    data::OPEN(DIST);
    data::BUILD(DIST);
    data::set_build_buffer(0);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
    EXPECT_EQ(digest("DIST.K02"), 0x7b7f5719u);
    EXPECT_FALSE(mem.exists("DIST.K02.RUN"));
    data::CLOSE(DIST);
  }
  data::set_build_buffer(4 << 10);
  for (const char* run : {"DIST.K01.RUN", "DIST.K02.RUN"}) {
    SCOPED_TRACE(run);
    data::OPEN(DIST);
    faults.clear_log();
    data::BUILD(DIST);
    data::CLOSE(DIST);
    int nth = nth_call(Op::kRead, run);
    ASSERT_GT(nth, 0);
    data::OPEN(DIST);
    faults.fail(Op::kRead, nth, EIO);
    std::string m = run_ends([] { data::BUILD(DIST); });
    faults.clear_faults();
    EXPECT_NE(m.find(std::string("ERROR IN BUILD: ") + run + ": read failed"),
              std::string::npos) << m;
    EXPECT_FALSE(mem.exists("DIST.K01.RUN"));
    EXPECT_FALSE(mem.exists("DIST.K02.RUN"));
    data::OPEN(DIST);
    if (ERRORCODE() == 46) data::BUILD(DIST);
    EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
    EXPECT_EQ(digest("DIST.K02"), 0x7b7f5719u);
    data::CLOSE(DIST);
  }
}

}  // namespace
