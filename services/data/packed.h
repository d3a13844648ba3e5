// packed.h: the stored forms of fields and the key values built from them.
//
// A packed decimal of n digits and m decimals takes (n + m + 2) / 2 bytes of
// 4-bit nibbles, high nibble first: a sign nibble (8 negative, 0 otherwise),
// then the n + m digits in BCD, most significant first, and a 0 nibble to fill
// the last byte when 1 + n + m is odd. Zero is all zero bytes. A string is
// its bytes, blank-padded, with no terminator.
//
// A key value is what the key files order by, compared as unsigned bytes:
// a packed component with its top bit set when not negative and every bit
// inverted when negative (numeric order); a string component case-folded
// (a..z to A..Z) when the key ignores case.
#pragma once

#include <cstdint>

#include "services/data/datafile.h"

namespace data {

constexpr int packed_length(int digits, int decimals) {
  return (digits + decimals + 2) / 2;
}

// Stores v rounded to `decimals` places (half away from zero). A value too
// large for the digits is held at the largest that fits.
void pack(double v, int digits, int decimals, uint8_t* out);
// The exact decimal value, as the nearest double.
double unpack(const uint8_t* p, int digits, int decimals);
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

// Whether the record belongs in key k with exactly the key value `value`
// (k.length bytes): key_entry_value and a compare in one pass.
bool key_entry_is(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
                  const uint8_t* value);

}  // namespace data
