// Places by name: the lookup over the own places file and libgeonames'
// cities (which queries find what first), positions of the places file,
// the file's faults, the pick window of the form driven by keys, and the
// places and add commands.
#include "app/places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/dist.h"
#include "app/distance.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/screen.h"
#include "tests/app/cli_test_util.h"

namespace {

using cli_test::Result;
using cli_test::write_file;

// The rows cover the three ways to write a position: degrees and minutes with a letter, signed
// decimals, and signed degrees and minutes. The last row stops after the longitude, so its region
// and country come out empty; its "-0 1" means one minute west, -1/60 or about -0.0167.
constexpr const char* kOwn =
    "name,latitude,longitude,region,country\n"
    "Paris depot,48 50 N,2 20 E,Ile-de-France,France\n"
    "Krakow Airfield,50.0777,19.7848,Lesser Poland,Poland\n"
    "Greenwich Yard,51 29,-0 1\n";

// Each test has its own places file, GEOSPAN_PLACES, in the machine's
// directory.
class PlacesTest : public cli_test::CliTest {
 protected:
  void SetUp() override { use_places(kOwn); }
  // The environment belongs to the whole process, so the variable is removed and the held places
  // dropped before the base class cleans up; otherwise a later test in this run could still be
  // pointed at places.csv.
  void TearDown() override {
    unsetenv("GEOSPAN_PLACES");
    app::places::forget_own_places();
    CliTest::TearDown();
  }
  // Can be called again in the middle of a test to swap the file's text. The forget call comes
  // last, after both the file and the variable are in place, so that the next lookup works from
  // the new text.
  void use_places(const std::string& text) {
    write_file("places.csv", text);
    setenv("GEOSPAN_PLACES", "places.csv", 1);
    app::places::forget_own_places();
  }
};

TEST_F(PlacesTest, FirstMatchOfEachQuery) {
  struct Case {
    const char* query;
    const char* name;
    const char* country;  // "" for an own place without one
    bool own;
  };
  // Text after a comma narrows the search by region or country: "Paris, Texas" passes over the own
  // Paris depot, while "paris, fr" still finds it. Accents are ignored both ways, so a query with
  // an accent finds the own place written without one.
  const Case cases[] = {
      {"Krakow", "Krakow Airfield", "Poland", true},  // own places first
      {"paris", "Paris depot", "France", true},
      {"Paris, Texas", "Paris", "United States of America", false},
      {"paris, fr", "Paris depot", "France", true},
      {"london", "London", "United Kingdom", false},  // the larger London first
      {"LONDON, ontario", "London", "Canada", false},
      {"S\u00E3o Paulo", "S\u00E3o Paulo", "Brazil", false},  // accents typed
      {"sao paulo", "S\u00E3o Paulo", "Brazil", false},       // and not typed
      {"Krak\u00F3w", "Krakow Airfield", "Poland", true},
      {"quito", "Quito", "Ecuador", false},
      {"greenwich", "Greenwich Yard", "", true},
      {"munich", "Munich", "Germany", false},
      {"new york", "New York", "United States of America", false},  // exact before "West New York"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const app::places::Lookup r = app::places::look_up(c.query);
    // The error is checked first and an empty list ends the test, because matches[0] on an empty
    // vector would be undefined.
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.matches.empty());
    EXPECT_EQ(r.matches[0].name, c.name);
    EXPECT_EQ(r.matches[0].country, c.country);
    EXPECT_EQ(r.matches[0].own, c.own);
  }
  // Exact names before names that begin with the query, then later words.
  const app::places::Lookup london = app::places::look_up("London");
  // Three matches are needed before [1] and [2] may be read. The two places named exactly London
  // fill the first two positions, so Londonderry, which merely begins with the query, comes third.
  ASSERT_GE(london.matches.size(), 3u);
  EXPECT_EQ(london.matches[1].country, "Canada");
  EXPECT_EQ(london.matches[2].name, "Londonderry");
  // An unknown word, a lone double quote and a name with an apostrophe all give an empty list.
  for (const char* none : {"zzqx", "\"", "x'y"})
    EXPECT_TRUE(app::places::look_up(none).matches.empty()) << none;
  // A blank query is reported as an error, unlike an unknown name, which gives an empty list.
  EXPECT_EQ(app::places::look_up("  ").error, "no name to look up");
  EXPECT_EQ(app::places::look_up("a\x1b[2Jb").error,
            "the name to look up holds a control character");
}

