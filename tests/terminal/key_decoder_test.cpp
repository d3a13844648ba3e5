// Tests of the key decoder: every form each key takes in xterm (default and
// modifyOtherKeys 2), kitty (flag 1), tmux (with and without extended keys),
// GNU screen, VTE and the Linux console, whole and split at every byte; keys
// without a code of geospan's are one other key each, and cut-off or broken
// sequences never the keys their bytes spell.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace terminal {
namespace {

using Keys = std::vector<int>;

// `bytes` is a std::string, not a C string, because one case holds a NUL byte. `want` lists the
// keys in the order they must come out.
struct Case {
  const char* name;
  std::string bytes;
  Keys want;
};

// Makes a byte string readable in a failure message: "\x1b[5~" becomes "ESC [ 5 ~ ". A space comes
// out as 20, so that it can't be taken for a separator. The loop variable is unsigned, since a
// negative char would print as ffffffc3 instead of c3.
std::string show(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c == 0x1b) out += "ESC ";
    else if (c > 0x20 && c < 0x7f) { out += static_cast<char>(c); out += ' '; }
    else { std::snprintf(buf, sizeof buf, "%02x ", c); out += buf; }
  }
  return out;
}

// Feeds the pieces of `bytes` cut at `cuts`, `gap_ms` apart, then lets the
// Esc delay run out, and returns every key.
Keys decode(const std::string& bytes, const std::vector<size_t>& cuts, int gap_ms, int shift = 0) {
  KeyDecoder d;
  Keys got;
  int64_t t = 1000;
  size_t from = 0;
  // next() returns 0 when no key is ready, so the loop takes out all that can be decided at time t
  // and leaves an unfinished sequence waiting in the decoder.
  auto drain = [&] {
    for (int k; (k = d.next(t)) != 0;) got.push_back(k);
  };
  // One pass more than there are cuts: the last piece runs from the last cut to the end. With
  // "\x1b[5~" and the cut 1 the pieces are "\x1b" and "[5~"; with no cuts the whole string is fed
  // at once.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : bytes.size();
    d.feed(std::string_view(bytes).substr(from, to - from), t, shift);
    drain();
    from = to;
    t += gap_ms;
  }
  // Far past the 25 ms default delay, so a trailing Esc that might still have begun a sequence is
  // released as a key.
  t += 1000;
  drain();
  return got;
}

