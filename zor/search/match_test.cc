// Records tested against conditions: each operator on Shift-JIS texts
// (character boundaries, half-width katakana, case), the matched span, the
// && short cut, the ESC poll, and the character functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sjis/sjis.h"
#include "zor/search/condition.h"

namespace {

class Match : public ::testing::Test {
 protected:
  void SetUp() override {
    kensaku = Kensaku_State{};
    polls = 0;
    next_key = -1;
    kensaku_poll = nullptr;
  }
  void TearDown() override { kensaku_poll = nullptr; }

  static void compile(const std::string& text, char kind = 'F', int nfields = 3) {
    kensaku.kensaku_buffer = text;
    kensaku.kensaku_op = kind;
    ASSERT_EQ(kensaku_joken_check(0, 1, {nfields, 0}), 1) << text;
  }
  // Tests a record of the given values (null pointers stay null) as its
  // field array, and also in the forms the engine stores it: the values one
  // after the other, each ended by a NUL (a null one empty, the nulls at the
  // end left out), with two unused bytes after a complete record, and with
  // the last value's NUL missing (a damaged record). Every form must give
  // the same result and the same span; the array's is returned (the span's
  // pointers into the array).
  static int test(const std::vector<const char*>& rec, int esc = 0) {
    const int count = static_cast<int>(rec.size());
    std::size_t present = rec.size();
    while (present > 0 && !rec[present - 1]) --present;
    std::string stored;
    for (std::size_t i = 0; i < present; ++i) stored.append(rec[i] ? rec[i] : "").push_back('\0');
    std::vector<std::string> forms = {stored};
    if (present == rec.size()) forms.push_back(stored + "\x81|");
    if (!stored.empty()) forms.push_back(stored.substr(0, stored.size() - 1));
    const int polls_before = polls;
    const std::string want = result_and_span(str_condition(rec.data(), count, esc));
    const int polls_after = polls;
    for (const std::string& form : forms) {
      polls = polls_before;
      EXPECT_EQ(result_and_span(str_condition(std::string_view(form), count, esc)), want)
          << "stored form of " << form.size() << " bytes";
      EXPECT_EQ(polls, polls_after) << "the stored form asks the keyboard as often";
    }
    polls = polls_before;
    return str_condition(rec.data(), count, esc);
  }
  static std::string result_and_span(int result) {
    std::string s = std::to_string(result) + " len " + std::to_string(kensaku.kensaku_len);
    if (!kensaku.blk_flag) return s;
    return s + " span " + std::to_string(kensaku.blk_field) + "," + std::to_string(kensaku.blk_offset) + "," +
           std::to_string(kensaku.blk_length);
  }
  // The matched span as (field, offset, length), or "none".
  static std::string span(const std::vector<const char*>& rec) {
    if (!kensaku.blk_flag) return "none";
    const char* start = rec[kensaku.blk_field];
    EXPECT_EQ(kensaku.blk_begin - start, kensaku.blk_offset);
    EXPECT_EQ(kensaku.blk_end - kensaku.blk_begin, kensaku.blk_length);
    return std::to_string(kensaku.blk_field) + "," + std::to_string(kensaku.blk_begin - start) + "," +
           std::to_string(kensaku.blk_end - kensaku.blk_begin);
  }

