// report_service_test.cpp: the report service on a small made-up report
// (page length 3): group images and fields, the page rule, the page-number
// and line-number variables, raw output and how the bytes are sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/printer/capture.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/report/report.h"

namespace {

using report::FieldDesc;
using report::GroupDesc;
using report::Source;

// A one-field record: a 5-byte name.
const data::FieldDecl kFields[] = {{"T:NAME", data::Kind::kString, 0, 5, 0, 0}};
const data::FileDecl kDecl = {"T", "T", "T.DAT", 0, 5, kFields, 1, nullptr, 0};
// Only the record buffer of this file is used: the tests copy names straight into it, and no data
// file is opened.
data::File t_file(kDecl);
const data::Field kName{&t_file, 0};

// The report writes these through the pointers in kDesc and also counts on from them, so a test
// can set page_no in the middle of a report.
int16_t page_no = 0, line_no = 0;

// Group numbers count from 1, so kHeader is kGroups[0]. A 0 in a ReportDesc means that there is no
// such group.
enum { kHeader = 1, kDetail = 2, kFooter = 3, kEnd = 4 };

// Each entry starts with the offset in the image, from 0, and the width: in "D.....|.." the name
// fills 1 to 5 and the own field 7 and 8. Fields are addressed from 1, so the own field is number
// 2.
const FieldDesc kDetailFields[] = {
    {1, 5, Source::kText, &kName},
    {7, 2},  // own
};
const FieldDesc kFooterFields[] = {
    {1, 3, Source::kNumber, nullptr, &page_no, {screen::Picture::kNumber, 3}},
};
// The number after each image is how many lines the group advances, and it is stated, not counted
// from the text: the footer counts 2 with no line feed in it, the end mark 0.
const GroupDesc kGroups[] = {
    {"H\r\n", 1},
    {"D.....|..\n", 1, kDetailFields, 2},
    {"F...\f", 2, kFooterFields, 1},
    {"E", 0},
};
// The page length of 3 covers only what is printed between header and footer; neither of those
// uses up any of it.
const report::ReportDesc kDesc = {3, kHeader, kFooter, &page_no, &line_no, kGroups, 4};

class ReportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_printer(&printer_);
    // A value that no report gives, so a test can tell whether the variables were set or left
    // alone.
    page_no = line_no = -7;
  }
  void TearDown() override { platform::set_printer(nullptr); }

  void detail(std::string_view name, std::string_view own) {
    // Copies exactly five bytes, so `name` must have at least five characters.
    std::memcpy(t_file.buffer(), name.data(), 5);
    report_.set_field(kDetail, 2, own);
    report_.print(kDetail);
  }

  platform::CapturePrinter printer_;
  report::Report report_{kDesc};
};

TEST_F(ReportServiceTest, OpenPrintsTheFirstHeaderAndSetsTheVariables) {
  report_.open();
  EXPECT_EQ(page_no, 1);
  EXPECT_EQ(line_no, 2);  // 1 + the header's one line
  EXPECT_EQ(report_.lines_on_page(), 0);
  EXPECT_TRUE(printer_.raw());
  report_.close();
  // No detail was printed, so close fills the page before the footer: a CR and one LF for each of
  // the 3 unused lines. A full page gets the CR alone.
  EXPECT_EQ(printer_.bytes(), "H\r\n" "\r\n\n\n" "F  1\f");
  EXPECT_FALSE(printer_.raw());
  EXPECT_EQ(printer_.cooked_bytes(), 0);
  EXPECT_EQ(printer_.jobs(), 1);
}

