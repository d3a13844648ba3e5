// cli_pair.cpp: a pair checked from its texts and put in the record buffer
// (see cli_pair.h).
#include "app/cli/cli_pair.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/cli/cli.h"
#include "app/cli/cli_columns.h"
#include "app/dist.h"
#include "app/distance.h"
#include "platform/charset/cp437.h"
#include "platform/charset/transliterate.h"

namespace cli {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// What a character of a name that code page 437 cannot hold is, for the
// message: `bad` as utf8_to_cp437 gives it.
std::string unstorable(const std::string& bad) {
  char32_t u = 0;
  if (charset::utf8_decode(bad, 0, &u) != bad.size())
    return "the byte " + bad + " is not UTF-8";
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(u));
  if (u < 0x20 || (u >= 0x7F && u < 0xA0))
    return std::string("the control character ") + code + " is not in code page 437";
  std::string what = "\"" + bad + "\" (" + code + ") is not in code page 437";
  if (const char letter = charset::plain_letter(u))
    what += std::string("; import --transliterate takes it as \"") + letter + "\"";
  return what;
}

// A name column's text (UTF-8) as its code page 437 bytes, without the
// trailing blanks the stored name pads with.
Status parse_name(const Column& c, int column, std::string_view text, std::string* out,
                  bool transliterate, size_t* changed_names) {
  size_t end = text.find_last_not_of(' ');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  const std::string what(c.name);
  if (text.empty() && c.name_of == &Pair::from) return Status::Error(what + " is required");
  std::string bytes, bad;
  size_t at = 0, changed = 0;
  const bool ok = transliterate ? charset::utf8_to_cp437_plain(text, &bytes, &at, &bad, &changed)
                                : charset::utf8_to_cp437(text, &bytes, &at, &bad);
  if (!ok)
    return Status::Error("column " + std::to_string(column) + " (" + what + "), character " +
                         std::to_string(at) + ": " + unstorable(bad));
  if (bytes.size() > static_cast<size_t>(kNameMax))
    return Status::Error(what + " is " + std::to_string(bytes.size()) +
                         " characters long, at most " + std::to_string(kNameMax));
  *out = std::move(bytes);
  if (changed && changed_names) ++*changed_names;
  return {};
}

// A whole number with a sign or none, in the column's range; blank is 0,
// as a blank number field of the form holds.
Status parse_number(const Column& c, std::string_view raw, double* out) {
  const std::string what(c.name);
  std::string_view s = trim(raw);
  *out = 0;
  if (s.empty()) return {};
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  bool digits = i < s.size();
  for (size_t k = i; k < s.size() && digits; ++k) digits = s[k] >= '0' && s[k] <= '9';
  if (!digits) return Status::Error(what + " \"" + excerpt(raw) + "\" is not a whole number");
  // Zeros written before the digits count for nothing; more digits than
  // any range holds are out of it, whatever their number.
  const size_t lead = std::min(s.find_first_not_of('0', i), s.size() - 1);
  const long v = s.size() - lead > 9 ? c.hi + 1L : std::stol(std::string(s));
  if (v < c.lo || v > c.hi)
    return Status::Error(what + " " + std::string(s) + " is out of range " +
                         std::to_string(c.lo) + ".." + std::to_string(c.hi));
  // "-0" keeps its minus: a degree of 0 South or West.
  *out = v == 0 && s[0] == '-' && c.lo < 0 ? -0.0 : static_cast<double>(v);
  return {};
}

}  // namespace

Status parse_pair(const std::vector<std::string>& fields, Pair* pair, bool transliterate,
                  size_t* changed_names) {
  assert(fields.size() >= size_t(kPairColumns));
  for (int i = 0; i < kPairColumns; ++i) {
    const Column& c = kColumns[i];
    Status s = c.text ? parse_name(c, i + 1, fields[i], &(pair->*c.name_of), transliterate,
                                   changed_names)
                      : parse_number(c, fields[i], &(pair->*c.number_of));
    if (!s.ok()) return s;
  }
  return {};
}

void store_pair(const Pair& pair) {
  data::CLEAR(DIST);
  for (const Column& c : kColumns) {
    if (c.text) c.field->set(pair.*c.name_of);
    else c.field->set(pair.*c.number_of);
  }
  distance::compute_dist();
}

}  // namespace cli
