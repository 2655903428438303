/*
 * Drives line_input, yes_no and nthctype with scripted keys on a headless screen and checks the
 * returned key, the text and what the screen shows. The helpers type and ask start the screen,
 * queue the keys and then make the call, in that order. The selector tests put a shell script in a
 * scratch directory at the front of PATH to play the file selector. The recalled line and the
 * marked block are globals that outlive a call, so one test relies on that and another resets
 * them.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/scratch.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/lineinput.h"
#include "zor/console/settings.h"

namespace {

struct input_result {
  int key;
  std::string text;
};

// The buffer starts full of X, so bytes the call did not write would show in the text; size must
// stay within its 128 bytes. The pending check proves that line_input read up to the final key and
// did not stop early.
input_result type(std::string_view keys, int size = 20, int selector = 0) {
  headless_start();
  headless_keys(keys);
  char buf[128];
  std::memset(buf, 'X', sizeof buf);
  int key = line_input(buf, size, 10, 1, selector, "*.db", 1);
  EXPECT_EQ(headless_pending(), 0) << "keys left over";
  return {key, buf};
}

TEST(LineInput, EditingKeys) {
  struct c { const char* name; std::string keys; int size; std::string text; };
  // A literal is split before b because b is a hex digit and would be taken into the escape. Size
  // counts the terminator: with 5, abc leaves one byte free, so a two-byte character is refused,
  // while after ab it fits.
  const c cases[] = {
      {"plain text", "abc\r", 20, "abc"},
      {"past size - 1 is ignored", "abcdefg\r", 5, "abcd"},
      {"double-byte that does not fit is ignored", "abc表\r", 5, "abc"},
      {"double-byte fits exactly", "ab表\r", 5, "ab表"},
      {"backspace takes a whole double-byte character", "a表\x08" "b\r", 20, "ab"},
      {"left over double-byte, insert", "表x\x13\x13y\r", 20, "y表x"},
      {"right moves over a whole character", "表x\x13\x13\x04y\r", 20, "表yx"},
      {"delete at cursor", "abc\x13\x13\x07\r", 20, "ac"},
      {"clear all", "abc\x18z\r", 20, "z"},
      {"delete to end", "abcd\x13\x13\x19\r", 20, "ab"},
      {"other control keys ignored", "a\x01\x0e\x1c" "b\r", 20, "ab"},
      {"ctrl-k without a block", "a\x0b\x03" "b\r", 20, "ab"},
  };
  for (const c& k : cases) {
    input_result r = type(k.keys, k.size);
    EXPECT_EQ(r.key, 13) << k.name;
    EXPECT_EQ(r.text, k.text) << k.name;
  }
}

TEST(LineInput, EscapeEmptiesTheText) {
  input_result r = type("abc\x1b");
  EXPECT_EQ(r.key, 27);
  EXPECT_EQ(r.text, "");
}

TEST(LineInput, ShowsTheTextInPlace) {
  headless_start();
  headless_keys("住所\x13x\r");
  char buf[32];
  line_input(buf, 32, 10, 1, 0, "*.*", 1);
  // Ctrl-S steps back over the whole of 所, so x lands between the two characters; the ten blanks
  // are the start column passed in.
  EXPECT_EQ(scr_row_utf8(1), u8"          住x所");
  EXPECT_FALSE(scr_cursor_shown());  // hidden again at the end
}

TEST(LineInput, CtrlERecallsThePreviousLineExactly) {
  type("前の行 1\r");
  input_result r = type("zz\x05\r");
  EXPECT_EQ(r.text, "前の行 1");
  // Recalled into a smaller input: cut on a whole character.
  r = type("\x05\r", 4);
  // Size 4 leaves 3 bytes: 前 takes two and の would need a fourth, so the cut falls after 前.
  EXPECT_EQ(r.text, "前");
}

TEST(LineInput, PastesTheMarkedBlock) {
  std::string block = "ブロック";
  blk_begin = block.data();
  blk_end = block.data() + block.size();
  input_result r = type("<\x0b\x03>\r");
  EXPECT_EQ(r.text, "<ブロック>");
  r = type("\x0b\x03\r", 6);  // only what fits, whole characters
  EXPECT_EQ(r.text, "ブロ");
  // The globals point into the local string and must be cleared before it is destroyed.
  blk_begin = blk_end = nullptr;
}

// A stand-in selector on PATH: writes the hand-over file or cancels.
struct selector_fixture : ::testing::Test {
  scratch_dir scratch{"li"};
  std::string dir, old_path;
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    dir = scratch.path();
    const char* p = std::getenv("PATH");
    old_path = p ? p : "";
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    setenv("TMP", dir.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("TMP");
  }
  void fake_selector(const std::string& body) {
    std::string path = dir + "/zorfile";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }
};

TEST_F(selector_fixture, ReturnOnEmptyInputRunsTheSelector) {
  // The script exits with 3 when it sees no settings, which would leave the text empty. Only the
  // first line of what it writes is expected back, upper-cased.
  fake_selector("test -n \"$ZOR_SETTINGS\" || exit 3\n"
                "printf 'c:\\\\data\\\\addr.db\\nsecond line' > \"$TMP/\\$\\$\\$.TMP\"; exit 0");
  input_result r = type("\r", 20, 1);
  EXPECT_EQ(r.key, 13);
  EXPECT_EQ(r.text, "C:\\DATA\\ADDR.DB");
  EXPECT_NE(access((dir + "/$$$.TMP").c_str(), F_OK), 0) << "the hand-over file is removed";
  EXPECT_EQ(std::getenv(SETTINGS_ENV), nullptr) << "the settings stay only for the child";
}

TEST_F(selector_fixture, CancelledSelectorLeavesTheInputEmpty) {
  fake_selector("exit 1");
  input_result r = type("\r", 20, 1);
  EXPECT_EQ(r.key, 13);
  EXPECT_EQ(r.text, "");
}

TEST_F(selector_fixture, MissingSelectorLeavesTheInputEmpty) {
  setenv("PATH", dir.c_str(), 1);  // nothing there
  input_result r = type("\r", 20, 1);
  EXPECT_EQ(r.text, "");
  r = type("x\r", 20, 1);  // a typed text never starts it
  EXPECT_EQ(r.text, "x");
}

TEST_F(selector_fixture, HandOverLongerThanTheInputIsCut) {
  fake_selector("printf 'c:\\\\表表表表' > \"$TMP/\\$\\$\\$.TMP\"");
  input_result r = type("\r", 8, 1);
  EXPECT_EQ(r.text, "C:\\表表");  // 7 bytes at most, never half a character
}

struct question_result {
  int answer;
  std::string row;
  int cursor;
};

question_result ask(std::string_view keys, const char* q, int cancel, int do_ask) {
  headless_start();
  colour_defaults();
  headless_keys(keys);
  int a = yes_no(q, 1, cancel, do_ask);
  return {a, scr_row_utf8(1), scr_cursor_x()};
}

TEST(YesNo, QuestionTextAndCursor) {
  question_result r = ask("y", "Zorを終了", 0, 1);
  EXPECT_EQ(r.answer, 'Y');
  EXPECT_EQ(r.row, u8"Zorを終了しますか? (Y[ret]/N[space/esc]):Y");
  EXPECT_EQ(r.cursor, 42);  // 9 + 10 + 22: the answer echoed at column 41
  r = ask("n", "削除", 1, 0);
  EXPECT_EQ(r.row, u8"削除(Y[ret]/N[space]/中止[esc]):N");
  // 削除 fills columns 0 to 3 and the bracket column 4, so Y is at 5, and column 6 must be back to
  // plain.
  EXPECT_EQ(scr_attr_at(5, 1).fg, 1);  // the Y in TAG10 "31;7"
  EXPECT_EQ(scr_attr_at(5, 1).flags, SA_REVERSE);
  EXPECT_EQ(scr_attr_at(6, 1), scr_attr{});
}

TEST(YesNo, Answers) {
  struct c { std::string keys; int cancel; int answer; };
  // Keys that are no answer make yes_no ask again: xq7Y takes four reads. Escape gives 27 only
  // when cancel is 1, otherwise N.
  const c cases[] = {{"\r", 0, 'Y'}, {" ", 0, 'N'}, {"N", 1, 'N'}, {"\x1b", 0, 'N'},
                     {"\x1b", 1, 27}, {"xq7Y", 0, 'Y'}, {"\x05y", 1, 'Y'}};
  for (const c& k : cases) {
    question_result r = ask(k.keys, "Q", k.cancel, 0);
    EXPECT_EQ(r.answer, k.answer) << k.keys;
    EXPECT_EQ(headless_pending(), 0) << k.keys;
  }
}

TEST(NthCtype, DecidesFromTheStart) {
  const char* s = "a表\x81" "b";  // 表 = 95 5C; 81 62 is another pair
  EXPECT_EQ(nthctype(s, 0), 0);
  EXPECT_EQ(nthctype(s, 1), 1);
  EXPECT_EQ(nthctype(s, 2), 2);  // the 0x5C of 表 is a second byte
  EXPECT_EQ(nthctype(s, 3), 1);
  // Alone, 0x62 is the letter b; the 0x81 before it makes it a second byte.
  EXPECT_EQ(nthctype(s, 4), 2);
}

}  // namespace
