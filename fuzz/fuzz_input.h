// fuzz_input.h: how a fuzz input is cut into the three files of DIST.
//
// Input: a mode byte (bit 0: recompute every checksum first, so that
// mutations reach past the checksums into the tree and record logic), u32
// (little-endian) length of DIST.DAT, its bytes, u32 length of DIST.K01,
// its bytes, and the rest as DIST.K02. Lengths beyond the input are cut to
// what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

struct Files {
  uint8_t mode = 0;
  std::string dat, k01, k02;
};

inline std::string take(const uint8_t*& p, size_t& n) {
  uint32_t len = 0;
  for (int i = 0; i < 4 && n > 0; ++i, ++p, --n) len |= uint32_t(*p) << (8 * i);
  size_t k = len < n ? len : n;
  std::string s(reinterpret_cast<const char*>(p), k);
  p += k;
  n -= k;
  return s;
}

inline Files split(const uint8_t* p, size_t n) {
  Files f;
  if (n > 0) {
    f.mode = *p++;
    --n;
  }
  f.dat = take(p, n);
  f.k01 = take(p, n);
  f.k02.assign(reinterpret_cast<const char*>(p), n);
  return f;
}

inline std::string join(const Files& f) {
  std::string out(1, char(f.mode));
  for (const std::string* s : {&f.dat, &f.k01}) {
    uint32_t len = uint32_t(s->size());
    for (int i = 0; i < 4; ++i) out += char(len >> (8 * i));
    out += *s;
  }
  return out + f.k02;
}

}  // namespace fuzz
