// keys.h: key codes, as the keyboard delivers them.
//
// A keystroke is one int: a character code below 256 (CP437), or a named key
// from 256 up. The numbers are fixed: procedures compare last_key() with them.
#pragma once

namespace keys {

enum Key : int {
  kNone = 0,
  kCtrlQ = 17,        // a character: Ctrl-Q
  kEsc = 256,
  kEnter = 257,
  kBackspace = 258,
  kTab = 259,
  kShiftTab = 260,
  kHome = 261,
  kUp = 262,
  kPgUp = 263,
  kLeft = 264,
  kRight = 266,
  kEnd = 268,
  kDown = 269,
  kPgDn = 270,
  kIns = 271,
  kDel = 272,
  kCtrlEsc = 279,
  kCtrlEnter = 280,
  kCtrlPgUp = 284,
  kCtrlPgDn = 288,
  // Keys the procedures give no meaning to, so that they beep like any
  // other key instead of vanishing: the function keys, and one code for
  // every other key the terminal sends (a modified arrow, a keypad key
  // without a character, a character CP437 lacks, a broken sequence).
  kOther = 300,
  kF1 = 301,
  kF12 = 312,  // kF1 + n - 1 is Fn
  // The mouse: the wheel turned up or down, and the left button pressed on
  // screen row r, column c (kClick + r * 256 + c).
  kWheelUp = 313,
  kWheelDown = 314,
  kClick = 0x10000,
};

inline int click(int row, int col) { return kClick + row * 256 + col; }
inline int click_row(int key) { return (key - kClick) / 256; }
inline int click_col(int key) { return (key - kClick) % 256; }
inline bool is_mouse(int key) { return key == kWheelUp || key == kWheelDown || key >= kClick; }

// A printable character: what the locator and entry fields take as text.
inline bool is_character(int key) { return key >= 32 && key <= 254; }

}  // namespace keys
