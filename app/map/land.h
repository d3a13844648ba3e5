// land.h: Natural Earth's 1:110m land (public domain; data/README.md), built
// into the program from data/ne_110m_land.txt: rings of longitude and
// latitude in degrees, within [-180, 180], to be filled by the even-odd
// rule.
#pragma once

#include <vector>

#include "app/map/projection.h"

namespace map {

// The rings, x the longitude and y the latitude; read once.
const std::vector<std::vector<XY>>& land();

}  // namespace map
