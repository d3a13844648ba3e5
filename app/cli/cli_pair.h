// cli_pair.h: a location pair as the commands hold it, apart from the
// record buffer.
//
// A Pair is what one CSV row (or a command line) gives: the two names as
// their code page 437 bytes and the eight whole numbers of the positions.
// parse_pair checks the texts as the form admits them (app/cli/cli_columns.h
// names each column's range) and builds the value without touching DIST;
// store_pair then puts it in DIST's record buffer with its distance computed
// as the form computes it, ready for ADD or LOAD.
#pragma once

#include <string>
#include <vector>

#include "app/cli/cli_status.h"

namespace cli {

struct Pair {
  std::string from, to;  // code page 437 bytes, no trailing blanks
  // Whole numbers; a degree of 0 South or West is -0.0 ("-0" in the CSV).
  double from_lat = 0, from_lat_min = 0, from_lon = 0, from_lon_min = 0;
  double to_lat = 0, to_lat_min = 0, to_lon = 0, to_lon_min = 0;
};

// The pair the ten texts of `fields` (UTF-8, in the CSV's column order) give,
// or what is wrong with the first one that fails ("from name is required",
// "column 6 (to name), character 2: ...").
// With `transliterate`, a letter code page 437 lacks is taken as its plain
// letter (platform/charset/transliterate.h) and *changed_names counts the
// names so changed; without it such a letter is refused with a message
// naming --transliterate.
// REQUIRES: fields.size() >= 10.
Status parse_pair(const std::vector<std::string>& fields, Pair* pair,
                  bool transliterate = false, size_t* changed_names = nullptr);

// DIST's record buffer cleared and filled with the pair and its distance.
void store_pair(const Pair& pair);

}  // namespace cli
