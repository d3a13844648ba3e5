// packed.h: the stored forms of fields and the key values built from them.
//
// A packed decimal of n digits and m decimals takes (n + m + 2) / 2 bytes of
// 4-bit nibbles, high nibble first: a sign nibble (8 negative, 0 otherwise),
// then the n + m digits in BCD, most significant first, and a 0 nibble to fill
// the last byte when 1 + n + m is odd. Zero is all zero bytes (a negative
// zero aside, see pack). A string is
// its bytes, blank-padded, with no terminator.
//
// A key value is what the key files order by, compared as unsigned bytes:
// a packed component with its top bit set when not negative and every bit
// inverted when negative (numeric order); a string component case-folded
// (a..z to A..Z) when the key ignores case.
#pragma once

#include <cstdint>

#include "services/data/data_ops.h"

namespace data {

constexpr int packed_length(int digits, int decimals) {
  return (digits + decimals + 2) / 2;
}

// Stores v rounded to `decimals` places (half away from zero). A value too
// large for the digits is held at the largest that fits. A negative zero
// (-0.0 exactly) is stored with the negative sign nibble (80 00 for 3 and
// 0), which reads back as -0.0: it is how a degree of 0 South or West is
// held. Every other zero is all zero bytes.
void pack(double v, int digits, int decimals, uint8_t* out);
namespace packed {

// The two digits of a byte as a number 0..99, each nibble held to 9 as
// unpack() holds a damaged one.
struct DigitPairs {
  uint8_t value[256];
  constexpr DigitPairs() : value() {
    for (int b = 0; b < 256; ++b) {
      int hi = b >> 4, lo = b & 0x0F;
      value[b] = uint8_t((hi > 9 ? 9 : hi) * 10 + (lo > 9 ? 9 : lo));
    }
  }
};
inline constexpr DigitPairs kDigitPairs;

// 10^n: exact up to 10^22 (every such power is a double).
inline constexpr double kPowers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 100^k.
inline constexpr uint64_t kHundreds[] = {
    1ull, 100ull, 10000ull, 1000000ull, 100000000ull, 10000000000ull,
    1000000000000ull, 100000000000000ull};

// The N digits of a packed value (N up to 15) as an integer, a byte (two
// digits) at a time: digit 1 is byte 0's low nibble, digits 2k and 2k + 1
// are byte k. Each byte's pair is scaled by its own power of 100 and the
// products summed, so no byte waits on the one before it.
template <int N>
inline uint64_t digit_value(const uint8_t* p) {
  constexpr int kPairs = (N - 1) / 2;   // whole bytes after byte 0
  constexpr bool kHalf = N % 2 == 0;    // a last high nibble alone
  constexpr int kTail = kHalf ? 1 : 0;  // digits after the last whole byte
  uint64_t first = p[0] & 0x0F;
  if (first > 9) first = 9;
  uint64_t v = first * kHundreds[kPairs] * (kHalf ? 10 : 1);
  for (int k = 1; k <= kPairs; ++k)
    v += kDigitPairs.value[p[k]] * kHundreds[kPairs - k] * (kHalf ? 10 : 1);
  if constexpr (kTail) v += kDigitPairs.value[p[kPairs + 1] | 0x0F] / 10;
  return v;
}

}  // namespace packed

// unpack() of more than 15 digits (or of none), digit by digit.
double unpack_long(const uint8_t* p, int digits, int decimals);

// The exact decimal value, as the nearest double. Inline, with one unrolled
// body per count of digits up to 15, where every step stays an exact
// integer in a double too, so this is the digit-by-digit value: a field is
// read on every record of a walk.
inline double unpack(const uint8_t* p, int digits, int decimals) {
  using packed::digit_value;
  uint64_t v;
  switch (digits + decimals) {
    case 1: v = digit_value<1>(p); break;
    case 2: v = digit_value<2>(p); break;
    case 3: v = digit_value<3>(p); break;
    case 4: v = digit_value<4>(p); break;
    case 5: v = digit_value<5>(p); break;
    case 6: v = digit_value<6>(p); break;
    case 7: v = digit_value<7>(p); break;
    case 8: v = digit_value<8>(p); break;
    case 9: v = digit_value<9>(p); break;
    case 10: v = digit_value<10>(p); break;
    case 11: v = digit_value<11>(p); break;
    case 12: v = digit_value<12>(p); break;
    case 13: v = digit_value<13>(p); break;
    case 14: v = digit_value<14>(p); break;
    case 15: v = digit_value<15>(p); break;
    default: return unpack_long(p, digits, decimals);
  }
  if (decimals < 0 || decimals > 15) return unpack_long(p, digits, decimals);
  double d = double(v) / packed::kPowers[decimals];
  return (p[0] & 0x80) ? -d : d;
}
// The lowest (dir < 0) or highest (dir > 0) value the field can hold.
void pack_extreme(int digits, int decimals, int dir, uint8_t* out);
bool packed_is_zero(const uint8_t* p, int len);

// Sets field f of `record` to its cleared value: 0 zero/blank, -1 lowest
// (strings NUL), 1 highest (strings 0xFF).
void clear_field(const FieldDecl& f, uint8_t* record, int direction);

// Builds the key value of `record` into out (k.length bytes). Returns false
// when the value is null (zero or blank), whether or not the key leaves nulls
// out.
bool key_value(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
               uint8_t* out);

// Whether the record belongs in key k: builds its value into out and
// returns false when the key leaves it out.
bool key_entry_value(const FileDecl& d, const KeyDecl& k,
                     const uint8_t* record, uint8_t* out);
// The same with the record number after the value: the whole entry
// (k.length + 4 bytes) of record recno.
bool key_entry(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
               uint32_t recno, uint8_t* out);

// Whether the record belongs in key k with exactly the key value `value`
// (k.length bytes).
bool key_entry_is(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
                  const uint8_t* value);

}  // namespace data
