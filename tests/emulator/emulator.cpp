// emulator.cpp: libvterm as the test terminal (see emulator.h).
#include "tests/emulator/emulator.h"

#include <vterm.h>

#include <cstdio>

#include "platform/terminal/cp437.h"

namespace emulator {
namespace {

using platform::kCols;
using platform::kRows;
using terminal::Charset;

// libvterm calls this for each terminal property that changes; user is the Emulator given to the
// constructor's callback setup. Returning 1 reports the property as handled.
int settermprop(VTermProp prop, VTermValue* val, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible_ = val->boolean;
  return 1;
}

// Writes a control sequence libvterm does not know into unknown_ as text, so that mismatch() can
// report it: leader "?", arguments 5 and 1 and command h give "CSI ?5;1h ". CSI_ARG strips the
// flag bit libvterm keeps in an argument.
int csi_fallback(const char* leader, const long args[], int argcount, const char*, char command,
                 void* user) {
  std::string s = "CSI ";
  if (leader) s += leader;
  for (int i = 0; i < argcount; ++i) s += std::to_string(CSI_ARG(args[i])) + (i + 1 < argcount ? ";" : "");
  static_cast<Emulator*>(user)->unknown_ += s + command + " ";
  return 1;
}

int esc_fallback(const char* bytes, size_t len, void* user) {
  static_cast<Emulator*>(user)->unknown_ += "ESC " + std::string(bytes, len) + " ";
  return 1;
}

// Both tables are filled by position, so a handler must stay in its slot. libvterm keeps the
// pointers it is given, so the tables have to outlive every Emulator.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, settermprop, nullptr, nullptr, nullptr, nullptr};
const VTermParserCallbacks kFallbacks = {nullptr, nullptr, esc_fallback, csi_fallback,
                                         nullptr, nullptr, nullptr};

// The default test comes first because a default colour also carries an indexed or RGB value. The
// result is -1, a palette index, or 1000, which equals no colour the grid can ask for.
int colour(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return 1000;  // RGB: never sent
}

// The Unicode character a DEC Special Graphics byte shows in libvterm (which
// draws y and z as the slanted less-than-or-equal and greater-than-or-equal).
char32_t dec_graphic(char c) {
  switch (c) {
    case 'j': return 0x2518;
    case 'k': return 0x2510;
    case 'l': return 0x250C;
    case 'm': return 0x2514;
    case 'n': return 0x253C;
    case 'q': return 0x2500;
    case 't': return 0x251C;
    case 'u': return 0x2524;
    case 'v': return 0x2534;
    case 'w': return 0x252C;
    case 'x': return 0x2502;
    case 'a': return 0x2592;
    case '`': return 0x25C6;
    case 'f': return 0x00B0;
    case 'g': return 0x00B1;
    case '~': return 0x00B7;
    case 'y': return 0x2A7D;
    case 'z': return 0x2A7E;
    case '{': return 0x03C0;
    case '}': return 0x00A3;
    // The cast through unsigned char keeps a byte of 0x80 or more from turning into a huge code
    // where char is signed.
    default: return static_cast<unsigned char>(c);
  }
}

// Gives the character libvterm should hold for a grid byte. Without UTF-8 it is the narrow
// substitute, translated by dec_graphic only when that substitute is marked as a DEC one.
char32_t expected_glyph(uint8_t ch, Charset cs) {
  if (cs == Charset::kUtf8) return terminal::utf8_glyph(ch);
  const terminal::NarrowGlyph n = terminal::cp437_narrow(ch, cs == Charset::kDec);
  return n.dec ? dec_graphic(n.ch) : static_cast<char32_t>(static_cast<unsigned char>(n.ch));
}

}  // namespace

Emulator::Emulator(int rows, bool erase_in_colour)
    : vt_(vterm_new(rows, kCols)), rows_(rows), erase_in_colour_(erase_in_colour) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps this pointer for its callbacks, so an Emulator must stay at one address; its
  // copy operations are deleted.
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  // The reset prepares the screen for use and comes after the callbacks are set, so the properties
  // it announces reach settermprop.
  vterm_screen_reset(screen_, 1);
}

