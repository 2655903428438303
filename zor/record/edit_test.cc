// Edit mode on the headless screen: the keys of the mode against what the
// record holds afterwards in the file, the leave question, registering in
// place, as a new record and as new records one after the other (with
// serial numbers), moving to another record while editing, and what a
// failed or refused registration leaves (the file as it was, the text still
// in the editor).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "zor/console/getkey.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/testing.h"

namespace {

using records = std::vector<std::vector<std::string>>;

// Every record of the database in file order (the program must have ended).
records stored(const char* name) { return harness_records(name); }

class edit_test : public zor_test {
 protected:
  void SetUp() override {
    zor_test::SetUp();
    edit_install();
  }
  // Two people; the index "name" orders them by name (佐藤 before 山田).
  void people(const records& extra = {}) {
    records r = {{"00001", "山田 太郎", "東京都\n", "一行目\n二行目\n"},
                 {"00002", "佐藤 花子", "横浜市\n", "メモ\n"}};
    r.insert(r.end(), extra.begin(), extra.end());
    ASSERT_TRUE(harness_make_db("P", {"番号,1,6", "氏名,1,0", "住所,2,0", "メモ,3,1"}, r,
                                {{"$BANGO", {"番号,1,6"}}, {"name", {"氏名,1,0"}}}));
  }
  // Runs the program on P by the index "name" with the 氏名 field current,
  // the keys, then Q Y; the exit status.
  int run(const std::vector<std::string>& extra = {}) {
    h->keys("QY");
    std::vector<std::string> args = {"Y=0", "I=name", "-F2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("P");
    return h->run(args);
  }
};

TEST_F(edit_test, TheKeysOfTheModeChangeTheRecordAsTheySay) {
  struct c {
    const char* keys;  // typed after CR, before Ctrl-T
    int field;         // the field looked at afterwards
    const char* value;
  };
  const c cases[] = {
      {"x", 1, "x佐藤 花子\n"},
      {"\x04\x04x", 1, "佐藤x 花子\n"},              // Ctrl-D: one character, double-byte ones whole
      {"\x06x", 1, "佐藤 x花子\n"},                  // Ctrl-F: to the next word
      {"\x04\x04\x04\x13\x13y", 1, "佐y藤 花子\n"},  // Ctrl-S back
      {"\x07", 1, "藤 花子\n"},                      // Ctrl-G
      {"\x07\x07\x15\x15", 1, "佐藤 花子\n"},        // Ctrl-U brings them back in order
      {"\x19", 1, "\n"},                             // Ctrl-Y: the row
      {"\x08x", 1, "x佐藤 花子\n"},                  // BS at the start: nothing
      {"\t", 1, "\t佐藤 花子\n"},
      {"\x18x", 1, "x佐藤 花子\n"},                  // Ctrl-X in a one-row field: stays
      {"\r" "y", 2, "y横浜市\n"},                     // CR on a fixed field's last row: the next field
      {"\x1a\r", 2, "\n横浜市\n"},                    // CR on its first row splits the line
      {"\x1a\x0e" "z", 2, "z\n横浜市\n"},             // Ctrl-N splits, the cursor stays
      {"\x1a\x1a\x1az", 0, "z00002\n"},              // Ctrl-Z wraps to the first field
      {"\x17z", 0, "z00002\n"},                      // Ctrl-W: the field before
      {"\x1a\x1a\x04\x04\x04\x07", 3, "メモ\n"},     // the field's last line end stays: nothing changed
      {"\x1a\x1a\x04\x04\x08\r\r", 3, "メ\n\n\n"},    // BS, and CR adds lines in a variable field
      {"表示", 1, "表示佐藤 花子\n"},
      {"\x01\x01", 1, "佐藤 花子"},                  // Ctrl-A at the start: nothing; nothing is written
  };
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink("P.DB");
    ::unlink("P.IDX");
    people();
    h->keys("\r");
    h->keys(k.keys);
    h->keys("\x14");
    ASSERT_EQ(run(), 0) << k.keys;
    records r = stored("P");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1][static_cast<std::size_t>(k.field)], k.value) << k.keys;
    EXPECT_EQ(r[0][1], "山田 太郎");  // the other record is untouched
  }
}

