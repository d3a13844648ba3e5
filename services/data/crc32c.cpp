// crc32c.cpp: CRC-32C, by table or by the SSE4.2 crc32 instruction.
//
// The instruction takes 3 cycles before its result can feed the next one
// but can start one per cycle, so long runs are cut into three lanes worked
// side by side; the lanes' CRCs are then joined: the CRC of A followed by B
// is CRC(A) moved over |B| zero bytes, xor the CRC of B from a zero start.
// Moving over a fixed count of zero bytes is linear in the 32 bits, so it is
// four table lookups (tables made once, from the 32 single-bit values).
#include "services/data/crc32c.h"

#include <array>
#include <cstring>

namespace data {
namespace {

constexpr uint32_t kPoly = 0x82F63B78;  // reflected Castagnoli polynomial

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

uint32_t crc_table(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
constexpr size_t kLong = 1024;  // lane lengths (bytes, multiples of 8)
constexpr size_t kShort = 128;

__attribute__((target("sse4.2"))) uint64_t crc_serial(uint64_t c,
                                                      const uint8_t* p,
                                                      size_t words) {
  for (size_t i = 0; i < words; ++i) {
    uint64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    c = __builtin_ia32_crc32di(c, v);
  }
  return c;
}

// Moves a CRC over a fixed number of zero bytes.
class Shift {
 public:
  explicit Shift(size_t zeros) {
    static const uint8_t kZeros[kLong] = {};
    uint32_t bit[32];
    for (int i = 0; i < 32; ++i)
      bit[i] = uint32_t(crc_serial(uint32_t(1) << i, kZeros, zeros / 8));
    for (int k = 0; k < 4; ++k)
      for (uint32_t b = 0; b < 256; ++b) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i)
          if (b >> i & 1) v ^= bit[8 * k + i];
        t_[k][b] = v;
      }
  }
  uint32_t operator()(uint32_t c) const {
    return t_[0][c & 0xFF] ^ t_[1][c >> 8 & 0xFF] ^ t_[2][c >> 16 & 0xFF] ^
           t_[3][c >> 24];
  }

 private:
  uint32_t t_[4][256];
};

// Runs of 3 lanes of `lane` bytes while they fit.
__attribute__((target("sse4.2"))) uint64_t crc_lanes(uint64_t c,
                                                     const uint8_t*& p,
                                                     size_t& n, size_t lane,
                                                     const Shift& shift) {
  while (n >= 3 * lane) {
    uint64_t c1 = 0, c2 = 0;
    for (size_t i = 0; i < lane; i += 8) {
      uint64_t v0, v1, v2;
      std::memcpy(&v0, p + i, 8);
      std::memcpy(&v1, p + lane + i, 8);
      std::memcpy(&v2, p + 2 * lane + i, 8);
      c = __builtin_ia32_crc32di(c, v0);
      c1 = __builtin_ia32_crc32di(c1, v1);
      c2 = __builtin_ia32_crc32di(c2, v2);
    }
    c = shift(uint32_t(c)) ^ uint32_t(c1);
    c = shift(uint32_t(c)) ^ uint32_t(c2);
    p += 3 * lane;
    n -= 3 * lane;
  }
  return c;
}

__attribute__((target("sse4.2"))) uint32_t crc_hw(uint32_t crc,
                                                  const uint8_t* p, size_t n) {
  static const Shift long_shift(kLong), short_shift(kShort);
  uint64_t c = crc;
  c = crc_lanes(c, p, n, kLong, long_shift);
  c = crc_lanes(c, p, n, kShort, short_shift);
  c = crc_serial(c, p, n / 8);
  p += n / 8 * 8;
  n %= 8;
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n--) c32 = __builtin_ia32_crc32qi(c32, *p++);
  return c32;
}

bool have_hw() {
  static const bool hw = __builtin_cpu_supports("sse4.2");
  return hw;
}
#endif

}  // namespace

uint32_t crc32c(uint32_t crc, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  if (have_hw()) return ~crc_hw(crc, p, n);
#endif
  return ~crc_table(crc, p, n);
}

uint32_t crc32c_portable(uint32_t crc, const void* data, size_t n) {
  return ~crc_table(~crc, static_cast<const uint8_t*>(data), n);
}

}  // namespace data