TEST_F(PlacesTest, PositionsOfThePlacesFile) {
  struct Case {
    const char* text;
    bool latitude;
    double value;  // NAN: refused
  };
  // The sign must be taken from the text, as zero degrees cannot carry it in an ordinary
  // comparison: "-0 7" is -(0 + 7/60), about -0.1167. Refused are minutes of 60, a letter of the
  // other axis (E on a latitude), a sign together with a letter, and a fraction of a degree
  // followed by minutes. 180 passes because it is read as a longitude.
  const Case cases[] = {
      {"51.5074", true, 51.5074},   {"-0.1278", false, -0.1278},
      {"51 30", true, 51.5},        {"-0 7", false, -7.0 / 60},
      {"51\u00B030'N", true, 51.5}, {"0 7 W", false, -7.0 / 60},
      {"0\u00B013'S", true, -13.0 / 60}, {"180", false, 180},
      {"90.5", true, NAN},          {"-181", false, NAN},
      {"51 60", true, NAN},         {"51 30 E", true, NAN},
      {"-0 7 W", false, NAN},       {"abc", true, NAN},
      {"", true, NAN},              {"nan", true, NAN},
      {"1.5 30", true, NAN},
  };
  for (const Case& c : cases) {
    double v = 0;
    std::string error;
    const bool ok = app::places::parse_position(c.text, c.latitude, &v, &error);
    // NAN marks the refused rows and compares unequal even to itself, so it has to be recognised
    // with isnan.
    if (std::isnan(c.value)) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    } else {
      EXPECT_TRUE(ok) << c.text << ": " << error;
      // DOUBLE_EQ leaves room for the last bits, since values such as 7/60 have no exact binary
      // form.
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(PlacesPositions, RoundedToTheNearestMinuteWithTheSignOfZero) {
  struct Case {
    double decimal, degrees, minutes;
    bool negative;
  };
  // The minutes are the fraction times 60, rounded: 0.0083 gives 0.498 and so 0, 0.0084 gives
  // 0.504 and so 1. 59.9999 gives 59.994 minutes, which round to 60 and carry into the degrees as
  // 60 0. The sign stays on zero degrees while minutes remain (-0.1257 is -0 8) but is dropped
  // when both parts are zero, as for -0.0001.
  const Case cases[] = {
      {51.5085, 51, 31, false}, {-0.1257, 0, 8, true},    {-0.2298, 0, 14, true},
      {-78.5249, 78, 31, true}, {59.9999, 60, 0, false},  {-0.0001, 0, 0, false},
      {0.0083, 0, 0, false},    {0.0084, 0, 1, false},    {-179.99999, 180, 0, true},
  };
  for (const Case& c : cases) {
    const app::places::DegreesMinutes dm = app::places::to_degrees_minutes(c.decimal);
    EXPECT_EQ(std::fabs(dm.degrees), c.degrees) << c.decimal;
    EXPECT_EQ(dm.minutes, c.minutes) << c.decimal;
    // -0.0 == 0.0 is true, so the size and the sign are compared separately; signbit is what tells
    // 0 8 W from 0 8 E.
    EXPECT_EQ(std::signbit(dm.degrees), c.negative) << c.decimal;
  }
  // The second argument is false for a longitude, hence W and not S, and the minutes are padded to
  // two digits.
  EXPECT_EQ(app::places::position_text(-0.1257, false), "0\u00B008'W");
}

TEST_F(PlacesTest, AFaultyPlacesFileStopsTheLookupNamingTheLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"bad latitude", "name,latitude,longitude\nA,95,0\n",
       "places file places.csv: line 2: latitude \"95\" is not between -90 and 90"},
      {"two fields", "A,1\n", "places file places.csv: line 1: 2 fields, expected name, "
                              "latitude, longitude and optionally region and country"},
      {"not UTF-8", "Z\x81rich,47,8\n",
       "places file places.csv: line 1: not UTF-8 text, or a control character"},
      {"control character", "A\x01,1,2\n",
       "places file places.csv: line 1: not UTF-8 text, or a control character"},
      {"empty name", "ok,1,2\n ,1,2\n", "places file places.csv: line 2: the name is empty"},
      {"open quote", "\"A,1,2\n", "places file places.csv: line 1: a quoted field is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_places(c.text);
    const app::places::Lookup r = app::places::look_up("paris");
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.matches.empty());
    // The command must give the same message as the direct lookup, with the program's name in
    // front and exit code 1.
    Result cmd = binary({"places", "paris"}, {"GEOSPAN_PLACES=places.csv"});
    EXPECT_EQ(cmd.code, 1);
    EXPECT_EQ(cmd.err, std::string("geospan: ") + c.error + "\n");
  }
  // A directory, a FIFO, a file too large, a file named but missing.
  mkdir("dir.csv", 0700);
  // Opening a FIFO for reading normally waits for a writer, so a lookup that opened it like a
  // plain file would hang here instead of failing.
  mkfifo("fifo.csv", 0600);
  // Grows places.csv to 64 * 1048576 + 1 = 67108865 bytes, one over the limit. The added part
  // reads as zeros and need not take up disk space. The text from the last case is not needed any
  // more.
  ASSERT_EQ(truncate("places.csv", (off_t(64) << 20) + 1), 0);
  const std::pair<const char*, const char*> files[] = {
      {"dir.csv", "places file dir.csv is not a regular file"},
      {"fifo.csv", "places file fifo.csv is not a regular file"},
      {"places.csv", "places file places.csv is larger than 64 MiB"},
      {"missing.csv", "places file cannot read missing.csv: No such file or directory"},
      // A name's control characters are shown escaped, never sent to the terminal.
      {"sub\x1b[2J.csv", "places file cannot read sub\\x1b[2J.csv: No such file or directory"},
  };
  for (const auto& [file, error] : files) {
    // The variable is set directly and not through use_places, which would write a file of its own
    // under places.csv.
    setenv("GEOSPAN_PLACES", file, 1);
    app::places::forget_own_places();
    EXPECT_EQ(app::places::look_up("paris").error, error);
  }
  // The default file may be missing: the gazetteer alone.
  unsetenv("GEOSPAN_PLACES");
  // HOME names a missing directory and XDG_CONFIG_HOME is empty, so a places file belonging to
  // whoever runs the tests cannot change the result.
  Result plain = binary({"places", "quito"}, {"HOME=/nonexistent", "XDG_CONFIG_HOME="});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(plain.out.find("Quito"), std::string::npos);
}

