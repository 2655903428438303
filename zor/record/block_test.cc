// The block (Ctrl-K) and quick (Ctrl-Q) commands of edit mode, run by
// their keys on the headless screen and checked in the record registered
// afterwards; the file commands; the date stamp; the keyboard macro as
// macro text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/macro/macro.h"
#include "zor/record/edit.h"
#include "zor/record/recfile.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/testing.h"

namespace {

std::string bytes_of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The one record's values (the program must have ended).
std::vector<std::string> the_record() {
  std::vector<std::vector<std::string>> all = harness_records("B");
  return all.empty() ? std::vector<std::string>{} : all.front();
}

class block_test : public zor_test {
 protected:
  void SetUp() override {
    zor_test::SetUp();
    edit_install();
    recfile_install();
    make();
  }
  void make() {
    ::unlink("B.DB");
    ::unlink("B.IDX");
    ASSERT_TRUE(harness_make_db("B", {"氏名,1,0", "住所,2,0", "メモ,3,1"}, {{"abcdef\n", "\n", "一行目\n二行目\n"}},
                                {{"name", {"氏名,1,0"}}}));
  }
  // CR, the keys, Ctrl-T, then Q Y: the record afterwards.
  std::vector<std::string> edited(const std::string& keys) {
    h = std::make_unique<zor_harness>(80, 24);
    edit_install();
    recfile_install();
    make();
    h->keys("\r");
    h->keys(keys);
    h->keys("\x14QY");
    EXPECT_EQ(h->run({"Y=0", "I=name", "B"}), 0) << keys;
    return the_record();
  }
};

// Keys: ^K = 0B, ^Q = 11, right 04, left 13, down 18, next field 1A.
TEST_F(block_test, BlockCommandsChangeTheTextAsTheySay) {
  struct c {
    const char* keys;
    int field;
    const char* value;
  };
  const c cases[] = {
      {"\x04\x0b" "B\x04\x04\x0bK\x11" "D\x0b" "C", 0, "abcdefbc\n"},   // copy "bc" to the line's end
      {"\x04\x0b" "b\x04\x04\x04\x0bk\x13\x0b" "c", 0, "abcdef\n"},     // the cursor inside: nothing
      {"\x04\x0b\x02\x04\x04\x0b\x0b\x11\x04\x0b\x16", 0, "adefbc\n"},  // move (control codes as letters)
      {"\x04\x04\x04\x0b" "B\x04\x04\x0b" "K\x11S\x0bV", 0, "deabcf\n"},  // move to the line's start
      {"\x04\x0b" "B\x04\x04\x0b" "K\x0bYX", 0, "aXdef\n"},              // delete: the cursor where it began
      {"\x0b" "B\x04\x04\x0b" "K\x1a\x1a\x0b" "C", 2, "ab一行目\n二行目\n"},  // a block of another field copied
      {"\x0b" "B\x1a\x0b" "K\x0bY", 0, "abcdef\n"},                      // across fields: refused
      {"\x0b" "B\x04\x0b" "K\x0bH\x0b" "C", 0, "aabcdef\n"},             // the cursor at the block's end is outside it
      {"\x0bZ", 0, "\n"},                                                // the field emptied
      {"\x1a\x1a\x18\x11" "D!", 2, "一行目\n二行目!\n"},                   // to the line's end
      {"\x1a\x1a\x18\x04\x11S<", 2, "一行目\n<二行目\n"},                  // to its start
      {"\x1a\x1a\x18\x11R[", 2, "[一行目\n二行目\n"},                       // to the text's start
      {"\x1a\x1a\x11" "C]", 2, "一行目\n二行目]\n"},                        // to its end
      {"\x1a\x1a\x04\x11Xx", 2, "一行目\n二x行目\n"},                       // the window's last row, same column
      {"\x1a\x1a\x18\x04\x11" "Ey", 2, "一y行目\n二行目\n"},                 // its first row
      {"\x04\x04\x11Y", 0, "ab\n"},                                      // delete to the line's end
      {"\x04\x04\x11Y\x11U", 0, "abcdef\n"},                             // and put back
      {"\x19\x11U", 0, "abcdef\n"},                                      // a deleted row put back
      {"\x11Q", 0, "abcdef\n"},                                          // any other key: nothing
  };
  for (const c& k : cases) {
    std::vector<std::string> r = edited(k.keys);
    ASSERT_EQ(r.size(), 3u) << k.keys;
    EXPECT_EQ(r[static_cast<std::size_t>(k.field)], k.value) << k.keys;
  }
}

TEST_F(block_test, TheStamp) {
  std::tm t{};
  t.tm_year = 95;
  t.tm_mon = 6;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(time_stamp(t), "95/ 7/ 3   9: 5: 7");
  t.tm_year = 124;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  EXPECT_EQ(time_stamp(t), "24/12/31  23:59: 0");
  t.tm_year = 105;
  EXPECT_EQ(time_stamp(t).substr(0, 3), "05/");
  std::vector<std::string> r = edited("\x0bT");
  ASSERT_EQ(r.size(), 3u);
  ASSERT_EQ(r[0].size(), 18u + 7u);
  EXPECT_EQ(r[0].substr(18), "abcdef\n");
  EXPECT_EQ(r[0][2], '/');
  EXPECT_EQ(r[0][12], ':');
}

TEST_F(block_test, AFileInsertedAtTheCursor) {
  file("ins.txt", "X1\nX2\n");
  std::vector<std::string> r = edited("\x1a\x1a\x0bRins.txt\r");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2], "X1\nX2\n一行目\n二行目\n");
  // A missing file: the text stays.
  r = edited("\x1a\x1a\x0bRmissing.txt\r");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2], "一行目\n二行目\n");
  EXPECT_EQ(h->pause_messages().back(), u8"ファイルがオープンできません");
}

