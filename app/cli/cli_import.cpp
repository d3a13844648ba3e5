// cli_import.cpp: geospan import [--delimiter C] FILE.
//
// The file is the CSV that export writes: a header row naming the columns
// (app/cli/cli_columns.h), then one pair a row, in UTF-8. Its separator is
// the one its header row uses (',' or ';') unless --delimiter names it. The
// computed columns (kilometres, miles, geodesic km) may be left off; those
// present are not read: each distance is computed from the positions as the
// form computes it (app/distance.h) and stored in DIS:DIST as the form stores
// it. Every row must hold what the form admits: a From name (required) and a
// To name of at most 30 characters, each a character of code page 437 (the
// name is stored as those bytes; trailing blanks are dropped, as the stored
// name pads with them), whole degrees (with a sign or none) and minutes in
// the ranges of the form's fields (an empty cell is 0, as a blank field of
// the form).
//
// FILE is read to its end in chunks, so a pipe, a FIFO, /dev/stdin and "-"
// (the standard input) do as well as a regular file. The whole file is read
// and checked before anything is added: the first
// fault found stops the import with its line number, and DIST is then not
// even opened. Then the records are added in file order with the flush per
// change turned off: into an empty file, or one holding less than four
// times as many, they are appended to the data file alone (data::APPEND)
// and the key files rebuilt once (BUILD); into a larger one they are added
// one by one (ADD) and CLOSE flushes the key files. The data file goes to
// the device once, at the end.
//
// A stop half way through the adds (kill -9, a power loss) leaves the pairs
// of the first rows of the file added, each record whole, and the rest not:
// every slot is written with one write within one 4096-byte block, and a
// slot cut short at the end of the file is not counted as a record. The key
// files were marked dirty on disk before the first add, so the next open
// (the screen program's start, or any command) rebuilds them from the
// records; a BUILD cut short leaves them so too (it writes each key file
// under a temporary name and renames it when complete, and a key file that
// is missing is rebuilt as well). After a power loss the rows added since
// the system last flushed may be missing as well; the file stays sound.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/cli_columns.h"
#include "app/cli/cli_csv.h"
#include "app/dist.h"
#include "app/distance.h"
#include "platform/charset/cp437.h"
#include "services/data/data_ops.h"
#include "platform/files/env.h"
#include "services/data/status.h"

namespace cli {
namespace {

// An import of at least a quarter as many pairs as the file holds appends
// them to the data file and rebuilds the key files once (BUILD sorts each
// key in one go), which beats entering each record in both keys; a few pairs
// into a large file are added one by one.
constexpr size_t kBulkQuarters = 4;

constexpr size_t kReadChunk = 1 << 16;

// The whole stream, read in chunks to its end (so a pipe, a FIFO or
// standard input reads as a file does); an errno value or 0. "-" is the
// standard input.
int read_all(const std::string& path, std::string* text) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) return errno;
  int e = 0;
  for (;;) {
    const size_t at = text->size();
    text->resize(at + kReadChunk);
    const size_t got = std::fread(text->data() + at, 1, kReadChunk, f);
    text->resize(at + got);
    if (got < kReadChunk) {
      if (std::ferror(f)) e = errno ? errno : EIO;
      break;
    }
  }
  if (f != stdin) std::fclose(f);
  return e;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The header's column count, or 0 with *error set: the pair's ten columns
// in their order, then any of the computed ones, each at most once.
size_t check_header(const csv::Row& row, std::string* error) {
  const size_t n = row.fields.size();
  constexpr size_t kMost = kPairColumns + std::size(kComputedColumns);
  auto fault = [&](std::string what) {
    *error = "line " + std::to_string(row.line) + ": " + what;
    return size_t{0};
  };
  bool seen[std::size(kComputedColumns)] = {};
  for (size_t i = 0; i < n && i < kMost; ++i) {
    const std::string name = lower(trim(row.fields[i]));
    const std::string head = "column " + std::to_string(i + 1) +
                             " of the header is \"" + row.fields[i] + "\", expected ";
    if (i < kPairColumns) {
      if (name != kColumns[i].name)
        return fault(head + "\"" + std::string(kColumns[i].name) + "\"");
      continue;
    }
    size_t k = 0;
    while (k < std::size(kComputedColumns) && name != kComputedColumns[k]) ++k;
    if (k == std::size(kComputedColumns) || seen[k])
      return fault(head + "\"kilometres\", \"miles\" or \"geodesic km\", each once");
    seen[k] = true;
  }
  if (n < kPairColumns || n > kMost)
    return fault("the header has " + std::to_string(n) + " columns, expected " +
                 std::to_string(kPairColumns) + " to " + std::to_string(kMost));
  return n;
}

// What a character of a name that code page 437 cannot hold is, for the
// message: `bad` as utf8_to_cp437 gives it.
std::string unstorable(const std::string& bad) {
  char32_t u = 0;
  if (charset::utf8_decode(bad, 0, &u) != bad.size())
    return "the byte " + bad + " is not UTF-8";
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(u));
  if (u < 0x20 || (u >= 0x7F && u < 0xA0))
    return std::string("the control character ") + code + " is not in code page 437";
  return "\"" + bad + "\" (" + code + ") is not in code page 437";
}

