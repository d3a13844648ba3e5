// places.cpp: the own places file and the lookup over it and the gazetteer
// (see places.h).
#include "app/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "app/cli/cli.h"
#include "app/cli/cli_csv.h"
#include "platform/charset/cp437.h"
#include "platform/charset/transliterate.h"
#include "platform/places/gazetteer.h"

namespace app::places {
namespace {

// Answers name lookups from two lists: places parsed from the user's CSV file and the cities of
// the gazetteer. Each list is built on first need and kept, the CSV one in g_own together with the
// path it came from. A lookup obtains the own list first and gives up with its error if that file
// had a fault; otherwise it searches both lists, or stops at the first that has the exact name.
// Positions go from text to signed decimal degrees while the file is parsed, and back to degrees
// and minutes for printing and storing.
constexpr off_t kMostBytes = off_t(64) << 20;
constexpr size_t kNameMax = 30;

struct Own {
  std::string path;
  ::places::PlaceList list;
  // Non-empty means the file had a fault, and then list is empty.
  std::string error;
};
std::unique_ptr<Own> g_own;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Each field passes here before it is trimmed, so even a tab at its end makes the row a fault. An
// empty field passes.
bool utf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    char32_t u = 0;
    const size_t len = charset::utf8_decode(s, pos, &u);
    if (len == 0 || u < 0x20 || u == 0x7F) return false;
    pos += len;
  }
  return true;
}

// A whole number or decimal, all of `s`.
bool number(std::string_view s, double* out) {
  // The copy gives strtod the terminating zero a string_view lacks; the size limit keeps that copy
  // short.
  if (s.empty() || s.size() > 30) return false;
  const std::string t(s);
  char* end = nullptr;
  errno = 0;
  *out = std::strtod(t.c_str(), &end);
  // The end test refuses trailing text such as "12abc". strtod also takes hexadecimal, "inf" and
  // "nan", hence the search for their letters; an exponent such as "1e1" stays allowed.
  return errno == 0 && end == t.c_str() + t.size() && std::isfinite(*out) &&
         t.find_first_of("xXpPiInN") == std::string::npos;
}

// Reads the whole file into *text, or says why not.
std::string read_whole(const std::string& path, bool named, std::string* text, bool* missing) {
  *missing = false;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before S_ISREG could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only the default file may be absent; one named by the environment falls through to the
    // error.
    if (errno == ENOENT && !named) {
      *missing = true;
      return {};
    }
    return "cannot read " + path + ": " + std::strerror(errno);
  }
  struct stat st {};
  std::string error;
  // Asks about the open descriptor, not the path, so the file checked is the one read.
  if (fstat(fd, &st) != 0) error = "cannot read " + path + ": " + std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) error = path + " is not a regular file";
  else if (st.st_size > kMostBytes) error = path + " is larger than 64 MiB";
  if (error.empty()) {
    text->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text->size()) {
      const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        break;
      }
      // The file became shorter after fstat; the resize below drops the unread tail.
      if (n == 0) break;
      got += size_t(n);
    }
    text->resize(got);
  }
  ::close(fd);
  return error;
}

// The own places of `text`, or the first fault ("line 4: ...").
std::string parse_file(std::string_view text, ::places::PlaceList* list) {
  cli::csv::Reader reader(text);
  cli::csv::Row row;
  bool first = true;
  while (reader.next(&row)) {
    const std::string line = "line " + std::to_string(row.line) + ": ";
    std::vector<std::string>& f = row.fields;
    if (first) {
      first = false;
      // Only the first row can be a header, and it is skipped before its field count or text is
      // checked.
      if (::places::fold(trim(f[0])) == "name") continue;
    }
    if (f.size() < 3 || f.size() > 5)
      return line + std::to_string(f.size()) +
             " fields, expected name, latitude, longitude and optionally region and country";
    for (const std::string& s : f)
      if (!utf8(s)) return line + "not UTF-8 text, or a control character";
    ::places::Place p;
    p.name = std::string(trim(f[0]));
    if (p.name.empty()) return line + "the name is empty";
    std::string error;
    if (!parse_position(f[1], true, &p.latitude, &error) ||
        !parse_position(f[2], false, &p.longitude, &error))
      return line + error;
    if (f.size() > 3) p.region = std::string(trim(f[3]));
    if (f.size() > 4) p.country = std::string(trim(f[4]));
    p.own = true;
    list->add(std::move(p));
  }
  return reader.error();
}

