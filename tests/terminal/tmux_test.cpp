// Real-terminal tests: geospan in a tmux pane of 80 x 25 (80 x 24 in
// tmux_24_test.cpp). The menu is drawn where it belongs, Ctrl-Esc and
// Ctrl-Enter work in each form a terminal sends them, and the terminal
// settings are the same after the program ends (however it ends) as before
// it started; a Ctrl-Esc typed while the report prints stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "app/dist.h"
#include "services/data/data_ops.h"
#include "tmux_session.h"

namespace terminal {
namespace {

class RealTerminal : public ::testing::Test {
 protected:
  explicit RealTerminal(const std::string& env = "",
                        const std::function<void(const std::string&)>& prepare = {})
      : t(env, prepare) {}
  void SetUp() override {
    const std::string why = TmuxSession::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(t.started()) << "tmux new-session failed";
    ASSERT_TRUE(t.wait_for_text(U"Distance Calculations")) << "no menu:\n" << t.screen_text();
  }
  // The program ended with `rc` and left the terminal settings as they were.
  void expect_ended(int rc) {
    ASSERT_TRUE(t.wait_for_file("rc")) << "the program did not end:\n" << t.screen_text();
    EXPECT_EQ(std::stoi(t.file("rc")), rc);
    EXPECT_EQ(t.file("after"), t.file("before"));
    EXPECT_FALSE(t.file("before").empty());
  }
  TmuxSession t;
};

TEST_F(RealTerminal, MenuDrawnAtRowTwoColumnTwentySix) {
  const auto lines = t.screen();
  ASSERT_GE(lines[1].size(), 55u) << t.screen_text();
  EXPECT_EQ(lines[1][25], U'\u2554') << t.screen_text();  // the frame's top-left corner
  EXPECT_EQ(lines[1][54], U'\u2557');
  EXPECT_EQ(lines[1].substr(0, 25), std::u32string(25, U' '));
  EXPECT_EQ(lines[2].substr(30, 21), U"Distance Calculations");
  EXPECT_EQ(lines[2][25], U'\u2551');
  t.send("Escape");
  expect_ended(0);
  // The cursor is left shown at row 25, column 1, on the main screen.
  EXPECT_EQ(t.tmux("display -p -t 0 '#{cursor_y} #{cursor_x} #{cursor_flag} #{alternate_on}'"),
            "24 0 1 0\n");
}

struct Form {
  const char* name;
  const char* keys;  // send-keys arguments
};

class CtrlEsc : public RealTerminal, public ::testing::WithParamInterface<Form> {};

TEST_P(CtrlEsc, EndsTheProgram) {
  t.send(GetParam().keys);
  expect_ended(0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CtrlEsc,
    ::testing::Values(Form{"tmux_key_name", "C-Escape"},
                      Form{"xterm_modifyOtherKeys", "-H 1b 5b 32 37 3b 35 3b 32 37 7e"},
                      Form{"kitty", "-H 1b 5b 32 37 3b 35 75"},
                      Form{"fallback_ctrl_x", "-H 18"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Enter chooses the highlighted item; on "Quit" (End highlights it)
// that ends the program.
class CtrlEnter : public RealTerminal, public ::testing::WithParamInterface<Form> {};

TEST_P(CtrlEnter, ChoosesTheHighlightedItem) {
  t.send("End");
  t.send(GetParam().keys);
  expect_ended(0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CtrlEnter,
    ::testing::Values(Form{"tmux_key_name", "C-Enter"},
                      Form{"xterm_modifyOtherKeys", "-H 1b 5b 32 37 3b 35 3b 31 33 7e"},
                      Form{"kitty", "-H 1b 5b 31 33 3b 35 75"},
                      Form{"fallback_ctrl_j", "-H 0a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealTerminal, EscGluedToDownIsTwoKeys) {
  // Esc then Down in one read, as tmux and screen glue them: Esc ends the
  // menu at once (Down would only move the highlight).
  t.send("-H 1b 1b 5b 42");
  expect_ended(0);
}

class Signal : public RealTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(Signal, RestoresTheTerminal) {
  const int pid = t.pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  expect_ended(128 + GetParam());
  EXPECT_EQ(t.tmux("display -p -t 0 '#{cursor_flag}'"), "1\n") << "cursor left hidden";
  EXPECT_EQ(t.tmux("display -p -t 0 '#{mouse_standard_flag} #{mouse_sgr_flag}'"), "0 0\n")
      << "mouse reports left on";
}

INSTANTIATE_TEST_SUITE_P(Signals, Signal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT,
                                           SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                                           SIGPROF, SIGIO, SIGPWR, SIGRTMIN + 2),
                         [](const auto& info) {
                           const char* abbrev = sigabbrev_np(info.param);
                           return abbrev ? std::string("SIG") + abbrev
                                         : "SIGRTMIN_" + std::to_string(info.param - SIGRTMIN);
                         });

// A file size limit is a failed write with a message, not a kill: the
// signal itself changes nothing.
TEST_F(RealTerminal, SigxfszIsIgnored) {
  ASSERT_EQ(kill(t.pid(), SIGXFSZ), 0);
  t.send("Escape");
  expect_ended(0);
}

// The mouse reports the program asks for are on while it runs, off once it
// has ended; F1 shows the menu's keys until a key closes them, and a double
// click (two SGR mouse presses on "Quit") chooses.
TEST_F(RealTerminal, F1AndTheMouse) {
  const std::string flags = "display -p -t 0 '#{mouse_standard_flag} #{mouse_sgr_flag}'";
  ASSERT_TRUE(t.wait_for([&] { return t.tmux(flags) == "1 1\n"; })) << t.tmux(flags);
  t.send("F1");
  ASSERT_TRUE(t.wait_for_text(U"Keys of the main menu")) << t.screen_text();
  t.send("Down");
  ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("Keys of") == std::string::npos; }))
      << t.screen_text();
  EXPECT_EQ(t.screen()[5].substr(31, 17), U"Show Dist By Name");
  // ESC [ < 0 ; 39 ; 10 M twice: the left button on "Quit" (row 10, column 39).
  t.send("-H 1b 5b 3c 30 3b 33 39 3b 31 30 4d 1b 5b 3c 30 3b 33 39 3b 31 30 4d");
  expect_ended(0);
  EXPECT_EQ(t.tmux(flags), "0 0\n");
}

TEST_F(RealTerminal, CtrlZSuspendsAndResumeRepaints) {
  t.send("C-z");
  ASSERT_TRUE(t.wait_for_file("suspended")) << "not suspended:\n" << t.screen_text();
  EXPECT_EQ(t.file("suspended"), t.file("before"));  // the shell's settings while stopped
  EXPECT_EQ(t.tmux("display -p -t 0 '#{mouse_standard_flag} #{mouse_sgr_flag}'"), "0 0\n")
      << "mouse reports left on while stopped";
  t.tmux("clear-history");
  t.send("-l 'clear'");  // typed while stopped: echoed by the terminal, then drawn over
  t.put_file("resume");
  ASSERT_TRUE(t.wait_for([&] { return t.screen()[1].size() > 25 && t.screen()[1][25] == U'\u2554'; }))
      << "not drawn again:\n" << t.screen_text();
  t.send("Escape");
  expect_ended(0);
}

TEST_F(RealTerminal, SmallTerminalShowsAMessageUntilLargeEnough) {
  t.tmux("resize-window -t 0 -x 70 -y 20");
  ASSERT_TRUE(t.wait_for_text(U"geospan needs 80 x 24; this terminal is 70 x 20")) << t.screen_text();
  t.send("Down");  // held until the terminal is large enough
  t.tmux("resize-window -t 0 -x 80 -y 25");
  ASSERT_TRUE(t.wait_for_text(U"Distance Calculations")) << t.screen_text();
  const auto lines = t.screen();
  EXPECT_EQ(lines[1][25], U'\u2554') << t.screen_text();
  t.send("Escape");
  expect_ended(0);
}

// Without UTF-8 the frame is drawn in DEC line graphics (capture-pane shows
// their letters: l corner, q line, x side), never as '?' or '_'.
class NarrowTerminal : public RealTerminal {
 protected:
  NarrowTerminal() : RealTerminal("LANG=C LC_ALL=C") {}
};

TEST_F(NarrowTerminal, MenuFrameInLineGraphics) {
  const auto lines = t.screen();
  ASSERT_GE(lines[1].size(), 55u) << t.screen_text();
  EXPECT_EQ(lines[1][25], U'l') << t.screen_text();
  EXPECT_EQ(lines[1][30], U'q');
  EXPECT_EQ(lines[2][25], U'x');
  EXPECT_EQ(lines[2].substr(30, 21), U"Distance Calculations");
  for (const std::u32string& l : lines) {
    EXPECT_EQ(l.find_first_of(U"?_"), std::u32string::npos) << t.screen_text();
  }
  t.send("Escape");
  expect_ended(0);
}

// NO_COLOR: no colour at all, the menu's highlight in reverse video.
class NoColourTerminal : public RealTerminal {
 protected:
  NoColourTerminal() : RealTerminal("NO_COLOR=1") {}
};

TEST_F(NoColourTerminal, HighlightInReverseVideoAndNoColours) {
  const std::string item = t.line_with_colours(6);  // "Show Dist By Name", highlighted
  EXPECT_NE(item.find("\x1b[7m"), std::string::npos) << item;
  for (int row = 1; row <= 25; ++row) {
    const std::string line = t.line_with_colours(row);
    EXPECT_FALSE(std::regex_search(line, std::regex("\x1b\\[[0-9;]*(3|4|9|10)[0-7][;m]")))
        << "a colour on line " << row << ": " << line;
  }
  t.send("Escape");
  expect_ended(0);
}

// The report on a real terminal, to a printer command that takes a page
// about every 50 ms: a Ctrl-Esc typed while the pages print is read from the
// terminal and stops the report long before its end (with a page's footer
// last), and the menu carries on.
constexpr int kReportPairs = 3000;  // 57 pages: some 3 s at that pace

void make_report_files(const std::string& dir) {
  std::ofstream(dir + "/slow_printer.sh")
      << "while [ \"$(head -c 4096 | tee -a report.prn | wc -c)\" -gt 0 ]; do sleep 0.05; done\n";
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(dir.c_str()) != 0) return;
  data::set_durable(false);
  data::CREATE(DIST);
  for (int i = 1; i <= kReportPairs; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "PAIR %04d", i);
    data::CLEAR(DIST);
    DIS_NAME1.set(name);
    DIS_NAME2.set("TO");
    DIS_DIST.set(7.0 * i);
    data::ADD(DIST);
  }
  data::CLOSE(DIST);
  data::durability_from_environment();
  if (chdir(here) != 0) return;
}

class ReportOnTerminal : public RealTerminal {
 protected:
  ReportOnTerminal() : RealTerminal("GEOSPAN_PRINTER='|sh slow_printer.sh'", make_report_files) {}
};

TEST_F(ReportOnTerminal, CtrlEscTypedWhilePrintingStopsTheReport) {
  t.send("Down");
  t.send("Enter");  // Print Dist By Name
  ASSERT_TRUE(t.wait_for([&] { return !t.file("report.prn").empty(); })) << t.screen_text();
  t.send("-H 18");  // Ctrl-Esc
  t.send("Escape");  // for the menu, once the report has stopped
  expect_ended(0);
  const std::string got = t.file("report.prn");
  EXPECT_LT(got.size(), kReportPairs * 79u / 2) << "stopped long before the end";
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.substr(got.size() - 2), "\f\r") << "a page's footer comes last";
}

}  // namespace
// F2 in the form's From name opens the pick window in a real terminal; a
// choice fills the name and its position (Quito, 0 14 S, shown as -0).
class PickInTmux : public RealTerminal {
 protected:
  PickInTmux()
      : RealTerminal("GEOSPAN_PLACES=places.csv", [](const std::string& dir) {
          std::ofstream(dir + "/places.csv") << "Quito depot,-0.25,-78.5\n";
        }) {}
};

TEST_F(PickInTmux, F2ChoosesAPlace) {
  t.send("Enter");  // Show Dist By Name: with no pairs yet, the form for an add
  ASSERT_TRUE(t.wait_for_text(U"Record will be Added")) << t.screen_text();
  t.send("-l quito");
  t.send("F2");
  ASSERT_TRUE(t.wait_for_text(U"Places for \"quito\": 2")) << t.screen_text();
  EXPECT_TRUE(t.wait_for_text(U"*Quito depot")) << t.screen_text();
  t.send("Down");
  t.send("Enter");
  ASSERT_TRUE(t.wait_for_text(U"FROM:Quito ")) << t.screen_text();
  EXPECT_TRUE(t.wait_for_text(U"LAT1:-0  MIN:14  LON1: -78 MIN:31")) << t.screen_text();
}

}  // namespace terminal
