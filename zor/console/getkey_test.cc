// The key reader: the 255-key queue, the order queue -> macro -> keyboard,
// the macro seam, the stop question and the permission rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/headless.h"
#include "platform/screen/kbd.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"

namespace {

struct KeyReader : ::testing::Test {
  void SetUp() override {
    headless_start(80, 25);
    kq = key_reader_state{};
    macro_hooks = macro_seam{};
    console_getkey = getkey;
    messages.clear();
    keyreader_message = [](const char* text, int) { messages.push_back(text); };
  }
  void TearDown() override { console_getkey = getkey_org; }
  static std::vector<std::string> messages;
};
std::vector<std::string> KeyReader::messages;

TEST_F(KeyReader, QueueIsServedFirstInOrderThenTheKeyboard) {
  headless_keys("k");
  sput_queue("ab");
  put_queue(0x13);
  EXPECT_EQ(getkey(), 'a');
  EXPECT_EQ(getkey(), 'b');
  EXPECT_EQ(getkey(), 0x13);
  EXPECT_EQ(getkey(), 'k');
  EXPECT_EQ(kq.qbufl, 0);
}

TEST_F(KeyReader, TheQueueHolds255KeysAndDropsTheNextWithItsMessage) {
  for (int i = 0; i < 300; ++i) put_queue('A' + i % 26);
  EXPECT_EQ(kq.qbufl, 255);
  ASSERT_EQ(messages.size(), 45u);
  EXPECT_EQ(messages[0], "queue は一杯です");
  for (int i = 0; i < 255; ++i) ASSERT_EQ(getkey(), 'A' + i % 26) << i;
  EXPECT_EQ(get_queue(), 0);
}

TEST_F(KeyReader, TheRingWrapsWithoutLosingOrder) {
  int next_in = 0, next_out = 0;
  for (int round = 0; round < 10; ++round) {  // 2000 keys through 255 slots
    for (int i = 0; i < 200; ++i) put_queue(1 + next_in++ % 250);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(get_queue(), 1 + next_out++ % 250);
  }
  EXPECT_EQ(kq.qbufl, 0);
}

// A macro that feeds the keys of its text, one per step, then ends.
std::string macro_text;
std::size_t macro_at;
void macro_step() {
  if (macro_at >= macro_text.size()) {
    kq.interpret = 0;
    return;
  }
  put_queue(static_cast<unsigned char>(macro_text[macro_at++]));
}

TEST_F(KeyReader, ARunningMacroFeedsKeysBeforeTheKeyboard) {
  macro_text = "xyz";
  macro_at = 0;
  macro_hooks.step = macro_step;
  kq.interpret = 1;
  headless_keys("k");
  EXPECT_EQ(getkey(), 'x');
  EXPECT_EQ(getkey(), 'y');
  EXPECT_EQ(getkey(), 'z');
  EXPECT_EQ(getkey(), 'k');  // the macro ended: the keyboard again
  EXPECT_EQ(kq.interpret, 0);
}

TEST_F(KeyReader, AKeyWhileAMacroRunsAsksToStopIt) {
  macro_text = "abcdef";
  macro_at = 0;
  macro_hooks.step = macro_step;
  static int stopped;
  stopped = 0;
  macro_hooks.stopped = [] { ++stopped; };
  kq.interpret = 1;
  EXPECT_EQ(getkey(), 'a');
  // A key waits in the keyboard buffer: the question, answered N.
  kbd_push_byte('q');
  headless_keys("N");
  EXPECT_EQ(getkey(), 'b');
  EXPECT_EQ(kq.interpret, 1);
  // Answered Y: the macro stops and the keyboard is read.
  kbd_push_byte('q');
  headless_keys("Yk");
  EXPECT_EQ(getkey(), 'k');
  EXPECT_EQ(kq.interpret, 0);
  EXPECT_EQ(stopped, 1);
}

TEST_F(KeyReader, KeysAreRecordedOnlyWhileAKeyboardMacroIsRecorded) {
  static std::string recorded;
  recorded.clear();
  macro_hooks.record = [](int key) { recorded += static_cast<char>(key); };
  headless_keys("abc");
  EXPECT_EQ(getkey(), 'a');
  kq.keyboard_macro_start = 1;
  EXPECT_EQ(getkey(), 'b');
  kq.keyboard_macro_start = 0;
  EXPECT_EQ(getkey(), 'c');
  put_queue('q');  // queued keys are not the user's typing
  kq.keyboard_macro_start = 1;
  EXPECT_EQ(getkey(), 'q');
  EXPECT_EQ(recorded, "b");
}

TEST_F(KeyReader, PermissionToRewriteIsNeededOnlyInsideAMacro) {
  EXPECT_EQ(no_permission(), 0);
  kq.interpret = 1;
  kq.key_macro_doing = 1;
  EXPECT_EQ(no_permission(), 0);
  kq.key_macro_doing = 0;
  EXPECT_EQ(no_permission(), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "許可がないので書き換え、削除は実行しないモードです[Hit Any Key]");
}

}  // namespace