TEST_F(edit_test, ShiftAndTheCursorKeysOfTheTerminal) {
  people();
  h->keys("\r");
  h->ext(EXT_RIGHT, KM_SHIFT);  // Shift+Right: the end of the row
  h->keys("!");
  h->ext(EXT_LEFT, KM_SHIFT);  // the start of the row
  h->keys("[");
  h->ext(EXT_DOWN, KM_SHIFT);  // as Ctrl-Z
  h->keys("#");
  h->keys("\x14");
  ASSERT_EQ(run(), 0);
  records r = stored("P");
  EXPECT_EQ(r[1][1], "[佐藤 花子!\n");
  EXPECT_EQ(r[1][2], "#横浜市\n");
}

TEST_F(edit_test, TheStatusLineAndTheLeaveQuestion) {
  people();
  h->keys("\r");
  h->then([&] {
    EXPECT_EQ(h->row(0).substr(0, std::string(u8"編 集   Fld: 2 Lin:   1 Col:  1 挿入").size()),
              u8"編 集   Fld: 2 Lin:   1 Col:  1 挿入");
  });
  h->keys("\x1b");  // nothing changed: out at once
  h->then([&] {
    EXPECT_NE(h->row(0).find(u8"選 択"), std::string::npos);
    EXPECT_EQ(h->row(1), "");
  });
  h->keys("\rab\x1b");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"修正データを放棄しますか(Y[ret]) 登録(T) 編集継続[space/esc]:");
    EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos);
  });
  h->keys(" ");  // go on editing
  h->then([&] { EXPECT_EQ(h->row(3 + 2), u8"ab佐藤 花子"); });
  h->keys("c\x1bxY");  // another key asks again; Y leaves without saving
  h->then([&] {
    EXPECT_EQ(h->row(5), u8"佐藤 花子");
    EXPECT_NE(h->row(0).find(u8"選 択"), std::string::npos);
  });
  h->keys("\rd\x1bT");  // T registers
  h->then([&] { EXPECT_EQ(h->row(5), u8"d佐藤 花子"); });
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(stored("P")[1][1], "d佐藤 花子\n");
}

TEST_F(edit_test, WithMinusECtrlTDoesNotRegister) {
  people();
  h->keys("\rq\x14");
  h->then([&] { EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos); });
  h->keys("\x1bT");
  ASSERT_EQ(run({"-E"}), 0);
  EXPECT_EQ(stored("P")[1][1], "q佐藤 花子\n");
}

TEST_F(edit_test, AppendGivesTheNextSerialNumberAfterEachRegistration) {
  people();
  h->keys("A");
  h->then([&] {
    EXPECT_NE(h->row(0).find(u8"追 加"), std::string::npos);
    EXPECT_EQ(h->row(3), "00003");
    EXPECT_EQ(h->row(5), "");
  });
  h->keys("新人 一号\x14");
  h->then([&] {
    EXPECT_EQ(h->row(3), "00004");  // a fresh form
    EXPECT_EQ(h->row(5), "");
    EXPECT_NE(access("P.JNL", F_OK), 0) << "registered but not committed";
  });
  h->keys("新人 二号\x14\x1b");  // ESC on the unchanged third form ends the appending
  h->then([&] { EXPECT_NE(h->row(0).find(u8"選 択"), std::string::npos); });
  ASSERT_EQ(run(), 0);
  records r = stored("P");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2][0], "00003\n");
  EXPECT_EQ(r[2][1], "新人 一号\n");
  EXPECT_EQ(r[3][0], "00004\n");
  EXPECT_EQ(r[3][1], "新人 二号\n");
}

