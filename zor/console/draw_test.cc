#include "zor/console/draw.h"

#include <gtest/gtest.h>

#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"

namespace {

void fresh_console() {
  headless_start(80, 24);
  MACHINE = 0;
  use_esc_cursor = 0;
  WIDTH_X = 80;
  colour_defaults();
  console_install();
}

TEST(Draw, FitsWholeCharactersAndPads) {
  struct Case {
    const char* text;
    std::size_t max, width;
    const char* want;
  } cases[] = {
      {"ab表c", 4, 6, "ab表  "},   // cut exactly after the pair
      {"ab表c", 3, 4, "ab  "},     // the pair does not fit
      {"表", 2, 0, "表"},          // 95 5C at the end stays whole
      {"A\x95", 2, 3, "A\x95 "},   // a lead byte without its trail is one byte
      {"ｱｲｳ", 2, 2, "ｱｲ"},         // half-width katakana are one byte each
  };
  for (const Case& c : cases) EXPECT_EQ(draw_fit(c.text, c.max, c.width), c.want) << c.text;
}

TEST(Draw, BarCoversTheRowAndColoursEndThere) {
  fresh_console();
  draw_bar(0, "36;7", 6, "【題】");
  draw_text(0, 1, "x");
  EXPECT_EQ(scr_row_utf8(0), u8"      【題】");
  for (int x : {0, 5, 6, 79}) {
    EXPECT_EQ(scr_attr_at(x, 0).fg, 6) << x;
    EXPECT_TRUE(scr_attr_at(x, 0).flags & SA_REVERSE) << x;
  }
  EXPECT_EQ(scr_attr_at(0, 1), scr_attr{});  // what follows is in the normal colour
}

TEST(Draw, ClearsRowsInTheNormalColour) {
  fresh_console();
  draw_coloured("33;7", 0, 3, "abcdef");
  draw_text(0, 4, "ghi");
  draw_text(0, 5, "jkl");
  draw_clear_from(3, 3);
  draw_clear_rows(4, 4);
  EXPECT_EQ(scr_row_utf8(3), "abc");
  EXPECT_EQ(scr_attr_at(4, 3), scr_attr{});
  EXPECT_EQ(scr_row_utf8(4), "");
  EXPECT_EQ(scr_row_utf8(5), "jkl");
  draw_clear_screen();
  EXPECT_EQ(scr_row_utf8(5), "");
  EXPECT_EQ(scr_cursor_x(), 0);
  EXPECT_EQ(scr_cursor_y(), 0);
}

}  // namespace
