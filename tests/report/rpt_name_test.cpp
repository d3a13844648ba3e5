// rpt_name_test.cpp: the distance report, byte for byte, on a headless
// machine with a capture printer: page breaks, the distance columns, the
// names, Ctrl-Esc (typed before and while the pages print), and the record
// buffer afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dist.h"
#include "app/globals.h"
#include "app/report.h"
#include "platform/keys.h"
#include "platform/printer/capture.h"
#include "services/data/status.h"
#include "services/screen/screen.h"
#include "tests/report/report_test_util.h"
#include "tests/support/headless.h"

namespace {

using namespace report_test;

using RptNameTest = ReportFixture;

struct CountCase {
  int pairs;
  int pages;
};

class RptNameCountTest : public RptNameTest,
                         public ::testing::WithParamInterface<CountCase> {};

TEST_P(RptNameCountTest, StreamMatchesTheLayout) {
  const CountCase c = GetParam();
  make_dist(numbered_pairs(c.pairs));
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(printer_.bytes(), stream(numbered_lines(c.pairs))) << c.pairs << " pairs";
  EXPECT_EQ(PAGE_NO, c.pages);
  EXPECT_EQ(LINE_NO, 60);  // 4 header lines + 1, 53 lines, the footer's 2
  EXPECT_EQ(printer_.cooked_bytes(), 0) << "everything goes out raw";
  EXPECT_FALSE(printer_.raw()) << "normal output again afterwards";
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_EQ(printer_.write_calls(), 1 + c.pages) << "the lone CR, then a write per page";
}

INSTANTIATE_TEST_SUITE_P(Pages, RptNameCountTest,
                         ::testing::Values(CountCase{0, 1}, CountCase{1, 1}, CountCase{53, 1},
                                           CountCase{54, 2}, CountCase{106, 2},
                                           CountCase{107, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.pairs) + "Pairs";
                         });

// A printer that takes large blocks (a file) gets whole blocks at the ends
// of pages, each write ending on a block boundary of the file, whatever the
// file held before; what is left of the stream goes with the last write.
// Blocks smaller than a page leave a rest at the end of most pages; a
// file's 64 KiB blocks fill up inside a page as well.
TEST_F(RptNameTest, ABlockPrinterGetsWritesEndingOnTheFilesBlocks) {
  constexpr int kPairs = 2000;  // 38 pages, over 160 KB
  make_dist(numbered_pairs(kPairs));
  const std::string want = stream(numbered_lines(kPairs));
  for (size_t block : {size_t{4096}, size_t{65536}})
  for (size_t before : {size_t{0}, size_t{1000}, 3 * block}) {
    SCOPED_TRACE(testing::Message() << block << "-byte blocks after " << before << " bytes");
    printer_.set_block_size(block);
    printer_.clear();
    const std::string earlier(before, 'x');  // a file appended to
    size_t done = 0;
    ASSERT_EQ(printer_.write(std::span(reinterpret_cast<const uint8_t*>(earlier.data()), before), done), 0);
    const size_t first = printer_.write_sizes().size();
    run();
    EXPECT_TRUE(printer_.bytes() == earlier + want) << "the bytes differ";
    const std::vector<size_t> sizes(printer_.write_sizes().begin() + first, printer_.write_sizes().end());
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 1u) << "the lone CR on its own";
    size_t at = before + 1;
    for (size_t i = 1; i + 1 < sizes.size(); ++i) {
      at += sizes[i];
      EXPECT_EQ(at % block, 0u) << "write " << i;
    }
    EXPECT_LT(sizes.back(), want.size() / 2) << "only the rest, not the whole report";
  }
}

TEST_F(RptNameTest, PageBreakFallsBeforeThe54thAndThe107thPair) {
  make_dist(numbered_pairs(107));
  run();
  const std::string& b = printer_.bytes();
  std::string page_end = "\r" + footer(1) + header();
  size_t first = b.find(page_end);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(first, 1 + 140 + 53 * 79u) << "no line feeds before a full page's footer";
  EXPECT_EQ(b.compare(first + page_end.size(), 9, "PAIR 0054"), 0);
  EXPECT_NE(b.find("\r" + footer(2) + header() + "PAIR 0107"), std::string::npos);
}

TEST_F(RptNameTest, DistanceColumnsRoundGroupAndOverflow) {
  // Names in record order so the key order is the table's order.
  struct Row {
    double km;
    const char* kilos;
    const char* miles;
  };
  const Row rows[] = {
      {0, "0", "0"},
      {1, "1", "1"},          // 0.62137 rounds up
      {4, "4", "2"},          // 2.48548 rounds down
      {1609, "1,609", "1,000"},  // 999.78 rounds up into the thousands
      {99999.49, "99,999", "62,137"},
      {99999.5, "******", "62,137"},  // 100,000 km no longer fits
      {160933, "******", "99,999"},   // 99,998.94 miles still does
      {160934, "******", "******"},
  };
  std::vector<Pair> pairs;
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::string name = "ROW " + std::string(1, static_cast<char>('A' + i));
    pairs.push_back({name, "X", rows[i].km});
    lines.push_back(detail(name, "X", rows[i].kilos, rows[i].miles));
  }
  make_dist(pairs);
  run();
  EXPECT_EQ(printer_.bytes(), stream(lines));
}

