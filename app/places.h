// places.h: places by name for the form and the commands: the user's own
// places (a CSV file) and the gazetteer's cities (libgeonames), searched by
// services/places.
//
// The own places file is GEOSPAN_PLACES, or else
// $XDG_CONFIG_HOME/geospan/places.csv ($HOME/.config/geospan/places.csv
// without XDG_CONFIG_HOME); that default may be missing, a file that
// GEOSPAN_PLACES names may not. It is CSV in UTF-8, one place a row: name,
// latitude, longitude, and optionally region and country; a first row whose
// first field is "name" is a header. A position is decimal degrees ("51.5074",
// "-0.1278") or whole degrees and minutes ("51 30", "-0 7", "51°30'N",
// "0 7 W", minutes below 60, with a sign or a hemisphere letter, not both).
// It is read whole, once a run, and must be a regular file of at most
// 64 MiB; any fault in it stops every lookup with a message naming the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/places/places.h"

namespace app::places {

using ::places::Place;

struct Lookup {
  std::vector<Place> matches;  // best first
  std::string error;           // the places file's fault, or the query's; "" when none
};

// The matches for `query` (UTF-8): own places, then the gazetteer's.
Lookup look_up(std::string_view query);

// The places whose whole name `name` (UTF-8) is: the own places of that
// name when there are any, else the gazetteer's; none when the places file
// is at fault (*error says so).
std::vector<Place> whole_name(std::string_view name, std::string* error);

// The places file to read: GEOSPAN_PLACES or the default; *named tells
// which.
std::string places_path(bool* named);

// A decimal position as the record holds it, rounded to the nearest minute:
// signed whole degrees (-0.0 for 0 South or West) and minutes 0..59.
struct DegreesMinutes {
  double degrees = 0, minutes = 0;
};
DegreesMinutes to_degrees_minutes(double decimal);

// "51°30'N", "0°07'W" in UTF-8, as the commands print a position.
std::string position_text(double decimal, bool latitude);

// The name as the record stores it: code page 437 bytes, letters it lacks
// as their plain letters, anything else left out, at most 30 bytes.
std::string stored_name(const Place& p);

// Forgets the own places read, so the next lookup reads the file again
// (for the tests).
void forget_own_places();

// What a position text of the places file gives: false with *error set
// when it is not one ("latitude \"95\" is not between -90 and 90").
bool parse_position(std::string_view text, bool latitude, double* out, std::string* error);

}  // namespace app::places
