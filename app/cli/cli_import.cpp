// cli_import.cpp: geospan import FILE.
//
// The file is the CSV that export writes: a header row naming the columns
// (app/cli_columns.h), then one pair a row. The kilometres and miles columns
// may be left off; when present they are not read: each distance is
// computed from the positions as the form computes it (app/distance.h) and
// stored in DIS:DIST as the form stores it. Every row must hold what the
// form admits: a From name (required) and a To name of at most 30
// characters without control characters (trailing blanks are dropped, as
// the stored name pads with them), whole degrees and minutes in the ranges
// of the form's fields (an empty cell is 0, as a blank field of the form).
//
// The whole file is read and checked before anything is added: the first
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
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/cli_columns.h"
#include "app/cli/cli_csv.h"
#include "app/dist.h"
#include "app/distance.h"
#include "platform/files/env.h"
#include "services/data/datafile.h"
#include "services/data/status.h"

namespace cli {
namespace {

// An import of at least a quarter as many pairs as the file holds appends
// them to the data file and rebuilds the key files once (BUILD sorts each
// key in one go), which beats entering each record in both keys; a few pairs
// into a large file are added one by one.
constexpr size_t kBulkQuarters = 4;

// The whole file; an errno value or 0.
int read_all(const std::string& path, std::string* text) {
  platform::files::Env* env = data::env();
  int fd = -1;
  int e = env->open(path, platform::files::Mode::kRead, &fd);
  if (e) return e;
  uint64_t size = 0;
  e = env->size(fd, &size);
  if (!e) {
    text->resize(size);
    size_t got = 0;
    e = env->pread(fd, text->data(), size, 0, &got);
    text->resize(got);
  }
  env->close(fd);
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

// The header's column count (10, 11 or 12), or 0 with *error set.
size_t check_header(const csv::Row& row, std::string* error) {
  const size_t n = row.fields.size();
  auto at = [&](size_t i) -> std::string_view {
    if (i < kPairColumns) return kColumns[i].name;
    return i == kPairColumns ? kKilometres : kMiles;
  };
  for (size_t i = 0; i < n && i < kPairColumns + 2; ++i) {
    if (lower(trim(row.fields[i])) != at(i)) {
      *error = "line " + std::to_string(row.line) + ": column " +
               std::to_string(i + 1) + " of the header is \"" + row.fields[i] +
               "\", expected \"" + std::string(at(i)) + "\"";
      return 0;
    }
  }
  if (n < kPairColumns || n > kPairColumns + 2) {
    *error = "line " + std::to_string(row.line) + ": the header has " +
             std::to_string(n) + " columns, expected " +
             std::to_string(kPairColumns) + " to " +
             std::to_string(kPairColumns + 2);
    return 0;
  }
  return n;
}

// What is wrong with one column's text ("" when nothing); stores the value
// in its field of the record buffer.
std::string check_name(const Column& c, std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  const std::string what(c.name);
  if (text.empty() && c.field == &DIS_NAME1) return what + " is required";
  if (text.size() > static_cast<size_t>(kNameMax))
    return what + " is " + std::to_string(text.size()) +
           " characters long, at most " + std::to_string(kNameMax);
  for (char ch : text) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32)
      return what + " holds a control character (code " + std::to_string(u) + ")";
  }
  c.field->set(text);
  return "";
}

std::string check_number(const Column& c, std::string_view raw) {
  const std::string what(c.name);
  std::string_view s = trim(raw);
  if (s.empty()) {  // a blank number field of the form holds 0
    c.field->set(0.0);
    return "";
  }
  size_t i = s[0] == '-' ? 1 : 0;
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
    std::string e = c.text ? check_name(c, row.fields[i])
                           : check_number(c, row.fields[i]);
    if (!e.empty()) return e;
  }
  distance::compute_dist();
  return "";
}

// Reads and checks the whole text; the records in `records`, or the fault.
std::string check_file(std::string_view text, std::vector<uint8_t>* records) {
  csv::Reader reader(text);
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

int import_pairs(const std::string& file, Streams io) {
  std::string text;
  if (int e = read_all(file, &text)) {
    std::fprintf(io.err, "geospan: cannot read %s: %s\n", shown(file).c_str(),
                 std::strerror(e));
    return 1;
  }
  std::vector<uint8_t> records;
  std::string fault = check_file(text, &records);
  data::CLEAR(DIST);
  if (!fault.empty()) {
    std::fprintf(io.err, "geospan: %s: %s (nothing imported)\n", shown(file).c_str(),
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