// Kept apart from the text after it because a \x escape takes in all hex digits that follow:
// "\x1ba" would not be ESC and 'a'. Being a std::string, it also lets + join it to a literal.
const std::string E = "\x1b";

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      // Esc, Enter, Backspace, Tab in every terminal.
      {"Esc", E, {keys::kEsc}},
      {"Esc kitty", E + "[27u", {keys::kEsc}},
      {"Enter", "\r", {keys::kEnter}},
      {"Enter kitty CSI-u", E + "[13u", {keys::kEnter}},
      {"Backspace 7f", "\x7f", {keys::kBackspace}},
      {"Backspace 08", "\x08", {keys::kBackspace}},
      {"Tab", "\t", {keys::kTab}},
      // Shift-Tab.
      {"Shift-Tab CSI Z", E + "[Z", {keys::kShiftTab}},
      {"Shift-Tab kitty", E + "[9;2u", {keys::kShiftTab}},
      {"Shift-Tab tmux mode 2", E + "[27;2;9~", {keys::kShiftTab}},
      // Arrows, normal and application cursor mode, with modifiers.
      {"Up", E + "[A", {keys::kUp}},
      {"Down", E + "[B", {keys::kDown}},
      {"Right", E + "[C", {keys::kRight}},
      {"Left", E + "[D", {keys::kLeft}},
      {"Up SS3", E + "OA", {keys::kUp}},
      {"Down SS3", E + "OB", {keys::kDown}},
      {"Right SS3", E + "OC", {keys::kRight}},
      {"Left SS3", E + "OD", {keys::kLeft}},
      // A modified arrow is no arrow (Alt: see the glued forms below).
      {"Shift-Up", E + "[1;2A", {keys::kOther}},
      {"Ctrl-Down", E + "[1;5B", {keys::kOther}},
      {"Ctrl-Left SS3 modifier", E + "O5D", {keys::kOther}},
      {"Ctrl-Up rxvt", E + "Oa", {keys::kOther}},
      {"Shift-Right rxvt", E + "[c", {keys::kOther}},
      {"Ctrl-Alt-Up", E + "[1;7A", {keys::kEsc, keys::kOther}},
      {"Super-Up kitty", E + "[1;9A", {keys::kOther}},
      // Home and End in all their forms.
      {"Home CSI H", E + "[H", {keys::kHome}},
      {"End CSI F", E + "[F", {keys::kEnd}},
      {"Home SS3 H", E + "OH", {keys::kHome}},
      {"End SS3 F", E + "OF", {keys::kEnd}},
      {"Home 1~", E + "[1~", {keys::kHome}},
      {"End 4~", E + "[4~", {keys::kEnd}},
      {"Home 7~", E + "[7~", {keys::kHome}},
      {"End 8~", E + "[8~", {keys::kEnd}},
      {"Ctrl-Home", E + "[1;5H", {keys::kOther}},
      {"Shift-End 4~", E + "[4;2~", {keys::kOther}},
      // PgUp, PgDn, Ins, Del and the Ctrl paging keys.
      {"PgUp", E + "[5~", {keys::kPgUp}},
      {"PgDn", E + "[6~", {keys::kPgDn}},
      {"Ins", E + "[2~", {keys::kIns}},
      {"Del", E + "[3~", {keys::kDel}},
      {"Ctrl-PgUp", E + "[5;5~", {keys::kCtrlPgUp}},
      {"Ctrl-PgDn", E + "[6;5~", {keys::kCtrlPgDn}},
      {"Ctrl-PgUp with Num Lock kitty", E + "[5;133~", {keys::kCtrlPgUp}},
      {"Shift-PgDn", E + "[6;2~", {keys::kOther}},
      {"Ctrl-Shift-PgDn", E + "[6;6~", {keys::kOther}},
      {"Ctrl-Ins", E + "[2;5~", {keys::kOther}},
      {"Shift-Del", E + "[3;2~", {keys::kOther}},
      // Ctrl-Esc.
      {"Ctrl-Esc xterm mode 2", E + "[27;5;27~", {keys::kCtrlEsc}},
      {"Ctrl-Esc kitty", E + "[27;5u", {keys::kCtrlEsc}},
      {"Ctrl-Esc fallback Ctrl-X", "\x18", {keys::kCtrlEsc}},
      // Ctrl-Enter.
      {"Ctrl-Enter xterm", E + "[27;5;13~", {keys::kCtrlEnter}},
      {"Ctrl-Enter kitty", E + "[13;5u", {keys::kCtrlEnter}},
      {"Ctrl-Enter fallback Ctrl-J", "\n", {keys::kCtrlEnter}},
      {"Ctrl-Enter kitty keypad", E + "[57414;5u", {keys::kCtrlEnter}},
      // Ctrl-Q and other Ctrl letters.
      {"Ctrl-Q", "\x11", {keys::kCtrlQ}},
      {"Ctrl-Q xterm mode 2", E + "[27;5;113~", {keys::kCtrlQ}},
      {"Ctrl-Q kitty", E + "[113;5u", {keys::kCtrlQ}},
      {"Ctrl-Q kitty capital", E + "[81;5u", {keys::kCtrlQ}},
      {"Ctrl-Shift-Q kitty", E + "[113;6u", {keys::kCtrlQ}},
      {"Ctrl-J kitty is Ctrl-Enter", E + "[106;5u", {keys::kCtrlEnter}},
      {"Ctrl-X kitty is Ctrl-Esc", E + "[120;5u", {keys::kCtrlEsc}},
      {"Ctrl-M kitty is Enter", E + "[109;5u", {keys::kEnter}},
      {"Ctrl-A kitty", E + "[97;5u", {1}},
      {"Ctrl-A with Caps Lock kitty", E + "[97;69u", {1}},
      {"Ctrl-1 kitty", E + "[49;5u", {keys::kOther}},
      {"Ctrl-Space kitty", E + "[32;5u", {keys::kOther}},
      {"Ctrl-Space NUL", std::string(1, '\0') + "x", {keys::kOther, 'x'}},
      {"Super-a kitty", E + "[97;9u", {keys::kOther}},
      {"Ctrl-Alt-a xterm mode 2", E + "[27;7;97~", {keys::kEsc, 1}},
      {"Alt-a kitty", E + "[97;3u", {keys::kEsc, 'a'}},
      // Enter, Esc, Tab and Backspace come as their plain bytes with any
      // modifier in the legacy forms: only the modifiers with codes count.
      {"Shift-Enter kitty", E + "[13;2u", {keys::kEnter}},
      {"Ctrl-Shift-Enter kitty", E + "[13;6u", {keys::kCtrlEnter}},
      {"Ctrl-Tab kitty", E + "[9;5u", {keys::kTab}},
      {"Ctrl-Shift-Tab kitty", E + "[9;6u", {keys::kShiftTab}},
      {"Ctrl-Backspace kitty", E + "[127;5u", {keys::kBackspace}},
      {"Shift-Esc kitty", E + "[27;2u", {keys::kEsc}},
      // Text, including shifted characters in their encoded forms.
      {"letter", "a", {'a'}},
      {"word", "Abc", {'A', 'b', 'c'}},
      {"Shift-A xterm mode 2", E + "[27;2;65~", {'A'}},
      {"Shift-tilde xterm mode 2", E + "[27;2;126~", {'~'}},
      {"Shift-A tmux 3.3a", E + "[65;2u", {'A'}},
      {"Shift-a kitty", E + "[97;2u", {'A'}},
      {"Shift-1 kitty shifted key", E + "[49:33;2u", {'!'}},
      {"UTF-8 e acute", "\xc3\xa9", {0x82}},
      {"UTF-8 sharp s", "\xc3\x9f", {0xE1}},
      {"UTF-8 pound", "\xc2\xa3", {0x9C}},
      {"UTF-8 box line", "\xe2\x94\x80", {0xC4}},
      {"UTF-8 not in CP437", "\xe2\x82\xac" "a", {keys::kOther, 'a'}},
      {"UTF-8 letters CP437 lacks as their plain letters", "S\u00e3o \u0141\u00f3d\u017a",
       {'S', 'a', 'o', ' ', 'L', 0xA2, 'd', 'z'}},
      {"UTF-8 letters without a plain letter", "\u0153\u4e2d", {keys::kOther, keys::kOther}},
      {"kitty letter CP437 lacks", E + "[337u", {'o'}},
      {"malformed UTF-8", "\xc3" "a", {keys::kOther, 'a'}},
      {"malformed UTF-8, two bytes of three", "\xe2\x82" "a", {keys::kOther, 'a'}},
      {"stray continuation", "\x80" "b", {keys::kOther, 'b'}},
      {"byte never in UTF-8", "\xff" "b", {keys::kOther, 'b'}},
      {"cut-off UTF-8", "\xe2\x82", {keys::kOther}},
      {"kitty keypad digit", E + "[57400u", {'1'}},
      {"application keypad 5", E + "Ou", {'5'}},
      {"application keypad Enter", E + "OM", {keys::kEnter}},
      {"application keypad equals", E + "OX", {'='}},
      {"application keypad 5, Num Lock off", E + "OE", {keys::kOther}},
      {"keypad 5, Num Lock off", E + "[E", {keys::kOther}},
      {"kitty keypad Begin", E + "[57427u", {keys::kOther}},
      {"kitty keypad Ctrl-5", E + "[57404;5u", {keys::kOther}},
      // F1 to F12 in every form; modified, or beyond F12, other keys.
      {"F1 SS3", E + "OP", {keys::kF1}},
      {"F2 SS3", E + "OQ", {keys::kF1 + 1}},
      {"F3 SS3", E + "OR", {keys::kF1 + 2}},
      {"F4 SS3", E + "OS", {keys::kF1 + 3}},
      {"F1 kitty", E + "[P", {keys::kF1}},
      {"F3 kitty", E + "[R", {keys::kF1 + 2}},
      {"F3 kitty 13~", E + "[13~", {keys::kF1 + 2}},
      {"F1 rxvt", E + "[11~", {keys::kF1}},
      {"F4 rxvt", E + "[14~", {keys::kF1 + 3}},
      {"F5", E + "[15~", {keys::kF1 + 4}},
      {"F6", E + "[17~", {keys::kF1 + 5}},
      {"F7", E + "[18~", {keys::kF1 + 6}},
      {"F8", E + "[19~", {keys::kF1 + 7}},
      {"F9", E + "[20~", {keys::kF1 + 8}},
      {"F10", E + "[21~", {keys::kF1 + 9}},
      {"F11", E + "[23~", {keys::kF1 + 10}},
      {"F12", E + "[24~", {keys::kF12}},
      {"F1 Linux console", E + "[[A", {keys::kF1}},
      {"F5 Linux console", E + "[[E", {keys::kF1 + 4}},
      {"Shift-F1", E + "[1;2P", {keys::kOther}},
      {"Ctrl-F3", E + "[1;5R", {keys::kOther}},
      {"Ctrl-F5", E + "[15;5~", {keys::kOther}},
      {"Alt-F4", E + "[1;3S", {keys::kEsc, keys::kF1 + 3}},
      {"F13 VT220", E + "[25~", {keys::kOther}},
      {"F13 kitty", E + "[57376u", {keys::kOther}},
      {"Menu key", E + "[29~", {keys::kOther}},
      {"unknown tilde key", E + "[99~", {keys::kOther}},
      {"unknown final", E + "[1;5G", {keys::kOther}},
      // What is no key press: dropped, and the next key still read.
      {"release event", E + "[13;5:3u" + "x", {'x'}},
      {"repeat event is a press", E + "[13;1:2u", {keys::kEnter}},
      {"cursor report", E + "[12;40R" + "x", {'x'}},
      {"mode report", E + "[?2026;2$y" + "x", {'x'}},
      {"device attributes", E + "[?62;22c" + "x", {'x'}},
      {"secondary attributes", E + "[>41;354;0c" + "x", {'x'}},
      {"kitty flags reply", E + "[?1u" + "x", {'x'}},
      {"kitty modifier key", E + "[57441;2u" + "x", {'x'}},
      {"paste bracket", E + "[200~" + "x", {'x'}},
      // The mouse, in SGR form: presses of the left button and the wheel;
      // other buttons, releases and motion give nothing.
      {"left press", E + "[<0;12;7M", {keys::click(7, 12)}},
      {"left press with Ctrl", E + "[<16;80;25M", {keys::click(25, 80)}},
      {"left release", E + "[<0;12;7m" + "x", {'x'}},
      {"right press", E + "[<2;12;7M" + "x", {'x'}},
      {"drag", E + "[<32;12;7M" + "x", {'x'}},
      {"wheel up", E + "[<64;3;4M", {keys::kWheelUp}},
      {"wheel down", E + "[<65;3;4M", {keys::kWheelDown}},
      {"press beyond column 255", E + "[<0;300;7M" + "x", {'x'}},
      {"legacy left press", E + "[M" + "\x20\x2c\x27", {keys::click(7, 12)}},
      {"legacy release", E + "[M" + "\x23\x2c\x27" + "x", {'x'}},
      {"legacy wheel down", E + "[M" + "\x61\x23\x24", {keys::kWheelDown}},
      // Esc glued to what follows, as tmux and screen deliver it.
      {"Esc Down", E + E + "[B", {keys::kEsc, keys::kDown}},
      {"Esc a", E + "a", {keys::kEsc, 'a'}},
      {"Esc Esc", E + E, {keys::kEsc, keys::kEsc}},
      {"Esc PgUp", E + E + "[5~", {keys::kEsc, keys::kPgUp}},
      {"Esc Enter", E + "\r", {keys::kEsc, keys::kEnter}},
      {"Alt-Down is Esc Down", E + "[1;3B", {keys::kEsc, keys::kDown}},
      // Cut off or broken: one other key, never the keys the bytes spell;
      // the byte that broke it is read afresh.
      {"broken CSI", E + "[5\x01", {keys::kOther, 1}},
      {"CSI broken by Esc", E + "[1;" + E + "[B", {keys::kOther, keys::kDown}},
      {"SS3 broken by Enter", E + "O\r", {keys::kOther, keys::kEnter}},
      {"CSI broken by UTF-8", E + "[2\xc3\xa9", {keys::kOther, 0x82}},
      {"cut-off CSI", E + "[5", {keys::kOther}},
      {"cut-off CSI with modifier", E + "[1;5", {keys::kOther}},
      {"cut-off CSI introducer", E + "[", {keys::kOther}},
      {"cut-off SS3", E + "O", {keys::kOther}},
      {"cut-off Linux console F key", E + "[[", {keys::kOther}},
      {"unknown Linux console form", E + "[[Z", {keys::kOther}},
      {"Ctrl-C and Ctrl-Z arrive as bytes", "\x03\x1a", {3, 26}},
  };
  return c;
}

