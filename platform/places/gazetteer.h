// gazetteer.h: the cities of Debian's libgeonames, looked up by name.
//
// libgeonames holds about 24,000 cities (those of 15,000 people and more)
// with their region, country, position and population. Its own query walks
// every city for each question (some 40 ms), so the caller reads them all
// once (about as long) and searches them itself. The cities come back as
// plain values: nothing of GLib is seen outside gazetteer.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::places {

struct City {
  std::string name, region, country;  // UTF-8
  double latitude = 0, longitude = 0;  // decimal degrees, North and East positive
  uint32_t population = 0;
};

// Every city of libgeonames, in its order.
std::vector<City> all_cities();

}  // namespace platform::places
