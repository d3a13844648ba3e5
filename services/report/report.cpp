// report.cpp: open, print, close and the page rule (see report.h).
//
// The bytes of a page collect in pending_ and go to the printer when the
// page footer has been added (and on close), so a page is one printer write.
// A printer that takes large blocks (a file) gets whole pages once its
// block size has collected; a report without a footer sends whenever
// kSendAt bytes have collected.
#include "services/report/report.h"

#include <algorithm>
#include <cstring>

#include "platform/printer/printer.h"
#include "services/data/status.h"
#include "services/report/output.h"
#include "services/screen/number.h"

namespace report {
namespace {

constexpr size_t kSendAt = 64 * 1024;

// Writes `text` into the field at `image`, cut or blank-padded.
void put(char* image, const FieldDesc& f, std::string_view text) {
  size_t n = std::min(text.size(), static_cast<size_t>(f.width));
  std::memcpy(image + f.offset, text.data(), n);
  std::memset(image + f.offset + n, ' ', f.width - n);
}

void bump(int16_t* var, int by) {
  if (var) *var = static_cast<int16_t>(*var + by);
}

void assign(int16_t* var, int value) {
  if (var) *var = static_cast<int16_t>(value);
}

}  // namespace

Report::Report(const ReportDesc& desc) : desc_(&desc) {
  for (int g = 0; g < desc.group_count; ++g)
    images_.emplace_back(desc.groups[g].image);
}

void Report::set_field(int group, int field, std::string_view text) {
  put(images_[group - 1].data(), this->group(group).fields[field - 1], text);
}

void Report::put_number(char* image, const FieldDesc& f, double value) {
  screen::Picture pic = f.picture;
  pic.width = f.width;  // the field's bytes bound what is written
  // The short path writes the field in place; the rest goes through the text.
  if (!screen::numbers::format_short(value, pic, image + f.offset))
    put(image, f, screen::format_number(value, pic));
}

void Report::set_number(int group, int field, double value) {
  const FieldDesc& f = this->group(group).fields[field - 1];
  put_number(images_[group - 1].data(), f, value);
}

void Report::append_group(int n) {
  const GroupDesc& g = group(n);
  size_t at = pending_.size();
  pending_ += images_[n - 1];
  char* image = pending_.data() + at;
  for (int i = 0; i < g.field_count; ++i) {
    const FieldDesc& f = g.fields[i];
    if (f.source == Source::kText) {
      const data::FieldDecl& d = f.text->decl();
      auto* bytes = reinterpret_cast<const char*>(f.text->file->buffer() + d.offset);
      put(image, f, std::string_view(bytes, d.length));
    } else if (f.source == Source::kNumber) {
      put_number(image, f, *f.number);
    }
  }
}

bool Report::flush() {
  if (pending_.empty()) return true;
  bool ok = send(pending_);
  pending_.clear();
  return ok;
}

bool Report::send_group(int n) {
  append_group(n);
  if (pending_.size() < kSendAt) return true;
  return flush();
}

bool Report::page_header() {
  if (desc_->header == 0 || in_header_) return true;
  in_header_ = true;
  bump(desc_->page_no, 1);
  assign(desc_->line_no, 1);
  bool ok = send_group(desc_->header);
  if (ok) assign(desc_->line_no, 1 + group(desc_->header).lines);
  lines_ = 0;
  in_header_ = false;
  return ok;
}

bool Report::page_footer() {
  if (desc_->footer == 0 || in_footer_) return true;
  in_footer_ = true;
  int fill = std::max(0, desc_->page_length - lines_);
  bump(desc_->line_no, fill);
  pending_ += '\r';
  pending_.append(static_cast<size_t>(fill), '\n');
  append_group(desc_->footer);
  bool ok = pending_.size() < platform::printer().block_size() || flush();
  if (ok) {
    int lines = group(desc_->footer).lines;
    bump(desc_->line_no, lines);
    lines_ += fill + lines;
  }
  in_footer_ = false;
  return ok;
}

void Report::open() {
  if (open_) return;
  data::post_error(0);
  platform::printer().set_raw(true);
  open_ = true;
  lines_ = 0;
  pending_.clear();
  assign(desc_->line_no, 1);
  assign(desc_->page_no, 0);
  page_header();
}

void Report::print(int n) {
  data::post_error(0);
  const GroupDesc& g = group(n);
  if (desc_->page_length > 0 && lines_ + g.lines > desc_->page_length) {
    bool ok = true;
    if (lines_ <= desc_->page_length) ok = page_footer();
    ok = page_header() && ok;
    if (!ok) return;
  }
  if (!send_group(n)) return;
  bump(desc_->line_no, g.lines);
  lines_ += g.lines;
}

void Report::close() {
  if (!open_) return;
  data::post_error(0);
  page_footer();
  flush();
  platform::Printer& p = platform::printer();
  p.set_raw(false);
  end_job();
  open_ = false;
}

void print_raw(std::string_view bytes) {
  data::post_error(0);
  platform::Printer& p = platform::printer();
  p.set_raw(true);
  send(bytes);
  p.set_raw(false);
}

}  // namespace report
