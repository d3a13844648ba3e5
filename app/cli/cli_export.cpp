// cli_export.cpp: geospan export [FILE].
//
// Writes a header row and then every pair: first in DIS:BY_NAME1 order (the
// list's and the report's), then the pairs with a blank From name, which
// that key leaves out, in record number order; with --by distance in
// DIS:BY_DIST order, shortest first, without the zero distances that key
// leaves out. --geodesic adds the last column "geodesic km", the WGS84
// distance; --geojson writes the pairs as a GeoJSON map instead
// (app/cli/cli_geojson.h). A name is written as stored without its trailing
// blanks, each byte as its code page 437 character in UTF-8
// (platform/charset/cp437.h); a number with its field's decimals, from the
// stored decimal digits (so 1234.50, never 1234.4999999); the miles are
// the kilometres' whole miles as the form and the report show them.
//
// With FILE the CSV goes to FILE.tmp, which is renamed to FILE once it is
// complete and on the device: a stopped export leaves FILE as it was (and
// at most a FILE.tmp, replaced by the next export). A FILE that is a device
// or a FIFO is written directly instead. DIST is opened for
// reading only; nothing in the data files changes.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/cli.h"
#include "app/cli/cli_columns.h"
#include "app/cli/cli_csv.h"
#include "app/cli/cli_geojson.h"
#include "app/dist.h"
#include "app/distance.h"
#include "platform/charset/cp437.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"

namespace cli {
namespace {

constexpr size_t kChunk = 1 << 20;  // bytes gathered before a write

// Appends a stored packed value with `decimals` digits after the point.
// The field holds at most 9 digits, so the scaled value is an exact
// integer.
void append_decimal(std::string& out, double v, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long long n = std::llround(v * scale);
  unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
  char buf[32];
  char* p = buf + sizeof buf;
  int digits = 0;
  do {
    *--p = char('0' + a % 10);
    a /= 10;
    if (++digits == decimals) *--p = '.';
  } while (a != 0 || digits <= decimals);
  if (n < 0) *--p = '-';
  out.append(p, size_t(buf + sizeof buf - p));
}

// Appends a name field as stored, without its trailing blanks, each byte as
// its code page 437 character in UTF-8, quoted when it needs to be.
void append_name(std::string& out, const data::Field& f) {
  const auto* p = reinterpret_cast<const char*>(f.file->buffer() + f.decl().offset);
  size_t n = f.decl().length;
  while (n > 0 && p[n - 1] == ' ') --n;
  bool plain = true;  // printable ASCII, the same in UTF-8, and no quoting
  for (size_t i = 0; i < n && plain; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    plain = c >= 0x20 && c < 0x7F && c != ',' && c != '"';
  }
  if (plain) out.append(p, n);
  else csv::append_field(out, charset::cp437_to_utf8(std::string_view(p, n)));
}

// The record buffer as one row.
void append_pair(std::string& out) {
  for (int i = 0; i < kPairColumns; ++i) {
    const Column& c = kColumns[i];
    if (c.text) append_name(out, *c.field);
    else append_decimal(out, c.field->num(), c.field->decl().decimals);
    out += ',';
  }
  const double km = DIS_DIST.num();
  append_decimal(out, km, DIS_DIST.decl().decimals);
  out += ',';
  append_decimal(out, distance::miles_of(km), 0);
  out += csv::kRowEnd;
}

bool blank_from() {
  const std::string s = DIS_NAME1.str();
  return s.find_first_not_of(' ') == std::string::npos;
}

// Where the export goes: a named file (through OutputFile), a device or a
// FIFO written directly, or the standard output; gathered in large writes.
class Sink {
 public:
  Sink(const std::string* file, Streams io) : io_(io) {
    if (file && is_stream_path(*file)) stream_name_ = *file;
    else if (file) out_ = std::make_unique<OutputFile>(*file), name_ = *file;
    buf_.reserve(kChunk + 4096);
  }
  ~Sink() {
    if (stream_) std::fclose(stream_);
  }
  Status open() {
    if (!stream_name_.empty()) {
      stream_ = std::fopen(stream_name_.c_str(), "w");
      if (!stream_) return check(errno, stream_name_);
      io_.out = stream_;
      return {};
    }
    if (!out_) return {};
    return check(out_->create(), out_->temp_path());
  }
  std::string& buffer() { return buf_; }
  Status maybe_flush() { return buf_.size() < kChunk ? Status() : flush(); }
  Status flush() {
    if (buf_.empty()) return {};
    Status s;
    if (out_) s = check(out_->write(buf_), out_->temp_path());
    else if (std::fwrite(buf_.data(), 1, buf_.size(), io_.out) != buf_.size())
      s = Status::Error("cannot write " + shown(out_name()));
    buf_.clear();
    return s;
  }
  Status finish() {
    if (Status s = flush(); !s.ok()) return s;
    if (out_) return check(out_->commit(), name_);
    bool ok = std::fflush(io_.out) == 0;
    int e = errno;
    if (stream_) {
      ok = std::fclose(stream_) == 0 && ok;
      if (!ok && e == 0) e = errno;
      stream_ = nullptr;
    }
    return ok ? Status() : check(e, out_name());
  }