  static int polls;
  static int next_key;
  static int poll() {
    ++polls;
    return next_key;
  }
};
int Match::polls = 0;
int Match::next_key = -1;

struct Test_Case {
  const char* condition;  // a simple condition on field 1
  const char* value;      // the stored value of field 1
  int result;
  const char* span;       // field, offset, length of the match
};

TEST_F(Match, SimpleTestsOnShiftJisTexts) {
  const Test_Case cases[] = {
      {"%$東京", "東京都\n", 1, "0,0,4"},
      {"%$京都", "東京都\n", 1, "0,2,4"},
      // The byte A is the second byte of ア (83 41): no match inside it, but
      // the search goes on to the A after it.
      {"%$A", "ア\n", 0, "none"},
      {"%$A", "アA\n", 1, "0,2,1"},
      // 41 83 appears across the boundary inside アイ (83 41 83 43).
      {"%$A\x83", "アイ\n", 0, "none"},
      // The second byte of 表 (95 5C) is no backslash, the third byte is.
      {"%$\\", "表\n", 0, "none"},
      {"%$\\", "表\\\n", 1, "0,2,1"},
      // Half-width katakana are single bytes: ﾞ (DE) after ｶ (B6) is a
      // character of its own; ｱ (B1) inside こ (82 B1) is not.
      {"%$ﾞ", "ｶﾞ\n", 1, "0,1,1"},
      {"%$ｱ", "こ\n", 0, "none"},
      {"%$ｱ", "こｱ\n", 1, "0,2,1"},
      {"%$ｶﾞ", "ガ\n", 0, "none"},
      // Byte-wise: case matters, full-width and half-width differ.
      {"%$abc", "ABC\n", 0, "none"},
      {"%$ABC", "xABCx\n", 1, "0,1,3"},
      {"%$ａ", "a\n", 0, "none"},
      // A pattern across lines of a multi-line value.
      {"%$b\nc", "ab\ncd\n", 1, "0,1,3"},
      {"%!東京", "大阪\n", 1, "none"},
      {"%!東京", "東京\n", 0, "none"},
      {"%!A", "ア\n", 1, "none"},
      {"%=東", "東京\n", 1, "0,0,2"},
      {"%=京", "東京\n", 0, "none"},
      {"%=tokyo", "Tokyo\n", 0, "none"},
      {"%=東京都港区", "東京都\n", 0, "none"},
      // Suffix: the final line end of the value is not part of the text.
      {"%#都", "東京都\n", 1, "0,4,2"},
      {"%#都", "東京都", 1, "0,4,2"},
      {"%#A", "ア\n", 0, "none"},
      {"%#A", "アA\n", 1, "0,2,1"},
      {"%#東京都", "京都\n", 0, "none"},
      {"%#x", "\n", 0, "none"},
      // < and >: the first n bytes, unsigned; a shorter text is below.
      {"%<abd", "abc\n", 1, "none"},
      {"%<abc", "abc\n", 0, "none"},
      {"%<abc", "ab\n", 1, "none"},
      {"%<abc", "abcz\n", 0, "none"},
      {"%>abc", "abd\n", 1, "none"},
      {"%>abc", "abcz\n", 0, "none"},
      {"%>z", "あ\n", 1, "none"},   // 82 A0 is above 7A
      {"%<あ", "z\n", 1, "none"},
      {"%>a", "\n", 0, "none"},
      // *: an empty value, with or without its line end, and no other.
      {"%*", "\n", 1, "none"},
      {"%*", "", 1, "none"},
      {"%*", "a", 0, "none"},
      {"%*", "a\n", 0, "none"},
      {"%*", "\n\n", 0, "none"},
  };
  for (const Test_Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " on " + c.value);
    compile(c.condition, '$');
    std::vector<const char*> rec = {c.value, "other\n", "\n"};
    EXPECT_EQ(test(rec), c.result);
    EXPECT_EQ(span(rec), c.span);
    EXPECT_EQ(kensaku.kensaku_len, std::string(c.condition).size() - 2);
  }
}

TEST_F(Match, MissingFieldsAreEmpty) {
  compile("[3]%*", '*');
  EXPECT_EQ(test({"a\n", "b\n", nullptr}), 1);
  EXPECT_EQ(test({"a\n", "b\n"}), 1);  // the record has two fields only
  EXPECT_EQ(test({"a\n", "b\n", "c\n"}), 0);
  compile("[3]x", '$');
  EXPECT_EQ(test({"x\n", "x\n", nullptr}), 0);
  EXPECT_EQ(str_condition(nullptr, 0, 0), 0);
}

