// data_gen.h: the seeded record generator of the data benchmark.
//
// Both sides of the benchmark (our data file and SQLite) are fed the very
// same pairs, drawn from one splitmix64 stream:
//   - "From" and "To" names: 3 to 30 letters, each drawn from A-Z and a-z
//     (so mixed case), blank-padded to 30; 1 in 100 "From" names is blank;
//   - distance: 0.01 .. 20015.00 km in hundredths; 1 in 100 is zero;
//   - latitudes -90..90, longitudes -180..180, minutes 0..59.
// Locator prefixes are 1 to 3 letters of mixed case. Record i of a run is
// always the i-th draw, so a seed fixes the whole file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in lo..hi, both included.
  int64_t range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t s_;
};

constexpr int kNameLen = 30;

struct Pair {
  int64_t dist_hundredths;
  int lat1, lm1, lat2, lm2, lon1, lnm1, lon2, lnm2;
  std::string name1, name2;  // always kNameLen bytes, blank-padded
  double dist() const { return static_cast<double>(dist_hundredths) / 100.0; }
};

inline std::string random_letters(Rng& rng, int min_len, int max_len) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string s(static_cast<size_t>(rng.range(min_len, max_len)), ' ');
  for (char& c : s) c = kLetters[rng.range(0, 51)];
  return s;
}

inline std::string random_name(Rng& rng) {
  std::string s = random_letters(rng, 3, kNameLen);
  s.resize(kNameLen, ' ');
  return s;
}

inline Pair random_pair(Rng& rng) {
  Pair p;
  p.dist_hundredths = rng.range(0, 99) == 0 ? 0 : rng.range(1, 2001500);
  p.lat1 = static_cast<int>(rng.range(-90, 90));
  p.lm1 = static_cast<int>(rng.range(0, 59));
  p.lat2 = static_cast<int>(rng.range(-90, 90));
  p.lm2 = static_cast<int>(rng.range(0, 59));
  p.lon1 = static_cast<int>(rng.range(-180, 180));
  p.lnm1 = static_cast<int>(rng.range(0, 59));
  p.lon2 = static_cast<int>(rng.range(-180, 180));
  p.lnm2 = static_cast<int>(rng.range(0, 59));
  p.name1 = rng.range(0, 99) == 0 ? std::string(kNameLen, ' ') : random_name(rng);
  p.name2 = random_name(rng);
  return p;
}

// The key value of a name in the name order: a..z folded to A..Z.
inline std::string fold(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline bool blank(const std::string& s) {
  return s.find_first_not_of(' ') == std::string::npos;
}

// Writes n pairs as the CSV file `path` that geospan import reads (header
// row, CRLF lines, names without their padding, each "From" name non-blank
// as import requires). False when the file cannot be written.
inline bool write_pairs_csv(const char* path, long n, uint64_t seed) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fputs("from name,from latitude degrees,from latitude minutes,"
             "from longitude degrees,from longitude minutes,to name,"
             "to latitude degrees,to latitude minutes,to longitude degrees,"
             "to longitude minutes\r\n", f);
  auto trimmed = [](const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  Rng rng(seed);
  for (long i = 0; i < n; ++i) {
    Pair p = random_pair(rng);
    if (blank(p.name1)) p.name1 = random_name(rng);
    std::fprintf(f, "%s,%d,%d,%d,%d,%s,%d,%d,%d,%d\r\n", trimmed(p.name1).c_str(), p.lat1,
                 p.lm1, p.lon1, p.lnm1, trimmed(p.name2).c_str(), p.lat2, p.lm2, p.lon2, p.lnm2);
  }
  return std::fclose(f) == 0;
}

}  // namespace bench