 private:
  static Status check(int e, const std::string& path) {
    if (e == 0) return {};
    return Status::Error("cannot write " + shown(path) + ": " + std::strerror(e));
  }

  std::string out_name() const {
    return stream_name_.empty() ? "the standard output" : stream_name_;
  }

  Streams io_;
  std::string stream_name_;   // a device or FIFO written directly
  std::FILE* stream_ = nullptr;
  std::unique_ptr<OutputFile> out_;
  std::string name_;
  std::string buf_;
};

// What the export writes of each pair: a CSV row (with the geodesic column
// when asked for) or a GeoJSON feature.
class Format {
 public:
  explicit Format(ExportOptions options) : options_(options) {}
  void head(std::string& out) const {
    if (options_.geojson) return geojson_.head(out);
    std::vector<std::string_view> heads;
    for (const Column& c : kColumns) heads.push_back(c.name);
    heads.push_back(kKilometres);
    heads.push_back(kMiles);
    if (options_.geodesic) heads.push_back(kGeodesicKm);
    csv::append_row(out, heads);
  }
  void pair(std::string& out) {
    if (options_.geojson) return geojson_.feature(out, data::POINTER(DIST));
    append_pair(out);
    if (!options_.geodesic) return;
    out.resize(out.size() - csv::kRowEnd.size());
    out += ',';
    out += geojson::geodesic_km_text();
    out += csv::kRowEnd;
  }
  void tail(std::string& out) const {
    if (options_.geojson) geojson_.tail(out);
  }

 private:
  ExportOptions options_;
  geojson::Writer geojson_;
};

// Every pair in the order asked for, into the sink; false after a write
// fault. By name: DIS:BY_NAME1, then the blank From names it leaves out in
// record order. By distance: DIS:BY_DIST, which leaves out the zero
// distances.
Status walk_pairs(Sink& sink, Format& format, bool by_distance) {
  data::SET(by_distance ? DIS_BY_DIST : DIS_BY_NAME1);
  for (;;) {
    data::NEXT(DIST);
    if (ERRORCODE() != 0) break;  // 33: none left
    format.pair(sink.buffer());
    if (Status s = sink.maybe_flush(); !s.ok()) return s;
  }
  // A name key with an entry for every slot leaves out no live record.
  if (by_distance || data::entries(DIS_BY_NAME1) == slot_count()) return {};
  Status s;
  data::each_record(DIST, [&](uint32_t) {
    if (!blank_from()) return true;
    format.pair(sink.buffer());
    s = sink.maybe_flush();
    return s.ok();
  });
  return s;
}

Status write_pairs(Sink& sink, ExportOptions options) {
  Format format(options);
  format.head(sink.buffer());
  if (Status s = walk_pairs(sink, format, options.by_distance); !s.ok()) return s;
  format.tail(sink.buffer());
  return {};
}

}  // namespace

int export_pairs(const std::string* file, Streams io, ExportOptions options) {
  Sink sink(file, io);
  Status s = open_for_reading(io);
  if (!s.ok()) return say_failure(s, io);
  s = sink.open();
  if (s.ok()) s = write_pairs(sink, options);
  data::CLOSE(DIST);
  if (s.ok()) s = sink.finish();
  return s.ok() ? 0 : say_failure(s, io);
}

}  // namespace cli