TEST_F(edit_test, AppendingIntoAnEmptyDatabase) {
  ASSERT_TRUE(harness_make_db("E", {"名前,1,0", "メモ,3,1"}, {}, {{"byname", {"名前,1,0"}}}));
  h->keys("A\x1b");  // leaving the empty form: nothing registered
  h->then([&] {
    EXPECT_GE(h->sleeps(), 2);
    EXPECT_EQ(h->row(3), "");
  });
  file("ZOR.HLP", u8"#HENSHU\n編集のヘルプ\n\\end\n");
  h->keys("A最初\x0a");  // Ctrl-J: the help page, then the form again with the text
  h->then([&] { EXPECT_TRUE(h->shows(u8"編集のヘルプ")); });
  h->keys(" ");
  h->then([&] {
    EXPECT_EQ(h->row(3), u8"最初");
    EXPECT_NE(h->row(0).find(u8"追 加"), std::string::npos);
  });
  h->keys("\x14\x1b");
  h->keys("QY");
  ASSERT_EQ(h->run({"Y=0", "E"}), 0);
  records r = stored("E");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], "最初\n");
  EXPECT_EQ(r[0][1], "\n");
}

TEST_F(edit_test, CtrlBAddsTheChangedTextAsANewRecord) {
  people();
  h->keys("\r新\x02");
  h->then([&] { EXPECT_EQ(h->row(1), u8"修正データを追加登録しますか? (Y[ret]/N[space/esc]):"); });
  h->keys("Y");
  h->then([&] { EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos); });
  h->keys("\x1bY");
  ASSERT_EQ(run(), 0);
  records r = stored("P");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1][1], "佐藤 花子");  // the record edited is as it was
  EXPECT_EQ(r[2][1], "新佐藤 花子\n");
}

TEST_F(edit_test, AChangedKeyLeavesTheCursorOnTheRecordInItsNewPlace) {
  people({{"00003", "山本 三郎", "", ""}});
  // 佐藤 花子 (first by name) becomes 山和 花子, which sorts last (山田 8E52
  // 9363 < 山本 8E52 967B < 山和 8E52 9861): the record shown afterwards is
  // the edited one in its new place, the one before it is 山本.
  h->keys("\r\x07\x07山和\x14");
  h->then([&] { EXPECT_EQ(h->row(5), u8"山和 花子"); });
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(5), u8"山本 三郎"); });
  ASSERT_EQ(run(), 0);
}

TEST_F(edit_test, MovingToAnotherRecordWhileEditing) {
  people();
  h->keys("\rA");
  h->ext(EXT_LEFT, KM_ALT);  // GRPH + Ctrl-S: leave to the next record
  h->then([&] { EXPECT_EQ(h->row(1), u8"修正データを放棄しますか(Y[ret]) 登録(T) 編集継続[space/esc]:"); });
  h->keys("T");
  h->then([&] {
    EXPECT_EQ(h->row(5), u8"山田 太郎");
    EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos);
  });
  h->keys("B");
  h->ext(EXT_LEFT, KM_ALT);  // at the last record: the question, then the notice; editing goes on
  h->keys("Y");
  h->then([&] {
    EXPECT_EQ(h->row(5), u8"山田 太郎");  // what was discarded is not shown
    EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos);
  });
  h->keys("C\x14");
  ASSERT_EQ(run(), 0);
  std::vector<std::string> names;
  for (const std::vector<std::string>& r : stored("P")) names.push_back(r[1]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A佐藤 花子\n", "C山田 太郎\n"}));
}

