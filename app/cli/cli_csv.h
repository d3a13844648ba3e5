// cli_csv.h: reading and writing the CSV files of export and import.
//
// The layout is RFC 4180: fields separated by commas, a field that holds a
// comma, a double quote, CR or LF enclosed in double quotes with each double
// quote inside doubled. The reader takes another separator (";", as
// spreadsheets in many European locales write) when told. The writer ends every row with CR LF; the reader
// takes CR LF or LF, skips empty lines and a UTF-8 byte order mark at the
// start, and keeps every other byte of a field as it is (blanks included).
// A line is counted at each LF, inside quotes too, so that a row's line
// number is the one an editor shows for its first line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli::csv {

constexpr std::string_view kRowEnd = "\r\n";

// Appends `field` to `out`, quoted when it needs to be.
void append_field(std::string& out, std::string_view field);
// Appends the fields with commas between them and the row end.
void append_row(std::string& out, const std::vector<std::string_view>& fields);

// The separator a CSV's header row uses: ';' when its first line holds a
// ';' and no ',', else ','. (No column name holds either.)
char header_delimiter(std::string_view text);

struct Row {
  std::vector<std::string> fields;
  long line = 0;  // the line the row starts on, from 1
};

// Reads the rows of a whole text, one at a time. A text that goes on an
// earlier one (a stream read in parts, each ending with a row) gives the
// line it starts on; only a text from line 1 may start with a byte order
// mark. A text `cut` inside its row (a part of more than kPartBytes that
// holds no row end: far more than any row of pairs) ends with a fault that
// says so, instead of being read as a row or as a quote not closed.
inline constexpr size_t kPartBytes = size_t(1) << 20;
inline constexpr const char* kPartLimit = "1 MiB";  // kPartBytes, as told
class Reader {
 public:
  explicit Reader(std::string_view text, char delimiter = ',', long first_line = 1,
                  bool cut = false);
  // The next row into *row: true; false at the end of the text or at a
  // fault, which error() then names ("line 4: ...").
  bool next(Row* row);
  const std::string& error() const { return error_; }

 private:
  bool row_end() const;    // CR LF or LF at pos_
  bool fail(long line, const std::string& what);

  std::string_view text_;
  char delim_;
  bool cut_;
  size_t pos_ = 0;
  long line_ = 1;
  std::string error_;
};

}  // namespace cli::csv