// Ctrl with a letter must give the control code whichever way it is sent: Ctrl-A is 97 and 31 = 1.
// Ctrl-J and Ctrl-X therefore end up as Ctrl-Enter and Ctrl-Esc, the same as their plain bytes,
// and Ctrl-M as Enter.
TEST(KeyDecoder, EveryForm) {
  for (const Case& c : cases()) {
    EXPECT_EQ(decode(c.bytes, {}, 0), c.want) << c.name << ": " << show(c.bytes);
  }
}

// A sequence split over reads, with gaps inside the Esc delay, decodes the same.
TEST(KeyDecoder, SplitAtEveryByte) {
  for (const Case& c : cases()) {
    // Cases of one byte have no inner cut and skip this loop. UTF-8 characters are cut between
    // their bytes as well, so the decoder has to keep half a character from one feed to the next.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(decode(c.bytes, {cut}, 20), c.want)
          << c.name << " cut at " << cut << ": " << show(c.bytes);
    }
    std::vector<size_t> all;
    for (size_t i = 1; i < c.bytes.size(); ++i) all.push_back(i);
    // 24 ms is one less than the delay. The longest case has 13 bytes, so its 12 gaps add up to
    // 288 ms, and it decodes only because the delay starts again with each byte.
    EXPECT_EQ(decode(c.bytes, all, 24), c.want) << c.name << " byte by byte";
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  d.feed("\x1b", 100);
  EXPECT_EQ(d.next(100), 0);
  // wait_ms gives the time left until the pending Esc is due, so a caller knows how long it may
  // sleep before asking again.
  EXPECT_EQ(d.wait_ms(100), 25);
  EXPECT_EQ(d.next(124), 0);
  EXPECT_EQ(d.wait_ms(124), 1);
  // The limit is inclusive: at 124 the Esc is still held, at 125 it is a key.
  EXPECT_EQ(d.next(125), keys::kEsc);
  EXPECT_EQ(d.next(125), 0);
  // -1 means that nothing is pending and there is no deadline to wait for.
  EXPECT_EQ(d.wait_ms(125), -1);
}