TEST_F(ReportServiceTest, PageBreakPrintsFooterThenHeaderBeforeTheOverrunningGroup) {
  report_.open();
  detail("aaaaa", "k1");
  detail("bbbbb", "k2");
  detail("ccccc", "k3");
  EXPECT_EQ(line_no, 5);
  EXPECT_EQ(report_.lines_on_page(), 3);
  // Three lines are used and a fourth does not fit, so footer 1 and header 2 go out first. line_no
  // starts again at 1, and the header and this detail make it 3.
  detail("ddddd", "k4");
  EXPECT_EQ(page_no, 2);
  EXPECT_EQ(line_no, 3);
  EXPECT_EQ(report_.lines_on_page(), 1);
  report_.print(kEnd);
  EXPECT_EQ(line_no, 3) << "the end mark advances no line";
  report_.close();
  EXPECT_EQ(line_no, 7);  // 3 + fill 2 + the footer's 2 lines
  EXPECT_EQ(page_no, 2) << "kept after close";
  EXPECT_EQ(printer_.bytes(),
            "H\r\n" "Daaaaa|k1\n" "Dbbbbb|k2\n" "Dccccc|k3\n" "\r" "F  1\f"
            "H\r\n" "Dddddd|k4\n" "E" "\r\n\n" "F  2\f");
}

TEST_F(ReportServiceTest, EachPageIsOneWriteAndTheRestGoesOutOnClose) {
  report_.open();
  // Seven details fill pages of 3, 3 and 1. The fourth and the seventh each end a page and cause
  // one write; the third page waits for close.
  for (int i = 0; i < 7; ++i) detail("xxxxx", "yy");
  EXPECT_EQ(printer_.write_calls(), 2) << "pages 1 and 2 have ended";
  report_.close();
  EXPECT_EQ(printer_.write_calls(), 3);
}

TEST_F(ReportServiceTest, OwnFieldsAreCutOrBlankPaddedAndKeptUntilSetAgain) {
  report_.open();
  detail("abcde", "toolong");
  std::memcpy(t_file.buffer(), "vwxyz", 5);
  report_.print(kDetail);
  detail("abcde", "");
  report_.close();
  // The 3 bytes skipped are the header, and the 30 taken are three detail lines of 10 bytes. The
  // second print shows the new name from the record but still the "to" set before.
  EXPECT_EQ(printer_.bytes().substr(3, 30), "Dabcde|to\n" "Dvwxyz|to\n" "Dabcde|  \n");
}

TEST_F(ReportServiceTest, AnOwnFieldShowsWhatWasSetLastTextOrNumber) {
  report_.open();
  std::memcpy(t_file.buffer(), "abcde", 5);
  report_.set_number(kDetail, 2, 7);
  // set_number puts its text into the image at once, while the name stays dots here because record
  // fields are read only when the group is printed.
  EXPECT_EQ(report_.image(kDetail), "D.....| 7\n");
  report_.print(kDetail);
  report_.set_field(kDetail, 2, "xy");
  report_.print(kDetail);
  report_.set_number(kDetail, 2, 123);  // three digits in two places
  report_.print(kDetail);
  report_.close();
  EXPECT_EQ(printer_.bytes().substr(3, 30), "Dabcde| 7\n" "Dabcde|xy\n" "Dabcde|**\n");
}

// A group whose numbers are all own fields in the distance picture (the
// distance report's detail line) is filled its own way: the field still
// shows whatever was set last, text or number, rounded, signed or too wide.
TEST_F(ReportServiceTest, DistanceFieldShowsWhatWasSetLastTextOrNumber) {
  static const FieldDesc kFields[] = {
      {1, 6, Source::kOwn, nullptr, nullptr, {screen::Picture::kNumber, 6, 0, false, true}}};
  static const GroupDesc kGroup[] = {{"[......]", 0, kFields, 1}};
  static const report::ReportDesc kOne = {0, 0, 0, nullptr, nullptr, kGroup, 1};
  report::Report r(kOne);
  r.open();
  // 1234.5 rounds up to 1,235 and 99999.4 down to 99,999, which just fills the six places. 100000
  // would need seven with its comma, so it becomes asterisks.
  for (double v : {1234.5, -1.0, 100000.0, 99999.4}) {
    r.set_number(1, 1, v);
    r.print(1);
    if (v == 1234.5) {
      r.set_field(1, 1, "text");
      r.print(1);
    }
  }
  r.close();
  EXPECT_EQ(printer_.bytes(), "[ 1,235][text  ][    -1][******][99,999]");
}