// Frees the screen too, which belongs to the VTerm.
Emulator::~Emulator() { vterm_free(vt_); }

// The parser keeps its state between calls, so a sequence may be split over two feeds.
void Emulator::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

Shown Emulator::at(int row, int col) const {
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Shown s;
  s.erased = c.chars[0] == 0;
  s.ch = s.erased ? U' ' : c.chars[0];
  s.bold = c.attrs.bold;
  s.blink = c.attrs.blink;
  s.reverse = c.attrs.reverse;
  s.fg = s.erased ? -1 : colour(c.fg, true);  // the weakest terminal keeps no foreground
  // An erased cell with background 4 reads as 4 where erasing keeps the colour, and as -1 where it
  // does not.
  s.bg = s.erased && !erase_in_colour_ ? -1 : colour(c.bg, false);
  return s;
}

int Emulator::cursor_row() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.row + 1;
}

int Emulator::cursor_col() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.col + 1;
}

// Checks the cells row by row, then the cursor's visibility, then its position, and last the
// unknown sequences, returning at the first difference.
std::string mismatch(const Emulator& vt, const platform::Grid& grid, int cursor_row,
                     int cursor_col, bool cursor_visible, const terminal::RenderOptions& opt) {
  // Rows missing at the top of a shorter terminal: with 24 of 25 rows this is 1, so terminal row 1
  // shows grid row 2 and a cursor on grid row 1 must be hidden.
  const int hidden = kRows - vt.rows();
  const bool cursor_shows = cursor_visible && cursor_row > hidden && cursor_row <= kRows &&
                            cursor_col >= 1 && cursor_col <= kCols;
  char buf[200];
  for (int r = 1; r <= vt.rows(); ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const platform::Cell want = grid[(r + hidden - 1) * kCols + c - 1];
      const Shown got = vt.at(r, c);
      const bool under_cursor = cursor_shows && r + hidden == cursor_row && c == cursor_col;
      // Only the low three bits are reordered; the bright bit is carried over, so 9 becomes
      // ansi_colour(1) | 8.
      auto ansi = [](int pc) { return terminal::ansi_colour(pc & 7) | (pc & 8); };
      int fg = got.fg, bg = got.bg;
      // Bold and blink stand for the bright halves here: foreground 4 with bold counts as 12.
      // Default colours (-1) and those already at 8 or above are left as they are.
      if (opt.bold_blink_bright) {
        if (fg >= 0 && fg < 8 && got.bold) fg += 8;
        if (bg >= 0 && bg < 8 && got.blink) bg += 8;
      } else if (got.bold || got.blink) {
        fg = bg = 1000;  // never sent
      }
      const bool blank = want.ch == ' ' || want.ch == 0;
      bool ok;
      // Attribute 0x70 must show reversed, 0x07 plain, and 0x11 as a blank, reversed. Even blanks
      // must have been written. The hidden in this branch is a flag that shadows the outer row
      // count.
      if (opt.no_color) {
        // The default colours, reversed for an attribute with a background;
        // a hidden text (foreground as background) a blank.
        const bool hidden = (want.attr & 0x0F) == (want.attr >> 4);
        ok = got.ch == expected_glyph(hidden ? ' ' : want.ch, opt.charset) && fg == -1 &&
             bg == -1 && got.reverse == ((want.attr >> 4) != 0) && !got.erased;
      } else {
        ok = got.ch == expected_glyph(want.ch, opt.charset) && bg == ansi(want.attr >> 4) &&
             !got.reverse;
        // Foreground counts only where it can be seen. An erased cell reads as -1 there, so it
        // cannot pass under the cursor.
        if (!blank || under_cursor) ok = ok && fg == ansi(want.attr & 0x0F);
        if (!blank && got.erased) ok = false;
      }
      if (!ok) {
        // Prints the colours as read, before the bright adjustment; bold and blink are listed
        // beside them to explain the difference.
        std::snprintf(buf, sizeof buf,
                      "screen cell %d,%d%s: want ch %02x attr %02x, got U+%04X fg %d bg %d%s%s%s%s",
                      r + hidden, c, under_cursor ? " (the cursor's)" : "", want.ch, want.attr,
                      static_cast<unsigned>(got.ch), got.fg, got.bg, got.bold ? " bold" : "",
                      got.blink ? " blink" : "", got.reverse ? " reverse" : "",
                      got.erased ? " erased" : "");
        return buf;
      }
    }
  }
  if (vt.cursor_visible() != cursor_shows) {
    return std::string("cursor ") + (vt.cursor_visible() ? "shown" : "hidden") + ", want " +
           (cursor_shows ? "shown" : "hidden");
  }
  // A hidden cursor may rest anywhere, so its position is compared only when it shows.
  if (cursor_shows && (vt.cursor_row() + hidden != cursor_row || vt.cursor_col() != cursor_col)) {
    std::snprintf(buf, sizeof buf, "cursor at screen %d,%d, want %d,%d", vt.cursor_row() + hidden,
                  vt.cursor_col(), cursor_row, cursor_col);
    return buf;
  }
  // Nothing here clears unknown_, so one bad sequence fails every later comparison on this
  // emulator.
  return vt.unknown().empty() ? "" : "not understood: " + vt.unknown();
}

