// report_test_util.h: what the distance report tests share: the byte stream
// the report must produce, built here from its layout (not from the report's
// own description), a DIST file made in the test machine's directory, and a
// keyboard script that types nothing unless told to.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/printer/capture.h"
#include "services/data/data_ops.h"
#include "tests/support/headless.h"

namespace report_test {

inline std::string pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

inline std::string right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A whole number with a comma before each group of three digits.
inline std::string grouped(long long v) {
  std::string d = std::to_string(v), out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

inline std::string header() {
  return std::string(23, ' ') + "Distance Sorted By \"From\" Location" + "\n\n\r" +
         " From" + std::string(26, ' ') + "To" + std::string(30, ' ') + "Kilos" +
         std::string(3, ' ') + "Miles" + "\r\n\n\r";
}

// A detail line with the distance columns given as printed.
inline std::string detail(const std::string& name1, const std::string& name2,
                          const std::string& kilos, const std::string& miles) {
  return pad(name1, 30) + " " + pad(name2, 30) + " " + right(kilos, 6) + "  " +
         right(miles, 6) + "\r\n\r";
}

// A detail line for a whole number of kilometres below 31,068 (where no mile
// value falls on a half).
inline std::string detail(const std::string& name1, const std::string& name2, long long km) {
  return detail(name1, name2, grouped(km), grouped(std::llround(km * 0.62137)));
}

inline std::string footer(int page) {
  return "\n\r" + std::string(38, ' ') + "PAGE " + right(std::to_string(page), 3) +
         "\r\n\r\f\r";
}

// The whole stream for these detail lines: the lone CR, pages of 53 lines,
// the end mark unless the printing was stopped, line feeds down to the last
// "PAGE" line, the last footer.
inline std::string stream(const std::vector<std::string>& lines, bool stopped = false) {
  std::string s = "\r" + header();
  int page = 1, on_page = 0;
  for (const std::string& l : lines) {
    if (on_page == 53) {
      s += "\r" + footer(page++) + header();
      on_page = 0;
    }
    s += l;
    ++on_page;
  }
  if (!stopped) s += "\r";
  s += "\r" + std::string(53 - on_page, '\n') + footer(page);
  return s;
}

struct Pair {
  std::string name1, name2;
  double km;
};

// Creates an empty DIST in the current directory (the machine's) and adds
// the pairs in order: record n is pairs[n - 1].
inline void make_dist(const std::vector<Pair>& pairs) {
  data::set_durable(false);
  data::CLOSE(DIST);  // a file of an earlier case
  for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) std::remove(p);
  data::CREATE(DIST);
  for (const Pair& p : pairs) {
    data::CLEAR(DIST);
    DIS_NAME1.set(p.name1);
    DIS_NAME2.set(p.name2);
    DIS_DIST.set(p.km);
    data::ADD(DIST);
  }
}

// Pairs "PAIR 0001" ... with distances 7, 14, 21 ... km, added in reverse
// name order so that key order and record order differ.
inline std::vector<Pair> numbered_pairs(int n) {
  std::vector<Pair> v;
  for (int i = n; i >= 1; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "PAIR %04d", i);
    v.push_back({name, "TO " + std::to_string(i), 7.0 * i});
  }
  return v;
}

inline std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PAIR %04d", i);
    v.push_back(detail(name, "TO " + std::to_string(i), 7LL * i));
  }
  return v;
}

// Keys the tests type. A box answer comes long after the last key read, so
// the report's keyboard checks (which let a hundredth pass each) never see
// it; only the box, waiting, does. kNever ends every script: the keyboard
// then has nothing waiting for the rest of the run.
constexpr int kLater = 1'000'000;
constexpr int kNever = 2'000'000'000;

inline void answer(headless::Machine& m, int key) { m.keyboard.key(key, kLater); }

inline int run_report(headless::Machine& m, void (*proc)()) {
  m.keyboard.key('~', kNever);
  return m.run(proc);
}

// A headless machine with a capture printer installed.
class ReportFixture : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_printer(&printer_); }
  void TearDown() override { platform::set_printer(nullptr); }

  int run() { return run_report(m_, RPT_NAME); }

  headless::Machine m_;
  platform::CapturePrinter printer_;
};

}  // namespace report_test
