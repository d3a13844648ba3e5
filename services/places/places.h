// places.h: named positions looked up by what a user types.
//
// A Place is a name with its region, country and position, from the user's
// own list or from the gazetteer. A query is a name, or the start of one,
// optionally followed by a comma and the start of the region or country it
// lies in ("Paris, Texas", "london, ca"). Names are compared folded: lower
// case, accents and strokes dropped ("Kraków", "KRAKOW" and "krakow" are
// one name).
//
// The matches come best first: own places before the gazetteer's; then a
// name that is the query, then one that begins with it, then one with a
// later word beginning with it; larger places (by population) first, then
// by name. Nothing here knows what a position is for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace places {

struct Place {
  std::string name, region, country;   // UTF-8
  double latitude = 0, longitude = 0;  // decimal degrees, North and East positive
  uint32_t population = 0;
  bool own = false;
};

// Lower-case ASCII for comparing: letters with accents or strokes become
// their plain letters, blanks are kept, anything else stays as it is.
std::string fold(std::string_view utf8);

struct Query {
  std::string name;   // folded, trimmed
  std::string where;  // folded start of the region or country; "" for any
};
Query parse_query(std::string_view text);

// How a folded name fits a folded query name.
enum class Fit { kNone, kWord, kPrefix, kExact };
Fit fit(std::string_view folded_name, std::string_view query_name);

// Whether the place lies where the query says (its region or country
// begins with `where`, folded).
bool lies_in(const Place& p, std::string_view where);

// A list of places (the user's own, or the gazetteer's), kept with their
// folded names for the search.
class PlaceList {
 public:
  void add(Place p);
  size_t size() const { return places_.size(); }
  // The places that fit, best first.
  std::vector<Place> find(const Query& q) const;
  // The places whose whole name is `folded_name` (folded), in the order
  // find gives them; found through a sorted index, not a walk of the list.
  std::vector<const Place*> exact(std::string_view folded_name) const;

 private:
  std::vector<Place> places_;
  std::vector<std::string> folded_;
  mutable std::vector<uint32_t> by_name_;  // indexes by folded name, built when first asked

};

}  // namespace places