// The renderer and the emulator must agree on the row count before the first frame is drawn.
Pair::Pair(terminal::RenderOptions o, int rows, bool erase_in_colour)
    : opt(o), renderer(o), vt(rows, erase_in_colour) {
  renderer.set_rows(rows);
}

// The emulator keeps its screen between frames, so a changed cell the renderer fails to send shows
// up as stale in the check.
size_t Pair::show(const platform::Grid& g, int row, int col, bool visible) {
  last.clear();
  renderer.render(g, row, col, visible, &last);
  vt.feed(last);
  return last.size();
}

std::string Setting::name() const {
  const char* cs = charset == Charset::kUtf8 ? "utf8" : charset == Charset::kDec ? "dec" : "ascii";
  return std::string(cs) + ", 80 x " + std::to_string(rows) +
         (erase_in_colour ? ", erasing in colour" : ", erasing in default colours");
}

// Three character sets, two heights and two ways of erasing make 12 settings.
std::vector<Setting> all_settings() {
  std::vector<Setting> out;
  for (Charset cs : {Charset::kUtf8, Charset::kDec, Charset::kAscii})
    for (int rows : {kRows, kRows - 1})
      for (bool erase : {true, false}) out.push_back({cs, rows, erase});
  return out;
}

// Builds pairs_ in the order of settings_, since present() uses one index for both. Each Pair is
// held by pointer because its Emulator cannot be copied or moved.
FrameCheck::FrameCheck() : settings_(all_settings()) {
  for (const Setting& s : settings_) {
    terminal::RenderOptions o;
    o.charset = s.charset;
    pairs_.push_back(std::make_unique<Pair>(o, s.rows, s.erase_in_colour));
  }
}

FrameCheck::~FrameCheck() = default;

// Frames are counted from 1, even after a failure, but drawing and checking stop at the first one,
// so failure_ keeps the earliest difference.
void FrameCheck::present(const platform::Grid& grid, int cursor_row, int cursor_col,
                         bool cursor_visible) {
  ++frames_;
  if (!failure_.empty()) return;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    Pair& p = *pairs_[i];
    p.show(grid, cursor_row, cursor_col, cursor_visible);
    const std::string diff = p.check(grid, cursor_row, cursor_col, cursor_visible);
    if (!diff.empty()) {
      failure_ = "frame " + std::to_string(frames_) + " (" + settings_[i].name() + "): " + diff;
      return;
    }
  }
}

// Tells only the renderers; an emulator learns of the scroll through the bytes of the next frame.
void FrameCheck::scrolled(int top, int left, int rows, int cols, int n) {
  for (auto& p : pairs_) p->renderer.scrolled(top, left, rows, cols, n);
}

}  // namespace emulator
