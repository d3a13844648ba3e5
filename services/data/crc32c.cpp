// crc32c.cpp: CRC-32C, by the SSE4.2 crc32 instruction where the processor
// has it (eight bytes a step, then the bytes left), else by table.
#include "services/data/crc32c.h"

#include <array>
#include <cstring>

namespace data {
namespace {

// Both routes work on the raw register, and the two entry points invert it on the way in and out,
// so a result passed back as crc carries the sum on over the next bytes.
constexpr uint32_t kPoly = 0x82F63B78;  // reflected Castagnoli polynomial

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Low bit first: 0x80 shifts down to 1 in seven steps and the eighth leaves kPoly, so t[128]
    // is kPoly.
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
__attribute__((target("sse4.2"))) uint32_t crc_hw(uint32_t crc,
                                                  const uint8_t* p, size_t n) {
  uint64_t c = crc;
  for (; n >= 8; p += 8, n -= 8) {
    // Copied, since p may have no 8-byte alignment.
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = __builtin_ia32_crc32di(c, v);
  }
  // The upper half is zero here, so the cast loses nothing.
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; n > 0; --n) c32 = __builtin_ia32_crc32qi(c32, *p++);
  return c32;
}

bool have_hw() {
  // Asked of the processor once, on the first call.
  static const bool hw = __builtin_cpu_supports("sse4.2");
  return hw;
}
#endif

}  // namespace

uint32_t crc32c(uint32_t crc, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (have_hw()) return ~crc_hw(~crc, p, n);
#endif
  return ~crc_table(~crc, p, n);
}

uint32_t crc32c_portable(uint32_t crc, const void* data, size_t n) {
  return ~crc_table(~crc, static_cast<const uint8_t*>(data), n);
}

}  // namespace data