TEST_F(Match, ComplexConditions) {
  compile("[1]%=東京||[1]%=大阪");
  EXPECT_EQ(test({"東京都\n"}), 1);
  EXPECT_EQ(test({"大阪府\n"}), 1);
  EXPECT_EQ(test({"京都府\n"}), 0);

  compile("(([1]%=東京||[1]%=大阪)&&[3]資料)||[1]%=名古屋");
  EXPECT_EQ(test({"東京都\n", "", "会議資料\n"}), 1);
  EXPECT_EQ(test({"東京都\n", "", "会議\n"}), 0);
  EXPECT_EQ(test({"名古屋市\n", "", "\n"}), 1);
  EXPECT_EQ(test({"京都市\n", "", "資料\n"}), 0);

  // Precedence: a||b&&c is a||(b&&c).
  compile("[1]a||[2]b&&[3]c");
  EXPECT_EQ(test({"a\n", "\n", "\n"}), 1);
  EXPECT_EQ(test({"\n", "b\n", "\n"}), 0);
  EXPECT_EQ(test({"\n", "b\n", "c\n"}), 1);
  compile("([1]a||[2]b)&&[3]c");
  EXPECT_EQ(test({"a\n", "\n", "\n"}), 0);
  EXPECT_EQ(test({"a\n", "\n", "c\n"}), 1);

  // NOT and NULL inside a complex condition.
  compile("[1]%!x&&[2]%*");
  EXPECT_EQ(test({"abc\n", "\n"}), 1);
  EXPECT_EQ(test({"abx\n", "\n"}), 0);
  EXPECT_EQ(test({"abc\n", "y\n"}), 0);
}

// Conditions that name fields out of order and more than once, over long
// values and patterns at their ends: every form of the record (see test())
// finds each value wherever the test before it left off.
TEST_F(Match, FieldsInAnyOrderAndLongValues) {
  const std::string tail_match = std::string(5000, 'x') + "東京\n";
  const std::string tail_inside = std::string(4999, 'a') + "ア\n";  // 41 is ア's second byte
  const std::string tail_after = std::string(4999, 'a') + "アA\n";
  compile("[3]東京&&[1]%=b&&[2]%*");
  EXPECT_EQ(test({"b\n", "\n", tail_match.c_str()}), 1);
  EXPECT_EQ(span({"b\n", "\n", tail_match.c_str()}), "0,0,1");
  EXPECT_EQ(test({"b\n", "y\n", tail_match.c_str()}), 0);
  compile("[3]%=x&&[1]b&&[3]%#東京");
  EXPECT_EQ(test({"abc\n", "\n", tail_match.c_str()}), 1);
  EXPECT_EQ(span({"abc\n", "\n", tail_match.c_str()}), "2,5000,4");
  compile("[2]%#A||[2]%$A");
  EXPECT_EQ(test({"A\n", tail_inside.c_str()}), 0);
  EXPECT_EQ(test({"A\n", tail_after.c_str()}), 1);
  EXPECT_EQ(span({"A\n", tail_after.c_str()}), "1,5001,1");
  compile("[1]%$abcdef||[1]%#xabc||[2]%=abcd");
  EXPECT_EQ(test({"abc\n", "abc"}), 0);  // patterns longer than the values
  EXPECT_EQ(test({"zxabc\n", "abc"}), 1);
  EXPECT_EQ(span({"zxabc\n", "abc"}), "0,1,4");
}

TEST_F(Match, SpanIsTheLastMatchingTest) {
  compile("[2]%=abc&&[1]東京");
  std::vector<const char*> rec = {"ここは東京\n", "abcdef\n"};
  ASSERT_EQ(test(rec), 1);
  EXPECT_EQ(span(rec), "0,6,4");
  // A failing record clears the flag of the last passing one.
  EXPECT_EQ(test({"x\n", "y\n"}), 0);
  EXPECT_EQ(kensaku.blk_flag, 0);
}

