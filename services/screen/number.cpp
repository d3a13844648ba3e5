// number.cpp: numbers as text (see number.h).
//
// The rounding. Let s be |value| x 10^decimals as the machine computes it,
// within a relative 2^-53 of the exact product, and T the 14-digit text of
// |value|, within a relative 5e-14 of |value|. T x 10^decimals then lies
// within 1e-13 x s of s, so unless the fraction of s is that close to a half
// both round half away from zero to the same whole number, and s decides.
// Nearer a half (an exact half such as 2.5 included) T is written out and
// rounded as decimal digits. Either way the result is a whole number of
// units of the last place, whose digits are then written right to left.
#include "services/screen/number.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace screen {
namespace {

constexpr double kPow10[kMaxDecimals + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// |value| x 10^decimals rounded: digits x 10^zeros (digits below 2^53).
struct Scaled {
  uint64_t digits;
  int zeros;
};

// |value| x 10^decimals rounded half away from zero on the first digit that
// the 14-digit text of `a` = |value| drops. REQUIRES: a is finite.
Scaled round_text(double a, int decimals) {
  char buf[32];  // d.ddddddddddddde+ddd
  const char* end =
      std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 13).ptr;
  uint64_t digits = static_cast<uint64_t>(buf[0] - '0');
  for (int i = 2; i < 15; ++i) digits = digits * 10 + static_cast<uint64_t>(buf[i] - '0');
  int exp = 0;
  for (const char* p = buf + 17; p < end; ++p) exp = exp * 10 + (*p - '0');
  if (buf[16] == '-') exp = -exp;
  // a = digits x 10^(exp - 13): of the 14 digits, `dropped` fall after the
  // last place kept.
  const int dropped = 13 - exp - decimals;
  if (digits == 0) return {0, 0};
  if (dropped <= 0) return {digits, -dropped};
  if (dropped > 14) return {0, 0};  // less than a tenth of the last place
  uint64_t unit = 1;
  for (int i = 0; i < dropped; ++i) unit *= 10;
  return {(digits + unit / 2) / unit, 0};
}

// REQUIRES: value is finite, 0 <= decimals <= kMaxDecimals.
Scaled round_scaled(double value, int decimals) {
  assert(decimals >= 0 && decimals <= kMaxDecimals);
  const double a = std::fabs(value);
  const double s = a * kPow10[decimals];
  if (s < 0x1p52) {
    const auto whole = static_cast<uint64_t>(s);
    const double frac = s - static_cast<double>(whole);  // exact
    if (std::fabs(frac - 0.5) > 1e-13 * s) return {whole + (frac > 0.5), 0};
  }
  return round_text(a, decimals);
}

// Writes the text of r / 10^decimals (a minus before it when `neg`) right
// to left, ending before `end`, and returns where it starts. REQUIRES:
// kTextMax bytes before `end`.
char* put_text(Scaled r, bool neg, int decimals, bool grouped, char* end) {
  char* p = end;
  uint64_t rest = r.digits;
  int zeros = r.zeros;
  const auto digit = [&] {  // the next digit from the right
    if (zeros > 0) {
      --zeros;
      return '0';
    }
    const char c = static_cast<char>('0' + rest % 10);
    rest /= 10;
    return c;
  };
  for (int i = 0; i < decimals; ++i) *--p = digit();
  if (decimals > 0) *--p = '.';
  for (int i = 0;; ++i) {
    if (grouped && i > 0 && i % 3 == 0) *--p = ',';
    *--p = digit();
    if (rest == 0 && zeros == 0) break;
  }
  if (neg) *--p = '-';
  return p;
}

}  // namespace

std::string_view decimal_text(double value, int decimals, char (&buf)[kTextMax]) {
  char* const end = buf + kTextMax;
  if (!std::isfinite(value)) return {buf, std::to_chars(buf, end, value).ptr};
  const Scaled r = round_scaled(value, decimals);
  const char* start = put_text(r, value < 0 && r.digits != 0, decimals, false, end);
  return {start, static_cast<size_t>(end - start)};
}

void format_field(double value, const Picture& pic, char* dst) {
  const size_t width = static_cast<size_t>(std::max(pic.width, 0));
  char buf[kTextMax];
  char* const end = buf + kTextMax;
  const char* start = end;
  if (std::isfinite(value)) {
    const Scaled r = round_scaled(value, pic.decimals);
    // An exact -0.0 (a degree of 0 South or West) keeps its minus where the
    // picture has a sign: "-0", "-0.00". A value that only rounds to zero
    // does not.
    if (pic.sign && value == 0 && std::signbit(value))
      start = put_text(r, true, pic.decimals, false, end);
    else if (r.digits == 0)  // zero is a single 0
      start = put_text(r, false, 0, false, end);
    else
      start = put_text(r, value < 0, pic.decimals, pic.grouped, end);
  }
  const auto length = static_cast<size_t>(end - start);
  if (length == 0 || length > width) {
    std::memset(dst, '*', width);
    return;
  }
  std::memset(dst, ' ', width - length);
  std::memcpy(dst + width - length, start, length);
}

std::string format_number(double value, const Picture& pic) {
  std::string text(static_cast<size_t>(std::max(pic.width, 0)), ' ');
  format_field(value, pic, text.data());
  return text;
}

double round_to_field(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  const Scaled r = round_scaled(value, decimals);
  double held;
  if (r.zeros == 0) {
    // Both exact doubles, so the one rounding of the quotient gives the
    // double nearest the field's text, as reading that text would.
    held = static_cast<double>(r.digits) / kPow10[decimals];
  } else {
    char buf[kTextMax];
    const std::string_view text = decimal_text(std::fabs(value), decimals, buf);
    std::from_chars(text.data(), text.data() + text.size(), held);
  }
  return value < 0 && r.digits != 0 ? -held : held;
}

}  // namespace screen
