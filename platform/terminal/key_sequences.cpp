// key_sequences.cpp: CSI and SS3 key sequences.
//
// A CSI sequence is ESC [, parameter bytes 0x30..0x3F, intermediate bytes
// 0x20..0x2F and one final byte 0x40..0x7E; SS3 is ESC O, optional digits
// and a final byte. Parameters are split at ';' into fields and at ':' into
// sub-fields. The second field, where there is one, is the xterm modifier
// value: 1 + (1 Shift, 2 Alt, 4 Ctrl), with the kitty event type as its
// sub-field (1 press, 2 repeat, 3 release).
#include "platform/terminal/key_sequences.h"

#include "platform/terminal/cp437.h"
#include "platform/keys.h"

namespace terminal {
namespace {

constexpr int kMaxFields = 4;
constexpr int kMaxSub = 3;
constexpr int kMaxSequence = 64;  // longer ones are garbage, dropped

constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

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

// Kitty's code points for keys without a character (keypad and the like).
int kitty_functional(int code) {
  if (code >= 57399 && code <= 57408) return '0' + (code - 57399);
  switch (code) {
    case 57409: return '.';
    case 57410: return '/';
    case 57411: return '*';
    case 57412: return '-';
    case 57413: return '+';
    case 57414: return keys::kEnter;
    case 57415: return '=';
    case 57416: return ',';
    case 57417: return keys::kLeft;
    case 57418: return keys::kRight;
    case 57419: return keys::kUp;
    case 57420: return keys::kDown;
    case 57421: return keys::kPgUp;
    case 57422: return keys::kPgDn;
    case 57423: return keys::kHome;
    case 57424: return keys::kEnd;
    case 57425: return keys::kIns;
    case 57426: return keys::kDel;
    default: return 0;
  }
}

// A named key with modifiers: the Ctrl and Shift forms geospan has codes
// for; other modifiers leave the plain key.
int modify_named(int key, int mods) {
  if (mods & kCtrl) {
    if (key == keys::kEnter) return keys::kCtrlEnter;
    if (key == keys::kEsc) return keys::kCtrlEsc;
    if (key == keys::kPgUp) return keys::kCtrlPgUp;
    if (key == keys::kPgDn) return keys::kCtrlPgDn;
  }
  if ((mods & kShift) && key == keys::kTab) return keys::kShiftTab;
  return key;
}

// Ctrl with a character: its C0 control, read as that byte would be
// (so Ctrl-J is Ctrl-Enter and Ctrl-M is Enter everywhere).
int ctrl_character(int code) {
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code >= '@' && code <= '_') return key_of_byte(static_cast<unsigned char>(code & 0x1F));
  if (code == '?') return keys::kBackspace;
  return 0;
}

// A key given by its code point (CSI k;m u and CSI 27;m;k ~).
int key_of_code(int code, int mods, int shifted) {
  int key = 0;
  switch (code) {
    case 13: key = keys::kEnter; break;
    case 27: key = keys::kEsc; break;
    case 9: key = keys::kTab; break;
    case 8:
    case 127: key = keys::kBackspace; break;
    default: break;
  }
  if (key == 0 && code >= 57344) key = kitty_functional(code);
  if (key != 0) return modify_named(key, mods);
  if (code < 32) return key_of_byte(static_cast<unsigned char>(code));
  if (mods & kCtrl) return ctrl_character(code);
  if (mods & kShift) {
    if (shifted > 0) code = shifted;
    else if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  }
  const int ch = unicode_to_cp437(static_cast<char32_t>(code));
  return ch > 0 ? ch : 0;
}

int tilde_key(const Sequence& q, int mods) {
  switch (q.field(0)) {
    case 1: case 7: return keys::kHome;
    case 2: return keys::kIns;
    case 3: return keys::kDel;
    case 4: case 8: return keys::kEnd;
    case 5: return modify_named(keys::kPgUp, mods);
    case 6: return modify_named(keys::kPgDn, mods);
    case 27: return key_of_code(q.field(2), mods, 0);
    default: return 0;  // function keys, paste brackets
  }
}

int final_key(const Sequence& q, int mods) {
  // The application keypad (SS3 j..y): the characters on its keys.
  if (q.intro == 'O' && q.final >= 'j' && q.final <= 'y') {
    return "*+,-./0123456789"[q.final - 'j'];
  }
  switch (q.final) {
    case 'A': return keys::kUp;
    case 'B': return keys::kDown;
    case 'C': return keys::kRight;
    case 'D': return keys::kLeft;
    case 'H': return keys::kHome;
    case 'F': return keys::kEnd;
    case 'Z': return keys::kShiftTab;
    case 'M': return q.intro == 'O' ? modify_named(keys::kEnter, mods) : 0;
    case '~': return q.intro == '[' ? tilde_key(q, mods) : 0;
    case 'u': return q.intro == '[' ? key_of_code(q.field(0), mods, q.field(0, 1)) : 0;
    default: return 0;  // F1..F12, cursor reports and the like
  }
}

// The keys of a complete sequence.
void interpret(const Sequence& q, Parsed* r) {
  if (q.priv != 0 || q.intermediate) return;  // replies to queries
  const int mods = q.field(1, 0, 1) - 1;
  const int event = q.field(1, 1, 1);
  if (event == 3) return;  // key release
  const int key = final_key(q, mods < 0 ? 0 : mods);
  if (key == 0) return;
  // Alt with a key arrives in the legacy form as ESC and the key: the same here.
  const bool alt = mods > 0 && (mods & kAlt);
  r->keys[0] = alt ? keys::kEsc : key;
  r->keys[1] = alt ? key : 0;
}

}  // namespace

int key_of_byte(unsigned char b) {
  switch (b) {
    case 0x00: return 0;
    case 0x08: case 0x7F: return keys::kBackspace;
    case 0x09: return keys::kTab;
    case 0x0A: return keys::kCtrlEnter;  // Ctrl-J: the plain form of Ctrl-Enter
    case 0x0D: return keys::kEnter;
    case 0x18: return keys::kCtrlEsc;    // Ctrl-X: the plain form of Ctrl-Esc
    case 0x1B: return keys::kEsc;
    default: return b < 0x80 ? b : 0;
  }
}

Parsed parse_sequence(std::string_view p, bool final) {
  Parsed r;
  Sequence q;
  q.intro = p[1];
  size_t i = 2;
  if (q.intro == '[' && p.size() > 2 && p[2] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E, no key of ours.
    if (p.size() > 3) return {false, 4, {0, 0}};
    if (final) return {false, 1, {keys::kEsc, 0}};
    return {true, 0, {0, 0}};
  }
  if (q.intro == '[' && i < p.size() && std::string_view("<=>?").find(p[i]) != std::string_view::npos) {
    q.priv = p[i++];
  }
  const size_t params = i;
  for (; i < p.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x40 && c <= 0x7E) break;
    const bool param = c >= 0x30 && c <= 0x3F;
    const bool inter = c >= 0x20 && c <= 0x2F && q.intro == '[';
    if ((!param && !inter) || i >= kMaxSequence) {
      r.used = 1;  // no sequence after all: Esc, then the bytes read afresh
      r.keys[0] = keys::kEsc;
      return r;
    }
    if (inter) q.intermediate = true;
  }
  if (i >= p.size()) {
    if (!final) {
      r.incomplete = true;
      return r;
    }
    r.used = 1;
    r.keys[0] = keys::kEsc;
    return r;
  }
  q.final = p[i];
  parse_params(p.substr(params, i - params), &q);
  r.used = static_cast<int>(i + 1);
  interpret(q, &r);
  return r;
}

}  // namespace terminal
