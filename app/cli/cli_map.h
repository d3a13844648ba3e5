// cli_map.h: geospan map FILE.svg|FILE.png, the routes of the pairs drawn
// on a world map (app/map/map.h).
//
//   geospan map FILE [--svg|--png] [--by name|distance] [--width PIXELS]
//                    [--bounds WEST,SOUTH,EAST,NORTH | --bounds fit]
//
// The kind is the name's ending (.svg or .png, in any case), or --svg or
// --png, which FILE "-" (the standard output) needs. The pairs are those of
// export, in its order; --width is 100..8000 pixels (1600); --bounds a
// region in degrees, or "fit": the box of the routes. FILE is written as
// export writes its file: complete, or not at all.
#pragma once

#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/map/projection.h"

namespace cli {

struct MapOptions {
  std::string file;  // "" for the standard output
  bool png = false;
  bool by_distance = false;
  int width = 1600;
  bool fit = false;
  map::Bounds bounds;
};

// Reads map's arguments (args[0] is "map"): "" or what is wrong, for the
// usage message.
std::string read_map_options(const std::vector<std::string>& args, MapOptions* options);

int draw_map(const MapOptions& options, Streams io);

}  // namespace cli
