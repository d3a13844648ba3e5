// packed.cpp: packed decimals, cleared fields and key values (see packed.h).
#include "services/data/packed.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "services/data/bytes.h"

namespace data {
namespace {

int nibble(const uint8_t* p, int i) {
  return (i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4;
}

void set_nibble(uint8_t* p, int i, int v) {
  if (i & 1) p[i / 2] = uint8_t((p[i / 2] & 0xF0) | v);
  else p[i / 2] = uint8_t((p[i / 2] & 0x0F) | v << 4);
}

// 10^n: exact from the table up to 10^22 (every such power is a double),
// the same value std::pow gives, without its cost on every field read.
double power_of_ten(int n) {
  if (n >= 0 && n < static_cast<int>(sizeof packed::kPowers / sizeof packed::kPowers[0]))
    return packed::kPowers[n];
  return std::pow(10.0, n);
}

// v * 10^decimals rounded half away from zero, exactly: the product's
// rounding error (from fma) decides the halfway cases that the rounded
// product alone would get wrong.
double scaled_round(double a, int decimals) {
  double s = power_of_ten(decimals);
  double p = a * s;
  double err = std::fma(a, s, -p);
  double r = std::round(p);
  if (std::fabs(p - std::trunc(p)) == 0.5 && err < 0) r = std::floor(p);
  return r;
}

}  // namespace

void pack(double v, int digits, int decimals, uint8_t* out) {
  int len = packed_length(digits, decimals);
  std::memset(out, 0, len);
  if (std::isnan(v)) return;
  bool negative = v < 0;
  double limit = power_of_ten(digits + decimals) - 1;
  double r = std::fabs(v) * power_of_ten(decimals) >= limit + 1
                 ? limit
                 : scaled_round(std::fabs(v), decimals);
  if (r == 0) {
    // A negative zero keeps its sign nibble: a degree of 0 South or West.
    // A negative value that merely rounds to zero is stored as zero.
    if (v == 0 && std::signbit(v)) set_nibble(out, 0, 8);
    return;
  }
  int n = digits + decimals;
  if (n <= 19) {  // r is a whole number below 10^19: exact as an integer
    uint64_t u = static_cast<uint64_t>(r);
    for (int i = n; i >= 1; --i, u /= 10) set_nibble(out, i, int(u % 10));
    if (negative) set_nibble(out, 0, 8);
    return;
  }
  for (int i = n; i >= 1; --i) {
    double q = std::floor(r / 10);
    set_nibble(out, i, static_cast<int>(r - q * 10));
    r = q;
  }
  if (negative) set_nibble(out, 0, 8);
}

double unpack_long(const uint8_t* p, int digits, int decimals) {
  int n = digits + decimals;
  double v = 0;
  for (int i = 1; i <= n; ++i) {
    int d = nibble(p, i);
    v = v * 10 + (d > 9 ? 9 : d);  // a damaged nibble never leaves 0..9
  }
  v /= power_of_ten(decimals);
  return (p[0] & 0x80) ? -v : v;
}

void pack_extreme(int digits, int decimals, int dir, uint8_t* out) {
  std::memset(out, 0, packed_length(digits, decimals));
  for (int i = 1; i <= digits + decimals; ++i) set_nibble(out, i, 9);
  if (dir < 0) set_nibble(out, 0, 8);
}

bool packed_is_zero(const uint8_t* p, int len) {
  if (len <= 0) return true;
  if (p[0] & 0x0F) return false;
  for (int i = 1; i < len; ++i)
    if (p[i]) return false;
  return true;
}

void clear_field(const FieldDecl& f, uint8_t* record, int direction) {
  uint8_t* p = record + f.offset;
  if (f.kind == Kind::kString) {
    std::memset(p, direction < 0 ? 0x00 : direction > 0 ? 0xFF : ' ', f.length);
  } else if (direction == 0) {
    std::memset(p, 0, f.length);
  } else {
    pack_extreme(f.digits, f.decimals, direction, p);
  }
}

bool key_value(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
               uint8_t* out) {
  const FieldDecl& f = d.fields[k.component];
  const uint8_t* p = record + f.offset;
  int n = f.length < k.length ? f.length : k.length;
  if (f.kind == Kind::kPacked) {
    std::memset(out, 0, k.length);
    std::memcpy(out, p, n);
    bool zero = packed_is_zero(p, f.length);
    if (out[0] & 0x80) {
      for (int i = 0; i < k.length; ++i) out[i] = uint8_t(~out[i]);
    } else {
      out[0] |= 0x80;
    }
    return !zero;
  }
  uint8_t nonblank = 0;
  uint8_t fold = k.nocase ? 0x20 : 0;
  for (int i = 0; i < n; ++i) {
    uint8_t c = p[i];
    nonblank |= uint8_t(c ^ ' ');
    out[i] = uint8_t(c ^ (uint8_t(uint8_t(c - 'a') < 26) * fold));
  }
  std::memset(out + n, ' ', k.length - n);
  return nonblank != 0;
}

bool key_entry_value(const FileDecl& d, const KeyDecl& k,
                     const uint8_t* record, uint8_t* out) {
  return key_value(d, k, record, out) || !k.exclude_null;
}

bool key_entry(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
               uint32_t recno, uint8_t* out) {
  if (!key_entry_value(d, k, record, out)) return false;
  put32be(out + k.length, recno);
  return true;
}

bool key_entry_is(const FileDecl& d, const KeyDecl& k, const uint8_t* record,
                  const uint8_t* value) {
  const FieldDecl& f = d.fields[k.component];
  if (f.kind == Kind::kPacked || k.length > 512) {
    uint8_t small[512];
    std::vector<uint8_t> big(k.length > sizeof small ? k.length : 0);
    uint8_t* built = big.empty() ? small : big.data();
    return key_entry_value(d, k, record, built) &&
           std::memcmp(built, value, k.length) == 0;
  }
  // key_value's string loop, comparing as it goes: a walk checks every
  // record copy of each leaf it reads from disk.
  const uint8_t* p = record + f.offset;
  int n = f.length < k.length ? f.length : k.length;
  const uint8_t fold = k.nocase ? 0x20 : 0;
  uint8_t nonblank = 0, diff = 0;
  auto look = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      uint8_t c = p[i];
      nonblank |= uint8_t(c ^ ' ');
      diff |= uint8_t(value[i] ^ c ^ (uint8_t(uint8_t(c - 'a') < 26) * fold));
    }
  };
  // 16 bytes a step, the last one ending at n (a byte seen twice changes
  // nothing): a loop of fixed length, which the compiler works at once.
  int i = 0;
  for (; i + 16 <= n; i += 16) look(i, i + 16);
  if (i < n) n >= 16 ? look(n - 16, n) : look(i, n);
  for (int j = n; j < k.length; ++j) diff |= uint8_t(value[j] ^ ' ');
  return diff == 0 && (nonblank != 0 || !k.exclude_null);
}

}  // namespace data
