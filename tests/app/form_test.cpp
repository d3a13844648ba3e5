// Tests of the location pair form (UPD_DIST), driven through the headless
// machine: ACTION and the DIST buffer prepared as the list prepares them, a
// key script, then the cells the form showed, the record stored and ACTION.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/dist.h"
#include "app/distance.h"
#include "app/globals.h"
#include "platform/keys.h"
#include "services/data/data_ops.h"
#include "services/data/status.h"
#include "services/screen/screen.h"
#include "tests/support/headless.h"
#include "tests/support/test_names.h"

namespace {

using keys::kCtrlEnter;
using keys::kCtrlEsc;
using keys::kEnter;
using keys::kEsc;
using keys::kUp;

// Columns count from 1 and the tests place the bar themselves. The form's frame is expected from
// kLeft to kLeft + 40, 41 columns wide.
constexpr int kBarCol = 9;     // the list's highlight bar
constexpr int kBarWidth = 59;
constexpr int kLeft = 20;      // the form's screen column beside that bar

// The members stand in the order in which the form takes its fields. The degrees are int and so
// cannot express -0; the test of minus zero types its keys itself.
struct Pair {
  const char* name1;
  int lat1, lm1, lon1, lnm1;
  const char* name2;
  int lat2, lm2, lon2, lnm2;
};

constexpr Pair kNewYorkLosAngeles{"New York", 40, 45, -73, 59,
                                  "Los Angeles", 34, 3, -118, 15};
constexpr Pair kSydneyTokyo{"Sydney", -33, 52, 151, 12,
                            "Tokyo", 35, 41, 139, 46};

// Bytes from "00 01 ..." text.
std::string hex(std::string_view h) {
  std::string out;
  // Blanks may stand anywhere between the pairs. The bound i + 1 keeps substr on two digits, so a
  // single digit left at the end is dropped.
  for (size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') { ++i; continue; }
    out += static_cast<char>(std::strtol(std::string(h.substr(i, 2)).c_str(), nullptr, 16));
    i += 2;
  }
  return out;
}

// "80 00" from bytes.
std::string hex_of(std::string_view bytes) {
  std::string out;
  char buf[4];
  // The unsigned type matters: a plain char holding 0x80 may be negative and would print as
  // FFFFFF80, which does not fit the buffer.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Brings a name to the 30 bytes it has in the record; a longer one would be cut there.
std::string padded(std::string_view s) {
  std::string t(s);
  t.resize(30, ' ');
  return t;
}

// The stored record of kNewYorkLosAngeles with 3,937 km, field by field:
// DIST, LAT1, LM1, LAT2, LM2, LON1, LNM1, LON2, LNM2, NAME1, NAME2.
const std::string kNewYorkLosAngelesBytes =
    hex("00 00 39 37 00  00 40  00 45  00 34  00 03  80 00 73  00 59  80 01 18  00 15") +
    padded("New York") + padded("Los Angeles");

// Fixture for all form tests. A test stores or clears a pair, places the bar, sets ACTION through
// a prepare function, queues keys and probes on m, and only then calls run(). The DIST buffer,
// ACTION and the error state are globals shared with the form, so the order of these calls counts.
class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    // The machine m is a member, so it is already constructed when the file is created here. A
    // failed assertion in SetUp keeps the test body from running.
    data::CREATE(DIST);
    ASSERT_STREQ(ERROR(), "");
  }

  // Clears the record before setting every field, so nothing of an earlier pair stays. Tests pass
  // a wrong `kilos` on purpose, to see whether the form computes the distance anew.
  static void fill(const Pair& p, double kilos = 0) {
    data::CLEAR(DIST);
    DIS_NAME1.set(std::string_view(p.name1));
    DIS_LAT1.set(p.lat1);
    DIS_LM1.set(p.lm1);
    DIS_LON1.set(p.lon1);
    DIS_LNM1.set(p.lnm1);
    DIS_NAME2.set(std::string_view(p.name2));
    DIS_LAT2.set(p.lat2);
    DIS_LM2.set(p.lm2);
    DIS_LON2.set(p.lon2);
    DIS_LNM2.set(p.lnm2);
    DIS_DIST.set(kilos);
  }

