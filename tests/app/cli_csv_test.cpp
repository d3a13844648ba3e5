// The CSV reader and writer of export and import.
#include "app/cli/cli_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::csv::Reader;
using cli::csv::Row;
using Rows = std::vector<std::vector<std::string>>;

// One input text with what the reader must give for it; `rows` and `lines` run in parallel, one
// line number for each row.
struct Case {
  const char* what;
  std::string text;
  Rows rows;               // the rows read before the end or the fault
  // Counted from 1 at the line where a row starts: in "\n\r\na\n\n\nb\n" the skipped empty lines
  // still count, so a is on 3 and b on 6.
  std::vector<long> lines; // their line numbers
  std::string error;       // "" when the text reads to its end
};

TEST(CsvReader, EdgeCases) {
  // A hex escape takes in every hex digit after it, so a letter right after one, like the h after
  // \xBF, must lie outside a to f.
  const Case cases[] = {
      {"empty text", "", {}, {}, ""},
      {"CR LF and LF, last row without a line end", "a,b\r\nc,d\ne,f",
       {{"a", "b"}, {"c", "d"}, {"e", "f"}}, {1, 2, 3}, ""},
      {"empty fields, a trailing comma", ",x,\r\n", {{"", "x", ""}}, {1}, ""},
      {"blanks kept", " a , b \n", {{" a ", " b "}}, {1}, ""},
      {"empty lines skipped, counted", "\n\r\na\n\n\nb\n", {{"a"}, {"b"}}, {3, 6}, ""},
      {"quoted comma, doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n",
       {{"x,y", "say \"hi\""}}, {1}, ""},
      {"quoted empty field", "\"\",a\n", {{"", "a"}}, {1}, ""},
      {"line end inside quotes counts a line", "\"two\nlines\",z\r\nnext\n",
       {{"two\nlines", "z"}, {"next"}}, {1, 3}, ""},
      {"CR LF inside quotes kept", "\"a\r\nb\"\n", {{"a\r\nb"}}, {1}, ""},
      {"a lone CR is a byte of the field", "a\rb\n", {{"a\rb"}}, {1}, ""},
      {"byte order mark skipped", "\xEF\xBB\xBFh\n", {{"h"}}, {1}, ""},
      {"bytes above 127 as they are", "\x82t\xE9\n", {{"\x82t\xE9"}}, {1}, ""},
      {"quote not closed, named at its line", "a\n\"open\n\nstill", {{"a"}}, {1},
       "line 2: a quoted field is not closed"},
      {"text after the closing quote", "ok\n\"a\"b,c\n", {{"ok"}}, {1},
       "line 2: text after the closing quote of a field"},
      {"quote inside an unquoted field", "a\"b\n", {}, {},
       "line 1: a quote inside a field that is not quoted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.text);
    Row row;
    Rows got;
    std::vector<long> lines;
    // next() returns false at the end and at a fault alike; rows read before a fault are kept, and
    // only error() tells the two apart.
    while (r.next(&row)) {
      got.push_back(row.fields);
      lines.push_back(row.line);
    }
    EXPECT_EQ(got, c.rows);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(r.error(), c.error);
    // A further call must not resume reading after a fault, nor start again after the end.
    EXPECT_FALSE(r.next(&row)) << "stays at the end";
  }
}

TEST(CsvWriter, QuotesOnlyWhatNeedsItAndReadsBack) {
  const std::vector<std::string> fields = {
      "plain", "", " blanks ", "a,b", "say \"x\"", "two\nlines", "cr\rhere",
      "\"", "\x82"};
  std::vector<std::string_view> views(fields.begin(), fields.end());
  std::string out;
  cli::csv::append_row(out, views);
  // The lone quote is doubled and then enclosed, giving four. A CR alone forces quotes too, though
  // the reader would take it bare; blanks and high bytes do not.
  EXPECT_EQ(out,
            "plain,, blanks ,\"a,b\",\"say \"\"x\"\"\",\"two\nlines\","
            "\"cr\rhere\",\"\"\"\",\x82\r\n");
  Reader r(out);
  Row row;
  ASSERT_TRUE(r.next(&row));
  EXPECT_EQ(row.fields, fields);
  // The LF inside quotes must not have split the output into a second row.
  EXPECT_FALSE(r.next(&row));
  EXPECT_EQ(r.error(), "");
}

}  // namespace
