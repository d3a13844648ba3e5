// cli_places.h: places by name for the commands: geospan places QUERY,
// geospan add FROM TO, and the names import --lookup fills in.
//
// A name resolves to one place when the lookup (app/places.h) gives one
// place whose whole name it is (an own place of that name before the
// gazetteer's), or gives a single match at all. Otherwise it is refused
// with the candidates listed, numbered; "NAME, REGION" (or country) narrows
// the search, and "NAME #N" takes the N-th candidate of that list.
#pragma once

#include <string>
#include <string_view>

#include "app/cli/cli_pair.h"
#include "app/cli/cli_status.h"
#include "app/places.h"

namespace cli {

// The one place `text` names, or why not (unknown, several, a fault of the
// places file), with the candidates.
Status resolve_place(std::string_view text, app::places::Place* out);

// The name `text` gives, without a "#N" that chooses among its places.
std::string_view name_without_number(std::string_view text);

// The place's name and position into one end of a pair, as the record
// holds them (the name in code page 437, whole minutes).
void set_end(const app::places::Place& p, bool from, Pair* pair);

}  // namespace cli
