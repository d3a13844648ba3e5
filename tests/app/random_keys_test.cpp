// Random keys through the whole program, with fixed seeds: whatever the user
// types, nothing is drawn outside the windows (screen columns 1 to 6 and 74
// to 80 stay blank), the list never shows more than one bar, and at the end
// every pair of the file with a "From" name is in DIS:BY_NAME1 exactly once.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "app/dist.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "tests/support/headless.h"

namespace {

using namespace keys;

// Enter, Down and the locator letters come up more often than the rest, so
// the runs get into the list and the form and page through the file.
const int kKeys[] = {'c', 'i', 'n', 'z', ' ', '1', '-', '5', 'x', kEnter, kEnter, kEnter,
                     kUp, kDown, kDown, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn, kIns, kDel,
                     kTab, kShiftTab, kHome, kEnd, kBackspace, kLeft, kRight, kCtrlEnter,
                     kEsc, kF1, kOther};

bool outside_windows_blank(const headless::Machine& m) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if ((c <= 6 || c >= 74) && (m.ch(r, c) != ' ' || m.attr(r, c) != 0x07)) return false;
  return true;
}

// Bars drawn on the list rows (screen rows 6 to 22, columns 9 to 67).
int bars(const headless::Machine& m) {
  int n = 0;
  for (int r = 6; r <= 22; ++r) {
    int on = 0;
    for (int c = 9; c <= 67; ++c) on += m.attr(r, c) == 0x07;
    n += on == 59;
  }
  return n;
}

void fill(int pairs) {
  data::CREATE(DIST);
  for (int i = 0; i < pairs; ++i) {
    data::CLEAR(DIST);
    char name[16];
    std::snprintf(name, sizeof name, "City %02d", (i * 7) % pairs);
    DIS_NAME1.set(name);
    DIS_NAME2.set("Dest");
    DIS_DIST.set(100.0 * i);
    data::ADD(DIST);
  }
  data::CLOSE(DIST);
}

TEST(RandomKeys, NothingOutsideTheWindowsAndTheKeyMatchesTheFile) {
  int saw_list = 0, saw_form = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    headless::Machine m;
    fill(40);
    std::mt19937 rng(seed);
    std::string first_fault;
    for (int k = 0; k < 500; ++k) {
      int key = kKeys[rng() % std::size(kKeys)];
      if (key == kEsc && rng() % 4 != 0) key = kDown;  // Esc only now and then
      m.keyboard.key(key, rng() % 3 == 0 ? 60 : 0);
      m.at([&, k] {
        const bool list = m.ch(1, 7) == 201 && m.attr(1, 7) == 0x1F;
        saw_list += list;
        saw_form += m.attr(14, 28) == 0x70 || m.attr(11, 28) == 0x70;
        std::string fault;
        if (!outside_windows_blank(m)) fault = "a cell outside the windows written";
        else if (list && bars(m) > 1) fault = "two bars";
        if (!fault.empty() && first_fault.empty())
          first_fault = fault + " after key " + std::to_string(k);
      });
    }
    EXPECT_EQ(m.run(GEOSPAN), -1);  // the file stays open for the checks below
    EXPECT_EQ(first_fault, "");
    int in_key = 0;
    data::SET(DIS_BY_NAME1);
    for (data::NEXT(DIST); ERRORCODE() == 0; data::NEXT(DIST)) ++in_key;
    int named = 0;
    for (uint32_t pos = 1; pos <= 600; ++pos) {
      data::GET(DIST, pos);
      if (ERRORCODE() == 0 && !screen::clip_text(DIS_NAME1.str()).empty()) ++named;
    }
    EXPECT_EQ(in_key, named);
  }
  std::printf("probes in the list %d, in the form %d\n", saw_list, saw_form);
  EXPECT_GT(saw_list, 0);
  EXPECT_GT(saw_form, 0);
}

}  // namespace