TEST(KeyDecoder, EscDelayCountsFromTheLastByte) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  EXPECT_EQ(d.next(20), 0);
  d.feed("[", 20);
  EXPECT_EQ(d.next(40), 0);  // 45 ms after the ESC, but 20 after the '['
  d.feed("B", 40);
  EXPECT_EQ(d.next(40), keys::kDown);
}

TEST(KeyDecoder, CutOffSequenceTimesOutAsOneOtherKey) {
  KeyDecoder d;
  d.feed("\x1b[5", 0);
  EXPECT_EQ(d.next(10), 0);
  EXPECT_EQ(d.next(25), keys::kOther);
  EXPECT_EQ(d.next(25), 0);
  d.feed("~", 200);  // too late to make a PgUp
  EXPECT_EQ(d.next(200), '~');
}

TEST(KeyDecoder, EscDelayIsSettable) {
  KeyDecoder d(100);
  d.feed("\x1b", 0);
  EXPECT_EQ(d.next(99), 0);
  EXPECT_EQ(d.next(100), keys::kEsc);
  // With no delay an Esc is a key in the very millisecond it arrives.
  KeyDecoder now(0);
  now.feed("\x1b", 0);
  EXPECT_EQ(now.next(0), keys::kEsc);
}

// Garbage longer than any key is one other key, up to its final byte.
TEST(KeyDecoder, OverlongSequenceIsOneOtherKey) {
  const std::string s = "\x1b[" + std::string(200, '1') + "~x";
  EXPECT_EQ(decode(s, {}, 0), (Keys{keys::kOther, 'x'}));
  EXPECT_EQ(decode(s, {70, 150}, 10), (Keys{keys::kOther, 'x'})) << "split";
  const std::string broken = "\x1b[" + std::string(100, '1') + "\ry";
  EXPECT_EQ(decode(broken, {}, 0), (Keys{keys::kOther, keys::kEnter, 'y'}));
}

