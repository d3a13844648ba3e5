// cli_import.cpp: geospan import [--delimiter C] FILE.
//
// The file is the CSV that export writes: a header row naming the columns
// (app/cli/cli_columns.h), then one pair a row, in UTF-8. An end's position
// may instead be given in decimal degrees ("from latitude", "from
// longitude"), rounded to the nearest minute as stored; with --lookup it may
// be left out or empty, and is then filled from the places by the end's
// name (app/cli/cli_places.h): a name that is unknown or ambiguous refuses
// the file, naming the line and the candidates. Its separator is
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
// whole (a row longer than a part is a fault of its own, said as such).
// The header row is checked first; then DIST is opened with a load
// begun, and every row is checked into a Pair (app/cli/cli_pair.h) and
// loaded into the data file as it comes (data::LOAD_BEGIN .. LOAD_COMMIT),
// so that memory does not grow with the file. The import is one change:
// the first fault found stops it with its line number and the load is
// cancelled, leaving DIST as it was (and a DIST that the import created
// removed again); a stop at any point (kill -9, a power loss, a failed
// write) leaves none of its rows, as the next open cuts off a load not
// committed. The commit brings the keys into step (see
// services/data/load.cpp); a fault after it leaves every pair added (see
// Import::commit). A file size limit is an ordinary failed write (the
// program ignores SIGXFSZ, app/main.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/cli_columns.h"
#include "app/cli/cli_csv.h"
#include "app/cli/cli_pair.h"
#include "app/cli/cli_places.h"
#include "app/dist.h"
#include "platform/files/env.h"
#include "services/data/dat_format.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"

namespace cli {
namespace {

using platform::files::Mode;

// The input read in parts that each end with a whole row: a line end
// outside quotes (a quote opens or closes them; a doubled one does both).
class Input {
 public:
  static constexpr size_t kPart = csv::kPartBytes;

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
  // end of the input or at a read error (err()). *cut says that the part
  // ends inside a row that goes on: a row longer than a part.
  bool next(std::string_view* text, long* line, bool* cut_row) {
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
    *cut_row = row_end_ == 0 && !eof_;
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

// Where the header puts each of the pair's columns.
struct Layout {
  size_t count = 0;      // the header's columns, and so every row's
  int at[kPairColumns];  // the column of each of kColumns, -1 when absent
  // Per end (From, To): its position in decimal degrees, the latitude in
  // the column of its latitude degrees and the longitude in that of its
  // longitude degrees, without minutes columns.
  bool decimal[2] = {false, false};
};

// The end's position columns in decimal degrees ("from latitude", "from
// longitude").
constexpr std::string_view kDecimalColumns[2][2] = {{"from latitude", "from longitude"},
                                                    {"to latitude", "to longitude"}};

// The header's layout, or a count of 0 with *error set: for each end its
// name, then its position as degrees and minutes (four columns) or as
// decimal degrees (two), or (with --lookup) none; then any of the computed
// columns, each at most once.
Layout check_header(const csv::Row& row, bool lookup, std::string* error) {
  Layout layout;
  std::fill(std::begin(layout.at), std::end(layout.at), -1);
  const size_t n = row.fields.size();
  constexpr size_t kMost = kPairColumns + std::size(kComputedColumns);
  auto fault = [&](std::string what) {
    *error = "line " + std::to_string(row.line) + ": " + what;
    layout.count = 0;
    return layout;
  };
  const std::string_view lead = n ? std::string_view(row.fields[0]) : "";
  if (lead.starts_with("\xff\xfe") || lead.starts_with("\xfe\xff"))  // its byte order mark
    return fault("the file is UTF-16 text; save it as CSV in UTF-8");
  auto name_at = [&](size_t i) { return i < n ? lower(trim(row.fields[i])) : std::string(); };
  auto expected = [&](size_t i, std::string_view want) {
    return fault("column " + std::to_string(i + 1) + " of the header is \"" +
                 excerpt(row.fields[i]) + "\", expected \"" + std::string(want) + "\"");
  };
  size_t i = 0;
  for (int end = 0; end < 2; ++end) {
    const int first = end * 5;  // the end's name in kColumns
    if (i >= n) break;
    if (name_at(i) != kColumns[first].name) return expected(i, kColumns[first].name);
    layout.at[first] = int(i++);
    if (name_at(i) == kDecimalColumns[end][0]) {
      if (name_at(i + 1) != kDecimalColumns[end][1])
        return i + 1 < n ? expected(i + 1, kDecimalColumns[end][1])
                         : fault("the header has no \"" + std::string(kDecimalColumns[end][1]) + "\"");
      layout.decimal[end] = true;
      layout.at[first + 1] = int(i);
      layout.at[first + 3] = int(i + 1);
      i += 2;
      continue;
    }
    if (lookup && (i >= n || name_at(i) != kColumns[first + 1].name)) continue;
    for (int k = 1; k <= 4; ++k, ++i) {
      if (i >= n) break;
      if (name_at(i) != kColumns[first + k].name) return expected(i, kColumns[first + k].name);
      layout.at[first + k] = int(i);
    }
  }
  const size_t pair_columns = i;
  bool seen[std::size(kComputedColumns)] = {};
  for (; i < n && i < pair_columns + std::size(kComputedColumns); ++i) {
    const std::string name = name_at(i);
    size_t k = 0;
    while (k < std::size(kComputedColumns) && name != kComputedColumns[k]) ++k;
    if (k == std::size(kComputedColumns) || seen[k])
      return fault("column " + std::to_string(i + 1) + " of the header is \"" +
                   excerpt(row.fields[i]) +
                   "\", expected \"kilometres\", \"miles\" or \"geodesic km\", each once");
    seen[k] = true;
  }
  if (layout.at[0] < 0 || layout.at[5] < 0 || (layout.at[4] < 0 && !layout.decimal[0] && !lookup) ||
      (layout.at[9] < 0 && !layout.decimal[1] && !lookup) || n > pair_columns + std::size(kComputedColumns))
    return fault("the header has " + count_of(n, "column", "columns") + ", expected " +
                 std::to_string(kPairColumns) + " to " + std::to_string(kMost));
  layout.count = n;
  return layout;
}

// The candidates of a name that resolves to no one place on one line, as
// the import's messages are.
std::string one_line(std::string text) {
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{":\n  ", ": "},
                                 {"\n  ", "; "}, {"\n", "; "}}) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  }
  return text;
}

// A position in decimal degrees as the texts of its whole degrees and
// minutes, rounded to the nearest minute ("-0.1278" gives "-0" and "8").
Status decimal_position(std::string_view column, std::string_view raw, double limit,
                        std::string* degrees, std::string* minutes) {
  const std::string s(trim(raw));
  degrees->clear();
  minutes->clear();
  if (s.empty()) return {};
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v) ||
      s.find_first_of("xXpPnNiI") != std::string::npos)
    return Status::Error(std::string(column) + " \"" + shown(s) + "\" is not a number of degrees");
  if (std::fabs(v) > limit)
    return Status::Error(std::string(column) + " " + s + " is not between -" +
                         std::to_string(int(limit)) + " and " + std::to_string(int(limit)));
  const app::places::DegreesMinutes dm = app::places::to_degrees_minutes(v);
  *degrees = (std::signbit(dm.degrees) ? "-" : "") + std::to_string(int(std::fabs(dm.degrees)));
  *minutes = std::to_string(int(dm.minutes));
  return {};
}

