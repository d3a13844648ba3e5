// number.h: the two paths behind format_number and round_to_field.
//
// The exact path writes the value with 14 significant digits and rounds that
// decimal text half away from zero on the first dropped digit. The short path
// rounds the binary value scaled by 10^decimals directly, and declines (returns
// false) wherever that could differ from the exact path: a scaled value of
// 10^9 or more, a fraction within 1e-5 of a half, more than 9 decimals, and
// anything not finite. format_number and round_to_field try the short path
// first; tests hold the two paths equal. A caller that fills fixed fields of
// its own (the report's lines) calls format_into, which gives what
// format_number gives straight into the field's bytes; format_whole is its
// path for a whole-number picture of at most 8 positions, and
// format_distance for the six-position grouped one of the distances, inline
// here so that a caller filling such a field on every line of a report pays
// no call for it.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "services/screen/screen.h"

namespace screen::numbers {

std::string format_exact(double value, const Picture& pic);
double round_exact(double value, int decimals);

// Writes exactly max(pic.width, 0) bytes at `dst` and returns true, or returns
// false with `dst` untouched.
bool format_short(double value, const Picture& pic, char* dst);
// Stores the field's value in `*out` and returns true, or returns false.
bool round_short(double value, int decimals, double* out);

// Writes exactly max(pic.width, 0) bytes at `dst`: the text format_number
// gives, with no string built. Where the short path declines, the 14-digit
// text is rounded as a whole number of its digits; only a field text beyond
// 32 bits (or more than 9 decimals, or a value not finite) goes through
// format_exact.
void format_into(double value, const Picture& pic, char* dst);

// format_into for all but what format_whole takes itself.
void format_other(double value, const Picture& pic, char* dst);

// Whether `value` shows as a negative zero in `pic`: the degree of 0 of a
// position South or West, "-0" in a picture with a sign. A negative value
// that rounds to zero, and a negative zero in a picture without a sign (a
// distance), show as "0".
inline bool negative_zero(double value, const Picture& pic) {
  return pic.sign && value == 0 && std::signbit(value);
}
// The text of a negative zero in exactly max(pic.width, 0) bytes: "-0"
// (with the picture's decimals, "-0.00") right-aligned, or asterisks.
void put_negative_zero(const Picture& pic, char* dst);

namespace word {

inline constexpr double kLimit = 1e9;      // scaled values below this take a short path
inline constexpr double kNearHalf = 1e-5;  // fractions this close to a half do not

// A whole-number picture of 1 to 8 positions, whose text put_whole builds
// in one 64-bit word.
inline bool whole_picture(const Picture& pic) {
  return pic.decimals == 0 && static_cast<unsigned>(pic.width - 1) < 8;
}

// s >= 0 (below 2^31) rounded half away from zero into `*r`, or false when
// the exact path must decide: a fraction within kNearHalf of a half but
// not exactly one. Adding 2^52 leaves the nearest whole number in the low
// bits of the sum, and s minus that whole number is exact, so a fraction
// near a half shows as a difference near +-0.5. An exact half (a distance
// of 1,234.50) is rounded up here, as the exact path's 14 digits round it,
// instead of taking that path. (Nearest-even and half away differ only at
// a half.)
inline bool round_whole(double s, uint32_t* r) {
  const double sum = s + 0x1p52;
  const double nearest = sum - 0x1p52;
  const double off = std::fabs(s - nearest);
  *r = static_cast<uint32_t>(std::bit_cast<uint64_t>(sum));
  if (off < 0.5 - kNearHalf) return true;
  if (off != 0.5) return false;
  if (s > nearest) ++*r;  // the sum went to the even one below
  return true;
}

// |value| rounded half away from zero into `*r`, or false when the exact
// path must decide (round_whole, kLimit or more, NaN).
inline bool whole_round(double value, uint32_t* r) {
  const double s = std::fabs(value);
  if (!(s < kLimit)) return false;
  return round_whole(s, r);
}

// "000" to "999", four bytes apart with a 0 after each: three digits in one
// load.
inline constexpr std::array<char, 4000> kTriples = [] {
  std::array<char, 4000> t{};
  for (int i = 0; i < 1000; ++i) {
    t[4 * i] = static_cast<char>('0' + i / 100);
    t[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    t[4 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The three digits of n < 1000 as bytes in memory order (little-endian: the
// first digit in the low byte).
inline uint64_t triple(uint32_t n) {
  uint32_t t;
  std::memcpy(&t, kTriples.data() + 4 * n, 4);
  return t;
}

// Writes the low `n` (1..8) bytes of `w` at dst, in memory order.
inline void store_low(char* dst, uint64_t w, int n) {
  if (n == 8) {
    std::memcpy(dst, &w, 8);
  } else if (n >= 4) {
    const auto head = static_cast<uint32_t>(w);
    const auto tail = static_cast<uint32_t>(w >> (8 * (n - 4)));
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<char>(w >> (8 * i));
  }
}

// The text of r in a whole-number picture: built right-aligned in one word
// from three-digit table entries, the comma between them and the blanks
// before it masked in, so that no branch hangs on the figures (random
// distances would mispredict a digit loop's end on nearly every number).
// REQUIRES: whole_picture(pic).
inline void put_whole(uint32_t r, bool neg, const Picture& pic, char* dst) {
  constexpr uint64_t kBlanks = 0x2020202020202020;
  const int width = pic.width;
  if (r >= (pic.grouped ? 1000000u : 100000000u)) {  // more than 8 positions
    std::memset(dst, '*', width);
    return;
  }
  // The digits right-aligned in 8 bytes, and what w holds where its text
  // has not started: zeros, the comma among them, a 0 byte on the left.
  uint64_t w, lead;
  if (pic.grouped) {  // r < 10^6: ?abc,def
    w = triple(r / 1000) << 8 | uint64_t{','} << 32 | triple(r % 1000) << 40;
    lead = 0x3030302C30303000;  // "\0" "000" "," "000", first byte lowest
  } else {  // r < 10^8: abcdefgh
    w = triple(r / 1000000) >> 8 | triple(r / 1000 % 1000) << 16 | triple(r % 1000) << 40;
    lead = 0x3030303030303030;
  }
  // The first byte that differs from `lead` starts the text; the last digit
  // always shows (zero is a single 0).
  int pad = std::countr_zero((w ^ lead) | uint64_t{0xFF} << 56) / 8;  // 0..7
  const bool minus = neg && r != 0;
  pad -= minus;
  if (8 - pad > width) {
    std::memset(dst, '*', width);
    return;
  }
  const uint64_t before = (uint64_t{1} << (8 * pad)) - 1;
  w = (w & ~before) | (kBlanks & before);
  if (minus) w = (w & ~(uint64_t{0xFF} << (8 * pad))) | (uint64_t{'-'} << (8 * pad));
  store_low(dst, w >> (8 * (8 - width)), width);
}

// The six-position grouped picture (the report's distances): "    12",
// " 1,234", "99,999".
inline bool distance_picture(const Picture& pic) {
  return pic.decimals == 0 && pic.width == 6 && pic.grouped;
}

// The last four bytes of a figure below 100,000 in the distance picture,
// by its last three digits n: entries 0 to 999 for a figure below 1,000
// (a blank and n right-aligned, "   0" for 0), entries 1000 to 1999 for
// one of 1,000 or more ("," and n's three digits).
inline constexpr std::array<char, 8000> kDistanceTails = [] {
  std::array<char, 8000> t{};
  for (int i = 0; i < 1000; ++i) {
    char* lone = &t[4 * i];
    lone[0] = ' ';
    lone[1] = i >= 100 ? static_cast<char>('0' + i / 100) : ' ';
    lone[2] = i >= 10 ? static_cast<char>('0' + i / 10 % 10) : ' ';
    lone[3] = static_cast<char>('0' + i % 10);
    char* grouped = &t[4 * (1000 + i)];
    grouped[0] = ',';
    grouped[1] = static_cast<char>('0' + i / 100);
    grouped[2] = static_cast<char>('0' + i / 10 % 10);
    grouped[3] = static_cast<char>('0' + i % 10);
  }
  return t;
}();
// n < 100 in two bytes, right-aligned ("  " for 0: the thousands of a
// figure below 1,000, which has none).
inline constexpr std::array<char, 200> kRight2 = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = i >= 10 ? static_cast<char>('0' + i / 10) : ' ';
    t[2 * i + 1] = i >= 1 ? static_cast<char>('0' + i % 10) : ' ';
  }
  return t;
}();

// The text of r < 100,000 in the distance picture: two bytes of thousands
// and four of ",ddd" (or " " and the figure right-aligned below 1,000).
// Which half of kDistanceTails is picked by arithmetic, not a branch: the
// figures of a report's distances fall on both sides of 1,000 at random,
// and a branch on them would be mispredicted on a good share of lines.
inline void put_distance(uint32_t r, char* dst) {
  const uint32_t hi = r / 1000, lo = r - hi * 1000;
  const uint32_t at = 4 * (lo + 1000 * static_cast<uint32_t>(hi != 0));
  std::memcpy(dst, kRight2.data() + 2 * hi, 2);
  std::memcpy(dst + 2, kDistanceTails.data() + at, 4);
}

}  // namespace word

// format_into for a whole-number picture. REQUIRES: word::whole_picture(pic).
inline void format_whole(double value, const Picture& pic, char* dst) {
  if (negative_zero(value, pic)) return put_negative_zero(pic, dst);
  uint32_t r;
  if (word::whole_round(value, &r)) return word::put_whole(r, value < 0, pic, dst);
  format_other(value, pic, dst);
}

// format_into for the distance picture: a figure from 0 to 99,999 (not
// negative) by table, anything else as format_whole writes it.
// REQUIRES: word::distance_picture(pic).
// Below 99,999.5 the rounded figure is at most 99,999: whole_round's test
// against kLimit and the test of the figure fold into that one comparison.
inline void format_distance(double value, const Picture& pic, char* dst) {
  uint32_t r;
  if (value >= 0 && value < 99999.5 && word::round_whole(value, &r))
    return word::put_distance(r, dst);
  format_whole(value, pic, dst);
}

}  // namespace screen::numbers
