// help.h: the keys of each screen, as F1 shows them (the first line is the
// window's title). They follow the key table of the README.
#pragma once

#include <string_view>

namespace app {

// Holds the help text of the menu, the list and the form, each as one string built from adjacent
// literals. A screen description carries its text, as kListScreen does with kListHelp. Nothing
// ties the wording to the key handling, so a changed key must be changed here by hand. Each piece
// but the last needs its own "\n", and key descriptions start at column 28.
inline constexpr std::string_view kMenuHelp =
    "Keys of the main menu\n"
    "\n"
    "Up, Down, Tab, Shift-Tab   the item before, the next item\n"
    "Home, End                  the first, the last item\n"
    "Left, Right                the nearest other item\n"
    "A letter                   the next item starting with it\n"
    "Enter, Ctrl-Enter          choose the highlighted item\n"
    "Esc, Ctrl-Esc              end the program\n"
    "A click, a double click    highlight an item, choose it\n"
    "\n"
    "Where Ctrl-Enter or Ctrl-Esc does not reach the program:\n"
    "Ctrl-J for Ctrl-Enter, Ctrl-X for Ctrl-Esc";

// Enter and Ctrl-Enter share a line because act() sends both to change_pair(). The letters go
// through edit_locator() and search(), which falls back to the last pair when no name is at or
// after them.
inline constexpr std::string_view kListHelp =
    "Keys of the list\n"
    "\n"
    "Up, Down, the wheel        the pair before, the next pair\n"
    "PgUp, PgDn                 a page back, a page on\n"
    "Ctrl-PgUp, Ctrl-PgDn       the first page, the last page\n"
    "Home, End                  the first, the last pair on the page\n"
    "A click                    the pair clicked on\n"
    "Letters                    the first name at or after them\n"
    "Backspace                  one letter fewer\n"
    "Ins                        add a pair\n"
    "Enter, Ctrl-Enter          change the highlighted pair\n"
    "Del                        delete the highlighted pair\n"
    "Esc, Ctrl-Esc              back to the menu\n"
    "\n"
    "Where Ctrl-Enter or Ctrl-Esc does not reach the program:\n"
    "Ctrl-J for Ctrl-Enter, Ctrl-X for Ctrl-Esc";

// Unlike in the list, the plain and Ctrl keys differ here: Enter and Esc move between fields,
// while their Ctrl forms end the form, so they need separate lines.
inline constexpr std::string_view kFormHelp =
    "Keys of the form\n"
    "\n"
    "Enter, Tab                 the next field\n"
    "Esc, Shift-Tab             the field before\n"
    "Left, Right, Home, End     move in the field\n"
    "Backspace, Del             delete a character\n"
    "Ins                        insert or overwrite\n"
    "Ctrl-Enter                 record the pair as the fields stand\n"
    "Ctrl-Esc                   leave without recording\n"
    "F2, Ctrl-F in a name       pick a place by its name\n"
    "Degrees                    + North and East, - South and West\n"
    "\n"
    "Where Ctrl-Enter or Ctrl-Esc does not reach the program:\n"
    "Ctrl-J for Ctrl-Enter, Ctrl-X for Ctrl-Esc";

}  // namespace app
