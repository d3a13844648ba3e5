// cli_places.cpp: geospan places QUERY [--csv] and geospan add FROM TO
// (see cli_places.h).
#include "app/cli/cli_places.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/cli_csv.h"
#include "app/dist.h"
#include "app/distance.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"

namespace cli {
namespace {

using app::places::Place;

// Caps only the printed list of a refusal. "#N" counts through the whole match list, so with 14
// matches "#12" is accepted although it was not printed.
constexpr size_t kShownCandidates = 10;
constexpr size_t kShownRows = 20;  // a table's rows for a person

// A country equal to the region is left out, so a place whose name, region and country are all
// "Singapore" reads "Singapore, Singapore".
std::string where_of(const Place& p) {
  std::string s = p.name;
  if (!p.region.empty()) s += ", " + p.region;
  if (!p.country.empty() && p.country != p.region) s += ", " + p.country;
  return s;
}

std::string both_positions(const Place& p) {
  return app::places::position_text(p.latitude, true) + " " +
         app::places::position_text(p.longitude, false);
}

// "NAME #N": the name and N (which may be 0); *n is kNoNumber when there is none.
constexpr size_t kNoNumber = static_cast<size_t>(-1);

// Without a '#' followed by digits alone to the end, the text comes back whole as a name, as with
// "Pier #" or "Pier #2a". The blank before '#' stays: "Paris #2" gives "Paris " and 2. The result
// is a view into the caller's text.
std::string_view split_number(std::string_view text, size_t* n) {
  *n = kNoNumber;
  const size_t hash = text.rfind('#');
  if (hash == std::string_view::npos || hash + 1 == text.size()) return text;
  size_t v = 0;
  for (size_t i = hash + 1; i < text.size(); ++i) {
    // The limit is tested before each further digit, so v never passes 1000009 and cannot
    // overflow; a longer number makes the text a plain name.
    if (text[i] < '0' || text[i] > '9' || v > 100000) return text;
    v = v * 10 + size_t(text[i] - '0');
  }
  *n = v;
  return text.substr(0, hash);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the 7 bytes of "Zürich"
// count as 6.
size_t width_of(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Text wider than the column is appended uncut and gets no blank after it, so callers pass a width
// that includes the gap.
void pad(std::string& out, std::string_view s, size_t width) {
  out += s;
  for (size_t w = width_of(s); w < width; ++w) out += ' ';
}

std::string fixed4(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

}  // namespace

// Trims the blank split_number leaves before '#', and trailing blanks of a text with no number
// too. The view is valid only as long as the caller's text.
std::string_view name_without_number(std::string_view text) {
  size_t n = 0;
  std::string_view name = split_number(text, &n);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// *out is written only on success. The steps go from cheap to full: a unique whole name, then the
// complete lookup, where an explicit number decides before the whole-name rule does.
Status resolve_place(std::string_view text, Place* out) {
  size_t number = kNoNumber;
  const std::string_view name = split_number(text, &number);
  const std::string quoted = "\"" + shown(text) + "\"";
  if (number == 0) return Status::Error(quoted + ": the candidates are numbered from 1");
  // One place of that whole name: no need for the whole list.
  if (number == kNoNumber && name.find(',') == std::string_view::npos) {
    std::string error;
    std::vector<Place> whole = app::places::whole_name(name, &error);
    if (!error.empty()) return Status::Error(error);
    // None or several is not an error yet: the full lookup below may find a single partial match,
    // prefer an own place or list the candidates.
    if (whole.size() == 1) {
      *out = std::move(whole[0]);
      return {};
    }
  }
  app::places::Lookup found = app::places::look_up(name);
  if (!found.error.empty()) return Status::Error(found.error);
  const std::vector<Place>& m = found.matches;
  if (m.empty()) return Status::Error("no place is called " + quoted);
  if (number != kNoNumber) {
    // The number counts from 1 in the lookup's order for this same name. 0 was refused above, so
    // number - 1 cannot wrap.
    if (number > m.size())
      return Status::Error(quoted + ": there are " + std::to_string(m.size()) +
                           " candidates, not " + std::to_string(number));
    *out = m[number - 1];
    return {};
  }
  const std::string want = places::parse_query(name).name;
  std::vector<const Place*> whole;
  // Own places are tried first and the loop stops at the first group with a hit, so one own
  // "Springfield" wins over three in the gazetteer, while two own ones are still ambiguous.
  for (bool own : {true, false}) {
    for (const Place& p : m)
      if (p.own == own && places::fold(p.name) == want) whole.push_back(&p);
    if (!whole.empty()) break;
  }
  // A lone partial match is accepted only when no place bears the whole name. Among several
  // matches, exactly one whole name in the group is needed.
  if (whole.size() == 1 || (whole.empty() && m.size() == 1)) {
    *out = whole.empty() ? m[0] : *whole[0];
    return {};
  }
  std::string msg = quoted + " is " + (whole.empty() ? "not the whole name of any place"
                                                     : "more than one place") + ":\n";
  // Lists every kind of match, not just the whole names, because the printed number must be the
  // index that "#N" takes from m.
  for (size_t i = 0; i < m.size() && i < kShownCandidates; ++i)
    msg += "  " + std::to_string(i + 1) + ". " + shown(where_of(m[i])) + " (" +
           both_positions(m[i]) + ")" + (m[i].own ? ", own place" : "") + "\n";
  if (m.size() > kShownCandidates)
    msg += "  ... " + std::to_string(m.size() - kShownCandidates) + " more\n";
  const std::string base = shown(std::string(name));
  msg += "choose one as \"" + base + ", REGION\" (or country) or as \"" + base + " #N\"";
  return Status::Error(msg);
}

// Fills one end and leaves the other alone, so a complete pair takes two calls. Degrees stay
// doubles, which lets a -0.0 keep its sign.
void set_end(const Place& p, bool from, Pair* pair) {
  const app::places::DegreesMinutes lat = app::places::to_degrees_minutes(p.latitude);
  const app::places::DegreesMinutes lon = app::places::to_degrees_minutes(p.longitude);
  if (from) {
    pair->from = app::places::stored_name(p);
    pair->from_lat = lat.degrees, pair->from_lat_min = lat.minutes;
    pair->from_lon = lon.degrees, pair->from_lon_min = lon.minutes;
  } else {
    pair->to = app::places::stored_name(p);
    pair->to_lat = lat.degrees, pair->to_lat_min = lat.minutes;
    pair->to_lon = lon.degrees, pair->to_lon_min = lon.minutes;
  }
}

int places_command(const std::string& query, bool as_csv, Streams io) {
  const app::places::Lookup found = app::places::look_up(query);
  if (!found.error.empty()) return say_failure(Status::Error(found.error), io);
  const std::vector<Place>& m = found.matches;
  if (m.empty()) return say_failure(Status::Error("no place is called \"" + shown(query) + "\""), io);
  std::string out;
  if (as_csv) {
    csv::append_row(out, {"name", "region", "country", "latitude", "longitude",
                          "latitude degrees", "latitude minutes", "longitude degrees",
                          "longitude minutes", "own"});
    for (const Place& p : m) {
      const auto lat = app::places::to_degrees_minutes(p.latitude);
      const auto lon = app::places::to_degrees_minutes(p.longitude);
      // The sign is taken apart from the digits because int(-0.0) would print "0". A latitude of 0
      // degrees 30 minutes South gives "-0", which parse_number reads back as -0.0.
      const std::string lat_deg = (std::signbit(lat.degrees) ? "-" : "") +
                                  std::to_string(int(std::fabs(lat.degrees)));
      const std::string lon_deg = (std::signbit(lon.degrees) ? "-" : "") +
                                  std::to_string(int(std::fabs(lon.degrees)));
      const std::string la = fixed4(p.latitude), lo = fixed4(p.longitude);
      const std::string lam = std::to_string(int(lat.minutes)), lom = std::to_string(int(lon.minutes));
      csv::append_row(out, {p.name, p.region, p.country, la, lo, lat_deg, lam, lon_deg, lom,
                            p.own ? "yes" : "no"});
    }
    std::fputs(out.c_str(), io.out);
    return 0;
  }
  const size_t rows = std::min(m.size(), kShownRows);
  // The starting widths are the lengths of the headings Name, Region and Country; an own place
  // needs one more for its "*".
  size_t wn = 4, wr = 6, wc = 7;
  for (size_t i = 0; i < rows; ++i) {
    wn = std::max(wn, width_of(m[i].name) + (m[i].own ? 1 : 0));
    wr = std::max(wr, width_of(m[i].region));
    wc = std::max(wc, width_of(m[i].country));
  }
  pad(out, "Name", wn + 2);
  pad(out, "Region", wr + 2);
  pad(out, "Country", wc + 2);
  out += "Latitude Longitude  Position\n";
  for (size_t i = 0; i < rows; ++i) {
    const Place& p = m[i];
    pad(out, shown(p.name) + (p.own ? "*" : ""), wn + 2);
    pad(out, shown(p.region), wr + 2);
    pad(out, shown(p.country), wc + 2);
    char nums[64];
    // The widths fit the longest values, "-90.0000" and "-180.0000", and keep the numbers under
    // their headings.
    std::snprintf(nums, sizeof nums, "%8.4f %9.4f  ", p.latitude, p.longitude);
    out += nums + both_positions(p) + "\n";
  }
  if (m.size() > rows)
    out += "... " + std::to_string(m.size()) + " places in all, the first " +
           std::to_string(rows) + " shown; type more of the name, or use --csv for all\n";
  // Only the rows shown are searched, so the note appears only when a "*" does.
  if (rows > 0 && std::any_of(m.begin(), m.begin() + long(rows), [](const Place& p) { return p.own; }))
    out += "* an own place\n";
  std::fputs(out.c_str(), io.out);
  return 0;
}

// Both ends are resolved and checked before the file is opened, so a refused name changes nothing.
// Each step runs only if the last succeeded, which keeps the first failure's message.
int add_command(const std::string& from, const std::string& to, Streams io) {
  Place a, b;
  // A name with no letter code page 437 holds would be stored as no name.
  auto storable = [](const std::string& text, const Place& p) {
    return app::places::stored_name(p).empty()
               ? Status::Error("\"" + shown(text) +
                               "\": the name has no letter the screen can show (code page 437)")
               : Status{};
  };
  Status s = resolve_place(from, &a);
  if (s.ok()) s = storable(from, a);
  if (s.ok()) s = resolve_place(to, &b);
  if (s.ok()) s = storable(to, b);
  if (!s.ok()) return say_failure(Status::Error(s.message() + "\nnothing added"), io);
  Pair pair;
  set_end(a, true, &pair);
  set_end(b, false, &pair);
  s = open_for_changes(io);
  if (!s.ok()) return say_failure(s, io);
  // Must come before ADD: it clears the record buffer, fills in both ends and computes the
  // distance reported below.
  store_pair(pair);
  data::ADD(DIST);
  // The error and the distance are taken before CLOSE, so closing cannot alter what is reported,
  // and the file is closed on failure as well.
  const std::string error = ERROR();
  const double km = DIS_DIST.num();
  data::CLOSE(DIST);
  if (!error.empty())
    return say_failure(Status::Error(data::NAME(DIST) + ": " + error + " (nothing added)"), io);
  const auto miles = static_cast<uint64_t>(distance::miles_of(km));
  std::fprintf(io.out, "added %s (%s) to %s (%s): %.0f km, %s\n",
               shown(where_of(a)).c_str(), both_positions(a).c_str(), shown(where_of(b)).c_str(),
               both_positions(b).c_str(), km, count_of(miles, "mile", "miles").c_str());
  return 0;
}

}  // namespace cli