// The console sends the same byte for Enter with or without Ctrl, so the state of the modifier
// keys is passed to feed() beside the bytes. Byte 0x11 is Ctrl-Q already and must not change when
// Ctrl is reported too.
TEST(KeyDecoder, LinuxConsoleShiftState) {
  struct ShiftCase {
    const char* name;
    std::string bytes;
    int shift;
    int want;
  };
  const ShiftCase table[] = {
      {"Ctrl-Enter", "\r", 0x04, keys::kCtrlEnter},
      {"Ctrl-Esc", E, 0x04, keys::kCtrlEsc},
      {"Ctrl-Esc, left Ctrl", E, 0x40, keys::kCtrlEsc},
      {"Ctrl-PgUp", E + "[5~", 0x04, keys::kCtrlPgUp},
      {"Ctrl-PgDn", E + "[6~", 0x04, keys::kCtrlPgDn},
      {"Shift-Tab", "\t", 0x01, keys::kShiftTab},
      {"Enter, no shift", "\r", 0, keys::kEnter},
      {"Shift-Enter", "\r", 0x01, keys::kEnter},
      {"Ctrl held on a letter", "\x11", 0x04, keys::kCtrlQ},
  };
  for (const ShiftCase& c : table) {
    // The braces matter: they make a list of one key, while Keys(c.want) would make that many
    // zeros.
    EXPECT_EQ(decode(c.bytes, {}, 0, c.shift), Keys{c.want}) << c.name;
  }
}

}  // namespace
}  // namespace terminal
