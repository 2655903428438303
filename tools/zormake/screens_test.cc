// zormake's screens on the headless console: whole sessions from a key
// script, the screens they show on the way, and the database they make.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/screen/headless.h"
#include "platform/screen/kbd.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "tools/zormake/zormake.h"
#include "zor/console/console.h"

namespace fs = std::filesystem;

namespace {

// A session script: keys, then a check of the screen made when the program
// waits for the next key (or has ended).
struct Step {
  std::string keys;  // Shift-JIS; a double-byte character is one key
  std::function<void()> check;
};

// The script state is global because step_source is a plain function with no object to hold it;
// run() refills it for each session.
std::vector<Step> steps;
std::size_t next_step;
std::deque<std::string> keys;
std::function<void()> pending_check;

void run_pending_check() {
  if (!pending_check) return;
  // The check is taken out before it is called, so it runs once only. The explicit null is needed
  // because a moved-from std::function is not guaranteed to be empty.
  std::function<void()> c = std::move(pending_check);
  pending_check = nullptr;
  c();
}

// One key per wait, the checks between the steps.
bool step_source(int timeout_ms) {
  // A zero timeout is a poll, not a wait: it reports no key and uses up nothing of the script.
  if (timeout_ms == 0) return false;
  // A loop, because a step may have no keys. Such a step only sets its check, and the next pass
  // runs it at once, before the first key of the step after it.
  while (keys.empty()) {
    run_pending_check();
    // The exception unwinds out of zormake_run while it waits for a key; run() catches it and
    // returns false. The last check has already run just above.
    if (next_step >= steps.size()) throw kbd_script_end();
    const Step& s = steps[next_step++];
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
      bool pair = sjis_is_lead(static_cast<unsigned char>(s.keys[i])) && i + 1 < s.keys.size();
      keys.push_back(s.keys.substr(i, pair ? 2 : 1));
      if (pair) ++i;
    }
    // Held back until the queue is empty and the program asks for another key, so the check sees
    // the screen after the step's last key has taken effect.
    pending_check = s.check;
  }
  kbd_push_text(keys.front());
  keys.pop_front();
  return true;
}

