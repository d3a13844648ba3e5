// key_decoder.cpp: the byte-level part of the key decoder: plain bytes,
// UTF-8 text, the lone Esc and its timer, the Linux console shift state.
#include "platform/terminal/key_decoder.h"

#include "platform/keys.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/key_sequences.h"

namespace terminal {
namespace {

constexpr unsigned char kEscByte = 0x1B;

// Parses one UTF-8 character into a CP437 key ("ã" its plain letter 'a'). A
// character CP437 lacks and with no plain letter is an other key; so are malformed bytes (a lead byte and the continuation
// bytes that follow it, or a stray continuation byte).
Parsed parse_utf8(std::string_view p, bool final) {
  const auto lead = static_cast<unsigned char>(p[0]);
  int len = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (len == 0 || lead >= 0xF8) return {false, 1, {keys::kOther, 0}};
  char32_t u = lead & (0x3F >> (len - 1));
  for (int i = 1; i < len; ++i) {
    if (i >= static_cast<int>(p.size())) {
      if (final) return {false, i, {keys::kOther, 0}};
      return {true, 0, {0, 0}};
    }
    const auto b = static_cast<unsigned char>(p[i]);
    if ((b & 0xC0) != 0x80) return {false, i, {keys::kOther, 0}};
    u = (u << 6) | (b & 0x3F);
  }
  const int ch = typed_code(u);
  return {false, len, {ch > 0 ? ch : keys::kOther, 0}};
}

// The Linux console sends the same bytes with and without Ctrl or Shift; the
// shift state read with them tells the keys apart.
int apply_console_shift(int key, int shift) {
  if (shift & kConsoleCtrl) {
    switch (key) {
      case keys::kEnter: return keys::kCtrlEnter;
      case keys::kEsc: return keys::kCtrlEsc;
      case keys::kPgUp: return keys::kCtrlPgUp;
      case keys::kPgDn: return keys::kCtrlPgDn;
      default: break;
    }
  }
  if ((shift & kConsoleShift) && key == keys::kTab) return keys::kShiftTab;
  return key;
}

}  // namespace

Parsed parse_key(std::string_view p, bool final) {
  const auto b = static_cast<unsigned char>(p[0]);
  if (b >= 0x80) return parse_utf8(p, final);
  if (b != kEscByte) return {false, 1, {key_of_byte(b), 0}};
  if (p.size() == 1) {
    if (final) return {false, 1, {keys::kEsc, 0}};
    return {true, 0, {0, 0}};
  }
  if (p[1] == '[' || p[1] == 'O') return parse_sequence(p, final);
  // ESC then a byte that starts no sequence: Esc, and that byte read afresh.
  return {false, 1, {keys::kEsc, 0}};
}

KeyDecoder::KeyDecoder(int esc_delay_ms) : esc_delay_ms_(esc_delay_ms) {}

void KeyDecoder::feed(std::string_view bytes, int64_t now_ms, int console_shift) {
  if (bytes.empty()) return;
  buf_.append(bytes);
  shift_.append(bytes.size(), static_cast<char>(console_shift));
  last_ms_ = now_ms;
}

int KeyDecoder::next(int64_t now_ms) {
  while (out_.empty() && !buf_.empty()) {
    if (skipping_) {
      const auto c = static_cast<unsigned char>(buf_[0]);
      skipping_ = in_sequence(c);
      if (in_sequence(c) || ends_sequence(c)) {
        buf_.erase(0, 1);
        shift_.erase(0, 1);
      }
      continue;
    }
    const bool final = now_ms - last_ms_ >= esc_delay_ms_;
    Parsed r = parse_key(buf_, final);
    if (r.incomplete) break;
    const int shift = static_cast<unsigned char>(shift_[0]);
    for (int k : r.keys) {
      if (k != 0) out_.push_back(apply_console_shift(k, shift));
    }
    buf_.erase(0, r.used);
    shift_.erase(0, r.used);
    skipping_ = r.overlong;
  }
  if (out_.empty()) return 0;
  const int key = out_.front();
  out_.pop_front();
  return key;
}

int KeyDecoder::wait_ms(int64_t now_ms) const {
  if (buf_.empty()) return -1;
  const int64_t left = last_ms_ + esc_delay_ms_ - now_ms;
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace terminal