TEST_F(PlacesTest, PlacesCommandAsATableAndAsCsv) {
  Result table = cli({"places", "quito"});
  ASSERT_EQ(table.code, 0) << table.err;
  // The position is rounded from the held longitude, not from the four decimals printed. 78.5250
  // itself would give 31.5 minutes and round to 32, as the import test below shows for -78.525;
  // the 31 here means the held value is slightly smaller.
  EXPECT_EQ(table.out,
            "Name   Region     Country  Latitude Longitude  Position\n"
            "Quito  Pichincha  Ecuador   -0.2298  -78.5250  0\u00B014'S 78\u00B031'W\n");
  Result csv = cli({"places", "--csv", "greenwich"});
  ASSERT_EQ(csv.code, 0);
  // Cuts the output at its first CRLF, which leaves the header row alone for an exact comparison.
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "name,region,country,latitude,longitude,latitude degrees,latitude minutes,"
            "longitude degrees,longitude minutes,own");
  // The leading CRLF ties the match to the start of a row. Region and country are empty fields,
  // and the longitude degrees are written "-0" so that the west sign survives in the file.
  EXPECT_NE(csv.out.find("\r\nGreenwich Yard,,,51.4833,-0.0167,51,29,-0,1,yes\r\n"),
            std::string::npos)
      << csv.out;
  // One letter: the first screenful and how many there are.
  Result many = cli({"places", "s"});
  ASSERT_EQ(many.code, 0);
  // 22 line ends: the header, 20 places and the closing line with the total.
  EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 22);
  EXPECT_NE(many.out.find(" places in all, the first 20 shown;"), std::string::npos);
  Result none = cli({"places", "zzqx"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "geospan: no place is called \"zzqx\"\n");
  // Bytes that are no UTF-8 character reach the terminal escaped: a lone
  // 0x9b is a control sequence's start to a terminal in an 8-bit mode.
  EXPECT_EQ(cli({"places", "Pa\xff\x9b" "2Jris"}).err,
            "geospan: no place is called \"Pa\\xff\\x9b2Jris\"\n");
  // A wrong number of arguments ends with 2, a name that is not found with 1.
  EXPECT_EQ(cli({"places"}).code, 2);
  EXPECT_EQ(cli({"places", "a", "b"}).code, 2);
}

