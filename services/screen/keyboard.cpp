// keyboard.cpp: reading keys, the one-key lookahead and alerted keys.
//
// key_waiting() and wait_key() look at the keyboard without taking the key:
// a key they find is kept here and read_key() returns it first. Before any
// wait the grid is presented, so the user sees everything drawn so far.
#include <algorithm>

#include "services/screen/state.h"

namespace screen {

using namespace internal;

namespace internal {

int poll(int timeout_ms) {
  State& s = st();
  if (s.lookahead) return s.lookahead;
  present();
  if (!s.keyboard) return 0;
  s.lookahead = s.keyboard->next_key(timeout_ms);
  return s.lookahead;
}

}  // namespace internal

int last_key() { return st().last_key; }

int key_waiting() { return poll(0); }

int wait_key(int hundredths) { return poll(hundredths < 0 ? 0 : hundredths * 10); }

int read_key() {
  State& s = st();
  int key = 0;
  while (key == 0) {
    key = poll(-1);
    s.lookahead = 0;
    if (!s.keyboard) break;  // nothing to read from: report no key
  }
  s.last_key = key;
  return key;
}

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

int read_field_key() { return read_key(); }

}  // namespace internal
}  // namespace screen
