// Text find and replace in edit mode on the headless screen: the search on
// a table of Japanese texts (never from the second byte of a double-byte
// character), replacements longer and shorter than the match, the
// whole-text replace in a field whose text wraps, the confirmation with its
// highlight, the directions, Ctrl-L, a field with no room, and the record
// registered afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/search/index_cmd.h"
#include "zor/search/textfind.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

constexpr const char* CTRL_Q = "\x11";
constexpr const char* CTRL_L = "\x0c";
constexpr const char* CTRL_T = "\x14";
constexpr const char* RIGHT = "\x04";

// ---- the search itself, on plain texts

struct search_case {
  const char* text;  // UTF-8; "\n" stands for a line end (NUL in the editor)
  const char* key;
  long first;
  bool backward;
  long found;        // byte offset in the Shift-JIS text, -1 none
};

std::string editor_text(const std::string& sjis) {
  std::string t = sjis;
  for (char& c : t)
    if (c == '\n') c = '\0';
  return t;
}

TEST(text_search, NeverFromTheSecondByteOfACharacter) {
  const search_case cases[] = {
      {u8"アイ", "A", 0, false, -1},            // 83 41 83 43: 41 is ア's second byte
      {u8"アイ", u8"Aイ", 0, false, -1},       // a match across the boundary of ア
      {u8"アイA", "A", 0, false, 4},            // the real A
      {u8"表示", "\\", 0, false, -1},           // 95 5C: the backslash is 表's second byte
      {u8"ポ|", "|", 0, false, 2},              // 83 7C 7C: only the last byte is "|"
      {u8"ポ|", "|", 2, true, 2},
      {u8"ポ|", "|", 1, true, -1},              // backward from inside ポ
      {u8"東京と東京", u8"東京", 1, false, 6},   // forward from a second byte: the next one
      {u8"東京と東京", u8"東京", 5, true, 0},
      {u8"東京と東京", u8"東京", -1, false, 0},  // "before the text": the first byte tested
      {u8"ab\ncd", "bc", 0, false, -1},         // never across a line end
      {u8"ab\ncd", "cd", 0, false, 3},
      {u8"ｱｲ", u8"ｲ", 0, false, 1},             // half-width kana stand alone
      {u8"aアア", u8"ア", 2, false, 3},          // 61 83 41 83 41: from 2 (a second byte) on
      {u8"ab", "abc", 0, false, -1},
  };
  for (const search_case& c : cases) {
    std::string text, key;
    ASSERT_TRUE(utf8_to_sjis(c.text, text));
    ASSERT_TRUE(utf8_to_sjis(c.key, key));
    text = editor_text(text);
    EXPECT_EQ(text_search(text.data(), text.size(), c.first, key, c.backward), c.found)
        << c.text << " / " << c.key << " from " << c.first;
  }
}

// ---- in edit mode

// The current field's text as the editor holds it, line ends as "\n".
std::string field_text() {
  if (!rec.ff || !rec.ff->fdata) return "?";
  std::string t(rec.ff->fdata, rec.ff->text_size);
  for (char& c : t)
    if (c == '\0') c = '\n';
  return sjis_to_utf8(t);
}

// Every record of the database as stored, in file order.
std::vector<std::string> stored_memos() {
  std::vector<std::string> out;
  Index_Obj* phys = ihandle(rec.db, I_PHYSICAL);
  std::vector<char> buf(8192);
  char* f[8] = {};
  for (int r = ifindhead(rec.db, phys); r == 1; r = ifindnext(rec.db, phys))
    if (igetrec(rec.db, phys, f, buf.data(), static_cast<int>(buf.size())) == 1)
      out.push_back(sjis_to_utf8(f[1] ? f[1] : ""));
  return out;
}

// The rows a text of double- and single-width characters takes on an
// 80-column screen (a double-byte character never starts in the last
// column), as the screen shows them.
std::vector<std::string> wrapped(const std::string& utf8) {
  std::string s;
  EXPECT_TRUE(utf8_to_sjis(utf8, s));
  std::vector<std::string> rows(1);
  int col = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sjis_char_len(s, i);
    int w = static_cast<int>(n);
    if (col + w > 80) {
      rows.emplace_back();
      col = 0;
    }
    rows.back() += s.substr(i, n);
    col += w;
    i += n;
    if (col == 80 && i < s.size()) {
      rows.emplace_back();
      col = 0;
    }
  }
  for (std::string& r : rows) r = sjis_to_utf8(r);
  return rows;
}

