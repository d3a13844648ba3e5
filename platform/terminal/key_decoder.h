// key_decoder.h: turns the bytes a terminal sends into geospan key codes.
//
// A pure parser: it is fed bytes with the time they were read and hands out
// key codes (services/screen/keys.h). It never reads the terminal itself, so
// tests drive it with byte strings and a made-up clock.
//
// It takes every form a key has in the terminals geospan meets: plain bytes,
// VT/xterm CSI and SS3 sequences with modifiers (normal and application
// cursor and keypad modes), xterm's modifyOtherKeys form CSI 27;m;k~ and the
// kitty keyboard protocol CSI k;m u. Every key pressed gives a code: F1 to
// F12 their own, any other key geospan has no code for (a modified arrow,
// a keypad key without a character, a character CP437 lacks) keys::kOther.
// Replies to queries (device attributes, cursor reports, kitty flags),
// paste brackets, key releases and modifier keys pressed alone give none.
// Two plain fallbacks serve terminals that cannot tell a modified key
// apart: Ctrl-J (LF) is Ctrl-Enter and Ctrl-X is Ctrl-Esc.
//
// An ESC that continues no known sequence is an Esc key, and the bytes after
// it are read afresh ("ESC ESC [ B" is Esc, Down). An ESC, or part of a
// sequence, that is the last byte read is held for esc_delay_ms after it
// arrived; a lone ESC not completed by then is Esc, a cut-off sequence
// (ESC [ 5) one keys::kOther, never the keys its bytes spell; so is a
// sequence broken by a byte that cannot stand in it, or malformed UTF-8.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace terminal {

// Linux console shift state bits (TIOCLINUX subcode 6).
constexpr int kConsoleShift = 0x01 | 0x10 | 0x20;  // Shift, left/right Shift
constexpr int kConsoleCtrl = 0x04 | 0x40 | 0x80;   // Ctrl, left/right Ctrl

class KeyDecoder {
 public:
  static constexpr int kDefaultEscDelayMs = 25;
  explicit KeyDecoder(int esc_delay_ms = kDefaultEscDelayMs);

  // Appends `bytes`, read at time now_ms. `console_shift` is the Linux
  // console's shift state read with them (0 elsewhere): with Ctrl held,
  // Enter, Esc, PgUp and PgDn become their Ctrl keys, with Shift Tab
  // becomes Shift-Tab.
  void feed(std::string_view bytes, int64_t now_ms, int console_shift = 0);

  // The next whole key, or 0 when none is complete at now_ms.
  int next(int64_t now_ms);

  // Milliseconds from now_ms until a held partial sequence is taken as it
  // stands; -1 when nothing is held. Meaningful once next() returned 0.
  int wait_ms(int64_t now_ms) const;

 private:
  int esc_delay_ms_;
  int64_t last_ms_ = 0;
  std::string buf_;       // bytes not yet decoded
  std::string shift_;     // console shift state of each byte in buf_
  std::deque<int> out_;   // keys decoded, not yet handed out
  bool skipping_ = false; // inside an overlong sequence, up to its final byte
};

// The parse of the bytes at the start of a buffer.
struct Parsed {
  bool incomplete = false;  // more bytes are needed to decide
  int used = 0;             // bytes consumed (when complete)
  int keys[2] = {0, 0};     // keys produced, 0 = none
  bool overlong = false;    // garbage too long to hold: skip to its end
};
// Parses the first key of `p`. With `final` set nothing waits for more
// bytes: what has arrived is all there is.
Parsed parse_key(std::string_view p, bool final);

}  // namespace terminal
