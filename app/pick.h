// pick.h: the window in which the form's user picks a place by name.
//
// pick_place looks up what the name field holds (app/places.h) and lists
// the matches over the form, best first, each with its region, country and
// position in degrees and minutes; own places are marked with a star. Up,
// Down, PgUp, PgDn, Home and End move the bar (the list scrolls through every
// match), Enter chooses, Esc leaves. No match, or a fault of the places
// file: the beep and a short message. The screen under the window is put
// back whatever the outcome.
#pragma once

#include <string>
#include <string_view>

#include "app/places.h"
#include "platform/keys.h"

namespace app {

enum class Picked { kChosen, kLeft, kNone };

// `name` is the field's text in code page 437. On kNone, *message says why
// in at most 30 characters.
Picked pick_place(std::string_view name, places::Place* out, std::string* message);

// The keys that open the pick window: F2, and Ctrl-F where a terminal
// multiplexer or the terminal keeps F2 for itself.
bool is_lookup_key(int key);
inline constexpr int kLookupKeys[] = {keys::kF1 + 1, 6};  // F2, Ctrl-F

}  // namespace app