TEST_F(edit_test, AFailedRegistrationKeepsTheFileAndTheText) {
  people();
  h->keys("\r失敗");
  h->then([] { dos_fail_io_after(0, true); });  // the next write or sync fails (disk full)
  h->keys("\x14");
  h->then([&] {
    std::string want = u8"データの書き込みに失敗しました!! ";
    EXPECT_EQ(h->row(1).substr(0, want.size()), want);
    EXPECT_GT(h->row(1).size(), want.size());  // the engine's reason follows
  });
  h->keys(" ");  // the message waits for a key
  h->then([&] {
    EXPECT_EQ(h->row(5), u8"失敗佐藤 花子");
    EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos);
  });
  h->keys("!\x14");  // the next try goes through
  ASSERT_EQ(run(), 0);
  records r = stored("P");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1][1], "失敗!佐藤 花子\n");
}

TEST_F(edit_test, AnAddAndDeleteFailingAtAnyWriteLeavesTheFileAsBefore) {
  // The writes and syncs of one add-and-delete with its commit, counted;
  // then a failure at each of them in turn.
  auto one = [&](long fail_at) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink("P.DB");
    ::unlink("P.IDX");
    people();
    EXPECT_TRUE(h->start({"Y=0", "I=name", "-F2", "P"}));
    rec.now_edit = 1;
    cursor_home_all();
    EXPECT_EQ(type_char("x", 1), 1);
    Dos_Counts before = dos_counts();
    dos_fail_io_after(fail_at, true);
    int r = modify(2);
    dos_fail_io_after(-1, true);
    if (r == -1) {
      EXPECT_EQ(rec.index->position_status, 1);  // the position is put back
    }
    Dos_Counts after = dos_counts();
    h = std::make_unique<zor_harness>(80, 24);
    records all = stored("P");
    EXPECT_EQ(all.size(), 2u);
    std::vector<std::string> names;
    for (const std::vector<std::string>& v : all) names.push_back(v[1]);
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {r == 1 ? "x佐藤 花子\n" : "佐藤 花子", "山田 太郎"};
    EXPECT_EQ(names, want) << "failing at " << fail_at;
    return (after.writes + after.syncs) - (before.writes + before.syncs);
  };
  long ops = one(-1);
  ASSERT_GT(ops, 2);
  for (long k = 0; k < ops; ++k) {
    one(k);
    if (HasFailure()) return;
  }
}

TEST_F(edit_test, AMacroWithoutPermissionRegistersNothing) {
  people();
  h->keys("\rm");
  h->then([] { kq.interpret = 1; });
  h->keys("\x14");
  h->then([&] { EXPECT_EQ(h->row(1), u8"許可がないので書き換え、削除は実行しないモードです[Hit Any Key]"); });
  h->keys(" ");
  h->then([&] {
    kq.interpret = 0;
    EXPECT_EQ(h->row(5), u8"m佐藤 花子");
    EXPECT_EQ(tb.IS_MODIFIED, 1);
  });
  h->keys("\x1bY");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(stored("P")[1][1], "佐藤 花子");  // as it was
}

TEST_F(edit_test, ARecordReadCutIsWrittenBackOnlyWhenTheUserSaysSo) {
  std::string memo;
  for (int i = 0; i < 150; ++i) memo += std::string(79, 'm') + "\n";  // 12000 bytes
  people({{"00003", "長い 記録", "", memo}});
  h->keys("\x02");  // B: the last record by name (長い)
  h->then([&] { EXPECT_EQ(h->row(5), u8"長い 記録"); });
  // The cut record fills the buffer: a character goes first to make room.
  h->keys("\r\x07\x14");
  h->then([&] { EXPECT_EQ(h->row(1), u8"読み込めなかった部分を捨てて登録しますか? (Y[ret]/N[space/esc]):"); });
  h->keys("N");
  h->then([&] { EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos); });
  h->keys("\x1bY");
  ASSERT_EQ(run({"-K10"}), 0);
  records r = stored("P");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2][3], memo);

  h = std::make_unique<zor_harness>(80, 24);
  h->keys("\x02\r\x07\x14Y");
  ASSERT_EQ(run({"-K10"}), 0);
  r = stored("P");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2][1], "い 記録\n");
  EXPECT_LT(r[2][3].size(), memo.size());  // cut, as the user accepted
}

