// number.cpp: numeric pictures.
//
// A number is first written with 14 significant digits (what a double holds
// reliably), and then rounded in decimal, half away from zero, on the first
// digit dropped. Working in decimal text means 1.005 rounds to 1.01 and 2.5
// to 3, as a user reading the figures expects, rather than by the binary
// value's accident.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/screen/screen.h"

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

}  // namespace

std::string format_number(double value, const Picture& pic) {
  int width = pic.width < 0 ? 0 : pic.width;
  if (!std::isfinite(value)) return std::string(width, '*');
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

double round_to_field(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  if (decimals < 0) decimals = 0;
  Decimal d = to_decimal(value, decimals);
  std::string text = (d.neg ? "-" : "") + (d.int_part.empty() ? "0" : d.int_part);
  if (decimals > 0) text += "." + d.frac_part;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace screen
