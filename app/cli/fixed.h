// fixed.h: a double as decimal text with a fixed number of decimals, from
// one integer: v * 10^Decimals rounded to the nearest integer with halves
// away from zero (as std::llround rounds), then its digits. A result of 0
// has no sign ("0.00000" for -0.000001 and for -0.0).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace cli {

// The longest text of put_fixed: a sign, 19 digits and the point.
inline constexpr int kFixedMax = 21;

namespace fixed_detail {

// "00" "01" ... "99", two digits written at once.
inline constexpr struct Pairs {
  char text[200];
  constexpr Pairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kPairs;

// The `count` last digits of v, leading zeros included, ending at `end`.
template <typename U>
void put_digits(char* end, U v, int count) {
  for (; count >= 2; count -= 2, v /= 100) {
    const char* pair = kPairs.text + 2 * (v % 100);
    *--end = pair[1];
    *--end = pair[0];
  }
  if (count > 0) *--end = static_cast<char>('0' + v % 10);
}

template <typename U>
int digit_count(U v) {
  int n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

template <int Decimals>
inline constexpr uint32_t kScale = [] {
  uint32_t s = 1;
  for (int i = 0; i < Decimals; ++i) s *= 10;
  return s;
}();

// The digits of a / 10^Decimals, the point, and its last Decimals digits.
template <int Decimals, typename U>
char* put_scaled(char* at, U a) {
  constexpr U scale = kScale<Decimals>;
  const U whole = a / scale;
  const int whole_digits = digit_count(whole);
  char* const end = at + whole_digits + 1 + Decimals;
  put_digits(end, a % scale, Decimals);
  at[whole_digits] = '.';
  put_digits(at + whole_digits, whole, whole_digits);
  return end;
}

}  // namespace fixed_detail

// Writes v at `at` and returns the end of its text; at most kFixedMax bytes
// from `at` are written, a few past that end as scratch.
template <int Decimals>
char* put_fixed(char* at, double v) {
  static_assert(Decimals >= 1 && Decimals <= 9);
  const double t = v * static_cast<double>(fixed_detail::kScale<Decimals>);
  long long n = 0;
  if (std::fabs(t) < 0x1p62) {
    // t less its truncation is exact, so the half is decided on t itself.
    n = static_cast<long long>(t);
    const double frac = t - static_cast<double>(n);
    if (frac >= 0.5) ++n;
    else if (frac <= -0.5) --n;
  } else {
    n = std::llround(t);
  }
  const uint64_t a = n < 0 ? 0ULL - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  *at = '-';  // kept only before a negative result (the sign is as likely as not)
  at += n < 0;
  // Degrees and kilometres fit 32 bits, whose divisions are cheaper.
  if (a <= UINT32_MAX) {
    return fixed_detail::put_scaled<Decimals, uint32_t>(at, static_cast<uint32_t>(a));
  }
  return fixed_detail::put_scaled<Decimals, uint64_t>(at, a);
}

}  // namespace cli
