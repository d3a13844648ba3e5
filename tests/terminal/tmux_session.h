// tmux_session.h: runs the geospan binary in a real terminal (a detached
// tmux session of 80 x 25, or 80 x `rows`, on its own server socket) in a
// fresh directory, sends it keys and reads the screen back.
//
// The pane runs a small bash script: it saves `stty -g` ("before"), runs
// the binary (its pid goes to the file "pid"; see the launcher in
// tmux_session.cpp), then saves its exit status ("rc") and `stty -g` again
// ("after"), and waits. When the program stops (Ctrl-Z) the script saves
// `stty -g` ("suspended") and brings it back with fg once the file
// "resume" appears.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace terminal {

class TmuxSession {
 public:
  // Why the real-terminal tests cannot run here, or "" when they can.
  static std::string unavailable();
  static std::string binary();

  // `env`: extra settings for the program, as for the shell's export;
  // `prepare`, when given, runs on the fresh directory before the program
  // starts there (to leave files for it).
  explicit TmuxSession(const std::string& env = "",
                       const std::function<void(const std::string& dir)>& prepare = {},
                       int rows = 25);
  ~TmuxSession();
  bool started() const { return started_; }

  // The 25 screen lines, one string of code points each.
  std::vector<std::u32string> screen() const;
  std::string screen_text() const;  // for failure messages
  // Terminal line `row` (1 up) with its colours as SGR sequences.
  std::string line_with_colours(int row) const;
  // The cursor's terminal row and column, 1 up.
  std::pair<int, int> cursor() const;
  // tmux send-keys with these arguments (key names, or -H hex bytes, or -l text).
  void send(const std::string& args) const;
  std::string tmux(const std::string& args) const;  // its output
  // Polls `done` every 20 ms for up to `seconds`.
  static bool wait_for(const std::function<bool()>& done, double seconds = 20);
  bool wait_for_text(const std::u32string& text, double seconds = 20) const;
  std::string file(const std::string& name) const;  // "" if missing
  bool wait_for_file(const std::string& name, double seconds = 20) const;
  int pid() const;
  void put_file(const std::string& name) const;
  // `stty -g` of terminal device `tty`, read from outside the pane.
  static std::string stty(const std::string& tty);

 private:
  std::string socket_;
  std::string dir_;
  bool started_ = false;
};

std::u32string utf32(const std::string& utf8);

}  // namespace terminal
