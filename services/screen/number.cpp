// number.cpp: numeric pictures (see number.h for the two paths).
//
// A number is first written with 14 significant digits (what a double holds
// reliably), and then rounded in decimal, half away from zero, on the first
// digit dropped. Working in decimal text means 1.005 rounds to 1.01 and 2.5
// to 3, as a user reading the figures expects, rather than by the binary
// value's accident. Building that text costs a printf, so the common case
// takes a short path that gives the same figures without it.
//
// Why the short path agrees with the exact one. Let s = |value| x 10^d, with
// d <= 9 decimals and s < 10^9. The 14-digit text T of |value| differs from it
// by at most half a unit in its 14th digit; the leading digit of s is at most
// 10^8, so T x 10^d differs from s by at most 5e-6. The product s itself is
// computed with an error below 2^-24 (6e-8), and its floor and fraction are
// then exact. So unless the computed fraction lies within 1e-5 of a half,
// T x 10^d rounds half away to the same whole number r as s does, a crossing
// of a whole number included (there the fraction is near 0 or 1, and both
// round to it). The field's text is r with the point d places from the right;
// its value r / 10^d is one correctly rounded division of two exact doubles,
// which is the double strtod reads from that text.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/screen/number.h"

namespace screen {
namespace {

// A rounded decimal: the value is int_part.frac_part, negative when neg.
struct Decimal {
  bool neg = false;
  std::string int_part;   // no leading zeros; "" for zero
  std::string frac_part;  // exactly `decimals` digits
  bool zero() const {
    return int_part.empty() && frac_part.find_first_not_of('0') == std::string::npos;
  }
};

// REQUIRES: value is finite.
Decimal to_decimal(double value, int decimals) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.13e", value);  // [-]d.ddddddddddddde[+-]xx
  Decimal d;
  const char* p = buf;
  if (*p == '-') { d.neg = true; ++p; }
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp = std::atoi(p + 1);   // value = d.ddd x 10^exp
  int point = exp + 1;          // digits before the decimal point
  int keep = point + decimals;  // digits kept after rounding
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<int>(digits.size())) {
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits.insert(digits.begin(), '1');
        ++point;
      }
    }
  }
  // Place the point: pad with zeros on either side as needed.
  if (point <= 0) {
    digits.insert(0, static_cast<size_t>(-point) + 0, '0');
    point = 0;
  }
  if (static_cast<int>(digits.size()) < point + decimals) digits.resize(point + decimals, '0');
  d.int_part = digits.substr(0, point);
  d.frac_part = digits.substr(point, decimals);
  size_t nz = d.int_part.find_first_not_of('0');
  d.int_part = nz == std::string::npos ? std::string() : d.int_part.substr(nz);
  if (d.zero()) d.neg = false;
  return d;
}

std::string group(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

using numbers::word::kLimit;     // scaled values below this take the short path
using numbers::word::kNearHalf;  // fractions this close to a half do not
constexpr int kMaxDecimals = 9;
constexpr double kPow10[kMaxDecimals + 1] = {1,   1e1, 1e2, 1e3, 1e4,
                                             1e5, 1e6, 1e7, 1e8, 1e9};
constexpr uint32_t kPow10Int[kMaxDecimals + 1] = {1,      10,      100,      1000,      10000,
                                                  100000, 1000000, 10000000, 100000000, 1000000000};

// |value| x 10^decimals rounded half away from zero into `*r`, or false when
// the exact path must decide.
bool scaled_round(double value, int decimals, uint32_t* r) {
  if (decimals < 0 || decimals > kMaxDecimals) return false;
  double s = (value < 0 ? -value : value) * kPow10[decimals];
  if (!(s < kLimit)) return false;  // NaN too
  auto whole = static_cast<uint32_t>(s);
  double frac = s - whole;
  if (std::fabs(frac - 0.5) <= kNearHalf) return false;
  *r = whole + (frac > 0.5);
  return true;
}

// The length of the text write_scaled writes.
int scaled_length(uint32_t r, bool neg, const Picture& pic) {
  if (r == 0) return 1;
  uint32_t whole = r / kPow10Int[pic.decimals];
  int n = 1;  // digits of the whole part, at least a 0
  while (n <= kMaxDecimals && whole >= kPow10Int[n]) ++n;
  return n + (pic.grouped ? (n - 1) / 3 : 0) + (pic.decimals > 0 ? pic.decimals + 1 : 0) +
         (neg ? 1 : 0);
}

// Writes the text of r / 10^decimals right to left, ending before `end`.
// Zero is a single "0"; a minus only when r is not zero.
void write_scaled(uint32_t r, bool neg, const Picture& pic, char* end) {
  char* p = end;
  if (r == 0) {
    *--p = '0';
    return;
  }
  for (int i = 0; i < pic.decimals; ++i, r /= 10) *--p = static_cast<char>('0' + r % 10);
  if (pic.decimals > 0) *--p = '.';
  for (int in_group = 0;; ++in_group, r /= 10) {
    if (in_group == 3) {
      if (pic.grouped) *--p = ',';
      in_group = 0;
    }
    *--p = static_cast<char>('0' + r % 10);
    if (r < 10) break;
  }
  if (neg) *--p = '-';
}

// |value| x 10^decimals rounded half away from zero on the first digit its
// 14-digit text drops, into `*r`; false when that needs more than 32 bits,
// with decimals beyond kMaxDecimals, or for a value not finite.
bool text_round(double value, int decimals, uint32_t* r) {
  if (decimals < 0 || decimals > kMaxDecimals || !std::isfinite(value)) return false;
  char buf[32];  // d.ddddddddddddde+ddd
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, 13);
  if (res.ec != std::errc() || res.ptr - buf < 17 || buf[15] != 'e') return false;
  uint64_t digits = static_cast<uint64_t>(buf[0] - '0');
  for (int i = 2; i < 15; ++i) digits = digits * 10 + static_cast<uint64_t>(buf[i] - '0');
  int exp = 0;
  for (const char* p = buf + 17; p < res.ptr; ++p) exp = exp * 10 + (*p - '0');
  if (buf[16] == '-') exp = -exp;
  const int dropped = 13 - exp - decimals;  // k above
  uint64_t rounded;
  if (dropped <= 0) {
    if (digits != 0) return false;  // at least 10^13
    rounded = 0;
  } else if (dropped >= 15) {
    rounded = 0;  // below half a unit: D < 10^14
  } else {
    uint64_t unit = 1;
    for (int i = 0; i < dropped; ++i) unit *= 10;
    rounded = (digits + unit / 2) / unit;
  }
  if (rounded > UINT32_MAX) return false;
  *r = static_cast<uint32_t>(rounded);
  return true;
}

