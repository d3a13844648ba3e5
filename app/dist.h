// dist.h: the DIST file: its declaration, its record buffer, its fields and
// keys.
//
// DIST holds the location pairs: 83-byte records of nine packed decimals and
// two 30-character names, stored in "DIST.DAT" with the key files DIST.K01
// (DIS_BY_DIST, by distance) and DIST.K02 (DIS_BY_NAME1, by "From" name). The
// one program-wide record buffer lives in DIST; every procedure reads and
// writes the fields below through it.
#pragma once

#include "services/data/data_ops.h"

extern const data::FileDecl DIST_DECL;
extern data::File DIST;  // the one program-wide record buffer lives in it
extern const data::Field DIS_DIST, DIS_LAT1, DIS_LM1, DIS_LAT2, DIS_LM2,
    DIS_LON1, DIS_LNM1, DIS_LON2, DIS_LNM2, DIS_NAME1, DIS_NAME2;
extern const data::Key DIS_BY_DIST, DIS_BY_NAME1;  // DIST.K01 and DIST.K02
