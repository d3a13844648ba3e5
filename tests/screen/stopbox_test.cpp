// The stop box: its geometry, its message and its keys.
#include <gtest/gtest.h>

#include "tests/support/headless.h"

namespace {

// Machine::run takes a plain function pointer, which a capturing lambda can't become, so show_box
// reads its message from here; each test sets it before the run.
std::string g_message;

void show_box() { screen::stop_box(g_message); }

TEST(StopBox, DrawsFramedBoxAndReturnsOnEnter) {
  headless::Machine m;
  screen::show_text(13, 20, "beneath");
  g_message = "Cannot Open DIST.DAT - Error: ACCESS DENIED";
  std::string row13, row15, row11;
  int corner = 0;
  // The probe is queued ahead of the keys, so it copies the rows while the box is up; by the time
  // run returns, the box is gone.
  m.at([&] {
    row11 = m.row_text(11);
    row13 = m.row_text(13);
    row15 = m.row_text(15);
    corner = m.ch(10, 16);
  });
  m.keys({'x', keys::kUp, keys::kEnter});
  EXPECT_EQ(m.run(show_box), -1);
  EXPECT_EQ(corner, 201);
  // 45 characters quoted: margin (46 - 45 + 1) div 2 = 1, from column 18.
  EXPECT_EQ(row13.substr(18, 45), "'Cannot Open DIST.DAT - Error: ACCESS DENIED'");
  EXPECT_EQ(row15.substr(18, 44), "Press Esc to quit program, Enter to continue");
  // Positions in row_text count from 0, so 15 is column 16, the box's left edge; the title is
  // found at 15 + 12 = 27.
  EXPECT_EQ(row11.find("Program Stop"), 15u + (50 - 26 + 1) / 2);
  EXPECT_EQ(m.text(13, 20, 7), "beneath");   // put back
  EXPECT_EQ(m.keyboard.pending(), 0u);
  EXPECT_EQ(m.beeps(), 0);                   // other keys ignored quietly
}

TEST(StopBox, LongMessageLosesItsEnd) {
  headless::Machine m;
  g_message = "Cannot Create DIST.DAT - Error: PATH NOT FOUND";
  std::string row13;
  m.at([&] { row13 = m.row_text(13); }).keys({keys::kEnter});
  m.run(show_box);
  // Quoted, the message is 48 characters; the 46 that fit drop the final D and the closing quote.
  std::string shown = "'Cannot Create DIST.DAT - Error: PATH NOT FOUN";
  ASSERT_EQ(shown.size(), 46u);
  EXPECT_EQ(row13.substr(17, 46), shown);
}

TEST(StopBox, EndKeysEndTheProgramWithTheScreenRestored) {
  for (int key : {int{keys::kEsc}, int{keys::kCtrlEsc}, int{keys::kCtrlQ}}) {
    headless::Machine m;
    screen::show_text(12, 30, "kept");
    g_message = "x";
    m.keys({'a', key});
    EXPECT_EQ(m.run(show_box), 0) << "key " << key;
    // The end handler flushes before it throws, so the display already holds the restored screen.
    EXPECT_EQ(m.text(12, 30, 4), "kept") << "key " << key;
    EXPECT_EQ(m.ch(10, 16), ' ') << "key " << key;
  }
}

TEST(StopBox, CtrlEnterReturns) {
  headless::Machine m;
  g_message = "y";
  m.keys({keys::kCtrlEnter});
  EXPECT_EQ(m.run(show_box), -1);
}

}  // namespace
