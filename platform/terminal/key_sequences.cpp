// key_sequences.cpp: CSI and SS3 key sequences.
//
// A CSI sequence is ESC [, parameter bytes 0x30..0x3F, intermediate bytes
// 0x20..0x2F and one final byte 0x40..0x7E; SS3 is ESC O, optional digits
// and a final byte. Parameters are split at ';' into fields and at ':' into
// sub-fields. The second field, where there is one, is the xterm modifier
// value: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8.. kitty's Super, Hyper, Meta and
// locks), with the kitty event type as its sub-field (1 press, 2 repeat,
// 3 release).
#include "platform/terminal/key_sequences.h"

#include "platform/keys.h"
#include "platform/terminal/cp437.h"

namespace terminal {
namespace {

constexpr int kMaxFields = 4;
constexpr int kMaxSub = 3;
constexpr int kMaxSequence = 64;  // longer ones are garbage

constexpr int kShift = 1, kAlt = 2, kCtrl = 4;
constexpr int kLocks = 64 | 128;  // Caps Lock, Num Lock (kitty reports them)

struct Sequence {
  char intro = '[';     // '[' for CSI, 'O' for SS3
  char priv = 0;        // a leading '<', '=', '>' or '?' (replies)
  char final = 0;
  bool intermediate = false;
  int f[kMaxFields][kMaxSub] = {};  // -1 = field not given
  int nfields = 0;
  int field(int i, int sub = 0, int dflt = 0) const {
    if (i >= nfields || f[i][sub] < 0) return dflt;
    return f[i][sub];
  }
};

void parse_params(std::string_view s, Sequence* q) {
  for (auto& row : q->f)
    for (int& v : row) v = -1;
  int i = 0, sub = 0;
  q->nfields = s.empty() ? 0 : 1;
  for (char c : s) {
    if (c == ';') {
      if (++i >= kMaxFields) return;
      q->nfields = i + 1;
      sub = 0;
    } else if (c == ':') {
      ++sub;
    } else if (c >= '0' && c <= '9' && sub < kMaxSub) {
      int& v = q->f[i][sub];
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 0x10FFFF) v = 0x10FFFF;
    }
  }
}

// A character key with modifiers: Shift is already in the character, any
// other modifier makes it a key geospan has no code for.
int modify_character(int ch, int mods) { return (mods & ~kShift) ? keys::kOther : ch; }

// A named key with modifiers. Enter, Esc, Tab and Backspace arrive as their
// plain bytes from any terminal without an extended key form, whatever is
// held, so only the modifier that has a code of its own changes them.
// The other named keys with a modifier are other keys, except Ctrl-PgUp
// and Ctrl-PgDn.
int modify_named(int key, int mods) {
  if (mods == 0) return key;
  switch (key) {
    case keys::kEnter: return (mods & kCtrl) ? keys::kCtrlEnter : key;
    case keys::kEsc: return (mods & kCtrl) ? keys::kCtrlEsc : key;
    case keys::kTab: return (mods & kShift) ? keys::kShiftTab : key;
    case keys::kBackspace: return key;
    case keys::kPgUp: return mods == kCtrl ? keys::kCtrlPgUp : keys::kOther;
    case keys::kPgDn: return mods == kCtrl ? keys::kCtrlPgDn : keys::kOther;
    default: return keys::kOther;
  }
}

// Kitty's code points for keys without a character (keypad and the like).
// The modifier and lock keys pressed alone give no key (0).
int kitty_functional(int code, int mods) {
  if (code >= 57399 && code <= 57408) return modify_character('0' + (code - 57399), mods);
  if ((code >= 57358 && code <= 57360) || (code >= 57441 && code <= 57454)) return 0;
  int key = 0;
  switch (code) {
    case 57409: return modify_character('.', mods);
    case 57410: return modify_character('/', mods);
    case 57411: return modify_character('*', mods);
    case 57412: return modify_character('-', mods);
    case 57413: return modify_character('+', mods);
    case 57415: return modify_character('=', mods);
    case 57416: return modify_character(',', mods);
    case 57414: key = keys::kEnter; break;
    case 57417: key = keys::kLeft; break;
    case 57418: key = keys::kRight; break;
    case 57419: key = keys::kUp; break;
    case 57420: key = keys::kDown; break;
    case 57421: key = keys::kPgUp; break;
    case 57422: key = keys::kPgDn; break;
    case 57423: key = keys::kHome; break;
    case 57424: key = keys::kEnd; break;
    case 57425: key = keys::kIns; break;
    case 57426: key = keys::kDel; break;
    default: return keys::kOther;  // F13 and up, media keys, Menu, Print...
  }
  return modify_named(key, mods);
}

// Ctrl with a character: its C0 control, read as that byte would be
// (so Ctrl-J is Ctrl-Enter and Ctrl-M is Enter everywhere).
int ctrl_character(int code) {
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code >= '@' && code <= '_') return key_of_byte(static_cast<unsigned char>(code & 0x1F));
  if (code == '?') return keys::kBackspace;
  return keys::kOther;
}

