// The pull-down menus on the headless screen: items and their keys, the
// moves between selectable items, the drawing, the shipped ZOR.DEF menus,
// and a menu command run in the selection mode.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/menu/menu.h"
#include "zor/shell/base/config.h"
#include "zor/shell/select.h"
#include "zor/shell/testing.h"

namespace {

TEST(MenuItem, KeysOfItems) {
  struct c {
    const char* item;
    int key;
  };
  const c cases[] = {  // Shift-JIS items
      {"A:追加  ", 'A'},
      {"^Z:shell", KEY_CTRL_Z},
      {"^M:編集 ", KEY_CR},
      {"^m:edit ", KEY_CR},      // the letter's control code, not "m" - 0x40
      {"^1:one  ", '1'},         // no control code: the character itself
      {"--------", -1},          // no colon: not selectable
      {"", -1},
      {":alone  ", KEY_ESC},     // nothing before the colon
      {"あ:kana ", KEY_ESC},     // a double-byte character before it
      {"x^:odd  ", '^'},
      {"ｱ:kana  ", 0xB1},        // a half-width katakana is a key of its own
  };
  for (const c& k : cases) {
    EXPECT_EQ(menu_item_key(k.item), k.key) << k.item;
  }
}

using menu_test = zor_test;

// Colours as the screen model holds them.
scr_attr colour(std::uint8_t fg, bool reverse) {
  scr_attr a;
  a.fg = fg;
  if (reverse) a.flags = SA_REVERSE;
  return a;
}
constexpr std::uint8_t WHITE = 7, CYAN = 6, GREEN = 2;

class menu_screen : public menu_test {
 protected:
  // A database and the two menu sections; the program started with -M.
  void start(const std::string& smenu, const std::string& imenu = "menu=[0+8+0]*1*1\nQ:quit\n") {
    ASSERT_TRUE(harness_make_db("P", {"NAME,1,0", "MEMO,3,1"}, {{"Abe", "a\n"}, {"Kato", "k\n"}},
                                {{"byname", {"NAME,1,0"}}}));
    file("ZOR.DEF", "#START\n#END\n#SMENU\n" + smenu + "#END\n#IMENU\n" + imenu + "#END\n");
    ASSERT_TRUE(h->start({"-M", "P"}));
    menu_install();
  }
  int run_menu(int id = 0) {
    return h->call([id] { return menu(id); });
  }
  // The cell at (x, y) and the item highlighted there.
  bool lit(int x, int y) const { return scr_at(x, y).attr == colour(CYAN, true); }
};

// The edge case of a row with a filler: Ctrl-D from B:末尾 goes straight to
// L:一覧; neither direction wraps; CR gives the item's key.
TEST_F(menu_screen, MovesSkipItemsWithoutAColon) {
  start("start=2\nline=12\nmenu=[0+8+0]*4*1\nA:追加  B:末尾  --------L:一覧  \n");
  const menu_config& m = menus[0];
  EXPECT_EQ(s_s(0, 2, 1, KEY_RIGHT), 2);
  EXPECT_EQ(s_s(0, 4, 1, KEY_RIGHT), 0);
  EXPECT_EQ(s_s(0, 4, 1, KEY_LEFT), 2);
  EXPECT_EQ(s_s(0, 1, 1, KEY_LEFT), 0);
  h->then([&] {
    EXPECT_EQ(m.site_y, 12);
    EXPECT_TRUE(lit(8, 12));  // the start item, B:末尾
    EXPECT_FALSE(lit(0, 12));
  });
  h->keys("\x04");
  h->then([&] {
    EXPECT_TRUE(lit(24, 12));
    EXPECT_FALSE(lit(8, 12));
    EXPECT_FALSE(lit(16, 12));
  });
  h->keys("\x04\x04\r");  // the end of the row: it stays on L
  EXPECT_EQ(run_menu(), 'L');
  h->keys("\x13\x13\x13\x13\r");  // back past B to A, and no further
  EXPECT_EQ(run_menu(), 'A');
}

// Up and down go to the next row whose item in the same column has a
// colon; the bar, the rows and the current item in their colours.
TEST_F(menu_screen, RowsColoursAndTheBar) {
  start("start=1\nline=8\nbar=\n title\nmenu=[2+6+1]*2*3\n  a:one  b:two\n  ------ c:tri\n  ^Z:sh\n");
  h->then([&] {
    EXPECT_EQ(h->row(5), " title");
    EXPECT_EQ(h->row(6), "  a:one  b:two");
    EXPECT_EQ(h->row(8), "  ^Z:sh");
    EXPECT_EQ(scr_at(70, 5).attr, colour(WHITE, false));  // the bar's whole row
    EXPECT_EQ(scr_at(70, 7).attr, colour(WHITE, false));
    EXPECT_TRUE(lit(2, 6));
  });
  h->keys("\x18");  // down: the row of "------" has nothing there: to ^Z
  h->then([&] {
    EXPECT_TRUE(lit(2, 8));
    EXPECT_FALSE(lit(2, 6));
    EXPECT_EQ(scr_at(2, 6).attr, colour(WHITE, false));
  });
  h->keys("\x18\r");  // no row below
  EXPECT_EQ(run_menu(), KEY_CTRL_Z);
  h->keys("\x04\x18\x18\r");  // right to b, down to c, no further
  EXPECT_EQ(run_menu(), 'c');
  h->keys("\x04\x18\x05\x05\r");  // and back up
  EXPECT_EQ(run_menu(), 'b');
  h->keys("q");  // any other key is given back
  EXPECT_EQ(run_menu(), 'q');
  h->keys("\x1b");
  EXPECT_EQ(run_menu(), KEY_ESC);
}

// The list menu has its own colours.
TEST_F(menu_screen, TheListMenusColours) {
  start("menu=[0+8+0]*1*1\nQ:quit\n", "start=1\nline=10\nmenu=[0+8+0]*2*1\nA:add   Q:back  \n");
  h->then([&] {
    EXPECT_EQ(scr_at(0, 10).attr, colour(GREEN, true));
    EXPECT_EQ(scr_at(8, 10).attr, colour(WHITE, false));
  });
  h->keys("\x04\r");
  EXPECT_EQ(run_menu(1), 'Q');
}

// A menu that would reach the function-key row is drawn higher; a typed
// double-byte character comes back as its first byte, the second dropped.
TEST_F(menu_screen, AMenuBelowTheFormMovesUpAndKanjiIsOneKey) {
  start("line=40\nmenu=[0+8+0]*1*2\nS:next  \nD:prev  \n");
  h->then([&] {
    EXPECT_EQ(menus[0].site_y, MAX_Y_SIZE - 1);
    EXPECT_EQ(h->row(MAX_Y_SIZE), "D:prev");
    EXPECT_EQ(h->row(MAX_Y_SIZE + 1).find("D:prev"), std::string::npos);
  });
  h->utf8(u8"あ");
  h->keys("x");
  std::string a = "あ";  // Shift-JIS
  EXPECT_EQ(run_menu(), static_cast<unsigned char>(a[0]));
  EXPECT_EQ(h->call([] { return getkey(); }), 'x');  // the second byte went with the first
}

// On the J-3100 kind the menu's last row is the one above the form's last,
// whatever line= says.
TEST_F(menu_screen, TheJ3100KeepsItsMenuAboveItsLastRow) {
  ASSERT_TRUE(harness_make_db("P", {"NAME,1,0"}, {{"Abe"}}));
  file("ZOR.DEF", "#START\n#END\n#SMENU\nline=5\nmenu=[0+8+0]*1*2\nS:next  \nD:prev  \n#END\n"
                  "#IMENU\nmenu=[0+8+0]*1*1\nQ:quit\n#END\n");
  ASSERT_TRUE(h->start({"-J", "-M", "P"}));
  menu_install();
  ASSERT_EQ(MACHINE, 2);
  h->then([&] {
    EXPECT_EQ(menus[0].site_y, MAX_Y_SIZE - 2);
    EXPECT_EQ(h->row(MAX_Y_SIZE - 1), "D:prev");
  });
  h->keys("\r");
  EXPECT_EQ(run_menu(), 'S');
}

// A menu of more rows than the form has: it starts at row 1, its rows below
// the form's last row are neither drawn nor highlighted, and its items
// there can still be chosen.
TEST_F(menu_screen, AMenuTallerThanTheForm) {
  int rows = MAX_Y_SIZE + 4;
  std::string def = "line=40\nmenu=[0+8+0]*1*" + std::to_string(rows) + "\n";
  for (int r = 1; r <= rows; ++r) def += (r == rows ? "Q:" : "S:") + std::string(r < 10 ? "r0" : "r") + std::to_string(r) + "\n";
  start(def);
  std::string below;
  h->then([&] {
    EXPECT_EQ(menus[0].site_y, 1);
    EXPECT_EQ(h->row(1), "S:r01");
    EXPECT_EQ(h->row(MAX_Y_SIZE), "S:r" + std::to_string(MAX_Y_SIZE));
    below = h->row(MAX_Y_SIZE + 1);
    EXPECT_EQ(below.find("S:r"), std::string::npos);
  });
  h->keys(std::string(static_cast<std::size_t>(rows), '\x18'));  // down to the last row, past the form
  h->then([&] {
    EXPECT_EQ(h->row(MAX_Y_SIZE + 1), below);
    for (int x = 0; x < 8; ++x) EXPECT_FALSE(lit(x, MAX_Y_SIZE + 1));
  });
  h->keys("\r");
  EXPECT_EQ(run_menu(), 'Q');
}

// A menu that was not read (no -M sections) gives ESC at once.
TEST_F(menu_test, NoMenuGivesEscape) {
  ASSERT_TRUE(harness_make_db("P", {"NAME,1,0"}, {{"Abe"}}));
  ASSERT_TRUE(h->start({"P"}));
  h->keys("S");
  EXPECT_EQ(h->call([] { return menu(0); }), KEY_ESC);
  EXPECT_EQ(h->keys_left(), 1);
}

// The menus of the shipped ZOR.DEF: every item's key is a command of its
// mode, in the order the file shows them.
TEST_F(menu_test, TheShippedMenus) {
  std::string def = std::string(ZOR_SOURCE_DIR_PATH) + "/share/ZOR.DEF";
  cfg.def_name = def;
  ASSERT_EQ(read_def_file("#SMENU\n"), 1);
  ASSERT_EQ(read_def_file("#IMENU\n"), 1);
  auto keys = [](int id) {
    std::string out;
    for (int r = 1; r <= menus[id].menu_count; ++r)
      for (int c = 1; c <= menus[id].menu_item; ++c) {
        int k = menu_item_key(menu_item(id, c, r));
        out += k == -1 ? '.' : k < 0x20 ? '^' : static_cast<char>(k);
        if (k > 0 && k < 0x20) out += static_cast<char>(k + '@');
      }
    return out;
  };
  EXPECT_EQ(keys(0), "SDTBRC^MAHKJQ");
  EXPECT_EQ(keys(1), "^E^X^R^C^MJMYKA.Q");
  EXPECT_EQ(menu_item(0, 3, 1), "T:先頭      ");
}

// Esc in the selection mode with -M: the menu's T goes to the first
// record, and the menu's rows are the record's again afterwards.
TEST_F(menu_screen, AMenuCommandInTheSelectionMode) {
  start("line=9\nbar=\n menu\nmenu=[0+8+0]*2*1\nT:first Q:quit  \n");
  std::string first = h->screen();
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  h->keys("\x1b");
  h->then([&] {
    EXPECT_EQ(h->row(8), " menu");
    EXPECT_EQ(h->row(9), "T:first Q:quit");
  });
  h->keys("\r");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
    std::string now = h->screen();
    auto without_row1 = [](std::string s) {
      std::size_t a = s.find('\n'), b = s.find('\n', a + 1);
      return s.erase(a, b - a);
    };
    EXPECT_EQ(without_row1(now), without_row1(first));
  });
  EXPECT_EQ(h->call([] { return select_field(); }), ZH_MORE_KEYS);
}

}  // namespace
