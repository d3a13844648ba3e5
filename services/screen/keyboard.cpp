// keyboard.cpp: reading keys, the one-key lookahead and alerted keys.
//
// key_waiting() and wait_key() look at the keyboard without taking the key:
// a key they find is kept here and read_key() returns it first. Before any
// wait the grid is presented, so the user sees everything drawn so far.
// Mouse events are dropped where no field takes them, so that a key found
// waiting is always one that read_key() returns. While a field is worked,
// F1 shows the screen's help.
#include <algorithm>

#include "services/screen/state.h"

namespace screen {

using namespace internal;

namespace internal {

int poll(int timeout_ms) {
  State& s = st();
  for (;;) {
    if (s.lookahead) {
      if (s.mouse_wanted || !keys::is_mouse(s.lookahead)) return s.lookahead;
      s.lookahead = 0;
      if (timeout_ms > 0) timeout_ms = 0;  // look again, without waiting longer
    }
    present();
    if (!s.keyboard) return 0;
    s.lookahead = s.keyboard->next_key(timeout_ms);
    if (s.lookahead == 0) return 0;
  }
}

}  // namespace internal

namespace {

int read(bool mouse, bool help) {
  State& s = st();
  int key = 0;
  while (key == 0) {
    s.mouse_wanted = mouse;
    key = poll(-1);
    s.mouse_wanted = false;
    s.lookahead = 0;
    if (!s.keyboard) break;  // nothing to read from: report no key
    if (help && key == keys::kF1 && show_help()) key = 0;
  }
  s.last_key = key;
  return key;
}

}  // namespace

int last_key() { return st().last_key; }

int key_waiting() { return poll(0); }

int wait_key(int hundredths) { return poll(hundredths < 0 ? 0 : hundredths * 10); }

int read_key() { return read(false, false); }

void alert_keys(int code) {
  auto& a = st().alerts;
  if (std::find(a.begin(), a.end(), code) == a.end()) a.push_back(code);
}

void clear_alerts() { st().alerts.clear(); }

namespace internal {

bool is_alerted(int key) {
  auto& a = st().alerts;
  return std::find(a.begin(), a.end(), key) != a.end();
}

int read_field_key() { return read(false, true); }

int read_mouse_key() { return read(true, true); }

}  // namespace internal
}  // namespace screen
