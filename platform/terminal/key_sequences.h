// key_sequences.h: the escape sequences of the key decoder (inside
// platform/terminal only; see key_decoder.h).
#pragma once

#include <string_view>

#include "platform/terminal/key_decoder.h"

namespace terminal {

// The key of one plain byte: C0 controls, ASCII, DEL.
int key_of_byte(unsigned char b);

// The bytes that may stand inside a CSI sequence (parameters and
// intermediates), and those that end it.
bool in_sequence(unsigned char c);
bool ends_sequence(unsigned char c);

// Parses `p`, which starts with ESC [ or ESC O.
Parsed parse_sequence(std::string_view p, bool final);

}  // namespace terminal
