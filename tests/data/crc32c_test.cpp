// CRC-32C: the known check value, and the instruction's path (words, then
// the bytes left) equal to the table at every length and alignment.
#include "services/data/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(Crc32cTest, CheckValue) {
  EXPECT_EQ(data::crc32c(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(data::crc32c_portable(0, "123456789", 9), 0xE3069283u);
  EXPECT_EQ(data::crc32c(0, "", 0), 0u);
}

TEST(Crc32cTest, InstructionPathEqualsTableAtEveryLengthAndAlignment) {
  const uint64_t seed = 20240607;
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> buf(4096 + 64);
  for (auto& b : buf) b = uint8_t(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {4076u, 4095u, 4096u}) lengths.push_back(n);
  for (size_t n : lengths)
    for (size_t at = 0; at < 8; ++at) {
      uint32_t start = uint32_t(rng());
      ASSERT_EQ(data::crc32c(start, buf.data() + at, n),
                data::crc32c_portable(start, buf.data() + at, n))
          << "seed " << seed << " length " << n << " at " << at;
    }
}

// A CRC extended piece by piece equals the CRC of the whole.
TEST(Crc32cTest, ExtendsAcrossPieces) {
  std::vector<uint8_t> buf(5000);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 7 + 3);
  uint32_t whole = data::crc32c(0, buf.data(), buf.size());
  uint32_t c = data::crc32c(0, buf.data(), 16);
  c = data::crc32c(c, buf.data() + 16, 4000);
  c = data::crc32c(c, buf.data() + 4016, buf.size() - 4016);
  EXPECT_EQ(c, whole);
}

}  // namespace
