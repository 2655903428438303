/*
 * Checks the layout rules and texts of zormake without a console: literal fields go in, and exact
 * messages, definitions and positions are expected back. F builds the fields, while the fault and
 * key refusals run through tables whose rows stream their input or message to identify a failing
 * case. Expected texts are compared in full, so changing a message or the order of the checks
 * means changing the tables as well.
 */
#include "tools/zormake/fields.h"

#include <gtest/gtest.h>

namespace {

// Arguments follow the member order of mk_field; lines stays text, as the entry screen stores it.
mk_field F(const char* name, char attr, char fep, const char* lines) {
  mk_field f;
  f.name = name;
  f.attr = attr;
  f.fep = fep;
  f.lines = lines;
  return f;
}

TEST(ZormakeLimits, FollowTheScreenHeight) {
  // These heights all give an odd number before halving, so rounding down is tested too: 21 / 2 is
  // 10, 33 / 2 is 16 and 15 / 2 is 7.
  EXPECT_EQ(mk_max_fields(24), 10);
  EXPECT_EQ(mk_max_fields(36), 16);
  EXPECT_EQ(mk_max_fields(18), 7);
  EXPECT_EQ(mk_max_lines(24, 10), 11);
  EXPECT_EQ(mk_max_lines(24, 1), 20);
}

TEST(ZormakeDefinitions, EncodeLinesAttributeAndInputMethod) {
  EXPECT_EQ(mk_field_definition(F("住所", '1', '0', "3")), "住所,03,1");
  // The last digit adds up the attribute bits: serial number 2 plus input method off 4 makes 6.
  EXPECT_EQ(mk_field_definition(F("番号", '2', '1', "1")), "番号,01,6");
  EXPECT_EQ(mk_field_definition(F("名前", '0', '0', "12")), "名前,12,0");
  // Two digits are a minimum width, so 100 lines keep all three.
  EXPECT_EQ(mk_field_definition(F("memo", '1', '1', "100")), "memo,100,5");
  EXPECT_EQ(mk_field_definition(F("A", '0', '1', "1")), "A,01,4");
  // The exact Shift-JIS bytes that land in the data file.
  EXPECT_EQ(mk_field_definition(F("住所", '1', '0', "3")), "\x8f\x5a\x8f\x8a,03,1");
}

TEST(ZormakeNames, AsciiCaseIgnoredButNotInsideDoubleByteCharacters) {
  EXPECT_TRUE(field_same_name("ABC", "abc"));
  // Case is still ignored for an ASCII letter that follows double-byte characters.
  EXPECT_TRUE(field_same_name("住所x", "住所X"));
  EXPECT_FALSE(field_same_name("ABC", "ABCD"));
  // 0x83 0x41 (ア) and 0x83 0x61 (ヂ) differ only by 0x20 in the trail byte.
  EXPECT_FALSE(field_same_name("\x83\x41", "\x83\x61"));
}

TEST(ZormakeCheck, RefusalsInOrderWithTheFieldAtFault) {
  struct Case {
    std::vector<mk_field> fields;
    int max_lines;
    const char* message;  // null: accepted
    int field;
    mk_position pos;
  };
  // The limit 19 is what a 24-line screen leaves for two fields, 24 - 2 - 3. The first row uses 8
  // lines and passes; the second needs 20 and is refused.
  const Case cases[] = {
      {{F("A", '0', '1', "5"), F("B", '1', '0', "3")}, 19, nullptr, -1, MK_AT_NAME},
      {{F("A", '0', '1', "10"), F("B", '1', '0', "10")}, 19,
       "フィールド数が超過しました。[ﾘﾀｰﾝ]", -1, MK_AT_NAME},
      // the total is checked before everything else
      {{F("", '2', '1', "10"), F("", '2', '1', "10")}, 19, "フィールド数が超過しました。[ﾘﾀｰﾝ]",
       -1, MK_AT_NAME},
      {{F("A", '2', '1', "1"), F("B", '0', '1', "1"), F("C", '2', '1', "1")}, 19,
       "連番ﾌｨｰﾙﾄﾞは1つのみ設定できます。[ﾘﾀｰﾝ]", 2, MK_AT_ATTR},
      {{F("A", '0', '1', "1"), F("B", '1', '0', "1")}, 19,
       "不定長ﾌｨｰﾙﾄﾞは2行以上設定してください。[ﾘﾀｰﾝ]", 1, MK_AT_LINES},
      // fields in order: the empty name of field 0 before the short field 1
      {{F("", '0', '1', "1"), F("B", '1', '0', "1")}, 19,
       "ﾌｨｰﾙﾄﾞ名が未確定です。強制終了は属性かFEPの位置でCTRL+Cとしてください。[ﾘﾀｰﾝ]", 0,
       MK_AT_NAME},
      {{F("a,b", '0', '1', "1")}, 19, "ﾌｨｰﾙﾄﾞ名に , は使えません。[ﾘﾀｰﾝ]", 0, MK_AT_NAME},
      {{F("ABC", '0', '1', "1"), F("x", '0', '1', "1"), F("abc", '1', '0', "2")}, 19,
       "おなじフィールド名は使えません。[ﾘﾀｰﾝ]", 2, MK_AT_NAME},
  };
  for (const Case& c : cases) {
    mk_fault f = mk_check_fields(c.fields, c.max_lines);
    if (!c.message) {
      // The streamed message is evaluated only if the expectation fails, when the pointer is not
      // null.
      EXPECT_EQ(f.message, nullptr) << f.message;
      continue;
    }
    // ASSERT leaves the whole test on a null message, so the remaining rows are not run.
    ASSERT_NE(f.message, nullptr) << c.message;
    EXPECT_STREQ(f.message, c.message);
    EXPECT_EQ(f.field, c.field) << c.message;
    EXPECT_EQ(f.position, c.pos) << c.message;
  }
}

TEST(ZormakeCheck, TenFieldsFitElevenLinesOnA24LineScreen) {
  std::vector<mk_field> fields;
  // The temporary string lives until the end of the full expression, long enough for F to copy the
  // name.
  for (int i = 0; i < 10; ++i) fields.push_back(F(std::string(1, 'A' + i).c_str(), '0', '1', "1"));
  EXPECT_EQ(mk_check_fields(fields, mk_max_lines(24, 10)).message, nullptr);
  // Brings the total to 11, exactly the limit; the second change below makes it 12, one too many.
  fields[0].lines = "2";
  EXPECT_EQ(mk_check_fields(fields, mk_max_lines(24, 10)).message, nullptr);
  fields[1].lines = "2";
  EXPECT_NE(mk_check_fields(fields, mk_max_lines(24, 10)).message, nullptr);
}

TEST(ZormakeCheck, ShortVariableFieldWarning) {
  EXPECT_TRUE(mk_short_variable_field({F("A", '0', '1', "1"), F("B", '1', '0', "1")}));
  EXPECT_FALSE(mk_short_variable_field({F("A", '0', '1', "1"), F("B", '1', '0', "2")}));
}

TEST(ZormakeKeys, NumbersInPriorityOrderAndEachRefusal) {
  // Only fields 1 and 3 can be keys: their attribute digits 0 and 4 have neither the
  // variable-length bit 1 nor the serial bit 2.
  const std::vector<std::string> defs = {"氏名,01,0", "住所,03,1", "電話,01,4", "番号,01,6",
                                         "メモ,02,5"};
  mk_keys k = mk_parse_keys("3,1", defs);
  EXPECT_EQ(k.error, mk_keys::ok);
  // The typed order is kept, not sorted, and the numbers now count from 0.
  EXPECT_EQ(k.fields, (std::vector<int>{2, 0}));

  struct Case {
    const char* typed;
    int error;
    int number;
  };
  const Case cases[] = {
      {"0", mk_keys::out_of_range, 0},   {"6", mk_keys::out_of_range, 6},
      {"-1", mk_keys::out_of_range, -1}, {"1,,3", mk_keys::out_of_range, 0},
      {"x", mk_keys::out_of_range, 0},   {"2", mk_keys::not_fixed, 2},
      {"1,4", mk_keys::not_fixed, 4},    {"5", mk_keys::not_fixed, 5},
      {"3,3", mk_keys::repeated, 3},     {"1,3,1", mk_keys::repeated, 1},
  };
  for (const Case& c : cases) {
    mk_keys r = mk_parse_keys(c.typed, defs);
    EXPECT_EQ(r.error, c.error) << c.typed;
    EXPECT_EQ(r.number, c.number) << c.typed;
  }
}

TEST(ZormakeIndexErrors, TextsByEngineErrorNumber) {
  // Starts as true so that the first call proves the flag is cleared, not just left alone.
  bool again = true;
  EXPECT_EQ(mk_index_error_text(1, 0, &again), "書き込みエラーとなりました。Disk Full?");
  EXPECT_FALSE(again);
  EXPECT_EQ(mk_index_error_text(7, 0, &again), "書き込みエラーとなりました。");
  EXPECT_EQ(mk_index_error_text(2, 0, &again), "ｲﾝﾃﾞｯｸｽの初期化をしてください。");
  EXPECT_EQ(mk_index_error_text(9, 15, &again), "ｲﾝﾃﾞｯｸｽの初期化をしてください。");
  // Error 9 gets the initialisation text only together with 15; with 3 it falls through to the
  // plain number.
  EXPECT_EQ(mk_index_error_text(9, 3, &again), "[9]番のエラーです。");
  EXPECT_FALSE(again);
  EXPECT_EQ(mk_index_error_text(17, 0, &again), "同名のインデックスがあります。");
  EXPECT_TRUE(again);
}

}  // namespace