// A fault is kept like a good list, so the file is not read again until the path changes or
// forget_own_places runs. Either of those ends the life of the reference returned earlier.
const Own& own_places() {
  bool named = false;
  const std::string path = places_path(&named);
  if (g_own && g_own->path == path) return *g_own;
  g_own = std::make_unique<Own>();
  g_own->path = path;
  std::string text;
  bool missing = false;
  std::string error = read_whole(path, named, &text, &missing);
  if (error.empty() && !missing) {
    error = parse_file(text, &g_own->list);
    // Parse faults carry only the line, so the path goes in front; those from read_whole name it
    // already.
    if (!error.empty()) error = path + ": " + error;
  }
  if (!error.empty()) {
    // The path is the user's setting: its control characters are escaped
    // before the message reaches a terminal.
    g_own->error = "places file " + cli::shown(error);
    // Rows before the fault were already added; dropping them keeps a partly read file from
    // answering.
    g_own->list = {};
  }
  return *g_own;
}

// The gazetteer's cities, read once.
const ::places::PlaceList& gazetteer() {
  static const ::places::PlaceList list = [] {
    ::places::PlaceList l;
    for (platform::places::City& c : platform::places::all_cities()) {
      ::places::Place p;
      p.name = std::move(c.name);
      p.region = std::move(c.region);
      p.country = std::move(c.country);
      p.latitude = c.latitude;
      p.longitude = c.longitude;
      p.population = c.population;
      l.add(std::move(p));
    }
    return l;
  }();
  return list;
}

}  // namespace

std::string places_path(bool* named) {
  const char* set = std::getenv("GEOSPAN_PLACES");
  *named = set && *set;
  if (*named) return set;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as an empty one is, and HOME decides.
  if (config && *config == '/') return std::string(config) + "/geospan/places.csv";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + "/.config/geospan/places.csv";
}

// Turns marks into blanks, takes off a hemisphere letter, then reads one number or two. "0°07'W"
// becomes "0 07 W", then "0 07" with hemisphere -1, and gives -0.1167. *out is written only on
// success, *error only on failure.
bool parse_position(std::string_view raw, bool latitude, double* out, std::string* error) {
  const char* what = latitude ? "latitude" : "longitude";
  const double limit = latitude ? 90 : 180;
  auto fail = [&](const std::string& why) {
    *error = std::string(what) + " \"" + std::string(raw) + "\" " + why;
    return false;
  };
  std::string s(trim(raw));
  // The degree sign and the minute marks are blanks here.
  for (std::string_view mark : {"\xC2\xB0", "\xE2\x80\xB2", "'"}) {
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), " ");
  }
  std::string_view t = trim(s);
  int hemisphere = 0;  // 1 North/East, -1 South/West
  if (!t.empty()) {
    // Clearing bit 0x20 makes a lower-case letter upper-case, so "n" counts as "N".
    const char c = static_cast<char>(t.back() & ~0x20);
    const bool ns = c == 'N' || c == 'S', ew = c == 'E' || c == 'W';
    if (ns || ew) {
      if (ns != latitude) return fail(latitude ? "takes N or S" : "takes E or W");
      hemisphere = c == 'S' || c == 'W' ? -1 : 1;
      t = trim(t.substr(0, t.size() - 1));
    }
  }
  const size_t blank = t.find(' ');
  double v = 0;
  // Taken from the text because "-0 7" has degrees of -0, which no comparison with zero tells from
  // 0.
  bool negative = !t.empty() && t[0] == '-';
  if (blank == std::string_view::npos) {
    if (!number(t, &v)) return fail("is not a position (decimal degrees, or degrees and minutes)");
  } else {
    double degrees = 0, minutes = 0;
    const std::string_view d = t.substr(0, blank), m = trim(t.substr(blank + 1));
    if (!number(d, &degrees) || degrees != std::trunc(degrees) || !number(m, &minutes))
      return fail("is not a position (decimal degrees, or degrees and minutes)");
    if (minutes < 0 || minutes >= 60) return fail("has minutes outside 0 to 59");
    // Minutes add to the size of the angle and the sign comes last: "-1 30" is -1.5, not -0.5.
    v = std::fabs(degrees) + minutes / 60;
    if (negative) v = -v;
  }
  if (hemisphere != 0) {
    if (negative || (!t.empty() && t[0] == '+')) return fail("has both a sign and a hemisphere");
    v = hemisphere * std::fabs(v);
  }
  // Checked after the minutes are added, so "90 0" passes as a latitude and "90 30" does not.
  if (!(std::fabs(v) <= limit))
    return fail("is not between -" + std::to_string(int(limit)) + " and " +
                std::to_string(int(limit)));
  *out = v;
  return true;
}

