// gazetteer.cpp: all_cities over libgeonames (see gazetteer.h).
#include "platform/places/gazetteer.h"

#include <geonames.h>

namespace platform::places {
namespace {

// Copies each libgeonames city into a plain City, turning null strings into empty ones and
// skipping indexes that yield no city.
std::string text_of(const gchar* s) { return s ? std::string(s) : std::string(); }

}  // namespace

std::vector<City> all_cities() {
  std::vector<City> out;
  const gint n = geonames_get_n_cities();
  // A negative count would become a huge size_t, so it reserves nothing.
  out.reserve(n > 0 ? size_t(n) : 0);
  for (gint i = 0; i < n; ++i) {
    GeonamesCity* c = geonames_get_city(i);
    if (!c) continue;
    City city;
    city.name = text_of(geonames_city_get_name(c));
    city.region = text_of(geonames_city_get_state(c));
    city.country = text_of(geonames_city_get_country(c));
    city.latitude = geonames_city_get_latitude(c);
    city.longitude = geonames_city_get_longitude(c);
    city.population = geonames_city_get_population(c);
    // Freed only now, after text_of has copied the strings read through it.
    geonames_city_free(c);
    out.push_back(std::move(city));
  }
  return out;
}

}  // namespace platform::places
