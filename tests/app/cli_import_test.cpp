// geospan import (and the round trip through export): what the form admits,
// the first bad row stopping everything, distances as the form computes
// them, one flush at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/files/fault_env.h"
#include "platform/keys.h"
#include "services/data/dat_format.h"
#include "tests/app/cli_test_util.h"

namespace {

using namespace cli_test;

// Ten columns ended by a plain newline, without the kilometres and miles that kHeader carries, so
// the import must accept a header that stops here. The header error cases below cut the last
// character off and append further columns.
const std::string kShortHeader =
    "from name,from latitude degrees,from latitude minutes,"
    "from longitude degrees,from longitude minutes,to name,"
    "to latitude degrees,to latitude minutes,to longitude degrees,"
    "to longitude minutes\n";

class ImportTest : public CliTest {};

// The five pairs cover what a CSV writer can spoil: a comma, embedded quotes, names differing only
// in case, leading blanks, a blank To name, and values at the ends of the ranges. Export, import
// into a new file and export again must agree byte for byte.
TEST_F(ImportTest, RoundTripGivesTheSameBytes) {
  add("London", 51, 30, 0, 7, "Paris, France", 48, 51, 2, 21);
  add("new york", 40, 42, -74, 0, "Say \"Hi\"", 51, 30, 0, 7);
  add("Sydney", -33, 52, 151, 12, "Quito", 0, 13, -78, 31);
  add("New York", 40, 42, -74, 0, "", 0, 0, 0, 0);
  add("  lead", -99, 99, -999, 99, "x", 99, 0, 999, 0);
  close();
  Result a = cli({"export", "a.csv"});
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(mkdir("empty", 0700), 0);
  // The commands run in this process, so changing directory moves them too. The import then finds
  // no DIST.DAT and builds one from the CSV alone, while both CSV files stay one level up.
  ASSERT_EQ(chdir("empty"), 0);
  Result i = cli({"import", "../a.csv"});
  Result b = cli({"export", "../b.csv"});
  // Go back before reading any file: the names a.csv and b.csv below are relative to the parent
  // directory.
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(i.code, 0) << i.err;
  EXPECT_EQ(i.out, "5 pairs added to DIST.DAT\n");
  EXPECT_EQ(b.code, 0) << b.err;
  const std::string first = read_file("a.csv");
  EXPECT_EQ(first.substr(0, kHeader.size()), kHeader);
  EXPECT_EQ(read_file("b.csv"), first);
  EXPECT_FALSE(exists("a.csv.tmp"));
  // The same bytes on standard output.
  EXPECT_EQ(cli({"export"}).out, first);
}

// A row with the cells given (the rest of a good row).
std::string row(std::vector<std::string> cells) {
  // Each test row differs from this valid one only in the cells under test, so an error can come
  // only from those cells.
  const std::vector<std::string> good = {"From", "10", "0", "20", "0",
                                         "To",   "11", "0", "21", "0"};
  std::string s;
  for (size_t i = 0; i < good.size(); ++i) {
    if (i > 0) s += ',';
    // A cell of "=" keeps the good value, and cells past the end of the list do too. An empty
    // string does replace it. So row({"=", "100"}) gives From,100,0,20,0,To,11,0,21,0. Nothing is
    // quoted here; a caller who needs CSV quotes must put them in the cell.
    s += i < cells.size() && cells[i] != "=" ? cells[i] : good[i];
  }
  return s + "\n";
}

TEST_F(ImportTest, FirstBadRowStopsTheImportAndNothingIsAdded) {
  add("Kept", 1, 0, 2, 0, "There", 3, 0, 4, 0);
  close();
  // Taken after close() and compared after each case. The cases share one DIST, so a row let in by
  // one of them would also fail the cases after it.
  const std::string before = read_file("DIST.DAT") + read_file("DIST.K02");
  const std::string good = row({});
  const std::string bad = row({"=", "100"});
  const std::string message = "from latitude degrees 100 is out of range -99..99";
  struct Case {
    const char* where;
    std::string text;
    int line;
  };
  std::string many;
  for (int k = 0; k < 40; ++k) many += good;
  const Case cases[] = {
      {"start", kShortHeader + bad + many, 2},
      {"middle", kShortHeader + many + bad + many, 42},
      {"end", kShortHeader + many + bad, 42},
      {"end, then a second bad row", kShortHeader + many + bad + bad, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    write_file("in.csv", c.text);
    Result r = cli({"import", "in.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: in.csv: line " + std::to_string(c.line) + ": " +
                         message + " (nothing imported)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file("DIST.DAT") + read_file("DIST.K02"), before);
  }
  // A bad file in an empty directory does not even create DIST.
  ASSERT_EQ(mkdir("fresh", 0700), 0);
  write_file("fresh/in.csv", kShortHeader + bad);
  ASSERT_EQ(chdir("fresh"), 0);
  Result r = cli({"import", "in.csv"});
  // Looked up while still inside the new directory, because the name is relative, and checked only
  // after the way back.
  const bool made = exists("DIST.DAT");
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(made);
}

TEST_F(ImportTest, EachColumnIsCheckedAsTheFormAdmitsIt) {
  const std::string n31(31, 'n');
  const std::string kComputed =
      "expected \"kilometres\", \"miles\" or \"geodesic km\", each once";
  struct Case {
    std::string text;  // after the header unless it starts with "!"
    std::string error;
  };
  const Case cases[] = {
      {row({""}), "line 2: from name is required"},
      {row({"   "}), "line 2: from name is required"},
      {row({n31}), "line 2: from name is 31 characters long, at most 30"},
      {row({"=", "=", "=", "=", "=", n31}),
       "line 2: to name is 31 characters long, at most 30"},
      {row({"=", "=", "=", "=", "=", "a\tb"}),
       "line 2: column 6 (to name), character 2: the control character U+0009 is not "
       "in code page 437"},
      {row({"\"two\nlines\""}), "line 2: column 1 (from name), character 4: the "
                                "control character U+000A is not in code page 437"},
      {row({"Z\xC5\x99"}), "line 2: column 1 (from name), character 2: \"\xC5\x99\" "
                           "(U+0159) is not in code page 437; import --transliterate "
                           "takes it as \"r\""},
      {row({"\u20AC"}), "line 2: column 1 (from name), character 1: \"\u20AC\" "
                         "(U+20AC) is not in code page 437"},
      {row({"=", "=", "=", "=", "=", "Z\x81rich"}),
       "line 2: column 6 (to name), character 2: the byte \\x81 is not UTF-8"},
      {row({std::string(30, 'n') + "\xC3\xBC"}),
       "line 2: from name is 31 characters long, at most 30"},
      {row({"=", "-100"}), "line 2: from latitude degrees -100 is out of range -99..99"},
      {row({"=", "=", "-1"}), "line 2: from latitude minutes -1 is out of range 0..99"},
      {row({"=", "=", "=", "1000"}),
       "line 2: from longitude degrees 1000 is out of range -999..999"},
      {row({"=", "=", "=", "=", "100"}),
       "line 2: from longitude minutes 100 is out of range 0..99"},
      {row({"=", "=", "=", "=", "=", "=", "-100"}),
       "line 2: to latitude degrees -100 is out of range -99..99"},
      {row({"=", "=", "=", "=", "=", "=", "=", "100"}),
       "line 2: to latitude minutes 100 is out of range 0..99"},
      {row({"=", "=", "=", "=", "=", "=", "=", "=", "-1000"}),
       "line 2: to longitude degrees -1000 is out of range -999..999"},
      {row({"=", "=", "=", "=", "=", "=", "=", "=", "=", "100"}),
       "line 2: to longitude minutes 100 is out of range 0..99"},
      {row({"=", "99999999999999999999"}),
       "line 2: from latitude degrees 99999999999999999999 is out of range -99..99"},
      {row({"=", "=", "=", "-00000000001000"}),
       "line 2: from longitude degrees -00000000001000 is out of range -999..999"},
      {row({"=", "1.5"}), "line 2: from latitude degrees \"1.5\" is not a whole number"},
      {row({"=", "++5"}), "line 2: from latitude degrees \"++5\" is not a whole number"},
      {row({"=", "+-5"}), "line 2: from latitude degrees \"+-5\" is not a whole number"},
      {row({"=", "-"}), "line 2: from latitude degrees \"-\" is not a whole number"},
      // A cell's control characters are shown escaped, never sent to the
      // terminal (OSC 52 would set the clipboard, CSI 2 J clear the screen).
      {row({"=", "\x1b]52;c;aGk=\x07"}),
       "line 2: from latitude degrees \"\\x1b]52;c;aGk=\\x07\" is not a whole number"},
      {row({"=", "1\x1b[2J\x7f\xc2\x9b"}),
       "line 2: from latitude degrees \"1\\x1b[2J\\x7f\\xc2\\x9b\" is not a whole number"},
      // A byte that is not UTF-8 is one an 8-bit terminal may take as a
      // control (0x9B as CSI): escaped as well.
      {row({"=", "1\x9b" "2J\xff"}),
       "line 2: from latitude degrees \"1\\x9b2J\\xff\" is not a whole number"},
      // A cell of a megabyte is not echoed whole: its first 40 bytes, cut
      // at a character.
      {row({"=", std::string(39, '1') + "\xc3\xa9" + std::string(1000, '1')}),
       "line 2: from latitude degrees \"" + std::string(39, '1') + "...\" is not a whole number"},
      {"!from name," + std::string(1000, 'y') + "\n",
       "line 1: column 2 of the header is \"" + std::string(40, 'y') +
           "...\", expected \"from latitude degrees\""},
      // So are the invisible characters that turn or hide the text around
      // them (a right-to-left override, a byte order mark).
      {row({"=", "1\u202E2\uFEFF"}),
       "line 2: from latitude degrees \"1\\u202e2\\ufeff\" is not a whole number"},
      {row({"A\u202E"}), "line 2: column 1 (from name), character 2: \"\\u202e\" (U+202E) "
                          "is not in code page 437"},
      {"!from name,\x1b[2J\xc3\xa9\n", "line 1: column 2 of the header is \"\\x1b[2J\xc3\xa9\", "
                                       "expected \"from latitude degrees\""},
      // A spreadsheet's "Unicode text" is UTF-16, either byte order.
      {"!" + std::string("\xff\xfe" "f\0r\0o\0m\0", 10),
       "line 1: the file is UTF-16 text; save it as CSV in UTF-8"},
      {"!" + std::string("\xfe\xff\0f\0r", 6),
       "line 1: the file is UTF-16 text; save it as CSV in UTF-8"},
      {"A,1,2\n", "line 2: 3 fields, the header has 10"},
      {row({}) + "\"open\n", "line 3: a quoted field is not closed"},
      {"!", "line 1: no header row"},
      {"!from name,to name\n", "line 1: column 2 of the header is \"to name\", "
                               "expected \"from latitude degrees\""},
      {"!" + kShortHeader.substr(0, kShortHeader.size() - 1) + ",kilometres,miles,more\n",
       "line 1: column 13 of the header is \"more\", " + kComputed},
      {"!" + kShortHeader.substr(0, kShortHeader.size() - 1) + ",km\n",
       "line 1: column 11 of the header is \"km\", " + kComputed},
      {"!" + kShortHeader.substr(0, kShortHeader.size() - 1) + ",miles,Miles\n",
       "line 1: column 12 of the header is \"Miles\", " + kComputed},
      {"!" + kShortHeader.substr(0, kShortHeader.size() - 1) +
           ",kilometres,miles,geodesic km,\n",
       "line 1: the header has 14 columns, expected 10 to 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file("in.csv", c.text[0] == '!' ? c.text.substr(1) : kShortHeader + c.text);
    Result r = cli({"import", "in.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: in.csv: " + c.error + " (nothing imported)\n");
  }
  EXPECT_FALSE(exists("DIST.DAT"));
}

TEST_F(ImportTest, DistancesAreComputedAsTheFormDoesAndGivenOnesIgnored) {
  // Blanks around numbers, an empty cell read as 0, a header in capitals,
  // trailing blanks of names dropped, the kilometres and miles of the file
  // not read.
  write_file("in.csv",
             "FROM NAME,From Latitude Degrees,from latitude minutes,"
             "from longitude degrees,from longitude minutes,to name,"
             "to latitude degrees,to latitude minutes,to longitude degrees,"
             "to longitude minutes,kilometres,miles\r\n"
             "London  , 51 ,30,0,7,Paris,48,51,2,21,1,junk\r\n"
             "Zero,0,30,-0,45,South,-1, ,-1,59,,\r\n");
  Result r = cli({"import", "in.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const distance::Held london = distance::compute({51, 30}, {0, 7}, {48, 51}, {2, 21});
  // "-0" is 0 degrees West: its 45 minutes count West.
  const distance::Held zero = distance::compute({0, 30}, {-0.0, 45}, {-1, 0}, {-1, 59});
  char want[256];
  std::snprintf(want, sizeof want,
                "London,51,30,0,7,Paris,48,51,2,21,%.2f,%.0f\r\n"
                "Zero,0,30,-0,45,South,-1,0,-1,59,%.2f,%.0f\r\n",
                london.kilos, london.miles, zero.kilos, zero.miles);
  EXPECT_EQ(cli({"export"}).out, kHeader + want);
  EXPECT_GT(london.kilos, 300);
}

// Both ways of adding: many pairs into a small file are appended and the
// keys rebuilt; a few into a larger file go in one by one. Either way the
// data file is flushed three times, whatever the number of rows: the load
// mark, the records, the commit.
TEST_F(ImportTest, AddsToAnExistingFileAndFlushesAFixedFewTimes) {
  struct Case {
    int there, imported;
  };
  for (const Case c : {Case{1, 300}, Case{100, 10}}) {
    SCOPED_TRACE(std::to_string(c.there) + " there, " + std::to_string(c.imported) +
                 " imported");
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    for (int k = 0; k < c.there; ++k)
      add("Middle " + std::to_string(k), 1, 0, 2, 0, "M", 3, 0, 4, 0);
    close();
    std::string text = kShortHeader;
    for (int k = 0; k < c.imported; ++k) text += row({"Row " + std::to_string(1000 + k)});
    write_file("in.csv", text);
    platform::files::FaultEnv faults(platform::files::posix_env());
    data::set_env(&faults);
    Result r = cli({"import", "in.csv"});
    data::set_env(nullptr);
    ASSERT_EQ(r.code, 0) << r.err;
    int data_syncs = 0;
    for (const auto& call : faults.log())
      if (call.op == platform::files::Op::kSync && call.path == "DIST.DAT") ++data_syncs;
    EXPECT_EQ(data_syncs, 3) << "no flush per record";
    Result out = cli({"export"});
    EXPECT_EQ(out.out.substr(kHeader.size(), 9), "Middle 0,");
    const std::string last = "Row " + std::to_string(999 + c.imported);
    EXPECT_NE(out.out.find(last + ",10,0,20,0,To,11,0,21,0,"), std::string::npos);
    Result check = cli({"check"});
    EXPECT_EQ(check.code, 0) << check.out;
    const std::string n = std::to_string(c.there + c.imported);
    EXPECT_NE(check.out.find(n + " records: " + n + " live"), std::string::npos)
        << check.out;
  }
}

// A UTF-8 CSV: the names are stored as their code page 437 bytes, the list
// shows them so, and export gives the same text back.
TEST_F(ImportTest, Utf8NamesAreStoredInCodePage437AndShownInTheList) {
  const std::string text = kShortHeader +
                           "Z\u00FCrich,47,22,8,33,M\u00E1laga \u263A\u2302,-23,33,-46,38\n";
  write_file("in.csv", "\xEF\xBB\xBF" + text);
  Result r = cli({"import", "in.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  data::OPEN(DIST);
  ASSERT_EQ(ERRORCODE(), 0);
  const std::string from = "Z\x81rich", to = "M\xA0laga \x01\x7F";
  int looked = 0;
  m_.at([&] {
    ++looked;
    for (size_t i = 0; i < from.size(); ++i)
      EXPECT_EQ(m_.ch(6, 10 + int(i)), uint8_t(from[i])) << "from, column " << i;
    for (size_t i = 0; i < to.size(); ++i)
      EXPECT_EQ(m_.ch(6, 32 + int(i)), uint8_t(to[i])) << "to, column " << i;
  });
  m_.keys({keys::kEsc});
  m_.run(SHO_NAME);
  EXPECT_EQ(looked, 1);
  data::CLOSE(DIST);
  Result out = cli({"export"});
  EXPECT_NE(out.out.find("\r\nZ\u00FCrich,47,22,8,33,M\u00E1laga \u263A\u2302,-23,33,"),
            std::string::npos)
      << out.out;
}

// --transliterate stores a letter code page 437 lacks as its plain letter
// and says how many names it changed; a character with no plain letter is
// still refused.
TEST_F(ImportTest, TransliterateTakesPlainLettersAndCountsTheNames) {
  write_file("in.csv", kShortHeader + "S\u00E3o Paulo,-23,33,-46,38,\u0141\u00F3d\u017A,51,46,19,27\n"
                                      "Bucure\u0219ti,44,26,26,6,Wien,48,12,16,22\n");
  Result plain = cli({"import", "in.csv"});
  EXPECT_EQ(plain.code, 1);
  EXPECT_NE(plain.err.find("--transliterate"), std::string::npos) << plain.err;
  EXPECT_FALSE(exists("DIST.DAT"));
  Result r = cli({"import", "--transliterate", "in.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "3 names with letters taken as their plain letters\n"
                   "2 pairs added to DIST.DAT\n");
  const std::string out = cli({"export"}).out;
  EXPECT_NE(out.find("\r\nSao Paulo,-23,33,-46,38,L\u00F3dz,51,46,"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nBucuresti,44,26,"), std::string::npos) << out;
  write_file("in.csv", kShortHeader + "\u4E2D,1,0,1,0,x,0,0,0,0\n");
  EXPECT_EQ(cli({"import", "--transliterate", "in.csv"}).code, 1);
}

// A leading +, a ";" header (a spreadsheet's in many European locales) and
// --delimiter all give the same pairs.
TEST_F(ImportTest, SignsAndSeparators) {
  auto with = [](std::string text, char sep) {
    for (char& c : text)
      if (c == ',') c = sep;
    return text;
  };
  const std::string plain = kShortHeader + "London,+51,30,+0,7,Paris,48,51,2,21\n";
  struct Case {
    const char* what;
    std::string text;
    std::initializer_list<std::string> args;
  };
  const Case cases[] = {
      {"commas", plain, {"import", "in.csv"}},
      {"semicolons", with(plain, ';'), {"import", "in.csv"}},
      {"--delimiter tab", with(plain, '\t'), {"import", "--delimiter", "\t", "in.csv"}},
      {"--delimiter ;", with(plain, ';'), {"import", "--delimiter", ";", "in.csv"}},
      {"--delimiter after the file", with(plain, ';'), {"import", "in.csv", "--delimiter", ";"}},
      {"zeros before the digits",
       kShortHeader + "London,+00000000000051,030,0000000000,0000000007,Paris,48,51,2,21\n",
       {"import", "in.csv"}},
  };
  const distance::Held d = distance::compute({51, 30}, {0, 7}, {48, 51}, {2, 21});
  char want[128];
  std::snprintf(want, sizeof want, "London,51,30,0,7,Paris,48,51,2,21,%.2f,%.0f\r\n",
                d.kilos, d.miles);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    write_file("in.csv", c.text);
    Result r = cli(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cli({"export"}).out, kHeader + want);
  }
  // A semicolon inside a comma file is part of a name.
  write_file("in.csv", kShortHeader + "A;B,1,0,2,0,C,3,0,4,0\n");
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
  ASSERT_EQ(cli({"import", "in.csv"}).code, 0);
  EXPECT_EQ(cli({"export"}).out.substr(kHeader.size(), 4), "A;B,");
}

// A pipe on standard input, as "-" and as /dev/stdin, larger than one read.
TEST_F(ImportTest, ReadsStandardInputAndPipesToTheirEnd) {
  std::string text = kShortHeader;
  for (int k = 0; k < 4000; ++k) text += row({"Piped " + std::to_string(10000 + k)});
  ASSERT_GT(text.size(), size_t(1) << 17);
  for (const char* name : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(name);
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    Result r = binary_fed({"import", name}, text);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "4000 pairs added to DIST.DAT\n");
  }
  Result bad = binary_fed({"import", "-"}, kShortHeader + row({"=", "100"}));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "geospan: the standard input: line 2: from latitude degrees 100 is "
                     "out of range -99..99 (nothing imported)\n");
}

// A row far longer than a part of the input (a field of megabytes, a row
// that ends in megabytes of blanks, a quote never closed before megabytes
// of rows): a message that says so, read in bounded parts.
TEST_F(ImportTest, ARowLongerThanAPartIsNamedAsSuch) {
  const std::string huge(3 << 20, 'x'), blanks(3 << 20, ' ');
  std::string rows;
  for (int k = 0; k < 60000; ++k) rows += row({});
  const std::string quoted =
      "line 3: a quoted field runs on for more than 1 MiB (its closing quote is missing, "
      "or it is far longer than any column holds)";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"a quoted field of megabytes", row({}) + row({"\"" + huge + "\""}), quoted},
      {"a quote not closed before megabytes of rows", row({}) + row({"\"open"}) + rows, quoted},
      {"a row ending in megabytes of blanks",
       row({}) + row({}).substr(0, row({}).size() - 1) + blanks + "\n",
       "line 3: the row runs on for more than 1 MiB without a line end (a row of pairs is "
       "a few hundred bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = binary_fed({"import", "-"}, kShortHeader + c.text);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "geospan: the standard input: " + c.error + " (nothing imported)\n");
  }
}

// Runs a shell command line in the test's directory, with GEOSPAN naming
// the binary; its exit status, and its output in *out.
int shell(const std::string& line, std::string* out = nullptr) {
  const std::string cmd = "GEOSPAN='" + binary_path() + "'; " + line +
                          " >.sh.out 2>&1";
  int status = std::system(cmd.c_str());
  if (out) *out = read_file(".sh.out");
  std::remove(".sh.out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows long enough that the input comes in several parts, with quoted
// fields (commas, doubled quotes) on either side of every part's end.
std::string many_rows(int n) {
  std::string s = kShortHeader;
  for (int k = 0; k < n; ++k)
    s += "\"Row " + std::to_string(k) + ", \"\"q\"\"\",10,0,20,0,\"To, " +
         std::string(k % 20, 'x') + "\",11,0,21,0\n";
  return s;
}

TEST_F(ImportTest, ReadsStandardInputPipesAndFifos) {
  const int n = 30000;  // about 1.6 MB: two parts and a piece
  write_file("in.csv", many_rows(n));
  const char* cases[] = {
      "cat ../in.csv | \"$GEOSPAN\" import -",
      "\"$GEOSPAN\" import - < ../in.csv",
      "cat ../in.csv | \"$GEOSPAN\" import /dev/stdin",
      "mkfifo f && { cat ../in.csv > f & } && \"$GEOSPAN\" import f",
  };
  int i = 0;
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const std::string dir = "d" + std::to_string(i++);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string out;
    int code = shell(c, &out);
    Result check = binary({"check"});
    std::string last;
    shell("\"$GEOSPAN\" export | tail -n 1", &last);
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, std::to_string(n) + " pairs added to DIST.DAT\n");
    EXPECT_NE(check.out.find(std::to_string(n) + " records: " + std::to_string(n) +
                             " live"), std::string::npos) << check.out;
    EXPECT_EQ(last.substr(0, 33), "\"Row 9999, \"\"q\"\"\",10,0,20,0,\"To, ");  // last by name
  }
  // A bad row far into a pipe: its line, and no DIST made.
  std::string text = many_rows(n);
  text += row({"=", "100"});
  write_file("bad.csv", text);
  ASSERT_EQ(mkdir("bad", 0700), 0);
  ASSERT_EQ(chdir("bad"), 0);
  std::string out;
  int code = shell("cat ../bad.csv | \"$GEOSPAN\" import -", &out);
  const bool made = exists("DIST.DAT") || exists("DIST.K01") || exists("DIST.K02");
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "geospan: the standard input: line " + std::to_string(n + 2) +
                     ": from latitude degrees 100 is out of range -99..99 "
                     "(nothing imported)\n");
  EXPECT_FALSE(made);
}

// A file size limit met half way: a message, and the file as it was, so
// that the import run again adds every row once.
TEST_F(ImportTest, FileSizeLimitAddsNothingAndARetryAddsOnce) {
  for (int k = 0; k < 50; ++k) add("Old " + std::to_string(k), 1, 0, 2, 0, "M", 3, 0, 4, 0);
  close();
  const std::string before = read_file("DIST.DAT") + read_file("DIST.K01") +
                             read_file("DIST.K02");
  write_file("in.csv", many_rows(20000));  // 3.7 MB of slots
  std::string out;
  int code = shell("ulimit -f 2048; \"$GEOSPAN\" import in.csv", &out);  // 1 MiB
  EXPECT_EQ(code, 255) << out;
  EXPECT_NE(out.find("File too large"), std::string::npos) << out;
  EXPECT_TRUE(read_file("DIST.DAT") + read_file("DIST.K01") + read_file("DIST.K02") ==
              before) << "the files as they were";
  code = shell("\"$GEOSPAN\" import in.csv", &out);
  EXPECT_EQ(code, 0) << out;
  Result check = binary({"check"});
  EXPECT_NE(check.out.find("20050 records: 20050 live"), std::string::npos)
      << check.out;
}

// The import run as the program runs it (cli::main, whose end handler
// exits) in a child process, with `faults` as its file backend; the exit
// code, and its standard output and error.
Result import_in_child(platform::files::FaultEnv* faults, headless::Clock* clock) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(".child.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(".child.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    data::set_env(faults);
    char* argv[] = {const_cast<char*>("geospan"), const_cast<char*>("import"),
                    const_cast<char*>("in.csv"), nullptr};
    _exit(cli::main(3, argv, clock));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(".child.out");
  r.err = read_file(".child.err");
  return r;
}

// A full disk once the load is committed, while the keys are brought into
// step (rebuilt after a large load, entered one by one after a small one):
// every pair is in DIST.DAT, so the import says it succeeded and that the
// keys will be rebuilt, and the next command rebuilds them with each pair
// there once.
TEST_F(ImportTest, AFullDiskAfterTheCommitIsASuccessAndTheKeysAreRebuiltLater) {
  struct Case {
    int there, imported;
  };
  for (const Case c : {Case{10, 300}, Case{300, 10}}) {
    SCOPED_TRACE(std::to_string(c.there) + " there, " + std::to_string(c.imported) +
                 " imported");
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    for (int k = 0; k < c.there; ++k)
      add("Old " + std::to_string(1000 + k), 1, 0, 2, 0, "M", 3, 0, 4, 0);
    close();
    std::string text = kShortHeader;
    for (int k = 0; k < c.imported; ++k) text += row({"New " + std::to_string(1000 + k)});
    write_file("in.csv", text);
    const std::string files[] = {"DIST.DAT", "DIST.K01", "DIST.K02"};
    std::string before[3];
    for (int i = 0; i < 3; ++i) before[i] = read_file(files[i]);
    // The first write of a key file after the commit, from a run that fails
    // nothing; then the files put back as they were.
    platform::files::FaultEnv dry(platform::files::posix_env());
    data::set_env(&dry);
    ASSERT_EQ(cli({"import", "in.csv"}).code, 0);
    data::set_env(nullptr);
    std::vector<platform::files::LoggedCall> writes;
    for (const auto& call : dry.log())
      if (call.op == platform::files::Op::kWrite) writes.push_back(call);
    int commit = 0, first_key_write = 0;  // counted from 1
    for (size_t i = 0; i < writes.size(); ++i)
      if (writes[i].path == "DIST.DAT" && writes[i].offset == data::kLoadMarkOffset)
        commit = int(i) + 1;
    for (size_t i = size_t(commit); i < writes.size() && !first_key_write; ++i)
      if (writes[i].path != "DIST.DAT") first_key_write = int(i) + 1;
    ASSERT_GT(first_key_write, commit);
    for (int i = 0; i < 3; ++i) write_file(files[i], before[i]);

    platform::files::FaultEnv faults(platform::files::posix_env());
    faults.fail(platform::files::Op::kWrite, first_key_write, ENOSPC);
    Result r = import_in_child(&faults, &m_.clock);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(c.imported) + " pairs added to DIST.DAT\n");
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("geospan: every pair is in DIST.DAT; the next start or command "
                         "rebuilds the key files once it can\n"), std::string::npos)
        << r.err;

    Result out = cli({"export"});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(out.err, "geospan: rebuilding key files for DIST.DAT\n");
    size_t rows = 0;
    for (size_t at = 0; (at = out.out.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    EXPECT_EQ(rows, size_t(1 + c.there + c.imported)) << "each pair once";
    EXPECT_NE(out.out.find("New " + std::to_string(999 + c.imported) + ","), std::string::npos);
    EXPECT_EQ(cli({"check"}).code, 0);
  }
}

// A write that fails during an import into an empty directory, at each
// write in turn up to the commit: the run fails and leaves no DIST.DAT
// (nor key files) behind, empty or not.
TEST_F(ImportTest, AFailedImportIntoAnEmptyDirectoryLeavesNoFiles) {
  std::string text = kShortHeader;
  for (int k = 0; k < 5; ++k) text += row({"New " + std::to_string(1000 + k)});
  write_file("in.csv", text);
  int failed = 0;
  for (int nth = 1; nth < 100; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
    platform::files::FaultEnv faults(platform::files::posix_env());
    faults.fail(platform::files::Op::kWrite, nth, EIO);
    Result r = import_in_child(&faults, &m_.clock);
    if (r.code == 0) break;
    ++failed;
    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) EXPECT_FALSE(exists(p)) << p;
  }
  EXPECT_GT(failed, 2);
}

TEST_F(ImportTest, MissingFileIsNamed) {
  Result r = cli({"import", "nothere.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "geospan: cannot read nothere.csv: No such file or directory\n");
}

}  // namespace