  // Adds `p` to the file; its record position.
  static uint32_t stored_pair(const Pair& p, double kilos = 0) {
    fill(p, kilos);
    data::ADD(DIST);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    EXPECT_STREQ(ERROR(), "");
    return data::POINTER(DIST);
  }

  // The record at `pos` as stored; empty when it cannot be read.
  static std::string stored(uint32_t pos) {
    // Replaces the DIST buffer and the current record. Whatever a test needs from them, such as
    // buffer() or the record position, must be taken before this call; afterwards the DIS_ fields
    // hold the record just read.
    data::CLEAR(DIST);
    data::GET(DIST, pos);
    if (*ERROR() != '\0') return {};
    // 83 bytes are the whole record: 23 of numbers, then two names of 30.
    return std::string(reinterpret_cast<const char*>(DIST.buffer()), 83);
  }

  static std::string buffer() {
    return std::string(reinterpret_cast<const char*>(DIST.buffer()), 83);
  }

  // The list's bar on screen row `row`: the form opens beside it.
  static void bar_on(int row) { screen::blank_area(row, kBarCol, 1, kBarWidth); }

  // The hand-over of the list: an add, or a change/delete of record `pos`.
  static void prepare_add() {
    data::CLEAR(DIST);
    // The action codes are 1 for add, 2 for change and 3 for delete. The form sets ACTION to 0
    // when the operation is done and leaves it as it was when the user backs out, which is how the
    // tests tell the two apart.
    ACTION = 1;
    data::GET(DIST, 0);
  }
  static void prepare(int action, uint32_t pos) {
    data::GET(DIST, pos);
    // The record must be read before the form opens, since a change starts from the buffer. A
    // failure here returns from prepare only, not from the calling test.
    ASSERT_STREQ(ERROR(), "");
    ACTION = static_cast<int16_t>(action);
  }

  // Types every entry field of `p`, each completed by Enter.
  void type_pair(const Pair& p) {
    // Ten entries, each ended by Enter, so the form then waits at its prompt and one more key is
    // needed to record.
    for (const std::string& t :
         {std::string(p.name1), std::to_string(p.lat1), std::to_string(p.lm1),
          std::to_string(p.lon1), std::to_string(p.lnm1), std::string(p.name2),
          std::to_string(p.lat2), std::to_string(p.lm2), std::to_string(p.lon2),
          std::to_string(p.lnm2)}) {
      m.type(t).keys({kEnter});
    }
  }

  // Text in the form's window at window row, column (from 1) when its top
  // row is `top`.
  std::string form_text(int top, int row, int col, int len) const {
    // Window row 1, column 1 is the frame's top left corner. With top 7, row 14 and column 27 are
    // screen row 20 and column 46.
    return m.text(top + row - 1, kLeft + col - 1, len);
  }
  int form_attr(int top, int row, int col) const {
    return m.attr(top + row - 1, kLeft + col - 1);
  }

  // Gives -1 when the form returns to its caller, and 0 when Esc in the stop box ends the program.
  int run() { return m.run(UPD_DIST); }

  // Keys and probes are queued in script order and take effect during run(). A probe given to at()
  // sees the screen as it is when the keys before it are used up, so what it captures by reference
  // must live until run() returns.
  headless::Machine m;
};

// --- where the window opens ------------------------------------------------

struct PlaceCase {
  // The screen row of the bar and the row where the form's frame must then start.
  int bar_row;
  int top;
};