// The rows of the input one at a time, across its parts.
class Rows {
 public:
  explicit Rows(char delimiter) : delimiter_(delimiter) {}
  int open(const std::string& path) { return input_.open(path); }

  // The next row into *row: true; false at the end of the input or at a
  // fault, which fault() then names ("" at the end).
  bool next(csv::Row* row) {
    for (;;) {
      if (reader_ && reader_->next(row)) return true;
      if (reader_ && !reader_->error().empty()) {
        fault_ = reader_->error();
        return false;
      }
      std::string_view text;
      long line = 1;
      bool cut = false;
      if (!input_.next(&text, &line, &cut)) {
        if (int e = input_.err()) fault_ = std::string("read failed: ") + std::strerror(e);
        return false;
      }
      // The separator: the one named, else the header row's.
      if (delimiter_ == 0) delimiter_ = csv::header_delimiter(text);
      reader_.emplace(text, delimiter_, line, cut);
    }
  }
  const std::string& fault() const { return fault_; }

 private:
  Input input_;
  std::optional<csv::Reader> reader_;  // over the part under way
  char delimiter_;  // 0 until the header row names it
  std::string fault_;
};

// The import under way: the header checked, DIST opened with a load begun,
// then each row checked and loaded, then the load committed.
class Import {
 public:
  Import(const std::string& file, ImportOptions options, Streams io)
      : file_(file),
        shown_(file == "-" ? "the standard input" : shown(file)),
        rows_(options.delimiter),
        options_(options),
        io_(io) {}

  Status run() {
    if (int e = rows_.open(file_))
      return Status::Error("cannot read " + shown_ + ": " + std::strerror(e));
    Status s = read_header();
    if (s.ok()) s = begin();
    if (s.ok()) s = load_rows();
    if (!s.ok()) cancel();
    set_error_hook(nullptr);
    g_loading = nullptr;
    return s.ok() ? commit() : s;
  }

