// dist.cpp: the DIST declaration and its one record buffer.
//
// Record layout (83 bytes):
//   OFFSET SIZE  FIELD      KIND    DIGITS DECIMALS
//   0      5     DIS:DIST   packed  7      2   air distance, km
//   5      2     DIS:LAT1   packed  3      0   "From" latitude, degrees
//   7      2     DIS:LM1    packed  3      0   its minutes
//   9      2     DIS:LAT2   packed  3      0   "To" latitude, degrees
//   11     2     DIS:LM2    packed  3      0   its minutes
//   13     3     DIS:LON1   packed  5      0   "From" longitude, degrees
//   16     2     DIS:LNM1   packed  3      0   its minutes
//   18     3     DIS:LON2   packed  5      0   "To" longitude, degrees
//   21     2     DIS:LNM2   packed  3      0   its minutes
//   23     30    DIS:NAME1  string             "From" name
//   53     30    DIS:NAME2  string             "To" name
// The tables are constant-initialised, so they are ready before any
// constructor runs; DIST itself is built during static initialisation of
// this file and is meant for use once main() runs.
#include "app/dist.h"

namespace {

using data::FieldDecl;
using data::KeyDecl;
using data::Kind;

constexpr FieldDecl kFields[] = {
    {"DIS:DIST", Kind::kPacked, 0, 5, 7, 2},
    {"DIS:LAT1", Kind::kPacked, 5, 2, 3, 0},
    {"DIS:LM1", Kind::kPacked, 7, 2, 3, 0},
    {"DIS:LAT2", Kind::kPacked, 9, 2, 3, 0},
    {"DIS:LM2", Kind::kPacked, 11, 2, 3, 0},
    {"DIS:LON1", Kind::kPacked, 13, 3, 5, 0},
    {"DIS:LNM1", Kind::kPacked, 16, 2, 3, 0},
    {"DIS:LON2", Kind::kPacked, 18, 3, 5, 0},
    {"DIS:LNM2", Kind::kPacked, 21, 2, 3, 0},
    {"DIS:NAME1", Kind::kString, 23, 30, 0, 0},
    {"DIS:NAME2", Kind::kString, 53, 30, 0, 0},
};

constexpr KeyDecl kKeys[] = {
    {.name = "DIS:BY_DIST", .duplicates = true, .nocase = true,
     .exclude_null = true, .length = 5, .component = 0, .copies = false},
    // The list's and the report's key: walked in name order.
    {.name = "DIS:BY_NAME1", .duplicates = true, .nocase = true,
     .exclude_null = true, .length = 30, .component = 9, .copies = true},
};

static_assert(kFields[10].offset + kFields[10].length == 83);

}  // namespace

constinit const data::FileDecl DIST_DECL = {
    "DIST", "DIS", "DIST.DAT", data::kFlagCreate, 83, kFields, 11, kKeys, 2};

data::File DIST(DIST_DECL);

constinit const data::Field DIS_DIST{&DIST, 0}, DIS_LAT1{&DIST, 1},
    DIS_LM1{&DIST, 2}, DIS_LAT2{&DIST, 3}, DIS_LM2{&DIST, 4},
    DIS_LON1{&DIST, 5}, DIS_LNM1{&DIST, 6}, DIS_LON2{&DIST, 7},
    DIS_LNM2{&DIST, 8}, DIS_NAME1{&DIST, 9}, DIS_NAME2{&DIST, 10};
constinit const data::Key DIS_BY_DIST{&DIST, 0}, DIS_BY_NAME1{&DIST, 1};
