// report.h: the report service.
//
// A report is a static description (a ReportDesc): a page length, a page
// header and a page footer group, the page-number and line-number variables
// it keeps up to date, and its groups. A group is a fixed image of bytes
// (spaces, CR, LF and FF already in it), the number of lines it advances the
// paper, and fields: places in the image that are filled when the group
// prints, either from a source (a string field of a record buffer, a number
// through a numeric picture) or from a variable of the field's own, assigned
// before the print with set_field() (text, kept in the working image) or
// set_number() (a value, kept and formatted into the page when the group
// prints); whichever was called last for the field shows.
//
// A Report object holds the open state of one description: whether it is
// open, the lines printed below the header on the current page, and the
// working copy of each group image. Printing writes to platform::printer()
// in raw mode; the bytes of a page are sent at the page's end (to a printer
// that takes large blocks, the whole blocks collected by then), and on close;
// and a failed send shows the device-fault box (device_box.h) before the
// print that made it returns. Every print, open and close sets the shared
// error code (services/data/status.h): 0, or the system's error number
// after a send that the user let fail.
//
// Page rule: before a group whose lines would overrun the page length, the
// page footer is printed (filled down to the page length with line feeds)
// and then the next page header; a group that finds either of them failed
// is not printed. The footer is not counted against the page length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/data/data_ops.h"
#include "services/screen/screen.h"

namespace report {

enum class Source : uint8_t {
  kOwn,     // the field's own variable, inside the image (set_field, set_number)
  kText,    // the stored bytes of a string field of a record buffer
  kNumber,  // a 16-bit integer variable, through a numeric picture
};

struct FieldDesc {
  int offset;                          // first byte in the group image, from 0
  int width;                           // bytes
  Source source = Source::kOwn;
  const data::Field* text = nullptr;   // kText
  const int16_t* number = nullptr;     // kNumber
  screen::Picture picture = {};        // kNumber; kOwn set_number()
};

struct GroupDesc {
  std::string_view image;              // the bytes the group writes
  int lines;                           // lines it advances the paper
  const FieldDesc* fields = nullptr;
  int field_count = 0;
};

struct ReportDesc {
  int page_length;                     // lines below the header; 0: no pages
  int header;                          // page header group number (from 1); 0: none
  int footer;                          // page footer group number; 0: none
  int16_t* page_no;                    // page-number variable, or nullptr
  int16_t* line_no;                    // line-number variable, or nullptr
  const GroupDesc* groups;
  int group_count;
};

class Report {
 public:
  explicit Report(const ReportDesc& desc);

  // Switches the printer to raw output, sets the line number to 1 and the
  // page number to 0, and prints the first page header. Opening an open
  // report does nothing.
  void open();
  // Prints group `group` (from 1) with the page rule. REQUIRES: open.
  void print(int group);
  // Prints the last page footer, sends what is left, switches the printer
  // back to normal output and ends the print job. Closing a closed report
  // does nothing.
  void close();
  bool is_open() const { return open_; }

  // Assigns a kOwn field (fields count from 1): `text` cut or blank-padded
  // to the field's width, or `value` through the field's picture.
  void set_field(int group, int field, std::string_view text);
  void set_number(int group, int field, double value) {
    NumberSpan* s = own_numbers_[first_field_[group - 1] + field - 1];
    if (s == nullptr) return;  // not an own numeric field
    s->value = value;
    s->active = true;
  }
  // The working image of a group, with its own fields as last set.
  std::string image(int group) const;
  int lines_on_page() const { return lines_; }
  // How many times bytes have gone to the printer (a page to a device or a
  // command, a block to a file), failed sends included: a caller that looks
  // at the keyboard only now and then looks again after a send, which may
  // have waited on a slow printer.
  uint64_t sends() const { return sends_; }

 private:
  // A text field as the group prints it: `copy` bytes from `src`, in the
  // record buffer of its file (which stays where it is while the file
  // lives), then `pad` blanks, at `offset` in the group.
  struct TextSpan {
    int offset, copy, pad;
    const uint8_t* src;
  };
  // A numeric field as the group prints it, formatted straight into the
  // page: from `source` (kNumber), or (kOwn) the value set_number() last
  // gave, while `active` (a set_field() since puts text in the image).
  struct NumberSpan {
    int offset;
    screen::Picture pic;  // width: the field's
    const int16_t* source;
    double value = 0;
    bool active = false;
  };
  // A group compiled once, when the Report is made: its text and numeric
  // fields as spans, and for each field its numeric span or -1.
  struct Compiled {
    std::vector<TextSpan> texts;
    std::vector<NumberSpan> numbers;
    std::vector<int> number_of_field;
  };

  const GroupDesc& group(int n) const { return desc_->groups[n - 1]; }
  // Room for n more bytes at the end of the page under way.
  char* room(size_t n) {
    if (capacity_ - used_ < n) grow(n);
    char* at = reinterpret_cast<char*>(pending_.data()) + used_;
    used_ += n;
    return at;
  }
  void grow(size_t n);
  // Adds the group's image to the page and fills its source fields there.
  void append_group(int group);
  bool page_header();
  bool page_footer();
  bool send_group(int group);
  // The bytes of the page buffer to send: all of them to a printer that
  // takes each page, else those up to the last block boundary of the file.
  size_t whole_blocks() const;
  // Sends the first n bytes of the page buffer and keeps the rest.
  bool flush(size_t n);

  const ReportDesc* desc_;
  bool open_ = false;
  int lines_ = 0;               // lines printed below the header on this page
  bool in_header_ = false, in_footer_ = false;
  std::vector<std::string> images_;
  std::vector<Compiled> compiled_;
  // For each field of each group (group g's from first_field_[g - 1]), its
  // own numeric span, or nullptr: what set_number() finds without a search.
  std::vector<int> first_field_;
  std::vector<NumberSpan*> own_numbers_;
  // Bytes of this page not yet sent: the first used_ of capacity_ (its size).
  std::vector<uint8_t> pending_;
  size_t used_ = 0, capacity_ = 0;
  // Where in it a field's text holds CR, LF or FF: a stored byte, sent as
  // its character to a printer that reads characters, not as a line or
  // page end. In order; names seldom hold them.
  std::vector<size_t> text_breaks_;
  bool text_breaks_matter_ = false;  // the printer sends stored CR, LF, FF apart
  uint64_t sends_ = 0;
};

// Sends `bytes` to the printer on their own, outside any report: raw output
// for them, then normal output again, with the device-fault box on failure.
// Sets the shared error code like a report print.
void print_raw(std::string_view bytes);

}  // namespace report