TEST_F(Match, AndShortCutSkipsTests) {
  kensaku_poll = poll;
  compile("[1]x&&[2]y&&[3]z");
  EXPECT_EQ(test({"\n", "y\n", "z\n"}, 1), 0);
  EXPECT_EQ(polls, 1);  // only the first test ran
  polls = 0;
  EXPECT_EQ(test({"x\n", "y\n", "z\n"}, 1), 1);
  EXPECT_EQ(polls, 3);
  // || evaluates both sides; the short cut only follows a false value.
  compile("[1]x||[2]y&&[3]z");
  polls = 0;
  EXPECT_EQ(test({"x\n", "\n", "z\n"}, 1), 1);
  EXPECT_EQ(polls, 2);  // x, y; z skipped as y is false
  polls = 0;
  EXPECT_EQ(test({"x\n", "y\n", "\n"}, 1), 1);
  EXPECT_EQ(polls, 3);
  // Without the ESC check the keyboard is not asked.
  polls = 0;
  EXPECT_EQ(test({"x\n", "y\n", "z\n"}, 0), 1);
  EXPECT_EQ(polls, 0);
}

TEST_F(Match, EscapeStopsTheTest) {
  kensaku_poll = poll;
  next_key = 0x1B;
  compile("%=a", '=');
  EXPECT_EQ(test({"a\n"}, 1), -1);
  compile("[1]a||[2]b");
  EXPECT_EQ(test({"a\n", "b\n"}, 1), -1);
  EXPECT_EQ(polls, 2);  // the walk stopped at its first test
  EXPECT_EQ(test({"a\n", "b\n"}, 0), 1);
  next_key = 'q';  // another key does not stop it
  EXPECT_EQ(test({"a\n", "b\n"}, 1), 1);
}

// Every text of up to five bytes drawn from bytes of every class (ASCII,
// lead bytes that are also second bytes, second bytes only, half-width
// katakana, 0x5C and 0x7C): a one- or two-byte pattern is found exactly
// where a walk over the characters from the start finds it.
TEST_F(Match, PartialMatchAgreesWithCharacterWalk) {
  const unsigned char alphabet[] = {0x41, 0x5C, 0x7C, 0x81, 0x9F, 0xE0, 0xB1, 0x40, 0x20};
  const std::string patterns[] = {"A", "\\", "|", "\x81", "\xB1", "@", "\x81\x81", "A\x81",
                                  "\xE0@", "\x9F\\"};
  const int n = sizeof alphabet;
  for (const std::string& p : patterns) {
    compile("%$" + p, '$', 1);
    for (int len = 1; len <= 5; ++len) {
      int total = 1;
      for (int i = 0; i < len; ++i) total *= n;
      for (int code = 0; code < total; ++code) {
        std::string text;
        for (int i = 0, c = code; i < len; ++i, c /= n) text += static_cast<char>(alphabet[c % n]);
        std::size_t want = std::string::npos;
        for (std::size_t at = 0; at < text.size(); at += sjis_char_len(text, at))
          if (text.compare(at, p.size(), p) == 0) {
            want = at;
            break;
          }
        std::vector<const char*> rec = {text.c_str()};
        int got = test(rec);
        ASSERT_EQ(got, want == std::string::npos ? 0 : 1) << "pattern " << p << " text " << code << "/" << len;
        if (got) {
          ASSERT_EQ(kensaku.blk_begin - rec[0], static_cast<long>(want));
        }
      }
    }
  }
}

TEST(Characters, KindsOfBytes) {
  struct Case {
    const char* text;
    std::vector<int> kinds;  // my_nthctype of each byte
  };
  const Case cases[] = {
      {"アA", {1, 2, 0}},
      {"表\\", {1, 2, 0}},
      {"ｱｲ", {0, 0}},
      {"\x81\x81\x40", {1, 2, 0}},   // 81 is a second byte here
      {"a\x81 b", {0, 0, -1, 0}},    // a lead byte before a blank stands alone
      {"a\x81", {0, 0}},             // and at the end of the text
      {"\xe0\x40\xe0", {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      EXPECT_EQ(my_nthctype(c.text, static_cast<int>(i)), c.kinds[i]) << "byte " << i;
      EXPECT_EQ(nth_kanji(c.text, static_cast<int>(i)), c.kinds[i] == 1 ? 1 : 0) << "byte " << i;
    }
  }
  EXPECT_EQ(my_nthctype("ab", 5), 0);
  EXPECT_EQ(nth_kanji("ア", -1), 0);
  EXPECT_EQ(nth_kanji(nullptr, 0), 0);
}

}  // namespace