// A key given by its code point (CSI k;m u and CSI 27;m;k ~).
int key_of_code(int code, int mods, int shifted) {
  switch (code) {
    case 13: return modify_named(keys::kEnter, mods);
    case 27: return modify_named(keys::kEsc, mods);
    case 9: return modify_named(keys::kTab, mods);
    case 8:
    case 127: return modify_named(keys::kBackspace, mods);
    default: break;
  }
  if (code >= 57344 && code <= 63743) return kitty_functional(code, mods);
  if (code < 32) return key_of_byte(static_cast<unsigned char>(code));
  if (mods & ~(kShift | kCtrl)) return keys::kOther;  // Super, Hyper, Meta
  if (mods & kCtrl) return ctrl_character(code);
  if (mods & kShift) {
    if (shifted > 0) code = shifted;
    else if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  }
  const int ch = typed_code(static_cast<char32_t>(code));
  return ch > 0 ? ch : keys::kOther;
}

// Function key n (1..12); with a modifier, an other key.
int function_key(int n, int mods) { return mods ? keys::kOther : keys::kF1 + n - 1; }

int tilde_key(const Sequence& q, int mods) {
  switch (q.field(0)) {
    case 1: case 7: return modify_named(keys::kHome, mods);
    case 2: return modify_named(keys::kIns, mods);
    case 3: return modify_named(keys::kDel, mods);
    case 4: case 8: return modify_named(keys::kEnd, mods);
    case 5: return modify_named(keys::kPgUp, mods);
    case 6: return modify_named(keys::kPgDn, mods);
    case 11: case 12: case 13: case 14: case 15:  // F1..F5 (rxvt, kitty's F3)
      return function_key(q.field(0) - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return function_key(q.field(0) - 11, mods);
    case 23: case 24: return function_key(q.field(0) - 12, mods);
    case 27: return key_of_code(q.field(2), mods, 0);
    case 200: case 201: return 0;  // paste brackets: no key
    default: return keys::kOther;
  }
}

int final_key(const Sequence& q, int mods) {
  if (q.intro == 'O') {
    // The application keypad (SS3 j..y, X, space): the characters on its keys.
    if (q.final >= 'j' && q.final <= 'y') {
      return modify_character("*+,-./0123456789"[q.final - 'j'], mods);
    }
    if (q.final == 'X') return modify_character('=', mods);
    if (q.final == ' ') return modify_character(' ', mods);
    if (q.final == 'M') return modify_named(keys::kEnter, mods);
    if (q.final == 'I') return modify_named(keys::kTab, mods);
  }
  switch (q.final) {
    case 'A': return modify_named(keys::kUp, mods);
    case 'B': return modify_named(keys::kDown, mods);
    case 'C': return modify_named(keys::kRight, mods);
    case 'D': return modify_named(keys::kLeft, mods);
    case 'H': return modify_named(keys::kHome, mods);
    case 'F': return modify_named(keys::kEnd, mods);
    case 'Z': return q.intro == '[' ? modify_named(keys::kTab, mods | kShift) : keys::kOther;
    // F1..F4: SS3 P..S, and CSI P..S or CSI 1;m P..S. A CSI R with another
    // first number is a cursor report, no key.
    case 'P': case 'Q': case 'R': case 'S':
      if (q.intro == '[' && q.field(0, 0, 1) != 1) return q.final == 'R' ? 0 : int{keys::kOther};
      return function_key(q.final - 'P' + 1, mods);
    case '~': return q.intro == '[' ? tilde_key(q, mods) : keys::kOther;
    case 'u': return q.intro == '[' ? key_of_code(q.field(0), mods, q.field(0, 1)) : keys::kOther;
    default: return keys::kOther;
  }
}

// A mouse report: the wheel, and the left button pressed at terminal row y,
// column x, whatever modifier is held; the other buttons, releases and
// motion give no key.
int mouse_key(int button, int x, int y) {
  const int b = button & ~(4 | 8 | 16);  // Shift, Meta, Ctrl
  if (b == 64) return keys::kWheelUp;
  if (b == 65) return keys::kWheelDown;
  if (b == 0 && x >= 1 && x <= 255 && y >= 1 && y <= 255) return keys::click(y, x);
  return 0;
}

// The keys of a complete sequence.
void interpret(const Sequence& q, Parsed* r) {
  // The SGR form (CSI < b ; x ; y M, m on release).
  if (q.priv == '<' && !q.intermediate && (q.final == 'M' || q.final == 'm')) {
    r->keys[0] = q.final == 'M' ? mouse_key(q.field(0), q.field(1), q.field(2)) : 0;
    return;
  }
  if (q.priv != 0 || q.intermediate) return;  // replies to queries
  // SS3 carries a modifier, if any, as its only number (ESC O 5 P).
  const int modifier_field = q.intro == 'O' && q.nfields == 1 ? 0 : 1;
  int mods = q.field(modifier_field, 0, 1) - 1;
  mods = mods < 0 ? 0 : mods & ~kLocks;
  const int event = q.field(modifier_field, 1, 1);
  if (event == 3) return;  // key release
  // Alt with a key arrives in the legacy form as ESC and the key, and tmux
  // turns an Esc typed just before a key into Alt: the same here.
  const bool alt = (mods & kAlt) != 0;
  const int key = final_key(q, mods & ~kAlt);
  if (key == 0) return;
  r->keys[0] = alt ? keys::kEsc : key;
  r->keys[1] = alt ? key : 0;
}

}  // namespace