// What is wrong with one column's text ("" when nothing); stores the value
// in its field of the record buffer. The text is UTF-8; the name is stored
// as its code page 437 bytes.
std::string check_name(const Column& c, int column, std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  const std::string what(c.name);
  if (text.empty() && c.field == &DIS_NAME1) return what + " is required";
  std::string bytes, bad;
  size_t at = 0;
  if (!charset::utf8_to_cp437(text, &bytes, &at, &bad))
    return "column " + std::to_string(column) + " (" + what + "), character " +
           std::to_string(at) + ": " + unstorable(bad);
  if (bytes.size() > static_cast<size_t>(kNameMax))
    return what + " is " + std::to_string(bytes.size()) +
           " characters long, at most " + std::to_string(kNameMax);
  c.field->set(bytes);
  return "";
}

std::string check_number(const Column& c, std::string_view raw) {
  const std::string what(c.name);
  std::string_view s = trim(raw);
  if (s.empty()) {  // a blank number field of the form holds 0
    c.field->set(0.0);
    return "";
  }
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  bool digits = i < s.size() && s.size() - i <= 9;
  for (size_t k = i; k < s.size() && digits; ++k) digits = s[k] >= '0' && s[k] <= '9';
  if (!digits) return what + " \"" + std::string(raw) + "\" is not a whole number";
  long v = std::stol(std::string(s));
  if (v < c.lo || v > c.hi)
    return what + " " + std::to_string(v) + " is out of range " +
           std::to_string(c.lo) + ".." + std::to_string(c.hi);
  c.field->set(static_cast<double>(v));
  return "";
}

// Checks one row and builds its record in the buffer; "" or the fault.
std::string check_row(const csv::Row& row, size_t columns) {
  if (row.fields.size() != columns)
    return std::to_string(row.fields.size()) + " fields, the header has " +
           std::to_string(columns);
  data::CLEAR(DIST);
  for (int i = 0; i < kPairColumns; ++i) {
    const Column& c = kColumns[i];
    std::string e = c.text ? check_name(c, i + 1, row.fields[i])
                           : check_number(c, row.fields[i]);
    if (!e.empty()) return e;
  }
  distance::compute_dist();
  return "";
}

// Reads and checks the whole text; the records in `records`, or the fault.
std::string check_file(std::string_view text, char delimiter,
                       std::vector<uint8_t>* records) {
  csv::Reader reader(text, delimiter ? delimiter : csv::header_delimiter(text));
  csv::Row row;
  if (!reader.next(&row))
    return reader.error().empty() ? "line 1: no header row" : reader.error();
  std::string error;
  const size_t columns = check_header(row, &error);
  if (columns == 0) return error;
  const size_t len = DIST_DECL.record_length;
  while (reader.next(&row)) {
    std::string e = check_row(row, columns);
    if (!e.empty()) return "line " + std::to_string(row.line) + ": " + e;
    records->insert(records->end(), DIST.buffer(), DIST.buffer() + len);
  }
  return reader.error();
}

}  // namespace

int import_pairs(const std::string& file, char delimiter, Streams io) {
  const std::string name = file == "-" ? "the standard input" : shown(file);
  std::string text;
  if (int e = read_all(file, &text)) {
    std::fprintf(io.err, "geospan: cannot read %s: %s\n", name.c_str(), std::strerror(e));
    return 1;
  }
  std::vector<uint8_t> records;
  std::string fault = check_file(text, delimiter, &records);
  data::CLEAR(DIST);
  if (!fault.empty()) {
    std::fprintf(io.err, "geospan: %s: %s (nothing imported)\n", name.c_str(),
                 shown(fault).c_str());
    return 1;
  }
  text = std::string();
  if (!open_for_changes(io)) return 1;
  const size_t len = DIST_DECL.record_length;
  const size_t count = records.size() / len;
  const bool bulk = count * kBulkQuarters >= slot_count();
  data::set_durable(false);
  size_t added = 0;
  for (; added < count; ++added) {
    std::memcpy(DIST.buffer(), records.data() + added * len, len);
    // The last append puts the data file on the device, before BUILD
    // writes key files that count its records.
    if (bulk && added + 1 == count) data::set_durable(true);
    bulk ? data::APPEND(DIST) : data::ADD(DIST);
    if (ERRORCODE() != 0) break;
  }
  std::string add_error = ERROR();
  bool built = true;
  if (bulk && added > 0 && added == count) {
    data::BUILD(DIST);
    built = ERRORCODE() == 0;
    if (!built) add_error = build_failure();
  }
  data::CLOSE(DIST);
  data::durability_from_environment();
  data::CLEAR(DIST);
  std::fprintf(io.out, "%zu pairs added to %s\n", added, data::NAME(DIST).c_str());
  if (!built) {
    std::fprintf(io.err, "geospan: %s (the next start or command rebuilds them once "
                 "it can)\n", add_error.c_str());
    return 1;
  }
  if (added < count) {
    std::fprintf(io.err, "geospan: adding pair %zu of %zu failed: %s\n",
                 added + 1, count, add_error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace cli