TEST_F(PlacesTest, AddByNamesRefusesAnAmbiguousNameAndAddsNothing) {
  Result ambiguous = cli({"add", "Paris", "Quito"});
  EXPECT_EQ(ambiguous.code, 1);
  EXPECT_NE(ambiguous.err.find("\"Paris\" is more than one place:\n"), std::string::npos)
      << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("Paris, Texas, United States of America (33\u00B040'N"),
            std::string::npos);
  EXPECT_NE(ambiguous.err.find("choose one as \"Paris, REGION\" (or country) or as \"Paris #N\""),
            std::string::npos);
  EXPECT_NE(ambiguous.err.find("nothing added"), std::string::npos);
  // The data file does not exist before the first pair is stored, so its absence shows that the
  // refused add wrote nothing.
  EXPECT_FALSE(cli_test::exists("DIST.DAT"));
  // The first name is good and the second unknown, and still nothing is added: both ends must be
  // settled before anything is stored.
  EXPECT_EQ(cli({"add", "Quito", "Zzqx"}).err,
            "geospan: no place is called \"Zzqx\"\nnothing added\n");
  EXPECT_EQ(cli({"add", "Paris #99", "Quito"}).code, 1);
  // A place whose name has no letter code page 437 holds would be stored
  // with no name at all: refused, whichever end it is.
  use_places(std::string(kOwn) + "\u5317\u4EAC,39.9,116.4\n");
  // Both orders are tried so that the check is proved for the From name and for the To name.
  for (const auto& [from, to] : {std::pair{"\u5317\u4EAC", "Quito"}, {"Quito", "\u5317\u4EAC"}}) {
    Result r = cli({"add", from, to});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: \"\u5317\u4EAC\": the name has no letter the screen can "
                     "show (code page 437)\nnothing added\n");
    EXPECT_FALSE(cli_test::exists("DIST.DAT"));
  }
  // Puts the plain list back, without the extra row of the case above.
  use_places(kOwn);
  // "#0" is no candidate's number: refused as such, not read as no number.
  EXPECT_EQ(cli({"add", "Paris #0", "Quito"}).err,
            "geospan: \"Paris #0\": the candidates are numbered from 1\nnothing added\n");
  EXPECT_FALSE(cli_test::exists("DIST.DAT"));

  Result r = cli({"add", "Paris, Texas", "Quito"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("added Paris, Texas, United States of America (33\u00B040'N 95\u00B033'W) "
                       "to Quito, Pichincha, Ecuador (0\u00B014'S 78\u00B031'W): "),
            std::string::npos)
      << r.out;
  // "#1" picks the first candidate and is not stored: the export below has plain "London".
  r = cli({"add", "Greenwich Yard", "London #1"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string out = cli({"export"}).out;
  EXPECT_NE(out.find("\r\nGreenwich Yard,51,29,-0,1,London,51,31,-0,8,"), std::string::npos) << out;
  // Here the stored name is the place's own, "Paris", without the region typed to choose it. The
  // import with lookup differs and keeps the name as written in the file.
  EXPECT_NE(out.find("\r\nParis,33,40,-95,33,Quito,-0,14,-78,31,"), std::string::npos) << out;

  // Letters dropped at the start of a name leave no blank in front of it,
  // so that the list finds and orders it by its first letter.
  use_places(std::string(kOwn) + "\u6771\u4EAC Tokyo depot,35.7,139.7\n");
  // The query leaves out the first two characters of the place's name and still finds it, by a
  // later word. 35.7 and 139.7 both have .7 * 60 = 42 minutes.
  ASSERT_EQ(cli({"add", "Tokyo depot", "Quito"}).code, 0);
  EXPECT_NE(cli({"export"}).out.find("\r\nTokyo depot,35,42,139,42,Quito,"), std::string::npos);
}

// --- the import ----------------------------------------------------------------

TEST_F(PlacesTest, ImportTakesDecimalDegreesRoundedToTheMinute) {
  // The two ends may use different forms in one header: decimal columns for From, degrees and
  // minutes for To. -0.1278 is 7.668 minutes and becomes -0 8; -78.525 is exactly half way at 31.5
  // and becomes -78 32.
  write_file("in.csv",
             "from name,from latitude,from longitude,to name,to latitude degrees,"
             "to latitude minutes,to longitude degrees,to longitude minutes\n"
             "London,51.5074,-0.1278,Paris,48,51,2,21\n"
             "Quito,-0.2299,-78.525,Kiel,54,19,10,8\n");
  Result r = cli({"import", "in.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string out = cli({"export"}).out;
  EXPECT_NE(out.find("\r\nLondon,51,30,-0,8,Paris,48,51,2,21,"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nQuito,-0,14,-78,32,Kiel,54,19,10,8,"), std::string::npos) << out;
  write_file("in.csv", "from name,from latitude,from longitude,to name,to latitude,to longitude\n"
                       "A,1,2,B,3,4\nC,95,0,D,0,0\n");
  r = cli({"import", "in.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: in.csv: line 3: from latitude 95 is not between -90 and 90 "
                   "(nothing imported)\n");
  write_file("in.csv", "from name,from latitude,to name\nA,1,B\n");
  EXPECT_EQ(cli({"import", "in.csv"}).err,
            "geospan: in.csv: line 1: column 3 of the header is \"to name\", expected "
            "\"from longitude\" (nothing imported)\n");
}

TEST_F(PlacesTest, ImportLookupFillsEmptyPositionsOrRefusesTheWholeFile) {
  const std::string header = "from name,to name\n";
  write_file("in.csv", header + "Greenwich Yard,Quito\nKrakow,\"Paris, Texas\"\nKiel,Paris #2\n");
  Result plain = cli({"import", "in.csv"});
  EXPECT_EQ(plain.code, 1) << "names alone need --lookup";
  Result r = cli({"import", "--lookup", "in.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "3 pairs added to DIST.DAT\n");
  std::string out = cli({"export"}).out;
  EXPECT_NE(out.find("\r\nKiel,54,"), std::string::npos) << out;
  EXPECT_EQ(out.find("#2"), std::string::npos) << "the number chooses a place; it is no part of its name\n"
                                                << out;
  EXPECT_NE(out.find("\r\nGreenwich Yard,51,29,-0,1,Quito,-0,14,-78,31,"), std::string::npos)
      << out;
  // The minutes tell the two apart: the city is at 50 4, 19 56, while the own airfield at 50.0777,
  // 19.7848 would round to 50 5, 19 47.
  EXPECT_NE(out.find("\r\nKrakow,50,4,19,56,\"Paris, Texas\",33,40,-95,33,"), std::string::npos)
      << "the city whose whole name it is, not the own place it begins; the names kept as "
         "written\n"
      << out;
  // A position given is kept; an empty one is looked up.
  write_file("in.csv", cli_test::kHeader.substr(0, cli_test::kHeader.find(",kilometres")) +
                           "\nMy Quito,-1,0,-78,0,Greenwich Yard,,,,\n");
  // The header is cut before its distance columns. "My Quito" has a position and so needs no
  // lookup, while the four empty fields of Greenwich Yard are filled from the own places file.
  r = cli({"import", "--lookup", "in.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  out = cli({"export"}).out;
  EXPECT_NE(out.find("\r\nMy Quito,-1,0,-78,0,Greenwich Yard,51,29,-0,1,"), std::string::npos)
      << out;
  // Unknown or ambiguous: the line and the candidates, nothing imported.
  struct Case {
    std::string rows;
    std::string error;
  };
  const Case cases[] = {
      {"Quito,Kiel\nZzqx,Kiel\n", "line 3: from name: no place is called \"Zzqx\""},
      {"Quito,Paris\n", "line 2: to name: \"Paris\" is more than one place: 1. Paris depot"},
  };
  for (const Case& c : cases) {
    write_file("in.csv", header + c.rows);
    const std::string before = cli_test::read_file("DIST.DAT");
    r = cli({"import", "--lookup", "in.csv"});
    EXPECT_EQ(r.code, 1);
    // Position 0 makes this a test of how the message begins; the candidates that follow the
    // expected text are left open.
    EXPECT_EQ(r.err.find("geospan: in.csv: " + c.error), 0u) << r.err;
    EXPECT_NE(r.err.find("(nothing imported)"), std::string::npos) << r.err;
    // Comparing the file's bytes from before and after shows that the refused import left the
    // stored pairs as they were.
    EXPECT_EQ(cli_test::read_file("DIST.DAT"), before);
  }
}

// --- positions within one degree of 0 ------------------------------------------

// 0 7 E and -0 7 (0 7 W) to Paris: two distances, each as computed, in the
// list and in the report.
TEST_F(PlacesTest, MinusZeroDegreesReachTheListAndTheReport) {
  write_file("in.csv", cli_test::kHeader.substr(0, cli_test::kHeader.find(",kilometres")) +
                           "\nEast,51,30,0,7,Paris,48,51,2,21\nWest,51,30,-0,7,Paris,48,51,2,21\n");
  ASSERT_EQ(cli({"import", "in.csv"}).code, 0);
  const distance::Held east = distance::compute({51, 30}, {0, 7}, {48, 51}, {2, 21});
  // -0.0 has to be a floating literal, as an integer -0 is plain 0 and would lose the west sign.
  const distance::Held west = distance::compute({51, 30}, {-0.0, 7}, {48, 51}, {2, 21});
  // The fixed figures make sure that the two distances differ; comparing with compute alone would
  // not notice if it ignored the sign of zero.
  ASSERT_EQ(east.kilos, 335);
  ASSERT_EQ(west.kilos, 343);
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), 0);
  std::string rows[2];
  // The rows are copied while the list is on the screen, before the Esc that closes it. The
  // callback and the key are queued first and take effect inside run.
  m_.at([&] { rows[0] = m_.row_text(6), rows[1] = m_.row_text(7); });
  m_.keys({keys::kEsc});
  m_.run(SHO_NAME);
  EXPECT_NE(rows[0].find("East"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("208     335"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("213     343"), std::string::npos) << rows[1];
  // The list's file is closed before the print command reads the same data.
  data::CLOSE(DIST);
  Result report = binary({"print", "--to", "report.txt"});
  ASSERT_EQ(report.code, 0) << report.err;
  const std::string text = cli_test::read_file("report.txt");
  EXPECT_NE(text.find("East                           Paris                             335     208"),
            std::string::npos) << text;
  EXPECT_NE(text.find("West                           Paris                             343     213"),
            std::string::npos) << text;
}

// --- the pick window of the form ---------------------------------------------

// The form opened for an add beside the list's bar on row 6: its window
// starts on screen row 7, column 20; the pick window is on rows 3 to 23.
class PickTest : public PlacesTest {
 protected:
  static constexpr int kTop = 7, kLeft = 20;
  // ACTION = 1 asks UPD_DIST for an add. The tests read it back afterwards: 0 once the record is
  // stored, still 1 when the form was left with Ctrl-Esc.
  void SetUp() override {
    PlacesTest::SetUp();
    data::CREATE(DIST);
    ASSERT_STREQ(ERROR(), "");
    screen::blank_area(6, 9, 1, 59);
    data::CLEAR(DIST);
    ACTION = 1;
  }
  // Rows and columns count from 1 within the form, so cell (1, 1) is screen row 7, column 20.
  std::string form_text(int row, int col, int len) const {
    return m_.text(kTop + row - 1, kLeft + col - 1, len);
  }
  // Match k of the shown page, from 1: the title is on row 4 and the first match on row 6, so a
  // full page of 15 ends on row 20.
  std::string pick_row(int k) const { return m_.text(5 + k, 3, 76); }
};

TEST_F(PickTest, ChoosingFillsTheNameAndPositionsAndGoesOn) {
  // kF1 + 1 is F2, the key that opens the pick window for the name typed so far.
  m_.type("krak").keys({keys::kF1 + 1});
  m_.at([&] {
    EXPECT_EQ(m_.text(4, 3, 24), "Places for \"krak\": 3    ");
    // The star in the first column marks an own place; matches from the gazetteer have a blank
    // there.
    EXPECT_EQ(pick_row(1).substr(0, 28), "*Krakow Airfield            ");
    // \xF8 is the degree sign in code page 437. The literal is split after it because a hex escape
    // would otherwise take in the digits 05 that follow.
    EXPECT_EQ(pick_row(1).substr(60), "50\xF8" "05'N 19\xF8" "47'E ");
    EXPECT_EQ(pick_row(2).substr(0, 7), " Krakow");
    EXPECT_EQ(pick_row(3).substr(0, 9), " Kraksaan");
    EXPECT_EQ(m_.attr(6, 3), 0x70) << "the bar on the best match";
  });
  m_.keys({keys::kDown, keys::kEnter});
  m_.at([&] {  // back in the form, at the From latitude, distance recomputed
    EXPECT_EQ(form_text(8, 9, 30), "Krakow" + std::string(24, ' '));
    EXPECT_EQ(form_text(9, 9, 3), "50 ") << "being edited";
    EXPECT_EQ(form_text(9, 17, 2), " 4");
    EXPECT_EQ(form_text(9, 26, 4), "  19");
    EXPECT_EQ(form_text(9, 35, 2), "56");
    EXPECT_EQ(m_.cursor_row(), kTop + 8);
    EXPECT_EQ(m_.cursor_col(), kLeft + 8);
    // The held angle is in radians: 50 4 is 50.0667 degrees, times pi/180 gives 0.8738.
    EXPECT_EQ(form_text(10, 11, 8), "  0.8738") << "the From latitude held";
  });
  // Four Enters pass the latitude and longitude fields of the From place, degrees and minutes
  // each, and arrive at the To name.
  m_.keys({keys::kEnter, keys::kEnter, keys::kEnter, keys::kEnter});
  m_.type("quito").keys({6});  // Ctrl-F, as under tmux or screen
  m_.keys({keys::kEnter});
  m_.keys({keys::kCtrlEnter});
  EXPECT_EQ(m_.run(UPD_DIST), -1);
  EXPECT_EQ(ACTION, 0);
  // Reads the stored record back, so the checks below look at the file and not at what the form
  // left in the fields.
  data::GET(DIST, data::POINTER(DIST));
  EXPECT_EQ(DIS_NAME2.str().substr(0, 6), "Quito ");
  EXPECT_TRUE(std::signbit(DIS_LAT2.num())) << "0 14 S";
  EXPECT_EQ(DIS_LM2.num(), 14);
  EXPECT_EQ(DIS_LON2.num(), -78);
  // The expected distance is computed from the rounded degrees and minutes, as they are stored,
  // not from the gazetteer's decimals; -0.0 keeps Quito south of the equator.
  const distance::Held h = distance::compute({50, 4}, {19, 56}, {-0.0, 14}, {-78, 31});
  EXPECT_EQ(DIS_DIST.num(), h.kilos);
  EXPECT_EQ(m_.beeps(), 0);
}

// Down or the wheel on the last of a few matches keeps the bar there.
TEST_F(PickTest, TheBarStopsOnTheLastMatch) {
  // "krak" has three matches. The bar starts on the first, two Downs bring it to the third, and
  // the third Down and the wheel must leave it there.
  m_.type("krak").keys({keys::kF1 + 1, keys::kDown, keys::kDown, keys::kDown, keys::kWheelDown});
  m_.at([&] {
    EXPECT_EQ(m_.attr(8, 3), 0x70) << "the bar on the third and last match";
    EXPECT_EQ(m_.attr(6, 3), 0x1F);
  });
  m_.keys({keys::kEnter});
  m_.at([&] { EXPECT_EQ(form_text(8, 9, 9), "Kraksaan "); });
  m_.keys({keys::kCtrlEsc});
  EXPECT_EQ(m_.run(UPD_DIST), -1);
}

TEST_F(PickTest, EscLeavesTheNameAsTypedAndNoMatchBeeps) {
  // A copy of the whole screen, compared at the end to show that the form and the pick window
  // restore what they covered.
  const platform::Grid before = screen::grid();
  m_.type("Par").keys({keys::kF1 + 1});
  m_.at([&] { EXPECT_EQ(m_.text(4, 3, 11), "Places for "); });
  m_.keys({keys::kEsc});
  m_.at([&] {
    EXPECT_EQ(form_text(8, 9, 4), "Par ");
    EXPECT_EQ(m_.text(4, 3, 11), std::string(11, ' ')) << "the pick window is gone";
    EXPECT_EQ(m_.cursor_row(), kTop + 7) << "the From name again";
  });
  // The first letter typed on returning to the field replaces "Par", so the name reads "zzqx" and
  // not "Parzzqx".
  m_.type("zzqx").keys({keys::kF1 + 1});
  m_.at([&] {
    EXPECT_EQ(form_text(3, 7, 30), "     No place of that name    ");
    EXPECT_EQ(form_text(8, 9, 5), "zzqx ");
    EXPECT_EQ(m_.beeps(), 1);
  });
  // F2 in a number field only beeps.
  m_.keys({keys::kEnter, keys::kF1 + 1});
  m_.at([&] {
    // The count runs on through the test: one beep for the unknown name, now a second for F2 in
    // the latitude.
    EXPECT_EQ(m_.beeps(), 2);
    EXPECT_EQ(m_.cursor_row(), kTop + 8);
    EXPECT_EQ(form_text(3, 7, 30), "     Record will be Added     ");
  });
  m_.keys({keys::kCtrlEsc});
  EXPECT_EQ(m_.run(UPD_DIST), -1);
  EXPECT_EQ(ACTION, 1);
  EXPECT_TRUE(screen::grid() == before);
}

TEST_F(PickTest, TheListScrollsThroughEveryMatch) {
  m_.type("s").keys({keys::kF1 + 1});
  int total = 0;
  m_.at([&] {
    const std::string title = m_.text(4, 3, 40);
    // Skips the colon and the blank after it; atoi then reads the total and stops at the comma.
    total = std::atoi(title.c_str() + title.find(':') + 2);
    EXPECT_NE(title.find(", 1 to 15 shown"), std::string::npos) << title;
  });
  m_.keys({keys::kPgDn});
  m_.at([&] { EXPECT_NE(m_.text(4, 3, 60).find(", 16 to 30 shown"), std::string::npos); });
  m_.keys({keys::kEnd, keys::kDown});
  // End moves the bar to the last row of the page shown, match 30, not to the end of all matches.
  // Down then scrolls by one, from 16 to 30 to 17 to 31.
  m_.at([&] { EXPECT_NE(m_.text(4, 3, 60).find(", 17 to 31 shown"), std::string::npos); });
  m_.keys({keys::kEsc, keys::kCtrlEsc});
  EXPECT_EQ(m_.run(UPD_DIST), -1);
  // Checked after the run; total would still be 0 if the callback had not been reached.
  EXPECT_GT(total, 1000);
}

// A bad places file: the beep and the line, in the form's message.
TEST_F(PickTest, ABadPlacesFileIsNamedInTheMessage) {
  use_places("A,1,2\nB,x,2\n");
  m_.type("quito").keys({keys::kF1 + 1});
  m_.at([&] {
    // The form's message has room for 30 characters, so it gives the line number without the full
    // reason that the commands print.
    EXPECT_EQ(form_text(3, 7, 30), "  Places file: line 2 is bad  ");
    EXPECT_EQ(m_.beeps(), 1);
  });
  m_.keys({keys::kCtrlEsc});
  EXPECT_EQ(m_.run(UPD_DIST), -1);
}

}  // namespace