int key_of_byte(unsigned char b) {
  switch (b) {
    case 0x00: return keys::kOther;      // Ctrl-@, Ctrl-Space
    case 0x08: case 0x7F: return keys::kBackspace;
    case 0x09: return keys::kTab;
    case 0x0A: return keys::kCtrlEnter;  // Ctrl-J: the plain form of Ctrl-Enter
    case 0x0D: return keys::kEnter;
    case 0x18: return keys::kCtrlEsc;    // Ctrl-X: the plain form of Ctrl-Esc
    case 0x1B: return keys::kEsc;
    default: return b < 0x80 ? int{b} : int{keys::kOther};
  }
}

bool in_sequence(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool ends_sequence(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// A sequence that is cut off (nothing more came within the Esc delay) or
// broken by a byte that cannot stand in it is one other key: its bytes are
// never read as the keys they spell. The byte that broke it is read afresh.
Parsed parse_sequence(std::string_view p, bool final) {
  Parsed r;
  Sequence q;
  q.intro = p[1];
  size_t i = 2;
  if (q.intro == '[' && p.size() > 2 && p[2] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (p.size() > 3) {
      const auto c = static_cast<unsigned char>(p[3]);
      if (c >= 'A' && c <= 'E') return {false, 4, {keys::kF1 + (c - 'A'), 0}};
      return {false, ends_sequence(c) ? 4 : 3, {keys::kOther, 0}};
    }
    if (final) return {false, 3, {keys::kOther, 0}};
    return {true, 0, {0, 0}};
  }
  if (q.intro == '[' && i < p.size() && std::string_view("<=>?").find(p[i]) != std::string_view::npos) {
    q.priv = p[i++];
  }
  const size_t params = i;
  for (; i < p.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (ends_sequence(c) || (q.intro == 'O' && c == ' ')) break;
    const bool param = c >= 0x30 && c <= 0x3F;
    const bool inter = c >= 0x20 && c <= 0x2F && q.intro == '[';
    if (!param && !inter) return {false, static_cast<int>(i), {keys::kOther, 0}};
    if (i >= kMaxSequence) {
      // Garbage: one other key, and the rest of it up to its end skipped.
      r.used = static_cast<int>(i);
      r.keys[0] = keys::kOther;
      r.overlong = true;
      return r;
    }
    if (inter) q.intermediate = true;
  }
  if (i >= p.size()) {
    if (!final) {
      r.incomplete = true;
      return r;
    }
    r.used = static_cast<int>(p.size());
    r.keys[0] = keys::kOther;
    return r;
  }
  q.final = p[i];
  if (q.intro == '[' && q.final == 'M' && i == 2) {
    // A terminal without the SGR form (GNU screen 4) reports the mouse as
    // CSI M and three bytes: button, column and row, each plus 32 (release:
    // button 3).
    if (p.size() < 6) {
      if (final) return {false, static_cast<int>(p.size()), {keys::kOther, 0}};
      r.incomplete = true;
      return r;
    }
    const int b = static_cast<unsigned char>(p[3]) - 32;
    r.used = 6;
    r.keys[0] = b == 3 ? 0
                       : mouse_key(b, static_cast<unsigned char>(p[4]) - 32,
                                   static_cast<unsigned char>(p[5]) - 32);
    return r;
  }
  parse_params(p.substr(params, i - params), &q);
  r.used = static_cast<int>(i + 1);
  interpret(q, &r);
  return r;
}

}  // namespace terminal