 private:
  // A fault of the input: nothing of it is imported.
  Status bad_input(const std::string& what) const {
    return Status::Error(shown_ + ": " + shown(what) + " (nothing imported)");
  }

  Status read_header() {
    csv::Row row;
    if (!rows_.next(&row))
      return bad_input(rows_.fault().empty() ? "line 1: no header row" : rows_.fault());
    std::string error;
    layout_ = check_header(row, options_.lookup, &error);
    return layout_.count ? Status() : bad_input(error);
  }

  // The row's texts in the order of kColumns: positions in decimal degrees
  // as whole degrees and minutes, and with --lookup an end whose position
  // is empty filled from the places by its name.
  Status pair_texts(const csv::Row& row, std::vector<std::string>* texts) {
    texts->assign(kPairColumns, std::string());
    for (int c = 0; c < kPairColumns; ++c)
      if (layout_.at[c] >= 0) (*texts)[c] = row.fields[size_t(layout_.at[c])];
    for (int end = 0; end < 2; ++end) {
      const int first = end * 5;
      std::vector<std::string>& t = *texts;
      if (layout_.decimal[end]) {
        const std::string lat = t[first + 1], lon = t[first + 3];
        Status s = decimal_position(kDecimalColumns[end][0], lat, 90, &t[first + 1], &t[first + 2]);
        if (s.ok())
          s = decimal_position(kDecimalColumns[end][1], lon, 180, &t[first + 3], &t[first + 4]);
        if (!s.ok()) return s;
      }
      if (!options_.lookup) continue;
      bool empty = true;
      for (int k = 1; k <= 4; ++k) empty = empty && trim(t[first + k]).empty();
      if (!empty || trim(t[first]).empty()) continue;
      app::places::Place place;
      Status s = looked_up(t[first], &place);
      if (!s.ok()) return Status::Error(std::string(kColumns[first].name) + ": " + one_line(s.message()));
      t[first] = std::string(name_without_number(trim(t[first])));
      Pair found;
      set_end(place, end == 0, &found);
      const double* v[2][4] = {
          {&found.from_lat, &found.from_lat_min, &found.from_lon, &found.from_lon_min},
          {&found.to_lat, &found.to_lat_min, &found.to_lon, &found.to_lon_min}};
      for (int k = 0; k < 4; ++k)
        t[first + 1 + k] = (std::signbit(*v[end][k]) ? "-" : "") +
                           std::to_string(int(std::fabs(*v[end][k])));
    }
    return {};
  }

  // resolve_place, with the names already resolved kept (at most kKept of
  // them, so that memory does not grow with the file).
  Status looked_up(const std::string& name, app::places::Place* out) {
    constexpr size_t kKept = 4096;
    const std::string key(trim(name));
    if (auto it = resolved_.find(key); it != resolved_.end()) {
      *out = it->second;
      return {};
    }
    Status s = resolve_place(key, out);
    if (!s.ok()) return s;
    if (resolved_.size() >= kKept) resolved_.clear();
    resolved_.emplace(key, *out);
    return {};
  }

  // DIST open for changes with a load begun.
  Status begin() {
    // Made by this import only where none of the files was there: key files
    // without their data file may hold the copies of its pairs.
    created_ = !data::env()->exists(data::NAME(DIST));
    for (int k = 1; k <= DIST_DECL.key_count; ++k)
      if (data::env()->exists(data::key_path(data::NAME(DIST), k))) created_ = false;
    g_loading = this;
    set_error_hook(fault_while_loading);  // until the commit sets its own
    Status s = open_for_changes(io_);
    if (!s.ok()) return s;
    slots_before_ = slot_count();
    data::LOAD_BEGIN(DIST);
    if (ERRORCODE() != 0) {
      const std::string error = ERROR();
      s = Status::Error(data::NAME(DIST) + ": " + error);
      data::CLOSE(DIST);
      if (created_) remove_files();
      return s;
    }
    loading_ = true;
    return {};
  }

  // Checks each row and loads it.
  Status load_rows() {
    csv::Row row;
    Pair pair;
    std::vector<std::string> texts;
    auto at_line = [&](const std::string& what) {
      return bad_input("line " + std::to_string(row.line) + ": " + what);
    };
    while (rows_.next(&row)) {
      if (row.fields.size() != layout_.count)
        return at_line(count_of(row.fields.size(), "field", "fields") +
                       ", the header has " + std::to_string(layout_.count));
      Status s = pair_texts(row, &texts);
      if (s.ok()) s = parse_pair(texts, &pair, options_.transliterate, &changed_names_);
      if (!s.ok()) return at_line(s.message());
      store_pair(pair);
      data::LOAD(DIST);
      ++added_;
    }
    if (!rows_.fault().empty()) return bad_input(rows_.fault());
    return {};
  }