struct textfind_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    file("ZOR.DEF", "#START\n#END\n");
    install();
  }
  void fresh_harness() {
    h = std::make_unique<zor_harness>(80, 24);
    install();
  }
  static void install() {
    edit_install();
    index_install();
    // The quick commands are another module's: F and A reach the set-up.
    hooks.quick_command = [](int key) {
      int k = key & 0x1F;
      if (k == ('F' & 0x1F)) return hooks.find_replace_input('F');
      if (k == ('A' & 0x1F)) return hooks.find_replace_input('A');
      return 0;
    };
  }
  void TearDown() override {
    hooks = shell_hooks{};
    zor_test::TearDown();
  }
  void memo(const std::string& utf8, const char* memo_def = "MEMO,4,1") {
    ASSERT_TRUE(harness_make_db("NOTE", {"NAME,1,0", memo_def}, {{"Abe", sj(utf8)}},
                                {{"byname", {"NAME,1,0"}}}));
  }
  // The program on NOTE in edit mode on the MEMO field.
  int run() { return h->run({"Y=0", "-F2", "NOTE"}); }
  // Ctrl-Q A: the texts, then the direction (0 ↓, 1 ↑, 2 全域) and, for the
  // whole text, the confirmation (true: あり).
  void replace(const std::string& key, const std::string& by, int direction, bool ask = false) {
    h->keys(std::string(CTRL_Q) + "A");
    h->utf8(key);
    h->keys("\r");
    h->utf8(by);
    h->keys("\r");
    for (int i = 0; i < direction; ++i) h->keys(RIGHT);
    h->keys("\r");
    if (direction == 2) h->keys(ask ? "\r" : " \r");
  }
  void find(const std::string& key, int direction) {
    h->keys(std::string(CTRL_Q) + "F");
    h->utf8(key);
    h->keys("\r");
    for (int i = 0; i < direction; ++i) h->keys(RIGHT);
    h->keys("\r");
  }
  static void sound() {
    Isam_Report r = icheck_db(rec.db);
    EXPECT_EQ(r.status, Isam_Report::sound) << r.text();
  }
};

struct replace_case {
  const char* text;
  const char* key;
  const char* by;
  const char* result;
};

TEST_F(textfind_test, WholeTextReplacesLongerAndShorterAndKeepsCharactersWhole) {
  const replace_case cases[] = {
      {u8"東京と大阪と東京", u8"東京", u8"東京都", u8"東京都と大阪と東京都\n"},  // longer
      {u8"東京都と京都府", u8"京都", u8"都", u8"東都と都府\n"},                // shorter
      {u8"株式会社ABC", u8"株式会社", "", u8"ABC\n"},                          // to nothing
      {"aaa", "a", "ba", "bababa\n"},                                          // stops after aaa
      {u8"アイA", "A", "B", u8"アイB\n"},       // not the second byte of ア (83 41)
      {u8"表示\\", "\\", "/", u8"表示/\n"},     // not the second byte of 表 (95 5C)
      {u8"一行目\n二行目の一\n", u8"一", u8"壱", u8"壱行目\n二行目の壱\n"},
      {u8"アイウ", u8"Aイ", "x", u8"アイウ\n"},  // across ア: no match
  };
  for (const replace_case& c : cases) {
    memo(c.text);
    h->keys("\r");
    replace(c.key, c.by, 2);
    h->then([&] { EXPECT_EQ(field_text(), c.result) << c.text; });
    h->keys(CTRL_T);
    h->then([&] {
      // An unchanged record is not written again.
      std::string stored = c.result == std::string(c.text) + "\n" ? c.text : c.result;
      EXPECT_EQ(stored_memos(), std::vector<std::string>{stored}) << c.text;
      sound();
    });
    EXPECT_EQ(run(), ZH_MORE_KEYS) << c.text;
    fresh_harness();
  }
}