TEST_F(RptNameTest, NamesPrintAsStoredInKeyOrderWithBlankFromLeftOut) {
  std::string full(30, 'Z');
  make_dist({
      {"paris", "to lowercase", 10},
      {"", "blank from", 20},
      {"PARIS", "to upper", 30},
      {"Berlin", "", 40},
      {"Paris", full, 50},
      {full, "last", 60},
  });
  run();
  EXPECT_EQ(printer_.bytes(), stream({
                                  detail("Berlin", "", 40),
                                  detail("paris", "to lowercase", 10),
                                  detail("PARIS", "to upper", 30),
                                  detail("Paris", full, 50),
                                  detail(full, "last", 60),
                              }));
}

TEST_F(RptNameTest, CtrlEscTypedBeforePrintingStopsAfterTheFirstLine) {
  make_dist(numbered_pairs(3));
  m_.keys({keys::kCtrlEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(printer_.bytes(), stream({numbered_lines(3)[0]}, /*stopped=*/true));
  EXPECT_EQ(printer_.jobs(), 1);
}

TEST_F(RptNameTest, CtrlEscAmongOtherKeysIsFoundAndTheKeysAfterItStay) {
  make_dist(numbered_pairs(60));
  m_.keys({'a', keys::kEnter, keys::kCtrlEsc, 'b'});
  run();
  EXPECT_EQ(printer_.bytes(), stream({numbered_lines(1)[0]}, /*stopped=*/true));
  EXPECT_EQ(m_.keyboard.pending(), 2u) << "'b' and the end of the script are left";
}

// A Ctrl-Esc that comes while the pages print (a hundredth after the look
// that follows the first line) is found at the next look: after the line on
// which a page went to a printer that takes pages, after the next
// kKeyCheckLines lines on a file, which takes 64 KiB blocks.
TEST_F(RptNameTest, CtrlEscTypedWhilePrintingIsFoundAtTheNextLook) {
  make_dist(numbered_pairs(600));
  const std::string file = m_.dir() + "/prn.txt";
  auto file_printer = platform::make_printer(file);
  struct Case {
    platform::Printer* printer;
    int lines;
  };
  for (Case c : {Case{&printer_, 54}, Case{file_printer.get(), 1 + dist_report::kKeyCheckLines}}) {
    platform::set_printer(c.printer);
    m_.keyboard.clear();
    m_.keyboard.key(keys::kCtrlEsc, 1);
    run();
    std::ifstream in(file, std::ios::binary);
    std::stringstream from_file;
    from_file << in.rdbuf();
    const std::string got = c.printer == &printer_ ? printer_.bytes() : from_file.str();
    EXPECT_EQ(got, stream(numbered_lines(c.lines), /*stopped=*/true)) << c.lines;
  }
}

TEST_F(RptNameTest, CtrlEscWithAnEmptyFileLeavesThePageAsItIs) {
  make_dist({});
  m_.keys({keys::kCtrlEsc});
  run();
  EXPECT_EQ(printer_.bytes(), stream({}));
}

TEST_F(RptNameTest, OtherKeysAreReadAndDropped) {
  make_dist(numbered_pairs(2));
  m_.keys({'x', keys::kEsc, keys::kCtrlEnter});
  run();
  EXPECT_EQ(printer_.bytes(), stream(numbered_lines(2)));
  EXPECT_EQ(m_.keyboard.pending(), 1u);
}

TEST_F(RptNameTest, RecordBufferIsPutBackAfterTheReport) {
  make_dist(numbered_pairs(5));
  data::GET(DIST, 2);
  ASSERT_EQ(ERRORCODE(), 0);
  std::string before(reinterpret_cast<const char*>(DIST.buffer()), 83);
  run();
  EXPECT_EQ(data::POINTER(DIST), 2u);
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(DIST.buffer()), 83), before);
}

TEST_F(RptNameTest, WithNoCurrentRecordTheBufferKeepsTheLastPairPrinted) {
  make_dist(numbered_pairs(5));
  data::CLOSE(DIST);
  data::OPEN(DIST);
  ASSERT_EQ(data::POINTER(DIST), 0u);
  run();
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
  EXPECT_EQ(DIS_NAME1.str(), pad("PAIR 0005", 30));
}

TEST_F(RptNameTest, EmptyFileLeavesTheLowestValuesInTheBuffer) {
  make_dist({});
  run();
  EXPECT_EQ(ERRORCODE(), data::kRecordNotFound);
  EXPECT_EQ(DIS_NAME1.str(), std::string(30, '\0'));
}

TEST_F(RptNameTest, ScreenIsLeftUntouched) {
  make_dist(numbered_pairs(3));
  screen::show_text(12, 30, "the menu stays");
  platform::Grid before = screen::grid();
  run();
  EXPECT_EQ(screen::grid(), before);
  EXPECT_EQ(m_.text(12, 30, 14), "the menu stays");
}

}  // namespace