  // Commits the load. Once the commit is on the device every pair is in
  // DIST.DAT: a fault while the keys are brought into step after it (a full
  // disk, a failed write, a directory that refuses the new key files) leaves
  // them marked for a rebuild and the import a success, said as such, so
  // that nobody runs it again and adds every pair twice.
  Status commit() {
    g_committing = this;
    set_error_hook(fault_while_committing);
    data::LOAD_COMMIT(DIST);
    loading_ = false;
    const bool built = ERRORCODE() == 0;
    const std::string build_error = built ? "" : build_failure();
    data::CLOSE(DIST);  // writes the key pages the commit changed
    set_error_hook(nullptr);
    g_committing = nullptr;
    say_added();
    if (!built) say_keys_behind(build_error);
    return {};
  }

  void say_added() const {
    if (options_.transliterate)
      std::fprintf(io_.out, "%s with letters taken as their plain letters\n",
                   count_of(changed_names_, "name", "names").c_str());
    std::fprintf(io_.out, "%s added to %s\n", count_of(added_, "pair", "pairs").c_str(),
                 data::NAME(DIST).c_str());
  }
  void say_keys_behind(const std::string& problem) const {
    std::fprintf(io_.err, "geospan: %s\ngeospan: every pair is in %s; the next start or "
                 "command rebuilds the key files once it can\n",
                 problem.c_str(), data::NAME(DIST).c_str());
  }

  // Whether the commit is on the device: the data file flushed (a commit
  // that brings the keys into step entry by entry does not flush it until
  // the close), no load under way in it and every loaded slot there.
  bool committed() const {
    platform::files::Env* env = data::env();
    int fd = -1;
    if (env->open(data::NAME(DIST), Mode::kRead, &fd)) return false;
    uint8_t mark[data::kStateSize] = {};
    size_t got = 0;
    int e = env->sync(fd);
    if (!e) e = env->pread(fd, mark, sizeof mark, data::kLoadMarkOffset, &got);
    env->close(fd);
    uint32_t at = 0;
    if (e || got != sizeof mark || data::decode_load_mark(mark, &at)) return false;
    return slot_count() >= slots_before_ + added_;
  }

  // The end handler's hook during the commit: past the commit, a success;
  // short of it, a DIST.DAT this import made goes again.
  static int fault_while_committing(const char* message) {
    if (!g_committing) return -1;
    if (!g_committing->committed()) {  // nothing added
      if (g_committing->created_) g_committing->remove_files();
      return -1;
    }
    g_committing->say_added();
    g_committing->say_keys_behind(std::string("the key files are not up to date: ") + message);
    return 0;
  }
  static inline Import* g_committing = nullptr;

  // The end handler's hook before the commit: a DIST.DAT this import made
  // goes again, with its key files, when it holds no record.
  static int fault_while_loading(const char*) {
    if (g_loading && g_loading->created_ && slot_count() == 0) g_loading->remove_files();
    return -1;
  }
  static inline Import* g_loading = nullptr;

  void remove_files() {
    platform::files::Env* env = data::env();
    const std::string path = data::NAME(DIST);
    for (int k = 1; k <= DIST_DECL.key_count; ++k) env->unlink(data::key_path(path, k));
    env->unlink(path);
  }

  // Leaves DIST as it was before the import.
  void cancel() {
    if (!loading_) return;
    loading_ = false;
    data::LOAD_CANCEL(DIST);
    data::CLOSE(DIST);
    if (created_) remove_files();
  }

  std::string file_, shown_;
  Rows rows_;
  ImportOptions options_;
  Streams io_;
  Layout layout_;
  std::unordered_map<std::string, app::places::Place> resolved_;  // by --lookup
  bool loading_ = false;
  bool created_ = false;
  size_t added_ = 0;
  size_t changed_names_ = 0;  // by --transliterate
  uint32_t slots_before_ = 0;  // in DIST.DAT before the load
};

}  // namespace

int import_pairs(const std::string& file, ImportOptions options, Streams io) {
  // An import is on the device when it says so, whatever GEOSPAN_SYNC says:
  // it flushes a fixed few times, not per row.
  data::set_durable(true);
  const Status s = Import(file, options, io).run();
  data::CLEAR(DIST);
  data::durability_from_environment();
  return s.ok() ? 0 : say_failure(s, io);
}

}  // namespace cli
