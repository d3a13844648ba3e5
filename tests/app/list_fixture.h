// list_fixture.h: a headless machine with a small DIST file, for the tests of
// the distance list and its actions.
//
// add() appends a pair with ADD; run() runs SHO_NAME over a blank screen
// with the keys scripted so far. look(probe) scripts a Left (which the bar
// ignores) and then the probe, so the probe sees what the key before it did;
// a probe placed right after a key instead runs while the list pauses after
// that key, before its search or action. Every probe scripted must have run
// by the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "tests/support/headless.h"

namespace listtest {

constexpr int kLocRow = 4;    // screen place of the locator
constexpr int kLocCol = 29;
constexpr int kBarCol = 9;    // the bar: screen columns 9 to 67
constexpr int kBarWidth = 59;

inline int screen_row(int list_row) { return 5 + list_row; }

// "P01", "P02", ...: names whose order is their number.
inline std::string pname(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "P%02d", i % 100);
  return b;
}

// A row as the list shows it: From (20), To (20), miles (6), km (6) in
// screen columns 10 to 66.
inline std::string row_of(std::string from, std::string to, std::string miles,
                          std::string km) {
  from.resize(20, ' ');
  to.resize(20, ' ');
  return from + "  " + to + " " + miles + "  " + km;
}

class ListTest : public ::testing::Test {
 protected:
  ListTest() {
    data::CREATE(DIST);
    EXPECT_EQ(ERRORCODE(), 0) << ERROR();
  }
  ~ListTest() override { EXPECT_EQ(probes_run_, probes_) << "probes not reached"; }

  // Adds a pair; returns its record position.
  uint32_t add(const std::string& from, const std::string& to, double km) {
    data::CLEAR(DIST);
    DIS_NAME1.set(from);
    DIS_NAME2.set(to);
    DIS_DIST.set(km);
    data::ADD(DIST);
    EXPECT_EQ(ERRORCODE(), 0) << ERROR();
    return data::POINTER(DIST);
  }

  int run() { return m.run(SHO_NAME); }

  // The pairs in DIS_BY_NAME1, counted through the key.
  int count_in_key() {
    data::SET(DIS_BY_NAME1);
    int n = 0;
    for (data::NEXT(DIST); ERRORCODE() == 0; data::NEXT(DIST)) ++n;
    return n;
  }

  void probe(std::function<void()> f) {
    ++probes_;
    m.at([this, f] {
      ++probes_run_;
      f();
    });
  }
  void look(std::function<void()> f) {
    m.keys({keys::kLeft});
    probe(std::move(f));
  }

  // Screen columns 10 to 66 of list row k.
  std::string row(int k) const { return m.text(screen_row(k), 10, 57); }
  std::string blank_row() const { return std::string(57, ' '); }
  // The From and To names of list row k, trailing blanks removed.
  std::string from_to(int k) const {
    auto clip = [](std::string s) {
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    return clip(m.text(screen_row(k), 10, 20)) + "|" + clip(m.text(screen_row(k), 32, 20));
  }
  std::string from(int k) const { return from_to(k).substr(0, from_to(k).find('|')); }
  // The list row the bar is on (0: none); checks the bar's colour over its
  // whole width.
  int bar_row() const {
    int found = 0;
    for (int k = 1; k <= 17; ++k) {
      int on = 0;
      for (int c = kBarCol; c < kBarCol + kBarWidth; ++c)
        on += m.attr(screen_row(k), c) == 0x07;
      if (on == kBarWidth) found = found ? -1 : k;
      else if (on != 0) return -2;  // a partly drawn bar
    }
    return found;
  }
  std::string locator() const { return m.text(kLocRow, kLocCol, 30); }

  headless::Machine m;

 private:
  int probes_ = 0;
  int probes_run_ = 0;
};

}  // namespace listtest