// The field text of r / 10^decimals in exactly max(pic.width, 0) bytes at
// dst: right-aligned with blanks before it, or asterisks when it is longer.
void put_scaled(uint32_t r, bool neg, const Picture& pic, char* dst) {
  if (numbers::word::whole_picture(pic)) return numbers::word::put_whole(r, neg, pic, dst);
  const int len = scaled_length(r, neg, pic);
  const int width = pic.width < 0 ? 0 : pic.width;
  if (len > width) {
    std::memset(dst, '*', width);
  } else {
    std::memset(dst, ' ', width - len);
    write_scaled(r, neg, pic, dst + width);
  }
}

}  // namespace

namespace numbers {

void put_negative_zero(const Picture& pic, char* dst) {
  const int width = pic.width < 0 ? 0 : pic.width;
  std::string text = "-0";
  if (pic.decimals > 0) text += "." + std::string(pic.decimals, '0');
  const int len = static_cast<int>(text.size());
  if (len > width) {
    std::memset(dst, '*', width);
    return;
  }
  std::memset(dst, ' ', width - len);
  std::memcpy(dst + width - len, text.data(), len);
}

void format_other(double value, const Picture& pic, char* dst) {
  if (negative_zero(value, pic)) return put_negative_zero(pic, dst);
  uint32_t r;
  if (scaled_round(value, pic.decimals, &r) || text_round(value, pic.decimals, &r))
    return put_scaled(r, value < 0, pic, dst);
  const std::string text = format_exact(value, pic);
  std::memcpy(dst, text.data(), text.size());
}

std::string format_exact(double value, const Picture& pic) {
  int width = pic.width < 0 ? 0 : pic.width;
  if (!std::isfinite(value)) return std::string(width, '*');
  if (negative_zero(value, pic)) {
    std::string text(width, ' ');
    put_negative_zero(pic, text.data());
    return text;
  }
  Decimal d = to_decimal(value, pic.decimals);
  std::string text;
  if (d.zero()) {
    text = "0";
  } else {
    if (d.neg) text = "-";
    std::string ip = d.int_part.empty() ? "0" : d.int_part;
    text += pic.grouped ? group(ip) : ip;
    if (pic.decimals > 0) text += "." + d.frac_part;
  }
  if (static_cast<int>(text.size()) > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

double round_exact(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  if (decimals < 0) decimals = 0;
  Decimal d = to_decimal(value, decimals);
  std::string text(d.neg ? "-" : "");
  text += d.int_part.empty() ? "0" : d.int_part;
  if (decimals > 0) text += "." + d.frac_part;
  return std::strtod(text.c_str(), nullptr);
}

bool format_short(double value, const Picture& pic, char* dst) {
  if (negative_zero(value, pic)) {
    put_negative_zero(pic, dst);
    return true;
  }
  uint32_t r;
  if (!scaled_round(value, pic.decimals, &r)) return false;
  put_scaled(r, value < 0, pic, dst);
  return true;
}

bool round_short(double value, int decimals, double* out) {
  if (decimals < 0) decimals = 0;
  uint32_t r;
  if (!scaled_round(value, decimals, &r)) return false;
  double v = r / kPow10[decimals];
  *out = r != 0 && value < 0 ? -v : v;
  return true;
}

void format_into(double value, const Picture& pic, char* dst) {
  if (word::whole_picture(pic)) return format_whole(value, pic, dst);
  format_other(value, pic, dst);
}

}  // namespace numbers

std::string format_number(double value, const Picture& pic) {
  std::string text(pic.width < 0 ? 0 : pic.width, ' ');
  if (numbers::format_short(value, pic, text.data())) return text;
  return numbers::format_exact(value, pic);
}

double round_to_field(double value, int decimals) {
  double held;
  if (numbers::round_short(value, decimals, &held)) return held;
  return numbers::round_exact(value, decimals);
}

}  // namespace screen