TEST_F(textfind_test, WholeTextReplaceInAFieldThatWraps) {
  // 50 "あa" pairs: 150 bytes, one line over two screen rows; a doubled "a"
  // pushes the double-byte characters along the rows.
  std::string text, result;
  for (int i = 0; i < 50; ++i) {
    text += u8"あa";
    result += u8"あaa";
  }
  memo(text);
  h->keys("\r");
  h->then([&] {
    std::vector<std::string> rows = wrapped(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(h->row(5), rows[0]);
    EXPECT_EQ(h->row(6), rows[1]);
  });
  replace("a", "aa", 2);
  h->then([&] {
    EXPECT_EQ(field_text(), result + "\n");
    std::vector<std::string> rows = wrapped(result);
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h->row(5 + i), rows[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(h->pause_messages().back(), u8"終了しました");
    EXPECT_EQ(sh.macro_found_flag, 0);  // the last search found nothing more
  });
  // Back again: every "aa" to "a"; the rows shrink to two.
  replace("aa", "a", 2);
  h->then([&] {
    EXPECT_EQ(field_text(), text + "\n");
    std::vector<std::string> rows = wrapped(text);
    EXPECT_EQ(h->row(5), rows[0]);
    EXPECT_EQ(h->row(6), rows[1]);
    EXPECT_EQ(h->row(7), "");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(textfind_test, AskingBeforeEachReplacementShowsTheMatch) {
  memo(u8"猫と猫と猫");
  h->keys("\r");
  replace(u8"猫", u8"犬", 2, true);
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"変換しますか? (Y[ret]/N[space]/中止[esc]):");
    // The first 猫 (columns 0-1) highlighted, the second not.
    EXPECT_FALSE(scr_attr_at(0, 5) == scr_attr_at(2, 5));
    EXPECT_TRUE(scr_attr_at(4, 5) == scr_attr_at(2, 5));
    EXPECT_EQ(rec.ff->px, 0);
  });
  h->keys("y");
  h->then([&] {
    EXPECT_EQ(field_text(), u8"犬と猫と猫\n");
    EXPECT_EQ(rec.ff->px, 4);  // on the second 猫, shown highlighted
    EXPECT_FALSE(scr_attr_at(4, 5) == scr_attr_at(2, 5));
    EXPECT_TRUE(scr_attr_at(0, 5) == scr_attr_at(2, 5));
  });
  h->keys("n");  // skipped: written back in the normal colour
  h->then([&] {
    EXPECT_EQ(rec.ff->px, 8);
    EXPECT_TRUE(scr_attr_at(4, 5) == scr_attr_at(2, 5));
    EXPECT_FALSE(scr_attr_at(8, 5) == scr_attr_at(2, 5));
  });
  h->keys("\x1b");  // ESC ends the command
  h->then([&] {
    EXPECT_EQ(field_text(), u8"犬と猫と猫\n");
    EXPECT_TRUE(scr_attr_at(8, 5) == scr_attr_at(2, 5));
    EXPECT_EQ(h->row(1), "");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(textfind_test, FindForwardBackwardAndRepeat) {
  memo(u8"東京\n大阪\n東京");
  h->keys("\r");
  find(u8"東京", 0);  // the one at the cursor does not count
  h->then([&] {
    EXPECT_EQ(rec.ff->py, 7);
    EXPECT_EQ(rec.ff->px, 0);
    EXPECT_EQ(sh.macro_found_flag, 1);
    EXPECT_EQ(ed.find_replace_flag, 'F');
  });
  h->keys(CTRL_L);  // no further one forward
  h->then([&] {
    EXPECT_EQ(h->pause_messages().back(), u8"見つかりません");
    EXPECT_EQ(sh.macro_found_flag, 0);
    EXPECT_EQ(rec.ff->py, 7);
  });
  find(u8"京", 1);  // backward from the last 東京
  h->then([&] {
    EXPECT_EQ(rec.ff->py, 5);
    EXPECT_EQ(rec.ff->px, 2);
  });
  h->keys(CTRL_L);
  h->then([&] { EXPECT_EQ(h->pause_messages().back(), u8"見つかりません"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(textfind_test, DirectionalReplaceAsksAndReplacesOnce) {
  memo("x a a");
  h->keys("\r");
  replace("a", "bb", 0);
  h->then([&] { EXPECT_EQ(h->row(1), u8"変換しますか? (Y[ret]/N[space]/中止[esc]):"); });
  h->keys("y");
  h->then([&] {
    EXPECT_EQ(field_text(), "x bb a\n");
    EXPECT_EQ(ed.find_replace_flag, 'A');
  });
  h->keys(CTRL_L);  // the next one, asked again
  h->keys("\r");
  h->then([&] { EXPECT_EQ(field_text(), "x bb bb\n"); });
  h->keys(CTRL_L);
  h->then([&] { EXPECT_EQ(h->pause_messages().back(), u8"ありませんでした"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(textfind_test, AReplacementWithoutRoomStops) {
  // A fixed-length field of one row holds at most 79 bytes and its line end.
  memo(std::string(70, 'a') + "b", "MEMO,1,0");
  h->keys("\r");
  replace("b", std::string(20, 'c'), 2);
  h->then([&] {
    EXPECT_EQ(field_text(), std::string(70, 'a') + "b\n");
    EXPECT_EQ(h->pause_messages().back(), u8"*** テキストがいっぱいです ***");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(textfind_test, GivingUpTheSetUpKeepsTheLastOne) {
  memo("a b a b");
  h->keys("\r");
  find("b", 0);
  h->then([&] { EXPECT_EQ(rec.ff->px, 2); });
  h->keys(std::string(CTRL_Q) + "F\x1b");  // given up at the text
  h->keys(std::string(CTRL_Q) + "Aa\rz\r  \r\x1b");  // given up at the confirmation
  h->keys(CTRL_L);
  h->then([&] {
    EXPECT_EQ(tf.search_key, "b");
    EXPECT_EQ(ed.find_replace_flag, 'F');
    EXPECT_EQ(rec.ff->px, 6);
    EXPECT_EQ(field_text(), "a b a b\n");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(textfind_test, TheDirectionChoiceFollowsTheText) {
  memo("abc");
  h->keys("\r");
  h->keys(std::string(CTRL_Q) + "Fabc\r");
  h->then([&] {
    // After the 3-byte text: column 15.
    EXPECT_EQ(h->row(1), u8"検索文字列:abc ↓方向検索 ↑方向検索");
  });
  h->keys(std::string(RIGHT) + RIGHT);  // wraps to the first
  h->then([&] { EXPECT_FALSE(scr_attr_at(15, 1) == scr_attr_at(26, 1)); });
  h->keys("\x1b");  // the row cleared, the choice shown again
  h->then([&] { EXPECT_EQ(h->row(1), u8"               ↓方向検索 ↑方向検索"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

}  // namespace
