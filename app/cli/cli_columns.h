// cli_columns.h: the columns of the pair CSV, shared by export and import.
//
// A row is the From name and position, the To name and position, then the
// kilometres and miles. Each position column names the DIST field it holds
// and the values the form's entry field for it admits (app/form.cpp: a
// latitude picture of 3 places with a sign, -99..99; a longitude of 4,
// -999..999; minutes of 2 without a sign, 0..99). A name holds at most the
// form's 30 characters.
#pragma once

#include <string_view>

#include "app/cli/cli_pair.h"
#include "app/dist.h"

namespace cli {

struct Column {
  std::string_view name;
  const data::Field* field;
  bool text;      // a name, else a whole number in lo..hi
  int lo, hi;
  std::string Pair::* name_of;  // where a Pair holds it: a name ...
  double Pair::* number_of;     // ... or a number
};

inline constexpr int kNameMax = 30;

inline constexpr Column kColumns[] = {
    {"from name", &DIS_NAME1, true, 0, 0, &Pair::from, nullptr},
    {"from latitude degrees", &DIS_LAT1, false, -99, 99, nullptr, &Pair::from_lat},
    {"from latitude minutes", &DIS_LM1, false, 0, 99, nullptr, &Pair::from_lat_min},
    {"from longitude degrees", &DIS_LON1, false, -999, 999, nullptr, &Pair::from_lon},
    {"from longitude minutes", &DIS_LNM1, false, 0, 99, nullptr, &Pair::from_lon_min},
    {"to name", &DIS_NAME2, true, 0, 0, &Pair::to, nullptr},
    {"to latitude degrees", &DIS_LAT2, false, -99, 99, nullptr, &Pair::to_lat},
    {"to latitude minutes", &DIS_LM2, false, 0, 99, nullptr, &Pair::to_lat_min},
    {"to longitude degrees", &DIS_LON2, false, -999, 999, nullptr, &Pair::to_lon},
    {"to longitude minutes", &DIS_LNM2, false, 0, 99, nullptr, &Pair::to_lon_min},
};
inline constexpr int kPairColumns = 10;
inline constexpr std::string_view kKilometres = "kilometres";
inline constexpr std::string_view kMiles = "miles";
// The column export --geodesic adds: the WGS84 distance (app/geodesic.h).
inline constexpr std::string_view kGeodesicKm = "geodesic km";
// The columns computed from the positions, which may follow the pair's
// columns of an import file and are not read.
inline constexpr std::string_view kComputedColumns[] = {kKilometres, kMiles,
                                                        kGeodesicKm};

}  // namespace cli