class FormPlace : public FormTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(FormPlace, OpensBesideTheBar) {
  const PlaceCase c = GetParam();
  bar_on(c.bar_row);
  prepare_add();
  // Taken after the bar is drawn, so the comparison at the end covers the bar as well as the cells
  // the form hid.
  const platform::Grid before = screen::grid();
  // Guards against a probe that is never reached: its expectations would then pass unseen.
  bool probed = false;
  m.at([&] {
    probed = true;
    const int bottom = c.top + 17;
    EXPECT_EQ(m.ch(c.top, kLeft), 0xC9) << "bar row " << c.bar_row;
    EXPECT_EQ(m.ch(c.top, kLeft + 40), 0xBB);
    EXPECT_EQ(m.ch(c.top + 3, kLeft), 0xCC);
    EXPECT_EQ(m.ch(c.top + 14, kLeft + 40), 0xB9);
    EXPECT_EQ(m.ch(bottom, kLeft), 0xC8);
    EXPECT_EQ(m.ch(bottom, kLeft + 40), 0xBC);
    EXPECT_EQ(m.attr(c.top, kLeft), 0x4F);
    EXPECT_EQ(form_text(c.top, 2, 4, 35), "Enter or Modify a Pair of Locations");
    EXPECT_EQ(form_text(c.top, 17, 8, 26), "Then press Enter to Record");
  });
  m.keys({kCtrlEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(probed);
  EXPECT_EQ(ACTION, 1);
  EXPECT_TRUE(screen::grid() == before) << "the screen under the form is back";
}

// The rows sit at the limits of the placement. The window is 18 rows high. Below bar row 7 it
// fills rows 8 to 25, and one row lower it would end on 26. Above the bar it needs 18 free rows:
// bar row 19 gives rows 1 to 18, bar row 22 gives 4 to 21. Rows 8 to 18 have room on neither side,
// and the form stands at row 4, over the bar.
INSTANTIATE_TEST_SUITE_P(BarRows, FormPlace,
                         testing::Values(PlaceCase{6, 7}, PlaceCase{7, 8},
                                         PlaceCase{8, 4}, PlaceCase{12, 4},
                                         PlaceCase{18, 4}, PlaceCase{19, 1},
                                         PlaceCase{22, 4}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ, which the bar row provides.
                           return "BarOnRow" + std::to_string(info.param.bar_row);
                         });

// --- adding ------------------------------------------------------------------

TEST_F(FormTest, AddOpensEmptyAndShowsTheDistanceAtThePrompt) {
  bar_on(6);
  const int top = 7;
  prepare_add();
  m.at([&] {  // waiting at the From name
    EXPECT_EQ(form_text(top, 3, 7, 30), "     Record will be Added     ");
    EXPECT_EQ(form_text(top, 14, 12, 6), "     0");
    EXPECT_EQ(form_text(top, 14, 27, 6), "     0");
    EXPECT_EQ(form_text(top, 8, 9, 30), std::string(30, ' '));
    EXPECT_EQ(form_text(top, 9, 9, 3), "  0");
    EXPECT_EQ(form_attr(top, 8, 9), 0x70) << "the field being edited";
  });
  type_pair(kNewYorkLosAngeles);
  m.at([&] {  // waiting at "Press any key to Calculate"
    EXPECT_EQ(form_text(top, 16, 8, 26), "Press any key to Calculate");
    EXPECT_EQ(form_text(top, 14, 12, 6), " 2,446");
    EXPECT_EQ(form_text(top, 14, 27, 6), " 3,937");
    EXPECT_EQ(form_text(top, 10, 11, 8), "  0.7112");
    EXPECT_EQ(form_text(top, 10, 29, 8), " -1.2913");
    EXPECT_EQ(form_text(top, 13, 11, 8), "  0.5943");
    EXPECT_EQ(form_text(top, 13, 29, 8), " -2.0639");
    // The attribute holds the background in its high half and the text colour in its low half.
    // Here both are 4, so the angles are in the cells but cannot be seen, and the test reads them
    // as characters.
    EXPECT_EQ(form_attr(top, 10, 11), 0x44) << "the angles are hidden";
    EXPECT_EQ(form_attr(top, 14, 27), 0x4F);
  });
  m.keys({kEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 0);
  // Must come before stored(), which would load the record over the buffer the form left behind.
  EXPECT_EQ(buffer(), kNewYorkLosAngelesBytes) << "the buffer holds the pair as stored";
  const uint32_t pos = data::POINTER(DIST);
  ASSERT_NE(pos, 0u);
  EXPECT_EQ(stored(pos), kNewYorkLosAngelesBytes);
  EXPECT_EQ(m.beeps(), 0);
}

// Each entry field in turn: its place (the cursor) and its colour while it
// is edited.
TEST_F(FormTest, FieldsAreTakenInOrderAtTheirPlaces) {
  // Rows and columns within the window, in the order of entry, with the attribute expected while
  // the field is edited.
  struct Place { int row, col, attr; };
  const Place places[] = {{8, 9, 0x70},  {9, 9, 0x70},   {9, 17, 0x70},
                          {9, 26, 0x70}, {9, 35, 0x70},  {11, 9, 0x70},
                          {12, 9, 0x70}, {12, 17, 0x70}, {12, 26, 0x70},
                          {12, 35, 0x74}};
  const int top = 4;
  bar_on(12);
  prepare_add();
  int n = 0;
  for (const Place& p : places) {
    // p and n are captured by value because the probes run after the loop has ended, when p is
    // gone and n has its last value.
    m.at([&, p, n] {
      EXPECT_EQ(m.cursor_row(), top + p.row - 1) << "field " << n + 2;
      EXPECT_EQ(m.cursor_col(), kLeft + p.col - 1) << "field " << n + 2;
      EXPECT_TRUE(m.cursor_visible()) << "field " << n + 2;
      EXPECT_EQ(form_attr(top, p.row, p.col), p.attr) << "field " << n + 2;
    });
    // Only the first field needs text, since a blank From name is refused; the number fields and
    // the To name accept a bare Enter.
    m.type(n == 0 ? "Here" : "").keys({kEnter});
    ++n;
  }
  // Starts as true so that the test fails if the probe never runs.
  bool cursor_at_prompt = true;
  m.at([&] { cursor_at_prompt = m.cursor_visible(); }).keys({kCtrlEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_FALSE(cursor_at_prompt) << "the cursor is hidden at the prompt";
}

TEST_F(FormTest, NamesTakeThirtyCharacters) {
  bar_on(6);
  prepare_add();
  const std::string name(30, 'N');
  m.type(name + "X").keys({kEnter});
  m.keys({kCtrlEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(m.beeps(), 1) << "the 31st character is refused";
  data::GET(DIST, data::POINTER(DIST));
  EXPECT_EQ(DIS_NAME1.str(), name);
}

TEST_F(FormTest, MessageIsCentredForEachAction) {
  struct Case { int action; const char* shown; };
  // The text is centred in 30 columns, with an odd blank going to the left: "Press Enter to
  // Delete" has 21 characters and gets 5 blanks before it and 4 after.
  for (const Case c : {Case{2, "    Record will be Changed    "},
                       Case{3, "     Press Enter to Delete    "}}) {
    // Each round stores its own copy of the pair, and both rounds run the form on the same
    // machine.
    const uint32_t pos = stored_pair(kSydneyTokyo);
    bar_on(6);
    prepare(c.action, pos);
    std::string shown;
    m.at([&] { shown = form_text(7, 3, 7, 30); });
    m.keys({kCtrlEsc});
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(shown, c.shown) << "ACTION " << c.action;
    EXPECT_EQ(ACTION, c.action);
  }
}

TEST_F(FormTest, PromptWaitsAfterALetterAndRecordsOnEnter) {
  bar_on(6);
  prepare_add();
  type_pair(kNewYorkLosAngeles);
  std::string prompt;
  // A letter is no answer to the prompt: it beeps once, and the form goes on waiting for the Enter
  // that records.
  m.type("x").at([&] { prompt = form_text(7, 16, 8, 26); }).keys({kEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(m.beeps(), 1);
  EXPECT_EQ(prompt, "Press any key to Calculate");
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(stored(data::POINTER(DIST)), kNewYorkLosAngelesBytes);
}

TEST_F(FormTest, EscAtThePromptGoesBackToTheLastMinutes) {
  bar_on(6);
  prepare_add();
  type_pair(kNewYorkLosAngeles);
  std::string minutes, after;
  bool editing = false;
  m.keys({kEsc}).at([&] {
    minutes = form_text(7, 12, 35, 2);
    editing = form_attr(7, 12, 35) == 0x74;
    after = form_text(7, 16, 8, 26);
  });
  m.keys({kEnter});  // completes the minutes as they are
  std::string prompt_again;
  m.at([&] { prompt_again = form_text(7, 16, 8, 26); }).keys({kEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(minutes, "15");
  EXPECT_TRUE(editing) << "the last minutes field is shown red on light grey";
  EXPECT_NE(after, "Press any key to Calculate") << "the prompt area is restored";
  EXPECT_EQ(prompt_again, "Press any key to Calculate");
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(stored(data::POINTER(DIST)), kNewYorkLosAngelesBytes);
}

TEST_F(FormTest, BlankFromNameIsRefusedAndEscLeaves) {
  bar_on(6);
  prepare_add();
  int refused_ch = 0, refused_attr = 0;
  m.keys({kEnter}).at([&] {
    // char may be signed, in which case the cell value 219 would read as -37; the mask gives the
    // byte back.
    refused_ch = form_text(7, 8, 9, 1)[0] & 0xFF;
    refused_attr = form_attr(7, 8, 9);
  });
  m.keys({kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(refused_ch, 219);
  EXPECT_EQ(refused_attr, 0x70);
  EXPECT_EQ(ACTION, 1);
  // Setting the key order puts the reading position before the first record, so a NEXT that finds
  // nothing proves the file empty.
  data::SET(DIS_BY_NAME1);
  data::NEXT(DIST);
  EXPECT_EQ(ERRORCODE(), data::kRecordNotAvailable) << "nothing was added";
}

TEST_F(FormTest, CtrlEnterStopsAtABlankFromName) {
  bar_on(6);
  prepare_add();
  int refused_ch = 0;
  m.keys({kCtrlEnter}).at([&] { refused_ch = form_text(7, 8, 9, 1)[0] & 0xFF; });
  // Ctrl-Enter skips the fields not yet visited but not the required name. Once that is typed the
  // same key records the pair, with all 23 number bytes zero and a blank To name.
  m.type("New York").keys({kCtrlEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(refused_ch, 219);
  EXPECT_EQ(ACTION, 0);
  const std::string rec = stored(data::POINTER(DIST));
  EXPECT_EQ(rec, std::string(23, '\0') + padded("New York") + padded(""));
}

TEST_F(FormTest, EntryFieldsRefuseWhatTheirPictureCannotHold) {
  bar_on(6);
  prepare_add();
  m.type("Here").keys({kEnter});
  m.type("-4x-57").keys({kEnter});   // x and the second minus refused; 7 too
  m.type("123").keys({kEnter});      // a third digit in the minutes refused
  m.type("-9999").keys({kEnter});    // a fourth longitude digit refused
  m.keys({kCtrlEnter});
  EXPECT_EQ(run(), -1);
  // Three refusals in the latitude, one in the minutes and one in the longitude. The refused keys
  // are dropped and the rest of the entry stands, so "-4x-57" gives -45.
  EXPECT_EQ(m.beeps(), 5);
  data::GET(DIST, data::POINTER(DIST));
  EXPECT_EQ(DIS_LAT1.num(), -45);
  EXPECT_EQ(DIS_LM1.num(), 12);
  EXPECT_EQ(DIS_LON1.num(), -999);
}

TEST_F(FormTest, MinutesOfSeventyFiveCountInFull) {
  bar_on(6);
  prepare_add();
  m.type("A").keys({kEnter});
  m.type("10").keys({kEnter}).type("75").keys({kEnter});
  m.keys({kEnter, kEnter}).type("B").keys({kEnter});
  m.type("11").keys({kEnter}).type("15").keys({kEnter});
  // These complete the second longitude, its minutes and the prompt. Both longitudes stay 0, so
  // the pair differs only in how its latitude is written: 10 75 and 11 15 are both 11.25 degrees.
  m.keys({kEnter, kEnter, kEnter});
  EXPECT_EQ(run(), -1);
  data::GET(DIST, data::POINTER(DIST));
  EXPECT_EQ(DIS_DIST.num(), 0) << "the same position";
  EXPECT_EQ(DIS_LM1.num(), 75) << "stored as entered";
}

// London is at 51 30 N, 0 7 W: typed "-0" the degree of 0 keeps its minus,
// is stored with the negative sign, counts its minutes West in the distance
// and shows "-0" again when the pair is opened for a change.
TEST_F(FormTest, MinusZeroDegreesCountSouthAndWest) {
  bar_on(6);
  const int top = 7;
  prepare_add();
  m.type("London").keys({kEnter}).type("51").keys({kEnter}).type("30").keys({kEnter});
  m.type("-0").keys({kEnter}).type("7").keys({kEnter});
  m.type("Quito").keys({kEnter}).type("-0").keys({kEnter}).type("13").keys({kEnter});
  m.type("-78").keys({kEnter}).type("31").keys({kEnter});
  // The expected distance is worked out from the same positions, with -0.0 for both typed "-0"
  // entries.
  const distance::Held h = distance::compute({51, 30}, {-0.0, 7}, {-0.0, 13}, {-78, 31});
  m.at([&] {
    EXPECT_EQ(form_text(top, 9, 26, 4), "  -0");
    EXPECT_EQ(form_text(top, 12, 9, 3), " -0");
    EXPECT_EQ(form_text(top, 10, 29, 8), " -0.0020") << "the longitude is West";
  });
  m.keys({kEnter});
  EXPECT_EQ(run(), -1);
  const uint32_t pos = data::POINTER(DIST);
  // This call also loads the record into the DIS_ fields, which the check of DIS_DIST below relies
  // on.
  const std::string bytes = stored(pos);
  // LAT2 lies at offset 9 and LON1 at 13. The leading 80 marks a negative number, here over digits
  // that are all zero.
  EXPECT_EQ(hex_of(bytes.substr(9, 2)), "80 00") << "LAT2";
  EXPECT_EQ(hex_of(bytes.substr(13, 3)), "80 00 00") << "LON1";
  EXPECT_EQ(DIS_DIST.num(), h.kilos);
  // Checks the example itself: if both signs gave the same distance, a lost minus would go
  // unnoticed above.
  EXPECT_NE(h.kilos, distance::compute({51, 30}, {0, 7}, {0, 13}, {-78, 31}).kilos);
  prepare(2, pos);
  m.at([&] { EXPECT_EQ(form_text(top, 9, 26, 4), "  -0"); });
  m.keys({kCtrlEsc});
  EXPECT_EQ(run(), -1);
}

// --- changing ----------------------------------------------------------------

TEST_F(FormTest, ChangeWithNothingTouchedRecomputesTheDistance) {
  // The pair is stored with 1,234 km, so the expected 3,937 can only come from a new computation.
  const uint32_t pos = stored_pair(kNewYorkLosAngeles, 1234);
  bar_on(6);
  prepare(2, pos);
  for (int i = 0; i < 11; ++i) m.keys({kEnter});  // ten fields and the prompt
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(stored(pos), kNewYorkLosAngelesBytes);
}

TEST_F(FormTest, CtrlEnterRightAfterOpeningWritesTheRecordAsRead) {
  // Only the entry fields are written as read. The distance goes in as 1 km and must come out as
  // 3,937, although no field was visited.
  const uint32_t pos = stored_pair(kNewYorkLosAngeles, 1);
  bar_on(6);
  prepare(2, pos);
  m.keys({kCtrlEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(stored(pos), kNewYorkLosAngelesBytes);
  // The form took exactly the one key: none was left over and it did not ask for another.
  EXPECT_EQ(m.keyboard.pending(), 0u);
  EXPECT_FALSE(m.keyboard.ran_dry());
}

TEST_F(FormTest, ChangeOfTheFromName) {
  const uint32_t pos = stored_pair(kNewYorkLosAngeles, 3937);
  bar_on(6);
  prepare(2, pos);
  m.type("Newark").keys({kEnter});
  m.keys({kCtrlEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 0);
  std::string expected = kNewYorkLosAngelesBytes;
  // NAME1 starts at offset 23, after the numbers. The typed name replaces the whole old one, so no
  // rest of "New York" may follow "Newark".
  expected.replace(23, 30, padded("Newark"));
  EXPECT_EQ(stored(pos), expected);
  EXPECT_EQ(data::POINTER(DIST), pos);
}

TEST_F(FormTest, SydneyTokyoIsComputedOnTheForm) {
  const uint32_t pos = stored_pair(kSydneyTokyo);
  bar_on(6);
  prepare(2, pos);
  std::string miles, kilos;
  // The probe runs before any key is read. The stored distance is 0, so the figures seen here were
  // computed as the form opened.
  m.at([&] {
    miles = form_text(7, 14, 12, 6);
    kilos = form_text(7, 14, 27, 6);
  });
  m.keys({kCtrlEnter});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(miles, " 4,861");
  EXPECT_EQ(kilos, " 7,823");
  data::GET(DIST, pos);
  EXPECT_EQ(DIS_DIST.num(), 7823);
}

TEST_F(FormTest, CtrlEscLeavesWithoutWriting) {
  const uint32_t pos = stored_pair(kNewYorkLosAngeles, 1);
  const std::string before = stored(pos);
  bar_on(6);
  prepare(2, pos);
  // The new name is completed and so accepted by the form, yet leaving with Ctrl-Esc must keep it
  // out of the file.
  m.type("Changed").keys({kEnter, kCtrlEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(stored(pos), before);
}

TEST_F(FormTest, EscInTheFromNameLeavesWithoutWriting) {
  const uint32_t pos = stored_pair(kNewYorkLosAngeles, 1);
  const std::string before = stored(pos);
  bar_on(6);
  prepare(2, pos);
  // Two Enters lead to the first latitude minutes. Two Esc step back over the degrees to the name,
  // and the third leaves the form.
  m.keys({kEnter, kEnter, kEsc, kEsc, kEsc});  // back to the name, then out
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(stored(pos), before);
  EXPECT_EQ(m.keyboard.pending(), 0u);
}

// --- deleting ----------------------------------------------------------------

struct DeleteCase {
  const char* what;
  std::vector<int> keys;
  bool deleted;
  int beeps;
};

// Runs each key script on a file of two pairs, to show that the deletion hits the prepared record
// alone.
class DeletePrompt : public FormTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletePrompt, WaitsForEnterOrLeaves) {
  const DeleteCase& c = GetParam();
  const uint32_t keep = stored_pair(kSydneyTokyo, 7823);
  const uint32_t pos = stored_pair(kNewYorkLosAngeles, 3937);
  bar_on(6);
  prepare(3, pos);
  for (int k : c.keys) m.keys({k});
  EXPECT_EQ(run(), -1) << c.what;
  EXPECT_EQ(ACTION, c.deleted ? 0 : 3) << c.what;
  EXPECT_EQ(m.beeps(), c.beeps) << c.what;
  // stored() gives an empty string for a record that cannot be read, which is the proof of
  // deletion.
  EXPECT_EQ(stored(pos), c.deleted ? "" : kNewYorkLosAngelesBytes) << c.what;
  EXPECT_NE(stored(keep), "") << c.what << ": the other pair stays";
  EXPECT_EQ(m.keyboard.pending(), 0u) << c.what;
}

// In the F1 row the Enter only closes the key help. If it reached the prompt as well, the pair
// would be deleted and the Esc would be left over.
INSTANTIATE_TEST_SUITE_P(
    Keys, DeletePrompt,
    testing::Values(
        DeleteCase{"Enter deletes", {kEnter}, true, 0},
        DeleteCase{"Ctrl-Enter deletes", {kCtrlEnter}, true, 0},
        DeleteCase{"Esc leaves", {kEsc}, false, 0},
        DeleteCase{"Ctrl-Esc leaves", {kCtrlEsc}, false, 0},
        DeleteCase{"a letter beeps, Up is ignored", {'x', kUp, kEnter}, true, 1},
        DeleteCase{"a digit beeps, then Esc", {'7', kEsc}, false, 1},
        DeleteCase{"F3 and an unnamed key beep", {keys::kF1 + 2, keys::kOther, kEnter}, true, 2},
        DeleteCase{"F1 shows the keys, the key that closes them is not read",
                   {keys::kF1, kEnter, kEsc}, false, 0}),
    testnames::ByWhat());

// --- write errors ------------------------------------------------------------

struct WriteErrorCase {
  int action;
  bool close_file;  // the file closed: ADD cannot write
  const char* message;
};

const char* action_name(int action) {
  return action == 1 ? "Adding" : action == 2 ? "Changing" : "Deleting";
}

class WriteError : public FormTest, public testing::WithParamInterface<WriteErrorCase> {};

TEST_P(WriteError, ShowsTheStopBoxAndCountsAsDone) {
  const WriteErrorCase& c = GetParam();
  bar_on(6);
  data::CLEAR(DIST);
  // Without a current record, a change or a delete has nothing to act on and fails. An add does
  // not depend on one, so for that case the file is closed instead.
  data::GET(DIST, 0);  // no current record
  if (c.close_file) data::CLOSE(DIST);
  ACTION = static_cast<int16_t>(c.action);
  std::string box;
  // Adding and changing need a From name, or Ctrl-Enter would stop at the blank field and never
  // try to write. Deleting only waits for the key.
  if (c.action != 3) m.type("Nowhere");
  m.keys({kCtrlEnter}).at([&] { box = m.row_text(13); });
  m.keys({kEnter});
  EXPECT_EQ(run(), -1);
  // The box quotes the message and keeps its first 46 characters.
  const std::string quoted = ("'" + std::string(c.message) + "'").substr(0, 46);
  // Only the delete message is cut: with its quotes it has 48 characters, so the final T and the
  // closing quote are lost. The other two have 44 and 43 and appear whole.
  EXPECT_NE(box.find(quoted), std::string::npos) << box;
  EXPECT_EQ(ACTION, 0) << "Enter in the box counts the operation as done";
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WriteError,
    testing::Values(
        WriteErrorCase{1, true, "Error: RECORD NOT AVAILABLE Adding to DIST"},
        WriteErrorCase{2, false, "Error: RECORD NOT AVAILABLE Changing DIST"},
        WriteErrorCase{3, false, "Error: RECORD NOT AVAILABLE Deleting from DIST"}),
    [](const auto& info) { return std::string(action_name(info.param.action)); });

TEST_F(FormTest, EscInTheStopBoxEndsTheProgram) {
  bar_on(6);
  data::CLEAR(DIST);
  data::GET(DIST, 0);
  ACTION = 3;
  // Enter confirms the delete, which fails for want of a current record and brings up the stop
  // box; Esc then answers the box.
  m.keys({kEnter, kEsc});
  EXPECT_EQ(run(), 0);
}

}  // namespace
