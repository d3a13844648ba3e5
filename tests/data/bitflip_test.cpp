// One flipped bit anywhere in a small DIST.DAT, and in the header and the
// leaf of DIST.K02, in turn: the start that meets it (OPEN, BUILD on 46,
// every record by number, both keys walked both ways) either ends with the
// run-time error or reads every pair exactly as before. It never crashes,
// hangs, or gives a changed, lost or revived pair without an error.
#include <string>
#include <vector>

#include "services/data/dat_format.h"
#include "services/data/keys/key_page.h"
#include "services/data/state.h"
#include "tests/data/testutil.h"

namespace {

// What a start reads, into out as it goes: each slot by number ("-" not
// found), then each key walked forward and back ("name/km@record").
void read_all(std::vector<std::string>& out) {
  auto pair = [] {
    std::string s = DIS_NAME1.str();
    return s.substr(0, s.find_last_not_of(' ') + 1) + "/" +
           std::to_string(DIS_DIST.num());
  };
  data::OPEN(DIST);
  if (ERRORCODE() == data::kKeyFileMustBeRebuilt) data::BUILD(DIST);
  if (ERRORCODE() != data::kOk) {
    out.push_back("open " + std::to_string(ERRORCODE()));
    return;
  }
  for (uint32_t n = 1; n <= DIST.state().slots() + 1; ++n) {
    data::GET(DIST, n);
    out.push_back(ERRORCODE() == data::kOk ? pair() : "-");
  }
  for (data::Key k : {DIS_BY_NAME1, DIS_BY_DIST}) {
    for (bool back : {false, true}) {
      data::SET(k);
      for (int i = 0; i < 10; ++i) {
        if (back) data::PREVIOUS(DIST);
        else data::NEXT(DIST);
        if (ERRORCODE() != data::kOk) break;
        out.push_back(pair() + "@" + std::to_string(data::POINTER(DIST)));
      }
      out.push_back("|");
    }
  }
}

class BitFlipTest : public DataTest {
 protected:
  // Five slots: live, deleted, changed by a PUT, live without a name (out
  // of the name key), live; closed cleanly.
  void make() {
    create();
    add("Alpha", 10);
    add("Bravo", 20);
    add("Charlie", 30);
    add("", 40, "Nameless");
    add("Echo", 50);
    data::GET(DIST, 2);
    data::DELETE(DIST);
    data::GET(DIST, 3);
    DIS_NAME1.set("Charlie2");
    DIS_DIST.set(31);
    data::PUT(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk);
    data::CLOSE(DIST);
  }

  // Flips every bit of bytes [from, to) of `file` in turn; returns how many
  // flips ended the run, read as before, or did neither (reported).
  void flip_all(const std::string& file, size_t from, size_t to) {
    const std::string dat = mem.read_file("DIST.DAT");
    const std::string k1 = mem.read_file("DIST.K01");
    const std::string k2 = mem.read_file("DIST.K02");
    std::vector<std::string> want;
    read_all(want);
    data::CLOSE(DIST);
    ASSERT_EQ(want.size(), 6u + 4 + 4 + 5 + 5) << "the file as made";
    int ended = 0, same = 0, bad = 0;
    for (size_t at = from; at < to; ++at) {
      for (int b = 0; b < 8; ++b) {
        mem.write_file("DIST.DAT", dat);
        mem.write_file("DIST.K01", k1);
        mem.write_file("DIST.K02", k2);
        std::string img = mem.read_file(file);
        img[at] = char(img[at] ^ (1 << b));
        mem.write_file(file, img);
        std::vector<std::string> got;
        bool end = false;
        try {
          read_all(got);
        } catch (const Ended&) {
          end = true;
        }
        data::abandon(DIST);
        // What was read before an end must be what was there.
        bool prefix = got.size() <= want.size() &&
                      std::equal(got.begin(), got.end(), want.begin());
        if (end && prefix) ++ended;
        else if (!end && got == want) ++same;
        else if (++bad <= 5)
          ADD_FAILURE() << file << " byte " << at << " bit " << b << ": "
                        << (end ? "ended after reading a changed pair"
                                : "read differently without an error");
      }
    }
    std::printf("%s [%zu, %zu): %d ended the run, %d read as before\n",
                file.c_str(), from, to, ended, same);
    EXPECT_EQ(bad, 0);
  }
};

// The files in parts, one test each, so that they run side by side.
struct Part {
  const char* name;
  const char* file;
  size_t from, to;  // to 0: the end of the file
};

class BitFlipParts : public BitFlipTest,
                     public ::testing::WithParamInterface<Part> {};

INSTANTIATE_TEST_SUITE_P(
    Files, BitFlipParts,
    ::testing::Values(Part{"DataHeaderFirstHalf", "DIST.DAT", 0, 2048},
                      Part{"DataHeaderStates", "DIST.DAT", 2048, 4096},
                      Part{"DataSlots", "DIST.DAT", 4096, 0},
                      Part{"NameKeyHeader", "DIST.K02", 0, data::kKeyHeaderSize},
                      Part{"NameKeyLeafFirstHalf", "DIST.K02", 4096, 6144},
                      Part{"NameKeyLeafSecondHalf", "DIST.K02", 6144, 8192}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(BitFlipParts, EveryBitEndsTheRunOrReadsAsBefore) {
  make();
  ASSERT_EQ(mem.read_file("DIST.K02").size(), 2 * data::kPageSize);
  const Part& p = GetParam();
  flip_all(p.file, p.from, p.to ? p.to : mem.read_file(p.file).size());
}

}  // namespace
