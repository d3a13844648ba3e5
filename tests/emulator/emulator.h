// emulator.h: the screen as a real terminal emulator (libvterm) shows it.
//
// Emulator feeds the bytes a renderer writes into libvterm and reads back
// each cell (character, colours, whether it was erased rather than written)
// and the cursor. mismatch() compares what it shows with the grid the
// program holds, by the rules of the weakest common terminal:
//   - an erased cell keeps only the background (tmux: the foreground is the
//     default one), or not even that where the terminal erases in the
//     default colours (GNU screen); so a cell erased and not written since
//     must be a blank, and never the cursor's, whose foreground shows;
//   - a written blank shows only its background, except under the cursor.
//
// FrameCheck is a platform::Display that sends every frame it is given
// through a renderer into an emulator for each setting (80 x 25 and 80 x 24,
// each character set, erasing in the current colours or not) and records the
// first frame one of them shows wrong. headless::Machine installs one in the
// tests, so every frame of the headless tests is checked.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/renderer.h"

struct VTerm;
struct VTermScreen;

namespace emulator {

struct Shown {
  char32_t ch = ' ';
  int fg = -1;  // ANSI colour 0..15 (bold or blink adds 8 on the Linux console), -1 default
  int bg = -1;
  bool bold = false, blink = false, reverse = false;
  bool erased = true;  // erased (or never written) since the last write
};

class Emulator {
 public:
  // A terminal of `rows` x 80; `erase_in_colour`: erasing keeps the current
  // background (false: erases in the default colours, as GNU screen does).
  explicit Emulator(int rows = platform::kRows, bool erase_in_colour = true);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes);
  int rows() const { return rows_; }
  Shown at(int row, int col) const;  // rows and columns from 1
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  // Sequences libvterm did not understand.
  const std::string& unknown() const { return unknown_; }

  bool cursor_visible_ = true;  // kept by libvterm's callback
  std::string unknown_;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  bool erase_in_colour_;
};

// The terminal's cells and cursor against the grid (the bottom
// emulator.rows() rows of it, as the renderer shows them) and the cursor
// (screen row and column; a cursor on a row the terminal lacks is hidden).
// "" when they agree, else the first difference.
std::string mismatch(const Emulator& vt, const platform::Grid& grid, int cursor_row,
                     int cursor_col, bool cursor_visible, const terminal::RenderOptions& opt);

// One renderer and the emulator it draws on.
struct Pair {
  Pair(terminal::RenderOptions o, int rows, bool erase_in_colour);
  // Renders and feeds the frame; the bytes written.
  size_t show(const platform::Grid& g, int row = platform::kRows, int col = 1,
              bool visible = false);
  std::string check(const platform::Grid& g, int row, int col, bool visible) const {
    return mismatch(vt, g, row, col, visible, opt);
  }
  terminal::RenderOptions opt;
  terminal::Renderer renderer;
  Emulator vt;
  std::string last;  // the last frame's bytes
};

// Every setting a terminal check runs in.
struct Setting {
  terminal::Charset charset;
  int rows;
  bool erase_in_colour;
  std::string name() const;
};
std::vector<Setting> all_settings();

class FrameCheck : public platform::Display {
 public:
  FrameCheck();
  ~FrameCheck() override;
  void present(const platform::Grid& grid, int cursor_row, int cursor_col,
               bool cursor_visible) override;
  void scrolled(int top, int left, int rows, int cols, int n) override;
  void beep() override {}
  // The first frame shown wrong ("" if none), with its setting and frame number.
  const std::string& failure() const { return failure_; }
  int frames() const { return frames_; }

 private:
  std::vector<std::unique_ptr<Pair>> pairs_;
  std::vector<Setting> settings_;
  std::string failure_;
  int frames_ = 0;
};

}  // namespace emulator
