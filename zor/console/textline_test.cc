/*
 * Runs a table of single edits through text_line, then asks text_is_char about one byte string at
 * a time. Positions and limits are counted in bytes, so the Japanese literals must reach the
 * program as Shift-JIS: 表 has to be two bytes and ｱ one for the numbers to hold.
 */
#include "zor/console/textline.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// 表 is 95 5C (0x5C second byte), ｱ the single byte B1, "\x95" a lead byte
// without its trail.
TEST(TextLine, EditsByWholeCharacters) {
  // initial and limit build the line, op performs the edit, and the last three fields are its
  // return value and the text and cursor left behind. A refused edit therefore lists the text and
  // cursor it started with.
  struct Case {
    const char* name;
    const char* initial;
    std::size_t limit;
    std::function<bool(text_line&)> op;
    bool result;
    const char* text;
    std::size_t pos;
  } cases[] = {
      {"set cuts exactly at a pair", "ab表c", 4, [](text_line&) { return true; }, true, "ab表", 4},
      {"set drops a pair that does not fit", "ab表c", 3, [](text_line&) { return true; }, true, "ab", 2},
      {"left over 0x5C second byte", "a表", 9, [](text_line& t) { return t.left(); }, true, "a表", 1},
      {"left at the start", "", 9, [](text_line& t) { return t.left(); }, false, "", 0},
      {"right over a pair", "表ｱ", 9, [](text_line& t) { t.home(); return t.right(); }, true, "表ｱ", 2},
      {"right over katakana", "ｱｲ", 9, [](text_line& t) { t.home(); return t.right(); }, true, "ｱｲ", 1},
      {"right at the end", "ab", 9, [](text_line& t) { return t.right(); }, false, "ab", 2},
      {"insert fits exactly", "ab", 4, [](text_line& t) { return t.insert("表"); }, true, "ab表", 4},
      {"insert one byte short", "abc", 4, [](text_line& t) { return t.insert("表"); }, false, "abc", 3},
      {"insert in the middle", "表c", 9, [](text_line& t) { t.left(); return t.insert("ｱ"); }, true, "表ｱc", 3},
      {"erase a pair", "a表b", 9, [](text_line& t) { t.home(); t.right(); return t.erase(); }, true, "ab", 1},
      {"erase at the end", "ab", 9, [](text_line& t) { return t.erase(); }, false, "ab", 2},
      {"backspace a pair at the end", "a表", 9, [](text_line& t) { return t.backspace(); }, true, "a", 1},
      {"backspace a lone lead byte", "a\x95", 9, [](text_line& t) { return t.backspace(); }, true, "a", 1},
      {"overwrite single by pair", "abc", 9, [](text_line& t) { t.home(); return t.overwrite("表"); }, true, "表bc", 2},
      {"overwrite pair by single", "表b", 9, [](text_line& t) { t.home(); return t.overwrite("x"); }, true, "xb", 1},
      {"overwrite at the end adds", "ab", 3, [](text_line& t) { return t.overwrite("c"); }, true, "abc", 3},
      {"overwrite that does not fit", "abc", 4, [](text_line& t) { t.home(); return t.overwrite("表表"); }, false, "abc", 0},
      {"cut from the cursor", "a表b", 9, [](text_line& t) { t.home(); t.right(); t.cut(); return true; }, true, "a", 1},
      {"clear", "a表b", 9, [](text_line& t) { t.clear(); return true; }, true, "", 0},
      // A lone lead byte joined with the trail byte typed after it is one
      // character: the cursor may not stop between its bytes.
      {"lead then trail", "\x95", 9, [](text_line& t) { return t.insert("\\"); }, true, "表", 2},
      {"lead before trail", "\\", 9, [](text_line& t) { t.home(); return t.insert("\x95"); }, true, "表", 2},
  };
  for (const Case& c : cases) {
    // The constructor leaves the cursor at the end, so a case that needs another place moves it
    // inside op first. The two set cases have an op that does nothing: with limit 3, "ab表c" has
    // already lost 表, whose second byte would be the fourth.
    text_line t(c.limit, c.initial);
    // op must run before text and pos are compared, as it changes t.
    EXPECT_EQ(c.op(t), c.result) << c.name;
    EXPECT_EQ(t.text, c.text) << c.name;
    EXPECT_EQ(t.pos, c.pos) << c.name;
    EXPECT_LE(t.text.size(), t.limit) << c.name;
  }
}

TEST(TextLine, WhatIsOneCharacter) {
  EXPECT_TRUE(text_is_char("a"));
  EXPECT_TRUE(text_is_char("ｱ"));
  EXPECT_TRUE(text_is_char("表"));
  EXPECT_FALSE(text_is_char("\x95"));      // a lead byte alone
  // Return is no trail byte, so the first character is one byte long and does not match the size
  // of two.
  EXPECT_FALSE(text_is_char("\x95\r"));    // a lead byte and Return
  EXPECT_FALSE(text_is_char("ab"));
  EXPECT_FALSE(text_is_char(""));
}

}  // namespace