std::string row(int y) { return scr_row_utf8(y); }
bool starts(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }
bool ends(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool on_screen(const std::string& utf8) { return scr_dump_utf8().find(utf8) != std::string::npos; }

// Gives each test an empty directory of its own as the current directory, so that the databases a
// session makes land there and is_empty(dir_) proves that none was made. Settings go back to their
// defaults before each test; a test that needs others changes mk_conf before it calls run().
class ZormakeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    static int serial = 0;
    // The process id keeps parallel test runs apart, the serial number the tests within one
    // process.
    dir_ = fs::temp_directory_path() /
           ("zm" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    MACHINE = 0;
    colour_defaults();
    console_install();
    mk_default_settings(mk_conf);
  }
  void TearDown() override {
    // Repeats the reset at the end of AnIndexThatCannotBeWrittenEndsInFailure, which a failing
    // ASSERT there would skip.
    dos_fail_after(-1, -1);
    mk_close_db();
    // The directory is left, and the database closed, before the tree is removed; otherwise the
    // process would sit in a deleted directory.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // Runs a whole session; false when the program wanted more keys than the
  // steps had (every check has run by then).
  bool run(std::vector<Step> script, const std::string& name = "", mk_end* end = nullptr) {
    headless_start(80, 25);
    kbd_set_source(step_source);
    steps = std::move(script);
    next_step = 0;
    keys.clear();
    pending_check = nullptr;
    try {
      mk_end e = zormake_run(name);
      // Set only when zormake_run returns. When the keys run out *end stays as it was, so the
      // tests read it only after ASSERT_TRUE(run(...)).
      if (end) *end = e;
      // When the session ends by itself no further key is awaited, so the last step's check has to
      // be run here.
      run_pending_check();
      EXPECT_EQ(next_step, steps.size()) << "the session ended before the script";
      return true;
    } catch (const kbd_script_end&) {
      return false;
    }
  }

  bool exists(const char* file) { return fs::exists(dir_ / file); }

  fs::path old_, dir_;
};

// Keys that lay out one field: name, then attribute and input method by
// the number of spaces, then the lines.
std::string field(const std::string& name, int attr_spaces, bool fep_on, const std::string& lines) {
  // Each part ends with CR, and each space moves the attribute or the input method on by one
  // choice. field("住所", 1, true, "3") types the name, one space (不定長), one space (ｵﾝ) and 3. Empty
  // lines leave the preset 1.
  std::string k = name + "\r" + std::string(attr_spaces, ' ') + "\r" + (fep_on ? " " : "") + "\r";
  return k + lines + "\r";
}

// run() is false here because the script stops while the program still waits for the first name.
// With three fields the bar allows 18 rows; with two, as
// DefinitionsShownAndNothingMadeUntilConfirmed shows, it allows 19.
TEST_F(ZormakeScreen, EntryScreenLayout) {
  EXPECT_FALSE(run({{"3\r", [] {
    EXPECT_NE(row(0).find(u8"【ＺＯＲデータベース・ファイル新規作成】ver 0.5"), std::string::npos);
    EXPECT_TRUE(ends(row(0), u8"最大<18>行")) << row(0);
    EXPECT_EQ(row(4), u8"    ﾌｨｰﾙﾄﾞ名" + std::string(28, ' ') + u8"属性    FEP   行数");
    EXPECT_EQ(row(5), u8"(1)                                     固定長  ｵﾌ    1");
    EXPECT_EQ(row(7), u8"(3)                                     固定長  ｵﾌ    1");
    EXPECT_EQ(row(8), "");
    EXPECT_EQ(scr_cursor_x(), 4);  // the cursor waits at the first name
    EXPECT_EQ(scr_cursor_y(), 5);
  }}}));
}

// At the default height of 24 the form takes 10 fields, the tenth on row 14 since the first is on
// row 5. The later sessions cover the ways out before a layout exists: a count of 0 ends with
// help, ESC and yes quits, and refusing the database named on the command line quits after a
// message.
TEST_F(ZormakeScreen, FieldCountLimitsAndEnding) {
  EXPECT_FALSE(run({
      {"11\r", [] { EXPECT_EQ(row(2), u8"使用ﾌｨｰﾙﾄﾞは10までです。[ﾘﾀｰﾝ]"); }},
      {"\r", [] { EXPECT_EQ(row(2), ""); }},
      {"10\r", [] { EXPECT_EQ(row(14), u8"(10)                                    固定長  ｵﾌ    1"); }},
  }));
  mk_end end;
  ASSERT_TRUE(run({{"0\r", nullptr}}, "", &end));
  EXPECT_EQ(end, mk_end::help);
  ASSERT_TRUE(run({{"\x1b", [] { EXPECT_TRUE(starts(row(2), u8"中止しますか? ")) << row(2); }}, {"y", nullptr}},
                  "", &end));
  EXPECT_EQ(end, mk_end::quit);
  // An empty count asks too; no goes on.
  ASSERT_TRUE(run({{"\rn", [] { EXPECT_EQ(row(2), ""); }}, {"\x1by", nullptr}}, "", &end));
  EXPECT_EQ(end, mk_end::quit);
  // The step has no keys, so its check sees the question that is up before anything is typed.
  ASSERT_TRUE(run({{"", [] {
                      EXPECT_EQ(row(1), u8"【確認】 新データベース[ADDR]を");
                      EXPECT_TRUE(starts(row(2), u8"         作成しますか? ")) << row(2);
                    }},
                   {"n", [] { EXPECT_EQ(row(1), u8"終了します。[ﾘﾀｰﾝ]"); }},
                   {"\r", nullptr}},
                  "ADDR", &end));
  EXPECT_EQ(end, mk_end::quit);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A height of 36 instead of 24 raises the limit from 10 fields to 16, so 17 is the first count
// refused.
TEST_F(ZormakeScreen, HeightFromTheSettings) {
  mk_conf.height = 36;
  EXPECT_FALSE(run({{"17\r", [] { EXPECT_EQ(row(2), u8"使用ﾌｨｰﾙﾄﾞは16までです。[ﾘﾀｰﾝ]"); }}}));
}

TEST_F(ZormakeScreen, TypingPastTheLimitsIsRefused) {
  // The count takes 3 digits: 123 is refused as too many.
  EXPECT_FALSE(run({{"1234\r", [] { EXPECT_EQ(row(2), u8"使用ﾌｨｰﾙﾄﾞは10までです。[ﾘﾀｰﾝ]"); }}}));
  std::string kanji9 = "住所住所住所住所住所住所住所住所住所";
  // The surplus keys are dropped one by one while the rest stays: 40 letters leave 34, and 99999
  // leaves 999. Nothing ends the second name, yet mk_fields already holds it, because the line
  // editor updates the caller's text on every key.
  EXPECT_FALSE(run({{"2\r" + std::string(40, 'N') + "\r\r\r" "99999\r" + kanji9, [] {
    ASSERT_EQ(mk_fields.size(), 2u);
    EXPECT_EQ(mk_fields[0].name, std::string(34, 'N'));
    EXPECT_EQ(mk_fields[0].lines, "999");
    // 17 double-byte characters fill 34 bytes; the eighteenth is not taken.
    EXPECT_EQ(mk_fields[1].name, "住所住所住所住所住所住所住所住所住");
    EXPECT_EQ(row(5), u8"(1) " + std::string(34, 'N') + u8"  固定長  ｵﾌ    999");
  }}}));
}

// Each layout breaks one rule, and ESC brings up the message for it. In the first, 10 + 10 = 20
// rows exceed the 19 that two fields may use. ABC and abc show that names are compared without
// regard to case. A comma is refused in a name; the stored description, such as "氏名,01,0", uses
// commas between its parts.
TEST_F(ZormakeScreen, EachRefusalOfTheLayout) {
  struct Case {
    std::string keys;
    const char* message;
  };
  const Case cases[] = {
      {"2\r" + field("A", 0, false, "10") + field("B", 1, false, "10") + "\x1b",
       u8"フィールド数が超過しました。[ﾘﾀｰﾝ]"},
      {"2\r" + field("A", 2, false, "") + field("B", 2, false, "") + "\x1b",
       u8"連番ﾌｨｰﾙﾄﾞは1つのみ設定できます。[ﾘﾀｰﾝ]"},
      {"1\r" + field("A", 1, false, "") + "\x1b", u8"不定長ﾌｨｰﾙﾄﾞは2行以上設定してください。[ﾘﾀｰﾝ]"},
      {"2\r" + field("A", 0, false, "") + "\x18\x1b",
       u8"ﾌｨｰﾙﾄﾞ名が未確定です。強制終了は属性かFEPの位置でCTRL+Cとしてください。[ﾘﾀｰﾝ]"},
      {"2\r" + field("ABC", 0, false, "") + field("abc", 0, false, "") + "\x1b",
       u8"おなじフィールド名は使えません。[ﾘﾀｰﾝ]"},
      {"1\r" + field("a,b", 0, false, "") + "\x1b", u8"ﾌｨｰﾙﾄﾞ名に , は使えません。[ﾘﾀｰﾝ]"},
  };
  for (const Case& c : cases) {
    std::string message = c.message;
    // The message is captured by value because the check is copied into the global step list,
    // which outlives this pass of the loop.
    auto refused = [message] {
      EXPECT_EQ(row(2), message);
      EXPECT_NE(row(0).find(u8"計<"), std::string::npos) << row(0);
    };
    // After the key the editing goes on; ESC checks again.
    EXPECT_FALSE(run({{c.keys, refused}, {"\r", [] { EXPECT_EQ(row(2).find(u8"[ﾘﾀｰﾝ]"), std::string::npos); }},
                      {"\x1b", refused}}))
        << c.message;
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

// A variable-length field starts with the preset single line, which is too few, so the reminder
// shows as soon as the cursor reaches its line count. It goes away once 4 is entered.
TEST_F(ZormakeScreen, ShortVariableFieldReminderAndFix) {
  EXPECT_FALSE(run({
      {"1\rMEMO\r \r\r", [] { EXPECT_EQ(row(2), u8"不定長は2行以上に設定してください。"); }},
      {"4\r", [] {
         EXPECT_EQ(row(2), "");
         EXPECT_EQ(row(5), u8"(1) MEMO                                不定長  ｵﾌ    4");
       }},
  }));
}

// Moves wrap at both ends. After C and A are typed, CR goes to the first attribute, Ctrl-X to the
// second, where a space sets '1', and two Ctrl-E go by way of the first field to the third, where
// a space does the same. The key strings are split because a hex escape swallows hex digits after
// it: "\x05C" would be one escape.
TEST_F(ZormakeScreen, FieldMovesAndCtrlCQuestion) {
  mk_end end;
  // Ctrl-E from the first field goes to the last, Ctrl-X from the last to
  // the first; at the attribute they keep the position.
  ASSERT_TRUE(run({
      {"3\r" "\x05" "C" "\x18" "A\r" "\x18" " " "\x05" "\x05" " ", [] {
         EXPECT_EQ(mk_fields[2].name, "C");
         EXPECT_EQ(mk_fields[0].name, "A");
         EXPECT_EQ(mk_fields[1].attr, '1');
         EXPECT_EQ(mk_fields[2].attr, '1');
         EXPECT_EQ(row(6), u8"(2)                                     不定長  ｵﾌ    1");
       }},
      {"\x03", [] { EXPECT_TRUE(starts(row(1), u8"zormakeを終了しますか? ")) << row(1); }},
      {"n", [] { EXPECT_EQ(row(1), u8"記入が終了すれば ESCキーをおしてください。"); }},
      {"\x03y", nullptr},
  }, "", &end));
  EXPECT_EQ(end, mk_end::quit);
}

// Two questions stand between the layout and the file. The bar counts 1 + 3 = 4 rows used.
// Answering no to the second question and no to ending returns to the form with its entries kept;
// the last step goes the same way but answers yes to ending, and no file is left.
TEST_F(ZormakeScreen, DefinitionsShownAndNothingMadeUntilConfirmed) {
  mk_end end;
  ASSERT_TRUE(run({
      {"2\r" + field("氏名", 0, true, "") + field("住所", 1, true, "3") + "\x1b", [] {
         EXPECT_TRUE(ends(row(0), u8"計< 4>行/最大<19>行")) << row(0);
         EXPECT_NE(row(1).find(u8"これで登録しますか? "), std::string::npos);
       }},
      {"y", [] {
         EXPECT_EQ(row(4), u8"(No.) ﾌｨｰﾙﾄﾞ名              固有行    属性    FEP");
         EXPECT_EQ(row(5), u8"(1)   \"氏名\"" + std::string(18, ' ') + u8"01      固定長  ｵﾝ");
         EXPECT_EQ(row(6), u8"(2)   \"住所\"" + std::string(18, ' ') + u8"03      不定長  ｵﾝ");
         EXPECT_NE(row(1).find(u8"つぎの内容で登録されます、実行しますか? "), std::string::npos);
       }},
      // No, then no to ending: the entry screen again, as it was.
      {"nn", [] { EXPECT_EQ(row(6), u8"(2) 住所                                不定長  ｵﾝ    3"); }},
      {"\x1byny", nullptr},
  }, "", &end));
  EXPECT_EQ(end, mk_end::quit);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The first y accepts ADDR, so no name is asked for later; yy after the ESC answers the two
// confirmations. Each lone CR dismisses a message. The files are then opened through the engine,
// to check what was stored and not just what the screen said.
TEST_F(ZormakeScreen, WholeSessionMakesTheDatabaseAndIndexes) {
  mk_end end;
  ASSERT_TRUE(run({
      {"y" "4\r" + field("氏名", 0, true, "") + field("住所", 1, true, "3") +
           field("電話", 0, false, "") + field("番号", 2, false, "") + "\x1b" "yy", [] {
         EXPECT_EQ(row(1), u8"新データベースの作成を完了しました。[ﾘﾀｰﾝ]");
       }},
      {"\r", [] { EXPECT_EQ(row(1), u8"いまからインデックス・キーを定義します。[ﾘﾀｰﾝ]"); }},
      {"\r1,3\rSHIMEI\r", [] { EXPECT_EQ(row(1), u8"インデックス<SHIMEI>が作成できました。[ﾘﾀｰﾝ]"); }},
      {"\r", [] {
         EXPECT_TRUE(ends(row(5), u8"SHIMEI(1,3)")) << row(5);
         EXPECT_NE(row(1).find(u8"さらにインデックスを定義しますか? "), std::string::npos);
       }},
      {"n", [] { EXPECT_EQ(row(1), u8"無事終了しました。おつかれさまでした。[ﾘﾀｰﾝ]"); }},
      {"\r", nullptr},
  }, "ADDR", &end));
  EXPECT_EQ(end, mk_end::done);
  EXPECT_EQ(mk_fail_text, "");
  EXPECT_TRUE(exists("ADDR.DB"));
  EXPECT_TRUE(exists("ADDR.IDX"));

  Db_Obj* db = iopen_db("ADDR", nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 0);
  ASSERT_EQ(igetfldcount(db), 4);
  char** names = igetfldnames(db);
  // The last number is the attribute (0 fixed, 1 variable, 2 serial) plus 4 when the input method
  // is off: 電話 is 0 + 4 = 4, 番号 is 2 + 4 = 6.
  EXPECT_STREQ(names[0], "氏名,01,0");
  EXPECT_STREQ(names[1], "住所,03,1");
  EXPECT_STREQ(names[2], "電話,01,4");
  EXPECT_STREQ(names[3], "番号,01,6");
  // The script defines only SHIMEI; $BANGO comes from the session itself, which makes it for the
  // serial-number field.
  Index_Obj* bango = ihandle(db, "$BANGO");
  Index_Obj* shimei = ihandle(db, "SHIMEI");
  ASSERT_NE(bango, nullptr);
  ASSERT_NE(shimei, nullptr);
  EXPECT_LT(bango->index_nbr, shimei->index_nbr);  // $BANGO before any user index
  char** key = igetdesc(db, bango);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key[0], "番号,01,6");
  // The list of key fields ends with a null pointer, so this proves that 番号 is the only one.
  EXPECT_EQ(key[1], nullptr);
  key = igetdesc(db, shimei);
  ASSERT_NE(key, nullptr);
  // The answer "1,3" picked fields 1 and 3, and the key keeps them in that order.
  EXPECT_STREQ(key[0], "氏名,01,0");
  EXPECT_STREQ(key[1], "電話,01,4");
  iclose_db(db);
}

// No name is passed to run(), so the session asks for one after the two confirmations; ADDR
// answers it, and two more CRs dismiss the messages before the key question.
TEST_F(ZormakeScreen, IndexScreenRefusals) {
  auto key_question = [] { EXPECT_EQ(row(1), u8"★キー・フィールドNo.を指定してください :"); };
  std::vector<Step> script = {
      {"2\r" + field("氏名", 0, true, "") + field("住所", 1, true, "3") + "\x1byyADDR\r\r\r", [] {
         EXPECT_NE(row(0).find(u8"【ＺＯＲデータベース・インデックス新規作成】"), std::string::npos);
         EXPECT_TRUE(starts(row(4), u8"(No.) ﾌｨｰﾙﾄﾞ名(Zorの内部形式)")) << row(4);
         EXPECT_EQ(row(5), u8"(1)   氏名,01,0");
         EXPECT_EQ(row(6), u8"(2)   住所,03,1");
         // Reverse video marks the fields that can be a key. 住所 has variable length and is not
         // marked, which is why 2 is refused below although it is in range, with another message
         // than 0 and 3.
         EXPECT_EQ(scr_attr_at(6, 5).flags & SA_REVERSE, SA_REVERSE);  // a key field
         EXPECT_EQ(scr_attr_at(6, 6).flags & SA_REVERSE, 0);           // variable length
         EXPECT_EQ(row(1), u8"★キー・フィールドNo.を指定してください :");
         EXPECT_TRUE(starts(row(2), u8"反転ﾌｨｰﾙﾄﾞのみ")) << row(2);
       }},
  };
  const char* const refusals[][2] = {
      {"3\r", u8"番号が範囲外です。[ﾘﾀｰﾝ]"},
      {"0\r", u8"番号が範囲外です。[ﾘﾀｰﾝ]"},
      {"2\r", u8"番号エラーです。[ﾘﾀｰﾝ]"},
      {"1,1\r", u8"同一番号<1>のエラーです。[ﾘﾀｰﾝ]"},
      {"\r", nullptr},  // empty: asked again
  };
  for (const auto& r : refusals) {
    std::string message = r[1] ? r[1] : "";
    script.push_back({r[0], [message, key_question] {
                        if (message.empty()) key_question();
                        else EXPECT_EQ(row(2), message);
                      }});
    // A refusal waits for a key before the question returns. The empty answer shows no message, so
    // it gets no such step; an extra CR would be a second empty answer.
    if (r[1]) script.push_back({"\r", key_question});
  }
  // A name used twice is refused and the key question comes again.
  script.push_back({"1\rNAME\r\ry1\rname\r", [] {
                      // The second name is typed in lower case, so index names too are compared
                      // without regard to case. The row still lists only NAME(1).
                      EXPECT_EQ(row(2), u8"同名のインデックスがあります。[ﾘﾀｰﾝ]");
                      EXPECT_TRUE(ends(row(5), u8"NAME(1)")) << row(5);
                    }});
  script.push_back({"\r", key_question});
  EXPECT_FALSE(run(script));
}

TEST_F(ZormakeScreen, NamesThatCannotBeDatabasesAndOverwriting) {
  // Lays out one field and confirms it twice, which leaves the session at the question for the
  // database name.
  std::string layout = "1\r" + field("A", 0, false, "") + "\x1byy";
  EXPECT_FALSE(run({
      {layout + "TOOLONGNAME\r",
       [] { EXPECT_EQ(row(2), u8"[TOOLONGNAME]はﾃﾞｰﾀﾍﾞｰｽのﾌｧｲﾙ名にできません。[ﾘﾀｰﾝ]"); }},
      {"\rA*B\r", [] { EXPECT_EQ(row(2), u8"[A*B]はﾃﾞｰﾀﾍﾞｰｽのﾌｧｲﾙ名にできません。[ﾘﾀｰﾝ]"); }},
      {"\r", [] { EXPECT_EQ(row(1), u8"★新データベース名 :"); }},
  }));
  EXPECT_TRUE(fs::is_empty(dir_));

  // A file of the name exists: no asks for another name, yes replaces it.
  { std::ofstream("OLD.DB") << "not a database"; }
  mk_end end;
  ASSERT_TRUE(run({
      {layout + "OLD\r",
       [] { EXPECT_NE(row(1).find(u8"同名ファイルが存在します。上書きしますか? "), std::string::npos); }},
      {"n", [] { EXPECT_EQ(row(1), u8"★新データベース名 :"); }},
      {"OLD\ry\r\r\x1by", nullptr},
  }, "", &end));
  // ESC and yes at the key question end the session as done, not quit, because the database had
  // been made by then.
  EXPECT_EQ(end, mk_end::done);
  Db_Obj* db = iopen_db("OLD", nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(igetfldnames(db)[0], "A,01,4");
  iclose_db(db);
}

// The name passes the check that refuses A*B, but the directory NODIR does not exist, so making
// the file fails. The session shows the reason, waits for a key and leaves it in mk_fail_text too,
// which main prints once the console is closed.
TEST_F(ZormakeScreen, ADatabaseThatCannotBeMadeEndsInFailure) {
  mk_end end;
  ASSERT_TRUE(run({
      {"1\r" + field("A", 0, false, "") + "\x1byyNODIR\\X\r",
       [] { EXPECT_NE(row(2).find(u8"が作成できませんでした。"), std::string::npos); }},
      {"\r", nullptr},
  }, "", &end));
  EXPECT_EQ(end, mk_end::fail);
  EXPECT_NE(mk_fail_text.find("[NODIR\\X]"), std::string::npos);
  EXPECT_FALSE(on_screen(u8"新データベースの作成を完了しました。"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The failure is switched on from a check, after the database is made and before the index is
// named. Set before run(), it would hit the making of the database instead.
TEST_F(ZormakeScreen, AnIndexThatCannotBeWrittenEndsInFailure) {
  mk_end end;
  ASSERT_TRUE(run({
      {"1\r" + field("A", 0, false, "") + "\x1byyDB\r\r\r", [] { dos_fail_after(-1, 0); }},
      {"1\rKEY\r", [] {
         EXPECT_FALSE(on_screen(u8"作成できました"));
         // The message ends with the prompt for a key, so the reason stays on screen until the CR
         // of the next step.
         EXPECT_TRUE(ends(row(2), u8"[ﾘﾀｰﾝ]")) << row(2);
       }},
      {"\r", nullptr},
  }, "", &end));
  // Put back at once, so that the failure is confined to the session above.
  dos_fail_after(-1, -1);
  EXPECT_EQ(end, mk_end::fail);
  EXPECT_FALSE(mk_fail_text.empty());
  EXPECT_FALSE(on_screen(u8"無事終了しました。"));
}

}  // namespace
