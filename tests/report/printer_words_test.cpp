// printer_words_test.cpp: what a printer command says of a fault reaches
// the user: the first line of its error output with the device-fault box
// (inside it when it fits, else on row 25), a missing spooler named, and a
// note on row 25 of the menu when a fault was failed or ignored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/printer/printer.h"
#include "services/data/data_ops.h"
#include "tests/report/report_test_util.h"
#include "tests/support/headless.h"

namespace {

using namespace report_test;

class PrinterWordsTest : public ReportFixture {
 protected:
  // An lp-like command: reads the job, says `words` on its error output
  // and fails.
  void use_failing_spooler(const std::string& words) {
    const std::string cmd = m_.dir() + "/lp";
    std::ofstream(cmd) << "#!/bin/sh\ncat > /dev/null\nprintf '%s\\nsecond line\\n' '"
                       << words << "' >&2\nexit 1\n";
    std::filesystem::permissions(cmd, std::filesystem::perms::owner_all);
    use("|" + cmd + " -o raw");
  }
  void use(const std::string& setting) {
    real_ = platform::make_printer(setting);
    platform::set_printer(real_.get());
  }
  // The box's rows as the user sees them when the fault is asked about: a
  // key that only the box waits long enough for (it beeps), then the look.
  void look(std::string* box, std::string* row25) {
    answer(m_, 'x');
    m_.at([=, this] {
      box->clear();
      for (int r = 8; r <= 17; ++r) *box += m_.text(r, 20, 42) + "\n";
      *row25 = m_.row_text(25);
    });
  }
  std::unique_ptr<platform::Printer> real_;
};

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST_F(PrinterWordsTest, FirstLineOfTheErrorOutputGoesInTheBoxOrOnRow25) {
  struct Case {
    std::string words;
    bool in_box;
  };
  const Case cases[] = {
      {"lp: printer is out of ink", true},
      {"lp: Error - no default destination available.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    m_.keyboard.clear();
    make_dist(numbered_pairs(2));
    use_failing_spooler(c.words);
    const std::string under(80, ' ');
    std::string box, row25;
    look(&box, &row25);
    answer(m_, 'f');
    EXPECT_EQ(run(), -1);
    // The box's own rows as always; the words on its blank row or on row 25.
    const std::string blank = "\xBA" + std::string(40, ' ') + "\xBA";
    const std::string words_row =
        "\xBA " + c.words + std::string(39 - c.words.size() > 39 ? 0 : 39 - c.words.size(), ' ') +
        "\xBA";
    EXPECT_EQ(box.substr(0, 43), "\xC9" + std::string(40, '\xCD') + "\xBB\n");
    EXPECT_NE(box.find("\xBA Error on Printer "), std::string::npos) << box;
    EXPECT_NE(box.find("\xBA Printer off-line "), std::string::npos) << box;
    EXPECT_NE(box.find("\xBA Action:"), std::string::npos) << box;
    if (c.in_box) {
      EXPECT_NE(box.find(words_row), std::string::npos) << box;
      EXPECT_EQ(trimmed(row25), "");
    } else {
      EXPECT_NE(box.find("\n" + blank + "\n\xBA Action:"), std::string::npos) << box;
      EXPECT_EQ(trimmed(row25), std::string(6, ' ') + c.words);
    }
    EXPECT_EQ(box.find("second line"), std::string::npos);
    EXPECT_EQ(trimmed(m_.row_text(25)), "") << "row 25 put back with the box";
  }
}

TEST_F(PrinterWordsTest, MissingSpoolerIsNamed) {
  make_dist(numbered_pairs(1));
  use("|geospan-no-such-lp -o raw");
  std::string box, row25;
  look(&box, &row25);
  answer(m_, 'f');
  answer(m_, 'f');
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(trimmed(row25),
            "      geospan-no-such-lp is not installed (no such command on the PATH)");
  EXPECT_NE(box.find("\xBA Device not ready "), std::string::npos) << box;
}

// From the menu: F (or I) after a fault leaves a note on row 25; a print
// without a fault blanks it again.
TEST_F(PrinterWordsTest, FailOrIgnoreLeavesANoteThatTheReportIsNotWhole) {
  const std::string note =
      std::string(8, ' ') + "Report not printed whole: a printer fault was failed or ignored.";
  for (int key : {'f', 'i'}) {
    SCOPED_TRACE(char(key));
    m_.keyboard.clear();
    make_dist(numbered_pairs(2));
    data::CLOSE(DIST);
    printer_.fail_writes(1, EIO);  // the lone CR
    std::string after, again;
    // Keys that arrive later are read by the menu's wait, not by the
    // report's looks at the keyboard; a probe after one sees the menu.
    m_.keys({keys::kDown, keys::kEnter});
    answer(m_, key);
    answer(m_, keys::kDown);
    m_.at([&] { after = m_.row_text(25); });
    answer(m_, keys::kUp);
    m_.keyboard.key(keys::kEnter);  // the report once more, no fault
    answer(m_, keys::kDown);
    m_.at([&] { again = m_.row_text(25); });
    answer(m_, keys::kCtrlEsc);
    EXPECT_EQ(run_report(m_, GEOSPAN), -1);
    EXPECT_EQ(trimmed(after), note);
    EXPECT_EQ(trimmed(again), "");
  }
}

}  // namespace
