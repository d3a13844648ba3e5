// The screens in monochrome (NO_COLOR): every cell grey on black except
// the highlights and the bar, black on grey, and the held angles of the
// form, still hidden (black on black).
#include <gtest/gtest.h>

#include <set>

#include "app/dist.h"
#include "app/globals.h"
#include "list_fixture.h"
#include "platform/keys.h"
#include "tests/support/headless.h"

namespace {

std::set<int> colours(const headless::Machine& m) {
  std::set<int> out;
  for (const platform::Cell& c : m.display.grid()) out.insert(c.attr);
  return out;
}

TEST(Monochrome, MenuHighlightInReverseTheRestPlain) {
  headless::Machine m;
  screen::set_monochrome(true);
  std::set<int> seen;
  int show = 0, print = 0;
  m.at([&] {
    seen = colours(m);
    show = m.attr(6, 32);
    print = m.attr(8, 32);
  }).keys({keys::kEsc});
  EXPECT_EQ(m.run(GEOSPAN), -1);
  EXPECT_EQ(seen, (std::set<int>{0x07, 0x70}));
  EXPECT_EQ(show, 0x70);
  EXPECT_EQ(print, 0x07);
}

class MonochromeList : public listtest::ListTest {};

TEST_F(MonochromeList, BarInReverseAndTheFormsAnglesHidden) {
  for (int i = 1; i <= 5; ++i) add(listtest::pname(i), "TO", 10.0 * i);
  screen::set_monochrome(true);
  std::set<int> list_colours, form_colours;
  int bar = 0, row = 0;
  m.keys({keys::kDown});
  probe([&] {
    list_colours = colours(m);
    bar = m.attr(listtest::screen_row(2), 30);
    row = m.attr(listtest::screen_row(1), 30);
  });
  m.keys({keys::kIns});
  probe([&] { form_colours = colours(m); });
  m.keys({keys::kCtrlEsc, keys::kEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(list_colours, (std::set<int>{0x07, 0x70}));
  EXPECT_EQ(bar, 0x70);
  EXPECT_EQ(row, 0x07);
  EXPECT_EQ(form_colours, (std::set<int>{0x00, 0x07, 0x70}));
}

}  // namespace
