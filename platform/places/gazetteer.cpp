// gazetteer.cpp: find_cities over libgeonames (see gazetteer.h).
#include "platform/places/gazetteer.h"

#include <geonames.h>

namespace platform::places {
namespace {

std::string text_of(const gchar* s) { return s ? std::string(s) : std::string(); }

}  // namespace

std::vector<City> find_cities(std::string_view query) {
  std::vector<City> out;
  if (query.empty()) return out;
  const std::string q(query);
  guint n = 0;
  GError* error = nullptr;
  gint* found = geonames_query_cities_sync(q.c_str(), GEONAMES_QUERY_DEFAULT, &n, nullptr, &error);
  if (error) g_error_free(error);
  if (!found) return out;
  out.reserve(n);
  for (guint i = 0; i < n; ++i) {
    GeonamesCity* c = geonames_get_city(found[i]);
    if (!c) continue;
    City city;
    city.name = text_of(geonames_city_get_name(c));
    city.region = text_of(geonames_city_get_state(c));
    city.country = text_of(geonames_city_get_country(c));
    city.latitude = geonames_city_get_latitude(c);
    city.longitude = geonames_city_get_longitude(c);
    city.population = geonames_city_get_population(c);
    geonames_city_free(c);
    out.push_back(std::move(city));
  }
  g_free(found);
  return out;
}

}  // namespace platform::places
