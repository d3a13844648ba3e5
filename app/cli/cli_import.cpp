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
// The file is read as a stream (a regular file, a pipe, a FIFO, or standard
// input for "-") in parts of 1 MiB, each cut after the last row it holds
// whole, and every row is checked and loaded into the data file as it
// comes (data::LOAD_BEGIN .. LOAD_COMMIT), so that memory does not grow
// with the file. The import is one change: the first fault found stops it
// with its line number and the load is cancelled, leaving DIST as it was
// (and a DIST that the import created removed again); a stop at any point
// (kill -9, a power loss, a failed write) leaves none of its rows, as the
// next open cuts off a load not committed. The commit brings the keys into
// step (see services/data/load.cpp). A file size limit is an ordinary
// failed write (the program ignores SIGXFSZ, app/main.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "services/data/data_ops.h"
#include "services/data/dat_format.h"
#include "services/data/status.h"

namespace cli {
namespace {

// The input read in parts that each end with a whole row: a line end
// outside quotes (a quote opens or closes them; a doubled one does both).
class Input {
 public:
  static constexpr size_t kPart = size_t(1) << 20;

  // 0 or an errno value.
  int open(const std::string& path) {
    if (path == "-") {
      fd_ = 0;
      return 0;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    owned_ = fd_ >= 0;
    return fd_ < 0 ? errno : 0;
  }
  ~Input() {
    if (owned_) ::close(fd_);
  }

  // The next part into *text, starting on line *line: true; false at the
  // end of the input or at a read error (err()).
  bool next(std::string_view* text, long* line) {
    text_.erase(0, used_);
    line_ += lines_;
    used_ = lines_ = 0;
    size_t cut = 0;
    for (;;) {
      scan();
      // No row end in reach: the rows parser names the fault in what it has.
      if (row_end_ == 0 && (eof_ || text_.size() > kPart)) cut = text_.size();
      else cut = row_end_;
      if (cut || eof_) break;
      fill();
      if (err_) return false;
    }
    if (cut == 0) return false;
    used_ = cut;
    lines_ = std::count(text_.begin(), text_.begin() + long(cut), '\n');
    *text = std::string_view(text_).substr(0, cut);
    *line = line_;
    return true;
  }
  int err() const { return err_; }

 private:
  void fill() {
    size_t have = text_.size();
    text_.resize(have + kPart);
    ssize_t n;
    do n = ::read(fd_, text_.data() + have, kPart);
    while (n < 0 && errno == EINTR);
    if (n < 0) err_ = errno;
    text_.resize(have + (n > 0 ? size_t(n) : 0));
    if (n <= 0) eof_ = true;
  }
  // Finds row_end_, the end of the last whole row (0: none yet): the last
  // line end with an even number of quotes before it. The text starts with
  // a row, outside quotes.
  void scan() {
    const char* t = text_.data();
    size_t quotes = size_t(std::count(t, t + text_.size(), '"'));
    row_end_ = 0;
    for (size_t i = text_.size(); i > 0; --i) {
      char c = t[i - 1];
      if (c == '"') --quotes;
      else if (c == '\n' && quotes % 2 == 0) {
        row_end_ = i;
        return;
      }
    }
  }

  int fd_ = -1;
  bool owned_ = false;
  bool eof_ = false;
  int err_ = 0;
  std::string text_;
  size_t used_ = 0, row_end_ = 0;
  long line_ = 1, lines_ = 0;
};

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

// The import under way: the input checked row by row, each good row loaded.
class Import {
 public:
  Import(const std::string& file, char delimiter, Streams io)
      : shown_(file == "-" ? "the standard input" : shown(file)),
        delimiter_(delimiter),
        io_(io) {}

  int run(const std::string& file) {
    if (int e = input_.open(file)) {
      std::fprintf(io_.err, "geospan: cannot read %s: %s\n", shown_.c_str(),
                   std::strerror(e));
      return 1;
    }
    std::string fault = read_rows();
    data::CLEAR(DIST);
    if (state_ == kRefused) return 1;
    if (!fault.empty()) {
      cancel();
      std::fprintf(io_.err, "geospan: %s: %s (nothing imported)\n",
                   shown_.c_str(), shown(fault).c_str());
      return 1;
    }
    if (!open()) return 1;
    data::LOAD_COMMIT(DIST);
    const bool built = ERRORCODE() == 0;
    const std::string build_error = built ? "" : build_failure();
    data::CLOSE(DIST);
    data::CLEAR(DIST);
    std::fprintf(io_.out, "%zu pairs added to %s\n", added_,
                 data::NAME(DIST).c_str());
    if (!built) {
      std::fprintf(io_.err, "geospan: %s (the next start or command rebuilds them "
                   "once it can)\n", build_error.c_str());
      return 1;
    }
    return 0;
  }

 private:
  // Checks and loads every row; "" or the first fault.
  std::string read_rows() {
    std::string_view text;
    long line = 1;
    size_t columns = 0;
    csv::Row row;
    while (input_.next(&text, &line)) {
      // The separator: the one named, else the header row's.
      if (delimiter_ == 0) delimiter_ = csv::header_delimiter(text);
      csv::Reader reader(text, delimiter_, line);
      while (reader.next(&row)) {
        if (columns == 0) {
          std::string error;
          columns = check_header(row, &error);
          if (columns == 0) return error;
          continue;
        }
        std::string e = check_row(row, columns);
        if (!e.empty()) return "line " + std::to_string(row.line) + ": " + e;
        if (!open()) return "";  // said why
        data::LOAD(DIST);
        ++added_;
      }
      if (!reader.error().empty()) return reader.error();
    }
    if (int e = input_.err()) return std::string("read failed: ") + std::strerror(e);
    if (columns == 0) return "line 1: no header row";
    return "";
  }

  // DIST open with a load begun (once); false when it cannot be (said).
  bool open() {
    if (state_ == kOpen) return true;
    if (state_ == kRefused) return false;
    state_ = kRefused;
    created_ = !data::env()->exists(data::NAME(DIST));
    uint8_t record[512];
    const size_t len = DIST_DECL.record_length;
    std::memcpy(record, DIST.buffer(), len);
    if (!open_for_changes(io_)) return false;
    data::LOAD_BEGIN(DIST);
    if (ERRORCODE() != 0) {
      std::fprintf(io_.err, "geospan: %s: %s\n", data::NAME(DIST).c_str(),
                   ERROR());
      data::CLOSE(DIST);
      return false;
    }
    std::memcpy(DIST.buffer(), record, len);
    state_ = kOpen;
    return true;
  }

  // Leaves DIST as it was before the import.
  void cancel() {
    if (state_ != kOpen) return;
    data::LOAD_CANCEL(DIST);
    const std::string path = data::NAME(DIST);
    data::CLOSE(DIST);
    if (!created_) return;
    platform::files::Env* env = data::env();
    for (int k = 1; k <= DIST_DECL.key_count; ++k)
      env->unlink(data::key_path(path, k));
    env->unlink(path);
  }

  enum State { kClosed, kOpen, kRefused };
  std::string shown_;
  char delimiter_;  // 0 until the header row names it
  Streams io_;
  Input input_;
  State state_ = kClosed;
  bool created_ = false;
  size_t added_ = 0;
};

}  // namespace

int import_pairs(const std::string& file, char delimiter, Streams io) {
  // An import is on the device when it says so, whatever GEOSPAN_SYNC says:
  // it flushes a fixed few times, not per row.
  data::set_durable(true);
  int code = Import(file, delimiter, io).run(file);
  data::durability_from_environment();
  return code;
}

}  // namespace cli