Lookup look_up(std::string_view query) {
  Lookup r;
  // Bytes of a multi-byte UTF-8 character are 0x80 or above, so testing single bytes is enough.
  for (unsigned char c : query)
    if (c < 0x20 || c == 0x7F) {
      r.error = "the name to look up holds a control character";
      return r;
    }
  const ::places::Query q = ::places::parse_query(query);
  if (q.name.empty()) {
    r.error = "no name to look up";
    return r;
  }
  const Own& own = own_places();
  if (!own.error.empty()) {
    r.error = own.error;
    return r;
  }
  r.matches = own.list.find(q);
  std::vector<Place> cities = gazetteer().find(q);
  // Own places stay ahead of cities however well a city matches; a place in both lists appears
  // twice.
  r.matches.insert(r.matches.end(), std::make_move_iterator(cities.begin()),
                   std::make_move_iterator(cities.end()));
  return r;
}

std::vector<Place> whole_name(std::string_view name, std::string* error) {
  std::vector<Place> out;
  const Own& own = own_places();
  *error = own.error;
  if (!error->empty()) return out;
  const std::string folded = ::places::fold(trim(name));
  for (const ::places::PlaceList* list : {&own.list, &gazetteer()}) {
    for (const Place* p : list->exact(folded)) out.push_back(*p);
    // An own place hides all cities of the same name, unlike in look_up.
    if (!out.empty()) break;
  }
  return out;
}

DegreesMinutes to_degrees_minutes(double decimal) {
  // Rounding the total before splitting it carries into the degrees: 50.9999 gives 3060 minutes,
  // so 51 and 0, never 50 and 60.
  const double total = std::round(std::fabs(decimal) * 60);  // whole minutes
  DegreesMinutes dm;
  dm.degrees = std::floor(total / 60);
  dm.minutes = total - dm.degrees * 60;
  // A value that rounds to zero minutes loses its sign, so -0.001 prints as N or E.
  if (decimal < 0 && total > 0) dm.degrees = -dm.degrees;  // 0 S/W: -0.0
  return dm;
}

std::string position_text(double decimal, bool latitude) {
  const DegreesMinutes dm = to_degrees_minutes(decimal);
  // signbit sees the minus of -0.0, which a test for less than zero would miss: -0.1278 gives
  // "0°08'W".
  const bool negative = std::signbit(dm.degrees);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d\xC2\xB0%02d'%c", int(std::fabs(dm.degrees)),
                int(dm.minutes), latitude ? (negative ? 'S' : 'N') : (negative ? 'W' : 'E'));
  return buf;
}

std::string stored_name(const Place& p) {
  // Letters code page 437 lacks and has no plain letter for are dropped;
  // the blanks they leave at either end, or doubled between words, go too.
  const std::string lossy = charset::utf8_to_cp437_lossy(p.name);
  std::string s;
  for (char c : lossy)
    if (c != ' ' || (!s.empty() && s.back() != ' ')) s += c;
  // One byte is one character in code page 437, so the cut splits none; it may leave a blank last,
  // which is why trailing blanks go afterwards.
  if (s.size() > kNameMax) s.resize(kNameMax);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void forget_own_places() { g_own.reset(); }

}  // namespace app::places
