// land.cpp: the land rings from the text the build embeds (ne_110m_land.cpp
// in the build directory): a line a ring of whole hundredths of a degree,
// "lon lat lon lat ...", after '#' comment lines.
#include "app/map/land.h"

#include <charconv>
#include <string_view>

namespace map {

extern const char kLandText[];  // the build's ne_110m_land.cpp

const std::vector<std::vector<XY>>& land() {
  static const std::vector<std::vector<XY>> rings = [] {
    std::vector<std::vector<XY>> out;
    std::string_view text(kLandText);
    while (!text.empty()) {
      const size_t eol = std::min(text.find('\n'), text.size());
      std::string_view line = text.substr(0, eol);
      text.remove_prefix(std::min(eol + 1, text.size()));
      if (line.empty() || line[0] == '#') continue;
      std::vector<XY> ring;
      const char* p = line.data();
      const char* end = p + line.size();
      long v[2];
      int n = 0;
      while (p < end) {
        while (p < end && *p == ' ') ++p;
        if (p == end) break;
        auto [next, ec] = std::from_chars(p, end, v[n]);
        if (ec != std::errc()) break;
        p = next;
        if (++n == 2) {
          ring.push_back({v[0] / 100.0, v[1] / 100.0});
          n = 0;
        }
      }
      if (ring.size() >= 3) out.push_back(std::move(ring));
    }
    return out;
  }();
  return rings;
}

}  // namespace map
