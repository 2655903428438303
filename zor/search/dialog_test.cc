// The search dialog on the headless screen: the choosers, the conditions it
// builds, the texts it shows, its errors and what a cancel leaves; and the
// condition texts it builds, on tables.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/screen.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/record/form.h"
#include "zor/search/condition.h"
#include "zor/search/filter.h"
#include "zor/shell/testing.h"

namespace {

constexpr const char* UP = "\x05";
constexpr const char* DOWN = "\x18";
constexpr const char* ESC = "\x1b";

// What row 8 showed when the program paused (the message of a compile
// error stands there for the pause).
std::string row_at_pause;
bool starts(const std::string& row, const std::string& prefix) { return row.rfind(prefix, 0) == 0; }
void capture_row_8(int) { row_at_pause = scr_row_utf8(8); }

struct dialog_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    search_install();
    ASSERT_TRUE(harness_make_db("ADDR", {"NAME,1,0", "TOWN,1,0", "MEMO,3,1"},
                                {{"Abe", "東京都港区", "会議\n"},
                                 {"Ito", "大阪市", "至急\n"},
                                 {"Kato", "東京都新宿区", "x\n"},
                                 {"Sato", "京都市", ""},
                                 {"Ueda", "札幌市", "会議メモ\n"}},
                                {{"byname", {"NAME,1,0"}}}));
  }
  // Keys for the kind chooser: n steps down from 部分一致, then Return.
  static std::string kind(int n) {
    std::string k;
    for (int i = 0; i < n; ++i) k += DOWN;
    return k + "\r";
  }
  int run() { return h->run({"ADDR"}); }
};

