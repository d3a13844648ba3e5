// gazetteer.h: the cities of Debian's libgeonames, looked up by name.
//
// libgeonames holds about 24,000 cities (those of 15,000 people and more)
// with their region, country, position and population, and finds those
// whose name, or a word of it, begins with the text asked for; it compares
// without letter case and accents in its names, but takes the text as it is,
// so the caller asks in plain lower-case letters. The cities come back as
// plain values: nothing of GLib is seen outside gazetteer.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::places {

struct City {
  std::string name, region, country;  // UTF-8
  double latitude = 0, longitude = 0;  // decimal degrees, North and East positive
  uint32_t population = 0;
};

// The cities libgeonames finds for `query` (UTF-8), in its order; none for
// an empty query or when the library fails.
std::vector<City> find_cities(std::string_view query);

}  // namespace platform::places