// A close before any open prints nothing and ends no job. The second open prints no second header,
// and the second close no second footer.
TEST_F(ReportServiceTest, OpenAndCloseTwiceDoNothingMore) {
  report_.close();
  EXPECT_EQ(printer_.bytes(), "");
  report_.open();
  report_.open();
  report_.close();
  report_.close();
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_EQ(printer_.bytes(), "H\r\n" "\r\n\n\n" "F  1\f");
}

TEST_F(ReportServiceTest, PageNumberAboveThreeDigitsPrintsAsterisks) {
  report_.open();
  page_no = 998;  // the next header makes it 999, then 1000
  // Pages 998 and 999 take three details each and the seventh starts page 1000. Its number does
  // not fit the three places of the footer, so asterisks are printed and no digit is cut off.
  for (int i = 0; i < 7; ++i) detail("xxxxx", "yy");
  report_.close();
  const std::string& b = printer_.bytes();
  EXPECT_NE(b.find("F998\f"), std::string::npos);
  EXPECT_NE(b.find("F999\f"), std::string::npos);
  EXPECT_NE(b.find("F***\f"), std::string::npos);
}

// Printing clears an error posted earlier, so a caller that needs the code has to read it before
// the next print.
TEST_F(ReportServiceTest, PrintSetsTheErrorCodeToZero) {
  report_.open();
  data::post_error(data::kRecordNotFound);
  detail("xxxxx", "yy");
  EXPECT_EQ(ERRORCODE(), 0);
  report_.close();
}

TEST_F(ReportServiceTest, RawBytesGoOutOnTheirOwnInRawMode) {
  report::print_raw("\r");
  EXPECT_EQ(printer_.bytes(), "\r");
  EXPECT_EQ(printer_.cooked_bytes(), 0);
  EXPECT_FALSE(printer_.raw());
  // Raw mode is switched on for these bytes and off again after them, without any report being
  // open.
  EXPECT_EQ(printer_.raw_switches(), 2);
  EXPECT_EQ(page_no, -7) << "no page accounting";
}

// A text field narrower than the stored bytes shows their start, a wider one
// the bytes and blanks after them.
const FieldDesc kSpanFields[] = {{0, 3, Source::kText, &kName}, {4, 7, Source::kText, &kName}};
const GroupDesc kSpanGroups[] = {{"...|.......|", 0, kSpanFields, 2}};
const report::ReportDesc kSpans = {0, 0, 0, nullptr, nullptr, kSpanGroups, 1};

TEST_F(ReportServiceTest, TextFieldsAreCutOrBlankPaddedToTheirWidth) {
  report::Report r(kSpans);
  r.open();
  std::memcpy(t_file.buffer(), "abcde", 5);
  r.print(1);
  r.close();
  EXPECT_EQ(printer_.bytes(), "abc|abcde  |");
}

// Without a footer the bytes are sent whenever 64 KiB have collected.
const GroupDesc kLineGroups[] = {{std::string_view("0123456789abcdef", 16), 1}};
const report::ReportDesc kNoPages = {0, 0, 0, nullptr, nullptr, kLineGroups, 1};

TEST_F(ReportServiceTest, ReportWithoutPagesSendsInLargeBlocks) {
  report::Report r(kNoPages);
  r.open();
  // Each print adds 16 bytes, so a block of 65536 is full after 4096 prints and again after 8192.
  // The last 28928 of the 160000 bytes wait for close, which makes the third write.
  for (int i = 0; i < 10000; ++i) r.print(1);
  EXPECT_EQ(printer_.write_calls(), 2);
  r.close();
  EXPECT_EQ(printer_.write_calls(), 3);
  EXPECT_EQ(printer_.bytes().size(), 160000u);
}

}  // namespace
