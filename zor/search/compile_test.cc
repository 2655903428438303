// The condition compiler on tables of conditions: the programs it makes
// (postfix order, fields, operators, patterns) and every error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/search/condition.h"

namespace {

// The program as text: each operand as field, operator and pattern, then
// AND / OR, separated by blanks.
std::string program_text() {
  std::string out;
  for (int i = 0; i < kensaku.kensaku_p; ++i) {
    std::int16_t e = kensaku.eval_stack_buffer[i];
    if (!out.empty()) out += ' ';
    if (e == KENSAKU_AND) out += "AND";
    else if (e == KENSAKU_OR) out += "OR";
    else {
      const unsigned char* r = kensaku_operand(e);
      out += std::to_string(r[0]);
      out += static_cast<char>(r[1]);
      out.append(reinterpret_cast<const char*>(r + 3), r[2]);
      // EXPECT_ is usable here, while ASSERT_ needs a function that returns void. The pattern is
      // taken by its length byte, so the ending NUL needs its own check.
      EXPECT_EQ(r[3 + r[2]], 0) << "operand record not ended by NUL";
    }
  }
  return out;
}

// What the last report handed over; code 0 means that none came, as the compiler's codes start at
// 20.
struct Reported {
  int code = 0, x = -1, y = -1;
  std::string text;
};
Reported reported;

void record_report(int code, const char* text, int x, int y) {
  reported.code = code;
  // A std::string must not be built from a null pointer, so a missing message is kept as a visible
  // text.
  reported.text = text ? text : "(null)";
  reported.x = x;
  reported.y = y;
}

class Compile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The condition state is global, so each test starts from a fresh one instead of what the test
    // before it compiled.
    kensaku = Kensaku_State{};
    kensaku_report = record_report;
    reported = Reported{};
  }
  void TearDown() override { kensaku_report = nullptr; }
  // Compiles text as the kind; the result of kensaku_joken_check.
  static int compile(const std::string& text, char kind = 'F', Kensaku_Form form = {5, 0}) {
    kensaku.kensaku_buffer = text;
    kensaku.kensaku_op = kind;
    // Column 10 and row 4 are just markers that ReportsEveryError expects back from the reporter.
    // The default form has five fields with the first one current.
    return kensaku_joken_check(10, 4, form);
  }
};

struct Program_Case {
  const char* text;
  char kind;
  const char* program;
  char op_after;  // kensaku_op after compiling
};

TEST_F(Compile, MakesPostfixPrograms) {
  // kind is what the caller sets, op_after what the compiler leaves. Any kind but 'F' reads the
  // text as simple and the text's own operator wins: "a||b" set as '#' becomes the single test
  // 1$a||b and ends as '$'.
  const Program_Case cases[] = {
      {"[1]%=東京||[1]%=大阪", 'F', "1=東京 1=大阪 OR", 'F'},
      {"a&&b||c", 'F', "1$a 1$b AND 1$c OR", 'F'},
      {"a&&(b||c)", 'F', "1$a 1$b 1$c OR AND", 'F'},
      {"a||b&&c", 'F', "1$a 1$b 1$c AND OR", 'F'},
      {"a||b||c&&d&&e", 'F', "1$a 1$b OR 1$c 1$d AND 1$e AND OR", 'F'},
      {"(([1]%=東京||[1]%=大阪)&&[3]資料)||[1]%=名古屋", 'F',
       "1=東京 1=大阪 OR 3$資料 AND 1=名古屋 OR", 'F'},
      {"((a))", 'F', "1$a", '$'},
      {"[3]資料", 'F', "3$資料", '$'},
      {"[2]%=%ab", 'F', "2=ab", '='},
      {"[2]%#ab&&%<x||%>y", 'F', "2#ab 1<x AND 1>y OR", 'F'},
      {"[5]%!no&&[4]%*", 'F', "5!no 4* AND", 'F'},
      // A single "|" belongs to the pattern; a "[" without a digit too.
      {"a|b||c", 'F', "1$a|b 1$c OR", 'F'},
      {"[x]||[", 'F', "1$[x] 1$[ OR", 'F'},
      // A pattern's final line end is dropped (conditions kept in a database).
      {"a\n||b\n", 'F', "1$a 1$b OR", 'F'},
      // Text after a complete condition is ignored.
      {"a)||b", 'F', "1$a", '$'},
      {"a&b", 'F', "1$a", '$'},
      // The second byte of ポ is 0x7C: ポ|x is one pattern, ポ||x two.
      {"ポ|x", 'F', "1$ポ|x", '$'},
      {"ポ||x", 'F', "1$ポ 1$x OR", 'F'},
      // Simple conditions: everything after the operator is the pattern.
      {"[3]%$(a&&b||c)", '$', "3$(a&&b||c)", '$'},
      {"%=abc", '=', "1=abc", '='},
      {"a||b", '#', "1$a||b", '$'},
      {"[2]%*", '*', "2*", '*'},
  };
  for (const Program_Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(compile(c.text, c.kind), 1);
    EXPECT_EQ(program_text(), c.program);
    EXPECT_EQ(kensaku.kensaku_op, c.op_after);
    EXPECT_EQ(kensaku.eval_stack_buffer[kensaku.kensaku_p], KENSAKU_END);
    EXPECT_EQ(kensaku.kensaku_field_no, 0);
    // reported is not cleared inside the loop, so a report from an earlier case would show here as
    // well.
    EXPECT_EQ(reported.code, 0);
  }
}