TEST_F(edit_test, AResizeWhileEditingKeepsTheText) {
  people();
  h->keys("\r新しい");
  h->then([] { kq.screen_resized = 1; });
  h->keys("!");
  h->then([&] {
    EXPECT_EQ(h->row(5), u8"新しい!佐藤 花子");
    EXPECT_NE(h->row(0).find(u8"編 集"), std::string::npos);
  });
  h->keys("\x14");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(stored("P")[1][1], "新しい!佐藤 花子\n");
}

TEST_F(edit_test, AVariableFieldScrollsAndPagesInBothModes) {
  std::string memo;
  for (int i = 0; i < 8; ++i) memo += "m" + std::to_string(i) + "\n";
  people({{"00003", "あ", "", memo}});
  // 'あ' sorts first by name. The メモ field's window is rows 9..11.
  h->keys("..");  // the メモ field (its window: rows 10 to 12)
  h->keys("X");   // the selection mode scrolls it one row
  h->then([&] { EXPECT_EQ(h->row(10), "m1"); });
  h->keys("\x03");  // and pages
  h->then([&] { EXPECT_EQ(h->row(10), "m4"); });
  h->keys("\r\x03");  // edit mode pages too: the cursor on the page's first row
  h->then([&] {
    EXPECT_EQ(h->row(10), "m7");
    EXPECT_EQ(h->row(0).substr(0, std::string(u8"編 集   Fld: 4 Lin:   8").size()), u8"編 集   Fld: 4 Lin:   8");
  });
  h->keys("\x12\x05\x05");  // back a page, then up over the window's top
  h->then([&] { EXPECT_EQ(h->row(10), "m2"); });
  h->keys("\x1b");
  ASSERT_EQ(run(), 0);
}

std::vector<std::string> reached;

TEST_F(edit_test, PrefixKeysAndTheRepeatOfAFindReachTheirDispatchPoints) {
  people();
  reached.clear();
  struct put_back {  // the dispatch points are global: empty again however the test ends
    ~put_back() {
      hooks.block_command = nullptr;
      hooks.quick_command = nullptr;
      hooks.exec_find = nullptr;
      hooks.exec_replace = nullptr;
      hooks.macro_start_set = nullptr;
    }
  } empty_afterwards;
  hooks.block_command = [](int k) {
    reached.push_back("block " + std::string(1, static_cast<char>(k)));
    return 1;
  };
  hooks.quick_command = [](int k) {
    reached.push_back("quick " + std::to_string(k));
    return 1;
  };
  hooks.exec_find = [] {
    reached.push_back("find");
    return 1;
  };
  hooks.exec_replace = [] {
    reached.push_back("replace");
    return 1;
  };
  hooks.macro_start_set = [](int k, int mode) {
    reached.push_back("macro " + std::string(1, static_cast<char>(k)) + static_cast<char>(mode));
    return 1;
  };
  h->keys("\r\x0b");
  h->then([&] { EXPECT_EQ(h->row(1), "^K"); });
  h->keys("b");
  h->then([&] { EXPECT_EQ(h->row(1), ""); });  // the prefix's echo goes after the command
  h->keys("\x11\x06");  // Ctrl-Q Ctrl-F
  h->keys("\x0c");       // Ctrl-L: nothing set up yet
  h->then([] { ed.find_replace_flag = 'F'; });
  h->keys("\x0c");
  h->then([] { ed.find_replace_flag = 'A'; });
  h->keys("\x0c\x0fz\x1b");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(reached, (std::vector<std::string>{"block b", "quick 6", "find", "replace", "macro zE"}));
  EXPECT_EQ(stored("P")[1][1], "佐藤 花子");  // none of them typed anything
}

}  // namespace
