// Keys: lookahead, waiting with the clock, the dry script, beep, clock.
#include <gtest/gtest.h>

#include "tests/support/headless.h"

namespace {

// Looking ahead neither removes the key nor changes last_key; read_key does both. A read past the
// end of the script returns Ctrl-Esc and sets ran_dry.
TEST(Keyboard, KeyWaitingKeepsTheKey) {
  headless::Machine m;
  m.keys({'a', keys::kEnter});
  EXPECT_EQ(screen::key_waiting(), 'a');
  EXPECT_EQ(screen::key_waiting(), 'a');
  EXPECT_EQ(screen::last_key(), 0);
  EXPECT_EQ(screen::read_key(), 'a');
  EXPECT_EQ(screen::last_key(), 'a');
  EXPECT_EQ(screen::read_key(), keys::kEnter);
  EXPECT_FALSE(m.keyboard.ran_dry());
  EXPECT_EQ(screen::read_key(), keys::kCtrlEsc);
  EXPECT_TRUE(m.keyboard.ran_dry());
}

// The key is due 80 hundredths after 1000. The first wait uses up its 50 and returns 0; the second
// needs just 30 more. wait_key leaves the key for read_key.
TEST(Keyboard, WaitKeyMovesTheClock) {
  headless::Machine m;
  m.clock.set_time(1000);
  m.keyboard.key('x', 80);
  EXPECT_EQ(screen::wait_key(50), 0);            // not yet
  EXPECT_EQ(screen::clock_time(), 1050);
  EXPECT_EQ(screen::wait_key(50), 'x');          // arrives at 1080
  EXPECT_EQ(screen::clock_time(), 1080);
  EXPECT_EQ(screen::read_key(), 'x');
}

TEST(Keyboard, PollingSeesTimePass) {
  headless::Machine m;
  m.keyboard.key('y', 30);
  int32_t start = screen::clock_time();
  // Each look that finds nothing moves the clock, so the loop reaches the key at start + 30. The
  // limit of 50 ends it if no key comes.
  while (screen::key_waiting() == 0 && screen::clock_time() <= start + 50) {}
  EXPECT_EQ(screen::key_waiting(), 'y');
  EXPECT_EQ(screen::clock_time(), start + 30);
}

// This program ignores the Ctrl-Esc a dry script returns, so the machine itself has to end the
// run.
TEST(Keyboard, ScriptThatNeverEndsTheProgramStopsIt) {
  headless::Machine m;
  int code = m.run([] { for (;;) screen::read_key(); });
  EXPECT_EQ(code, headless::Keyboard::kDryExit);
}

TEST(Keyboard, ProbeRunsWhenTheProgramWaits) {
  headless::Machine m;
  std::string seen;
  m.at([&] { seen = m.text(1, 1, 2); }).keys({'k'});
  screen::show_text(1, 1, "hi");
  screen::read_key();
  EXPECT_EQ(seen, "hi");
}

TEST(Keyboard, BeepAndSound) {
  headless::Machine m;
  screen::beep();
  screen::set_sound(false);
  screen::beep();
  EXPECT_EQ(m.beeps(), 1);
}

// A day has 8,640,000 hundredths: 8,639,990 + 20 passes midnight by 10 and carries into day, month
// and year.
TEST(Clock, TodayAndMidnight) {
  headless::Machine m;
  m.clock.set({1999, 12, 31, 8639990});
  EXPECT_EQ(screen::today().day, 31);
  m.clock.advance(20);
  platform::DateTime t = screen::today();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(screen::clock_time(), 10);
}

TEST(Cursor, SetAndHide) {
  headless::Machine m;
  m.keys({'a', 'b'});
  screen::set_cursor(4, 9);
  screen::read_key();
  EXPECT_TRUE(m.cursor_visible());
  EXPECT_EQ(m.cursor_row(), 4);
  EXPECT_EQ(m.cursor_col(), 9);
  screen::hide_cursor();
  screen::read_key();
  EXPECT_FALSE(m.cursor_visible());
}

}  // namespace