TEST_F(Compile, OperandsWithoutFieldTakeTheCurrentOne) {
  // Current field 2 counts from 0, so the operand without a number gets field 3, while
  // kensaku_field_no keeps the 2.
  ASSERT_EQ(compile("a||[1]b", 'F', {5, 2}), 1);
  EXPECT_EQ(program_text(), "3$a 1$b OR");
  EXPECT_EQ(kensaku.kensaku_field_no, 2);
  // Two digits, and equal to the field count: the highest number that is still accepted.
  ASSERT_EQ(compile("[12]x", 'F', {12, 0}), 1);
  EXPECT_EQ(program_text(), "12$x");
}

struct Error_Case {
  std::string text;
  char kind;
  int code;
};

TEST_F(Compile, ReportsEveryError) {
  // An operand takes its length plus 4 bytes of the 81: 77 + 4 just fits, 78 + 4 = 82 does not.
  const std::string long77(77, 'x'), long78(78, 'x');
  // Fifteen operands and fourteen ORs fill the program. With "||p" added, the operand p would be
  // the 30th entry and is refused before its OR.
  const std::string many15 = "a||b||c||d||e||f||g||h||i||j||k||l||m||n||o";  // 29 entries
  const std::string deep30 = std::string(30, '(') + "a" + std::string(30, ')');
  const std::string deep31 = std::string(31, '(') + "a" + std::string(31, ')');
  // In the case of three 25-byte patterns each record takes 29 bytes: two fill 58 of the 81 and
  // the third would need 87.
  const Error_Case cases[] = {
      {"(a", 'F', 20},
      {"((a)", 'F', 20},
      {"(a&b)", 'F', 20},
      {"[0]x", 'F', 22},
      {"[01]x", 'F', 22},
      {"[2x", 'F', 22},
      {"[2x]y", 'F', 22},
      {"[2", 'F', 22},
      {"[6]x", 'F', 22},  // five fields
      {"[99999999999]x", 'F', 22},
      {"a||[6]x", 'F', 22},
      {"[6]%$x", '$', 22},
      {"a&&", 'F', 21},
      {"a||", 'F', 21},
      {"", 'F', 21},
      {"", '$', 21},
      {"()", 'F', 21},
      {"a||()", 'F', 21},
      {"[1]", 'F', 21},
      {"[1]%=||b", 'F', 21},
      {"%x abc", 'F', 21},
      {"%", '$', 21},
      {"[2]%", 'F', 21},
      {"a\n", '$', 1},  // not an error: a pattern "a"
      {"%$" + long78, '$', 21},
      {"%$" + long77, '$', 1},
      {many15 + "||p", 'F', 21},
      {many15, 'F', 1},
      {std::string(25, 'a') + "||" + std::string(25, 'b') + "||" + std::string(25, 'c'), 'F', 21},
      {deep30, 'F', 1},
      {deep31, 'F', 21},
  };
  for (const Error_Case& c : cases) {
    SCOPED_TRACE(c.text);
    reported = Reported{};
    int r = compile(c.text, c.kind);
    if (c.code == 1) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(reported.code, 0);
      continue;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(reported.code, c.code);
    EXPECT_EQ(reported.text, kensaku_error_text(c.code));
    EXPECT_EQ(reported.x, 10);
    EXPECT_EQ(reported.y, 4);
    EXPECT_EQ(kensaku.kensaku_field_no, -1);
    EXPECT_EQ(kensaku.kensaku_p, 0);
  }
}

