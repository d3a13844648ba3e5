// report.cpp: open, print, close and the page rule (see report.h).
//
// The bytes of a page collect in pending_ and go to the printer when the
// page footer has been added (and on close), so a page is one printer write.
// A printer that takes large blocks (a file) gets, at a page's end, as many
// whole blocks as have collected, the rest waiting for the next, and each
// write ends on a block boundary of the file (Printer::block_phase; the
// lone CR before a report, or a file appended to, would otherwise put every
// boundary inside a write): a write that starts and ends on whole pages of
// the system's file cache costs it a good deal less than one that ends
// inside a page. Whenever kSendAt bytes have collected, they go without
// waiting for the page's end (to a file, the whole blocks among them): a
// report without a footer, or with long pages, holds no more than that.
//
// A group prints as one copy of its working image (fixed text and own
// fields together) into the page buffer, then its source fields written in
// place there: text fields as spans worked out once, when the Report is
// made, and numbers formatted straight into the buffer. Nothing is
// allocated for a line once the buffer has grown to a page.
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
  for (int g = 0; g < desc.group_count; ++g) {
    const GroupDesc& gd = desc.groups[g];
    images_.emplace_back(gd.image);
    Compiled c;
    for (int i = 0; i < gd.field_count; ++i) {
      const FieldDesc& f = gd.fields[i];
      c.number_of_field.push_back(-1);
      if (f.source == Source::kText) {
        const data::FieldDecl& d = f.text->decl();
        const int copy = std::min<int>(d.length, f.width);
        c.texts.push_back({f.offset, copy, f.width - copy, f.text->file->buffer() + d.offset});
        continue;
      }
      screen::Picture pic = f.picture;
      pic.width = f.width;  // the field's bytes bound what is written
      const bool from_source = f.source == Source::kNumber;
      c.number_of_field.back() = static_cast<int>(c.numbers.size());
      c.numbers.push_back({f.offset, pic, from_source ? f.number : nullptr, 0, from_source});
    }
    compiled_.push_back(std::move(c));
  }
  for (int g = 0; g < desc.group_count; ++g) {
    first_field_.push_back(static_cast<int>(own_numbers_.size()));
    Compiled& c = compiled_[g];
    for (int k : c.number_of_field)
      own_numbers_.push_back(k >= 0 && !c.numbers[k].source ? &c.numbers[k] : nullptr);
  }
}

void Report::set_field(int group, int field, std::string_view text) {
  put(images_[group - 1].data(), this->group(group).fields[field - 1], text);
  Compiled& c = compiled_[group - 1];
  int k = c.number_of_field[field - 1];
  if (k >= 0 && !c.numbers[k].source) c.numbers[k].active = false;
}

std::string Report::image(int group) const {
  std::string img = images_[group - 1];
  for (const NumberSpan& s : compiled_[group - 1].numbers)
    if (s.active && !s.source) screen::format_field(s.value, s.pic, img.data() + s.offset);
  return img;
}

void Report::grow(size_t n) {
  capacity_ = std::max({2 * capacity_, used_ + n, kSendAt + 4096});
  pending_.resize(capacity_);
}

void Report::append_group(int n) {
  const std::string& img = images_[n - 1];
  char* image = room(img.size());
  std::memcpy(image, img.data(), img.size());
  const Compiled& c = compiled_[n - 1];
  for (const TextSpan& t : c.texts) {
    std::memcpy(image + t.offset, t.src, static_cast<size_t>(t.copy));
    for (int i = 0; text_breaks_matter_ && i < t.copy; ++i)
      if (t.src[i] == '\r' || t.src[i] == '\n' || t.src[i] == '\f')
        text_breaks_.push_back(size_t(image - reinterpret_cast<char*>(pending_.data())) +
                               size_t(t.offset + i));
    if (t.pad > 0) std::memset(image + t.offset + t.copy, ' ', static_cast<size_t>(t.pad));
  }
  for (const NumberSpan& s : c.numbers) {
    if (s.active) screen::format_field(s.source ? *s.source : s.value, s.pic, image + s.offset);
  }
}

bool Report::flush(size_t n) {
  if (n == 0) return true;
  ++sends_;
  const char* bytes = reinterpret_cast<const char*>(pending_.data());
  // The layout in runs, each stored CR, LF or FF of a field on its own.
  bool ok = true;
  size_t at = 0, breaks = 0;
  for (; breaks < text_breaks_.size() && text_breaks_[breaks] < n && ok; ++breaks) {
    const size_t b = text_breaks_[breaks];
    ok = (b == at || send(std::string_view(bytes + at, b - at))) &&
         send(std::string_view(bytes + b, 1), true);
    at = b + 1;
  }
  if (ok && at < n) ok = send(std::string_view(bytes + at, n - at));
  while (breaks < text_breaks_.size() && text_breaks_[breaks] < n) ++breaks;
  text_breaks_.erase(text_breaks_.begin(), text_breaks_.begin() + long(breaks));
  for (size_t& b : text_breaks_) b -= n;
  // Sent or given up, the bytes after them stay for the next send.
  if (used_ > n) std::memmove(pending_.data(), pending_.data() + n, used_ - n);
  used_ -= n;
  return ok;
}

size_t Report::whole_blocks() const {
  const platform::Printer& p = platform::printer();
  const size_t block = p.block_size();
  if (block == 0) return used_;
  const size_t phase = p.block_phase() % block;
  return used_ + phase < block ? 0 : (used_ + phase) / block * block - phase;
}

bool Report::send_group(int n) {
  append_group(n);
  if (used_ < kSendAt) return true;
  return flush(whole_blocks());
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
  char* feed = room(1 + static_cast<size_t>(fill));
  feed[0] = '\r';
  std::memset(feed + 1, '\n', static_cast<size_t>(fill));
  append_group(desc_->footer);
  bool ok = flush(whole_blocks());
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
  text_breaks_matter_ = platform::printer().text_differs();
  open_ = true;
  lines_ = 0;
  used_ = 0;
  text_breaks_.clear();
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
  // A failed send of the blocks before the group's end loses the group
  // only when all of its bytes went with them.
  if (!send_group(n) && used_ == 0) return;
  bump(desc_->line_no, g.lines);
  lines_ += g.lines;
}

void Report::close() {
  if (!open_) return;
  data::post_error(0);
  page_footer();
  flush(used_);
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