TEST_F(dialog_test, PrefixOnTheCurrentField) {
  h->keys("K");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"【検索文字列の入力】");
    EXPECT_EQ(h->row(3), u8"検索条件：部分一致       （ﾘﾀｰﾝで決定 ↑↓で選択 ESCでｷｬﾝｾﾙ）");
    EXPECT_EQ(h->row(4), u8"検索ﾌｨｰﾙﾄﾞ：NAME");
    EXPECT_EQ(h->row(5), u8"検索文字：");
  });
  h->keys(kind(1));
  h->then([&] { EXPECT_TRUE(starts(h->row(3), u8"検索条件：前方一致")) << h->row(3); });
  h->keys("\r");  // the field chooser starts at the current field
  h->keys("Ab\r");
  h->then([&] {
    EXPECT_EQ(kensaku.kensaku_buffer, "%=Ab");
    EXPECT_EQ(h->row(1), u8"《前方一致》Ab");
    EXPECT_TRUE(starts(h->row(0), u8"選 択 検")) << h->row(0);
    EXPECT_EQ(flt.kensaku_flg, 1);
    EXPECT_EQ(h->row(3), "Abe");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, NullSearchOnAnotherFieldReadsNoText) {
  h->keys("K" + kind(6));
  h->then([&] { EXPECT_TRUE(starts(h->row(3), u8"検索条件：NULL検索")) << h->row(3); });
  h->keys(std::string(DOWN) + "\r");
  h->then([&] {
    EXPECT_EQ(kensaku.kensaku_buffer, "[2]%*");
    EXPECT_EQ(kensaku.kensaku_op, '*');
    EXPECT_EQ(h->row(1), u8"《NULL検索》2:");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, ChoosersWrapBothWays) {
  // Up from the first kind is the last (ＤＢ検索), up again 複合検索.
  h->keys(std::string("K") + UP);
  h->then([&] { EXPECT_TRUE(starts(h->row(3), u8"検索条件：ＤＢ検索")) << h->row(3); });
  h->keys(UP);
  h->then([&] { EXPECT_TRUE(starts(h->row(3), u8"検索条件：複合検索")) << h->row(3); });
  h->keys(" ");
  h->then([&] { EXPECT_TRUE(starts(h->row(3), u8"検索条件：ＤＢ検索")) << h->row(3); });
  h->keys(" ");
  h->then([&] { EXPECT_TRUE(starts(h->row(3), u8"検索条件：部分一致")) << h->row(3); });
  // The field chooser: up from NAME is MEMO, then forward over NAME to TOWN.
  h->keys(std::string("\r") + UP);
  h->then([&] { EXPECT_EQ(h->row(4), u8"検索ﾌｨｰﾙﾄﾞ：MEMO"); });
  h->keys(std::string(" ") + DOWN);
  h->then([&] { EXPECT_EQ(h->row(4), u8"検索ﾌｨｰﾙﾄﾞ：TOWN"); });
  h->keys("\r");
  h->utf8(u8"京都");
  h->keys("\r");
  h->then([&] { EXPECT_EQ(kensaku.kensaku_buffer, std::string("[2]%$京都")); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, EmptyReturnRepeatsTheLastTextOnlyWithACondition) {
  // Without a condition an empty text cancels.
  h->keys("K" + kind(0) + "\r\r");
  h->then([&] { EXPECT_EQ(kensaku.kensaku_field_no, -1); });
  // A partial match of 東京 on TOWN; then the same with an empty Return,
  // this time as a prefix.
  h->keys("K" + kind(0) + DOWN + "\r");
  h->utf8(u8"東京");
  h->keys("\r");
  h->then([&] { EXPECT_EQ(kensaku.kensaku_buffer, std::string("[2]%$東京")); });
  h->keys("K");
  h->then([&] {
    // With a condition the dialog starts three rows lower, with the summary.
    EXPECT_EQ(h->row(2), u8"検  索  条  件 ：部分一致");
    EXPECT_EQ(h->row(3), u8"検 索フィールド：TOWN");
    EXPECT_EQ(h->row(4), u8"検 索 文 字 列 ：2:東京");
    EXPECT_TRUE(starts(h->row(6), u8"検索条件")) << h->row(6);
  });
  h->keys(kind(1) + DOWN + "\r\r");
  h->then([&] { EXPECT_EQ(kensaku.kensaku_buffer, std::string("[2]%=東京")); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, SummaryShowsNoneWhileTheFilterIsOff) {
  h->keys("K" + kind(0) + "\rAb\r" + "V");
  h->then([&] { EXPECT_EQ(flt.kensaku_flg, 0); });
  h->keys("K");
  h->then([&] {
    EXPECT_EQ(h->row(2), u8"検  索  条  件 ：なし");
    EXPECT_EQ(h->row(3), u8"検 索フィールド：なし");
    EXPECT_EQ(h->row(4), u8"検 索 文 字 列 ：なし");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, ComplexTextNeedsAJoinAndGetsExplicitOperators) {
  int base = 0;
  h->keys("K" + kind(7));
  h->then([&] {
    base = h->sleeps();
    // The help below the dialog, and the current field named.
    EXPECT_EQ(h->row(4), u8"検索ﾌｨｰﾙﾄﾞ：[ｶﾚﾝﾄ･ﾌｨｰﾙﾄﾞ=]NAME");
    EXPECT_EQ(h->row(7), u8"【複合検索の書式】");
    EXPECT_EQ(h->row(16), u8"   例: (([1]%=東京||[1]%=大阪)&&[3]資料)||[1]%=名古屋");
  });
  h->keys("[2]x\r");
  h->then([&] {
    EXPECT_EQ(h->sleeps() - base, 2);
    EXPECT_EQ(h->row(5), u8"検索文字：");  // blanked, asked again
    EXPECT_EQ(kensaku.kensaku_field_no, -1);
  });
  h->utf8(u8"[2]東京&&[3]%=会議");
  h->keys("\r");
  h->then([&] {
    EXPECT_EQ(kensaku.kensaku_buffer, sj(u8"[2]%$東京&&[3]%=会議"));
    EXPECT_EQ(kensaku.kensaku_op, 'F');
    EXPECT_EQ(h->row(1), u8"《複合検索》[2]%$東京&&[3]%=会議");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, CompileErrorAsksAgainAndCancelKeepsTheOldCondition) {
  h->keys("K" + kind(0) + "\rAb\r");
  h->then([&] { EXPECT_EQ(kensaku.kensaku_buffer, "%$Ab"); });
  // A complex text whose parenthesis is not closed: the message follows the
  // text, the line is blanked, and ESC then gives back the old condition.
  h->keys("K" + kind(7));
  h->then([&] { set_sleep(capture_row_8); });
  h->keys("(a&&b\r");
  h->then([&] {
    EXPECT_EQ(row_at_pause, u8"検索文字：(a&&b...\")\"がありません");
    EXPECT_EQ(h->row(8), u8"検索文字：");
    EXPECT_EQ(kensaku.kensaku_field_no, -1);
  });
  h->keys(ESC);
  h->then([&] {
    EXPECT_EQ(kensaku.kensaku_buffer, "%$Ab");
    EXPECT_NE(kensaku.kensaku_field_no, -1);
    EXPECT_EQ(flt.kensaku_flg, 1);
    EXPECT_EQ(h->row(1), u8"《部分一致》Ab");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(dialog_test, EscapeInEachStepCancels) {
  for (const std::string& keys : {std::string("K") + ESC, "K" + kind(0) + ESC, "K" + kind(0) + "\r" + ESC}) {
    h = std::make_unique<zor_harness>(80, 24);
    search_install();
    h->keys(keys);
    h->then([&] {
      EXPECT_EQ(kensaku.kensaku_field_no, -1) << keys;
      EXPECT_EQ(flt.kensaku_flg, 0);
      EXPECT_EQ(h->row(1), "") << keys;  // the rows the dialog used are repainted
      EXPECT_EQ(h->row(3), "Abe") << keys;
      EXPECT_EQ(h->row(5), u8"東京都港区") << keys;
    });
    EXPECT_EQ(run(), ZH_MORE_KEYS);
  }
}

TEST_F(dialog_test, TheInputTakesNoMoreThanTheRowHolds) {
  h->keys("K" + kind(0) + "\r" + std::string(80, 'a') + "\r");
  h->then([&] { EXPECT_EQ(kensaku.kensaku_buffer, "%$" + std::string(70, 'a')); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// ---- the texts the dialog builds

TEST(condition_texts, SimpleConditions) {
  struct row {
    char kind;
    std::string text;
    int field, current;
    std::string want;
  } rows[] = {
      {'=', "abc", 0, 0, "%=abc"},
      {'$', "abc", 2, 0, "[3]%$abc"},
      {'*', "", 1, 0, "[2]%*"},
      {'#', "x", 11, 3, "[12]%#x"},
  };
  for (const row& r : rows) EXPECT_EQ(simple_condition(r.kind, r.text, r.field, r.current), r.want);
}

TEST(condition_texts, ComplexTextsGetAnOperatorAfterEachField) {
  // ー is 81 5B: its second byte is "[" but starts no field.
  std::string bar = "\x81\x5B";
  struct row {
    std::string in, want;
  } rows[] = {
      {"[1]a&&[2]%=b", "[1]%$a&&[2]%=b"},
      {"([1]a||[12]b)&&c", "([1]%$a||[12]%$b)&&c"},
      {"[x]a&&[]b&&[3", "[x]a&&[]b&&[3"},
      {bar + "2]a&&b", bar + "2]a&&b"},
      {"a&&[3]", "a&&[3]%$"},
  };
  for (const row& r : rows) EXPECT_EQ(complex_condition(r.in), r.want) << r.in;
}

TEST(condition_texts, JoinsAreWholeCharacters) {
  std::string po = "\x83\x7C";  // ポ: its second byte is "|"
  EXPECT_TRUE(has_join("a&&b"));
  EXPECT_TRUE(has_join("a||b"));
  EXPECT_FALSE(has_join("a&b|c"));
  EXPECT_FALSE(has_join(po + "|"));
  EXPECT_TRUE(has_join(po + "||"));
}

TEST(condition_texts, TheIndicatorsFormOfTheCondition) {
  struct row {
    char op;
    std::string text, want;
  } rows[] = {
      {'=', "%=abc", "abc"},   {'$', "[3]%$abc", "3:abc"}, {'*', "[2]%*", "2:"},
      {'$', "abc", "abc"},     {'$', "[3]abc", "3:abc"},   {'F', "[1]%$a&&b", "[1]%$a&&b"},
      {'=', "[10]%=x", "10:x"}, {'$', "%", ""},
  };
  for (const row& r : rows) {
    kensaku.kensaku_op = r.op;
    kensaku.kensaku_buffer = r.text;
    EXPECT_EQ(kensaku_core_text(), r.want) << r.text;
  }
  kensaku = Kensaku_State{};
}

}  // namespace
