// Help lines and their escapes; repainting rows and the whole screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/screen.h"
#include "zor/menu/help.h"
#include "zor/menu/repaint.h"
#include "zor/record/form.h"
#include "zor/shell/testing.h"

namespace {

TEST(HelpLine, Escapes) {
  struct c {
    std::string line;
    std::string sent;
    bool with_end;
  };
  const c cases[] = {
      {"plain", "plain", true},
      {"\\c\"33;7\"注意\\c\"\"です", "\x1b[33;7m注意\x1b[mです", true},
      {"a\\b", "a\\b", true},
      {"abc\\e and more", "abc", false},
      {"\\end", "", false},
      {"x\\c33;7\"y", "x", false},     // no opening quote
      {"x\\c\"33;7y", "x", false},     // no closing quote
      {"\\c\"2J\"z", "z", true},       // only attribute numbers reach the console
      {"表\\c\"1\"x", "表\x1b[1mx", true},  // 表 ends in 0x5C: no escape there
      {"\x95\\e", "\x95\\e", true},   // the same byte after a first byte is the character's second
      {"end\\", "end\\", true},
      // Control bytes of the file itself are shown as blanks: a key
      // redefinition (ESC [ 90 ; "..." p) or any other sequence never
      // reaches the console from a help file.
      {"a\x1b[90;\"Zls\"p", "a [90;\"Zls\"p", true},
      {"x\ry\x07\x7f", "x y  ", true},
  };
  for (const c& k : cases) {
    bool with_end = true;
    EXPECT_EQ(help_render(k.line, with_end), k.sent) << k.line;
    EXPECT_EQ(with_end, k.with_end) << k.line;
  }
}

using repaint_test = zor_test;

void people(zor_harness& h) {
  ASSERT_TRUE(harness_make_db("P", {"NAME,1,0", "MEMO,3,1"}, {{"Abe", "1\n2\n3\n4\n"}},
                              {{"byname", {"NAME,1,0"}}}));
  ASSERT_TRUE(h.start({"Y=0", "P"}));
}

TEST_F(repaint_test, RowsComeBackAsTheyWere) {
  people(*h);
  std::string before = h->screen();
  for (int r = 0; r < 10; ++r) scr_clear_span(r, 0, 79, scr_attr{});
  h->call([] {
    chg(0, 9);
    return 1;
  });
  EXPECT_EQ(h->screen(), before);
}

TEST_F(repaint_test, TheWholeScreenComesBack) {
  people(*h);
  std::string before = h->screen();
  scr_clear_all(scr_attr{});
  EXPECT_EQ(h->call([] { return recover_dsp(); }), 1);
  EXPECT_EQ(h->screen(), before);
  EXPECT_NE(h->row(4).find("[   4]"), std::string::npos);
}

TEST_F(repaint_test, TheUsagePageForStandardOutput) {
  file("ZOR.HLP", "#USAGE\nzor \\c\"1\"switches\\c\"\"\nnext\\e\n\\end\n");
  people(*h);
  std::string plain = usage_text(false);
  EXPECT_NE(plain.find("zor switches\nnext"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(usage_text(true).find("\x1b[1mswitches"), std::string::npos);
}

}  // namespace