TEST_F(Compile, FailedCompilationLeavesNoCondition) {
  ASSERT_EQ(compile("[1]%=a"), 1);
  // The value only begins with the pattern a, and = is expected to pass it. After the failed
  // compilation the same record must fail.
  const char* rec[] = {"abc\n"};
  EXPECT_EQ(str_condition(rec, 1, 0), 1);
  ASSERT_EQ(compile("(a"), 0);
  EXPECT_EQ(str_condition(rec, 1, 0), 0);
  // The kind the caller set is kept for its next try.
  EXPECT_EQ(kensaku.kensaku_op, 'F');
}

TEST_F(Compile, WorksWithoutReporter) {
  // The compiler tests the hook before calling it; the failure must still show in the result and
  // in kensaku_field_no.
  kensaku_report = nullptr;
  EXPECT_EQ(compile("a&&"), 0);
  EXPECT_EQ(kensaku.kensaku_field_no, -1);
}

TEST(CompileTexts, MessagesAreShiftJisBytes) {
  EXPECT_EQ(std::string(kensaku_error_text(20)), "...\")\"\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1");
  EXPECT_EQ(std::string(kensaku_error_text(21)),
            "...\x8c\x9f\x8d\xf5\x83\x66\x81\x5b\x83\x5e\x83\x47\x83\x89\x81\x5b");
  EXPECT_EQ(std::string(kensaku_error_text(22)),
            "...\xcc\xa8\xb0\xd9\xc4\xde\x8e\x77\x92\xe8\x83\x47\x83\x89\x81\x5b");
  // Codes outside the compiler's own, such as its success value 1, have no message.
  EXPECT_EQ(kensaku_error_text(19), nullptr);
  EXPECT_EQ(kensaku_error_text(1), nullptr);
}

TEST(CompileTexts, KindNames) {
  EXPECT_STREQ(conv_op('$'), "部分一致");
  EXPECT_STREQ(conv_op('D'), "ＤＢ検索");
  EXPECT_STREQ(conv_op('<'), "大ﾅﾘ検索");
  EXPECT_STREQ(conv_op('?'), "");
  EXPECT_STREQ(conv_op(0), "");
  EXPECT_STREQ(str_kensaku('<'), "＜検索");
  EXPECT_STREQ(str_kensaku('>'), "＞検索");
  EXPECT_STREQ(str_kensaku('!'), "NOT検索");
  EXPECT_STREQ(str_kensaku('F'), "複合検索");
  // 'D' has a dialog name but no indicator name. Unknown codes differ too: conv_op gives an empty
  // string, str_kensaku a null pointer.
  EXPECT_EQ(str_kensaku('D'), nullptr);
  EXPECT_EQ(str_kensaku('q'), nullptr);
  EXPECT_EQ(std::string(kensaku_complex_help[0]), "\x81\x79\x95\xa1\x8d\x87\x8c\x9f\x8d\xf5\x82\xcc\x8f\x91\x8e\xae\x81\x7a");
  EXPECT_STREQ(kensaku_complex_help[9], "   例: (([1]%=東京||[1]%=大阪)&&[3]資料)||[1]%=名古屋");
}

// The help's own example compiles as it reads.
TEST_F(Compile, HelpExampleCompiles) {
  std::string example = kensaku_complex_help[9];
  // The help row starts with a label, so the condition is cut out from its first parenthesis on.
  example = example.substr(example.find('('));
  ASSERT_EQ(compile(example), 1);
  EXPECT_EQ(program_text(), "1=東京 1=大阪 OR 3$資料 AND 1=名古屋 OR");
}

}  // namespace
