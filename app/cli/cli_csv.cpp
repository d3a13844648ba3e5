// cli_csv.cpp: the CSV writer and reader (see cli_csv.h).
#include "app/cli/cli_csv.h"

namespace cli::csv {

// A field with none of the four special characters is copied unchanged; otherwise a"b comes out as
// "a""b". A semicolon does not cause quoting, so the output suits a comma-separated reader only.
void append_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_row(std::string& out, const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_field(out, fields[i]);
  }
  out += kRowEnd;
}

// Without an LF, find gives npos and substr takes the whole text as the header line.
char header_delimiter(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  const bool semicolon = line.find(';') != std::string_view::npos;
  return semicolon && line.find(',') == std::string_view::npos ? ';' : ',';
}

Reader::Reader(std::string_view text, char delimiter, long first_line, bool cut)
    : text_(text), delim_(delimiter), cut_(cut), line_(first_line) {
  if (first_line == 1 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// A CR without an LF after it is not a row end and stays in the field as data.
bool Reader::row_end() const {
  if (pos_ >= text_.size()) return false;
  if (text_[pos_] == '\n') return true;
  return text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n';
}

// Moving to the end and keeping the error makes each later next() return false, so the first fault
// is final.
bool Reader::fail(long line, const std::string& what) {
  error_ = "line " + std::to_string(line) + ": " + what;
  pos_ = text_.size();
  return false;
}

// On a fault the row may hold the fields read so far; use it only after true.
bool Reader::next(Row* row) {
  row->fields.clear();
  if (!error_.empty()) return false;
  while (row_end()) {
    pos_ += text_[pos_] == '\r' ? 2 : 1;
    ++line_;
  }
  const size_t n = text_.size();
  if (pos_ >= n) return false;
  row->line = line_;
  for (;;) {
    // Each pass adds a field before looking at the text, so "a," at the end gives two fields, the
    // second empty.
    std::string& field = row->fields.emplace_back();
    if (pos_ < n && text_[pos_] == '"') {
      // Line breaks inside the quotes advance line_, so the opening quote's line is kept for the
      // messages.
      const long start = line_;
      ++pos_;
      for (;;) {
        if (pos_ >= n && cut_)
          return fail(start, std::string("a quoted field runs on for more than ") +
                                 kPartLimit + " (its closing quote is missing, or it is far "
                                 "longer than any column holds)");
        if (pos_ >= n) return fail(start, "a quoted field is not closed");
        char c = text_[pos_++];
        if (c == '"') {
          if (pos_ < n && text_[pos_] == '"') {
            field += '"';
            ++pos_;
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        field += c;
      }
      // Only a separator, a row end or the end of the text may follow a closing quote.
      if (pos_ < n && text_[pos_] != delim_ && !row_end())
        return fail(line_, "text after the closing quote of a field");
    } else {
      size_t end = pos_;
      while (end < n && text_[end] != delim_ && text_[end] != '\n' &&
             !(text_[end] == '\r' && end + 1 < n && text_[end + 1] == '\n')) {
        if (text_[end] == '"') return fail(line_, "a quote inside a field that is not quoted");
        ++end;
      }
      field.assign(text_.substr(pos_, end - pos_));
      pos_ = end;
    }
    if (pos_ >= n && cut_)
      return fail(row->line, std::string("the row runs on for more than ") + kPartLimit +
                                 " without a line end (a row of pairs is a few hundred "
                                 "bytes)");
    // The last row may lack a line end and still counts as complete.
    if (pos_ >= n) return true;
    if (text_[pos_] == delim_) {
      ++pos_;
      continue;
    }
    pos_ += text_[pos_] == '\r' ? 2 : 1;
    ++line_;
    return true;
  }
}

}  // namespace cli::csv