TEST_F(block_test, AFixedFieldKeepsItsRowsOfAnInsertedFile) {
  // 300 bytes in lines of 29 characters: the 2-row field keeps two lines.
  std::string text;
  for (int i = 0; i < 10; ++i) text += std::string(29, static_cast<char>('a' + i)) + "\n";
  file("long.txt", text);
  std::vector<std::string> r = edited("\x1a\x0bRlong.txt\r");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1], std::string(29, 'a') + "\n" + std::string(29, 'b') + "\n");
  const std::vector<std::string>& m = h->pause_messages();
  EXPECT_NE(std::find(m.begin(), m.end(), u8"固定長ﾌｨｰﾙﾄﾞのため、あふれたﾃﾞｰﾀを削除しました"), m.end());
}

TEST_F(block_test, TheBlockOrTheFieldWrittenToAFile) {
  // After each write a key (Ctrl-L: nothing in edit mode) for the message.
  (void)edited("\x04\x0b" "B\x04\x04\x0b" "K\x0bWout.txt\r\x0c");
  EXPECT_EQ(bytes_of(path("out.txt")), "bc");
  // ^KB alone marks no block: the whole field.
  (void)edited("\x0b" "B\x0bWall.txt\r\x0c");
  EXPECT_EQ(bytes_of(path("all.txt")), "abcdef\n");
  // An existing file: append (Y), or overwrite only after a second Y.
  (void)edited("\x1a\x1a\x0bWall.txt\rY\x0c");
  EXPECT_EQ(bytes_of(path("all.txt")), u8"abcdef\n一行目\n二行目\n");
  (void)edited("\x0bWall.txt\rNN");
  EXPECT_EQ(bytes_of(path("all.txt")), u8"abcdef\n一行目\n二行目\n");
  (void)edited("\x0bWall.txt\rNY\x0c");
  EXPECT_EQ(bytes_of(path("all.txt")), "abcdef\n");
}

TEST_F(block_test, TheTabWidth) {
  const int old = tabstop;
  h->keys("\r\x0bI3\r");
  h->then([&] { EXPECT_EQ(tabstop, 3); });
  h->keys("\x0bI0\r");  // no width
  h->then([&] { EXPECT_EQ(tabstop, 3); });
  h->keys("\x1bQY");
  EXPECT_EQ(h->run({"Y=0", "B"}), 0);
  tabstop = old;
}

TEST_F(block_test, FindAndReplaceAreSetUpByTheirModule) {
  static std::string called;
  called.clear();
  h->keys("\r\x11" "F\x11\x01\x11" "f");
  h->then([&] {
    hooks.find_replace_input = [](int kind) {
      called += static_cast<char>(kind);
      return 1;
    };
  });
  h->keys("\x11" "F\x11\x01\x11" "f");
  h->keys("\x1bQY");
  EXPECT_EQ(h->run({"Y=0", "B"}), 0);
  EXPECT_EQ(called, "FAF");  // before the module is there: nothing
  hooks.find_replace_input = nullptr;
}

TEST_F(block_test, TheKeyboardMacroAsMacroText) {
  macro_env_defaults();
  macro_build_store(nullptr);
  EXPECT_EQ(keyboard_macro_text(), "");  // none recorded
  const std::string keys = "Ea\r+表 Z";  // recorded in edit mode
  std::copy(keys.begin(), keys.end(), mac.farbuf + mac.keyboard_macro_code);
  mac.farbuf[mac.keyboard_macro_code + keys.size()] = 0;
  mac.usable_keyboard_macro = 1;
  EXPECT_EQ(keyboard_macro_text(), "E:a ^M '+' '表' ' ' Z ");
  for (int c : std::string("-+=<>/*%&!|~{}")) EXPECT_TRUE(enzansi(c)) << static_cast<char>(c);
  for (int c : std::string("aZ09'\"()[]")) EXPECT_FALSE(enzansi(c)) << static_cast<char>(c);
}

}  // namespace
