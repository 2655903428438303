#include "zor/macro/macro.h"

#include <deque>
#include <unistd.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/dos/ems.h"
#include "platform/dos/scratch.h"

namespace {

// The program around the macro module, as far as the tests need it: the
// keys fed, the messages shown, a scripted keyboard and answers to the stop
// question, and a few values of the program's state.
struct fake_program {
  std::string fed;
  std::vector<std::string> messages;
  std::deque<int> keyboard;
  std::deque<int> stop_answers;
  int stop_questions = 0;
  int input_calls = 0;
  int interpret_during_input = -1;
  int queue_clears = 0;
  int insmode = 0;
};
fake_program P;

void fake_put_queue(int key) { P.fed += static_cast<char>(key); }
void fake_queue_clear() { ++P.queue_clears; }
int fake_key() {
  if (P.keyboard.empty()) return 27;
  int k = P.keyboard.front();
  P.keyboard.pop_front();
  return k;
}
int fake_stop() {
  ++P.stop_questions;
  int a = P.stop_answers.empty() ? 'Y' : P.stop_answers.front();
  if (!P.stop_answers.empty()) P.stop_answers.pop_front();
  if (a == 'Y') *menv.interpret = 0;
  return a;
}
void fake_msg(const char* text, int, int wait, int) {
  P.messages.push_back(text);
  if (wait == -1) fake_key();
}
int fake_input(char* buf, int size, int, int) {
  ++P.input_calls;
  P.interpret_during_input = *menv.interpret;
  std::snprintf(buf, static_cast<std::size_t>(size), "hello");
  return 13;
}
int seven() { return 7; }
std::string index_name() { return "読み順"; }
void set_ins(int v) { P.insmode = v; }
int get_ins() { return P.insmode; }

class Macro : public ::testing::Test {
 protected:
  void SetUp() override {
    P = fake_program{};
    macro_env_defaults();
    menv.put_queue = fake_put_queue;
    menv.queue_clear = fake_queue_clear;
    menv.getkey = fake_key;
    menv.keyboard_key = fake_key;
    menv.stop_yes_no = fake_stop;
    menv.dsp_msg = fake_msg;
    menv.line_input = fake_input;
    menv.fieldcount = seven;
    menv.indexname = index_name;
    menv.set_insmode = set_ins;
    menv.insmode = get_ins;
    menv.clear_line = [](int) {};
    ems_set_present(true);
    mac.kmacro = 0;
    mac.macro_file_name.clear();
    for (auto& v : mac.global_var) v = 0;
  }
  void TearDown() override {
    macro_release();
    ems_set_present(true);
  }
  // Loads a macro file with the given text.
  void load(const std::string& text) {
    std::string path = dir_.path() + "/TEST.MAC";
    std::ofstream(path) << text;
    zor_macro(path.c_str());
    P.messages.clear();
  }
  // Loads one selection-mode macro on the key "a" with the body and starts it.
  bool start(const std::string& body, const std::string& more = "") {
    load("#start\n#sentaku ^Oa\n" + body + "\n" + more);
    return macro_start_set('S', 'a') == 1;
  }
  // Steps the running macro to its end; gives up after `limit` steps.
  std::string run(int limit = 100000) {
    steps_ = 0;
    while (macro_running() && steps_ < limit) {
      macro_step();
      ++steps_;
    }
    return P.fed;
  }
  // Compiles one body line: the code, or "ERR:" and the error text.
  std::string code_of(const std::string& line) {
    if (!mac.kmacro) zor_macro(nullptr);
    mac.farp = 1000;
    std::string err;
    if (conv(line, &err) != 1) return "ERR:" + err;
    return std::string(reinterpret_cast<char*>(mac.farbuf) + 1000, static_cast<std::size_t>(mac.farp - 1000));
  }
  scratch_dir dir_{"macro"};
  int steps_ = 0;
};

// ---- the compiler

TEST_F(Macro, CompilerForms) {
  struct Case {
    std::string src, code;
  } cases[] = {
      {"\"abc\" 'd'\n", "abcd"},
      {"'a\\eb\\nc\\td'\n", "a\x1b" "b\rc\td"},
      {"\"x\\qy\"\n", "xqy"},                                  // a backslash before another character drops
      {"\"\x95\x5c\"\n", "\x95\x5c"},                          // a trail byte 0x5C is no backslash
      {"\\\\ \\n \\t \\e\n", "\\\n\te"},
      {"^M ^[ ^a\n", "\r\x1b!"},
      {"(123) (-5) (1,000) (X) (p3) ($2)\n", "%{123}%{-5}%{1000}%X%p3%$2"},
      {"push(7) push(\"s\")\n", "%{7}%\"s\""},
      {"(\"hi\") ('a') ('\x95\x5c')\n", "%\"hi\"%'a'%'\x95\x5c'"},
      {"pop(A) pop(p1) pop($3)\n", "%,A%,p1%,$3"},
      {"call(sub_one) param(2)\n", "%zsub_one#%n2"},
      {"putd(3) puts(10) putx(4)\n", "%3d%10s%4x"},
      {"+ - * / % & | = < > ! ~ { }\n", "%+%-%*%/%%%&%|%=%<%>%!%~%(%)"},
      {"<= >= != += x (\n", "%<=%>=%!=x("},
      {"px py height width fep_set fep_on fep_off found permit interval style set_style select_index\n",
       "%\x01%\x02%\x03%\x04%\x05%\x06%\x07%\x08%\x09%\x0B%\x0C%\x0E%\x0F"},
      {"atoi else endif if getc wait break cmp putd nmsg cur_position gets insmode set_insmode\n",
       "%#%:%;%?%_%a%b%c%d%e%f%g%h%,h"},
      {"indexname fieldcount indexcount status zormode dbname fieldname return puts textline\n",
       "%i%j%k%l%m%o%q%r%s%t"},
      {"fieldline msg while putx getkey loop endloop return[] putc\n", "%u%v%w%x%}%[%]%^%."},
      {"input\"Name?\" 'k'\n", "%y\"Name?\"k"},
      {"p1=12 p2=-3 p3='x' $1=\"abc\" A=42\n", "%{12}%,p1%{-3}%,p2%'x'%,p3%\"abc\"%,$1%{42}%,A"},
      {"\"a\" ; \"b\"\n", "a"},
      {"putd", "%d"},  // the last token of a file without a final line end
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.src), c.code) << c.src;
}

TEST_F(Macro, CompilerErrorsKeepTheTokenAndTheRestOfTheLine) {
  struct Case {
    std::string src, error;
  } cases[] = {
      {"\"a\" foo bar\n", "ERR:foo bar"},
      {"(abc) \"x\"\n", "ERR:(abc) \"x\""},
      {"p1=x\n", "ERR:p1=x"},
      {"call(a1)\n", "ERR:call(a1)"},
      {"^@ x\n", "ERR:^@ x"},
      {"putd(x)\n", "ERR:putd(x)"},
      {"$1=x\n", "ERR:1=x"},  // the "$" is dropped and "1=x" is no token of the language
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(c.src), c.error) << c.src;
}

// The layout of the store after a file: table, records, keyboard macro.
TEST_F(Macro, StoreLayoutOfAFile) {
  load("ignored\n#start\n#sentaku ^Oa \"Title\"\n\"k\"\n#local sub\n(1)\n#end\n#sentaku ^Ob\n");
  ASSERT_EQ(mac.FAR_BUF_MAX, FAR_BUF_EMS) << "the emulated EMS page";
  const std::uint8_t* s = mac.farbuf;
  int rec1 = s[2] | s[3] << 8, rec2 = s[6] | s[7] << 8;
  EXPECT_EQ(rec1, MACRO_TABLE_BYTES);
  EXPECT_EQ(s[8] | s[9] << 8, 0) << "two entries: #end ended the file";
  std::string r1(reinterpret_cast<const char*>(s) + rec1, static_cast<std::size_t>(rec2 - rec1));
  EXPECT_EQ(r1, std::string("S\x0F" "a\0\xFFTitle\0\0k\0", 14));
  std::string r2(reinterpret_cast<const char*>(s) + rec2, 11);
  EXPECT_EQ(r2, std::string("Lsub\0\0%{1}\0", 11));
  EXPECT_EQ(mac.keyboard_macro_code, rec2 + 11);
  EXPECT_EQ(mac.freep, mac.keyboard_macro_code);
}

TEST_F(Macro, FileRules) {
  // No "#start": an empty table.
  load("#sentaku ^Oa\n\"x\"\n");
  EXPECT_EQ(macro_start_set('S', 'a'), 0);
  EXPECT_EQ(mac.macro_errno, 18);
  EXPECT_EQ(sel_macro('S'), 0);
  ASSERT_FALSE(P.messages.empty());
  EXPECT_EQ(P.messages.back(), "登録ﾏｸﾛがありません");

  // "#end" between definitions is a comment; inside a body it ends the file.
  load("#start\n#end\n#sentaku ^Oa\n\"x\"\n#end\n#sentaku ^Ob\n\"y\"\n");
  P.fed.clear();
  EXPECT_EQ(macro_start_set('S', 'a'), 1);
  EXPECT_EQ(run(), "x");
  EXPECT_EQ(macro_start_set('S', 'b'), 0);
  EXPECT_EQ(mac.macro_errno, 18);

  // A key belongs to its first macro, whatever the mode.
  load("#start\n#sentaku ^Oa\n\"s\"\n#henshu ^Oa\n\"e\"\n");
  P.messages.clear();
  EXPECT_EQ(macro_start_set('E', 'a'), 0);
  EXPECT_EQ(mac.macro_errno, 17);
  ASSERT_EQ(P.messages.size(), 1u);
  EXPECT_EQ(P.messages[0], "実行モードがちがいます[選択]");

  // Capitals: a header between definitions, a comment inside a body.
  load("#start\n#SENTAKU ^Oa\n\"1\"\n#LOCAL x\n\"2\"\n#local y\n\"3\"\n");
  P.fed.clear();
  EXPECT_EQ(macro_start_set('S', 'a'), 1);
  EXPECT_EQ(run(), "12");
  EXPECT_EQ(ref_macro("x", 'L'), 0);
  EXPECT_EQ(ref_macro("y", 'L'), 1);

  // Header keys and the escape that stops the compilation.
  load("#start\n#sentaku ^O\\n\n\"cr\"\n#sentaku ^O^B\n\"cb\"\n#sentaku ^O\\x\n\"never\"\n#sentaku ^Oz\n");
  EXPECT_EQ(ref_macro(std::string("\x0F\r"), 'S'), 1);
  EXPECT_EQ(ref_macro(std::string("\x0F\x02"), 'S'), 1);
  EXPECT_EQ(ref_macro("\x0Fz", 'S'), 0) << "the compilation stopped at the bad escape";
  ASSERT_FALSE(mac.load_errors.empty());
  EXPECT_EQ(mac.load_errors.back().line, 6);
}

TEST_F(Macro, DefinitionErrors) {
  load("#start\n#sentaku ^Oa\n\"ok\"\n#sentaku ^Ob\n\"x\" oops here\n\"y\"\n#local ab1\n\"z\"\n#sentaku ^Oc\n");
  ASSERT_EQ(mac.load_errors.size(), 2u);
  EXPECT_EQ(mac.load_errors[0].line, 5);
  EXPECT_EQ(mac.load_errors[0].text, "oops here");
  EXPECT_EQ(mac.load_errors[1].line, 7);
  EXPECT_EQ(mac.load_errors[1].text, "#local ab1");
  // The macro before the errors works; the one with an error reports it.
  EXPECT_EQ(macro_start_set('S', 'a'), 1);
  EXPECT_EQ(run(), "ok");
  P.fed.clear();
  P.messages.clear();
  P.keyboard = {'x'};
  EXPECT_EQ(macro_start_set('S', 'b'), 0);
  EXPECT_EQ(mac.macro_errno, 19);
  ASSERT_EQ(P.messages.size(), 1u);
  EXPECT_EQ(P.messages[0], "ﾏｸﾛ定義ｴﾗｰ[oops here] 5行目");
  EXPECT_TRUE(P.keyboard.empty()) << "the message waits for a key";
  // An unreadable header stops every lookup that walks past it.
  P.messages.clear();
  EXPECT_EQ(macro_start_set('S', 'c'), 0);
  EXPECT_EQ(mac.macro_errno, 19);
  ASSERT_EQ(P.messages.size(), 1u);
  EXPECT_EQ(P.messages[0], "ﾏｸﾛ定義ｴﾗｰ[#local ab1] 7行目");
  EXPECT_EQ(P.fed, "");
}

TEST_F(Macro, AtMostThirtyDefinitionsAndAStoreThatIsFull) {
  std::string text = "#start\n";
  for (int i = 0; i < 31; ++i) text += "#local m" + std::string(1, static_cast<char>('a' + i % 26)) + std::string(i / 26 + 1, 'x') + "\n\"k\"\n";
  load(text);
  int n = 0;
  while (n < 40 && (mac.farbuf[n * 4] | mac.farbuf[n * 4 + 1])) ++n;
  EXPECT_EQ(n, MACRO_MAX);

  ems_set_present(false);  // the far heap of 4000 bytes
  std::string big = "#start\n#sentaku ^Oa\n\"" + std::string(3000, 'x') + "\"\n#sentaku ^Ob\n\"" +
                    std::string(3000, 'y') + "\"\n";
  load(big);
  EXPECT_EQ(mac.FAR_BUF_MAX, FAR_BUF_FILE);
  ASSERT_FALSE(mac.load_errors.empty());
  EXPECT_EQ(mac.load_errors.back().line, 5);
  EXPECT_EQ(ref_macro("\x0F" "a", 'S'), 1);
  EXPECT_EQ(ref_macro("\x0F" "b", 'S'), 0) << "the definition that does not fit is left out";
  EXPECT_LE(mac.freep, FAR_BUF_FILE - MACRO_CODE_RESERVE);
}

// ---- the interpreter

TEST_F(Macro, KnownResults) {
  struct Case {
    std::string body, keys;
  } cases[] = {
      {"(3) (4) - putd", "-1"},
      {"(7) (2) / putd (7) (2) % putd", "31"},
      {"(-7) (2) / putd", "-3"},
      {"(32767) (1) + putd", "-32768"},  // words wrap
      {"(2) loop \"x\" endloop", "xx"},
      {"(0) loop \"x\" endloop \"e\"", "e"},
      {"(0) if \"a\" else \"b\" endif", "b"},
      {"(5) if \"a\" else \"b\" endif", "a"},
      {"(0) if (1) if \"a\" endif (2) loop \"x\" endloop else \"b\" endif", "b"},
      {"(255) putx (255) putx(4) (12345) putd(3) (-42) putd(6)", "FF00FF345   -42"},
      {"(-42) putd(2) (-1) putx (0) putx", "42FFFF0"},
      {"A=5 (A) putd", "5"},
      {"p1=9 (p1) putd p2='z' (p2) putc", "9z"},
      {"(7) \"%d\"", "7"},             // a "%" in quoted keys runs the command
      {"\"10%@\"", "10%@"},          // "%" and a byte that is no command: both are keys
      {"(3) (3) = putd (3) (4) < putd (4) (3) <= putd (1) ! putd (0) ~ putd", "1100-1"},
      {"(2) loop (3) loop \"a\" endloop \"b\" endloop", "aaabaaab"},
      {"A=0 while (A) (3) < { (A) putd (A) (1) + pop(A) }", "012"},
      {"A=0 while (A) (2) < { B=0 while (B) (2) < { \"i\" (B) (1) + pop(B) } \"o\" (A) (1) + pop(A) }",
       "iioiio"},
      {"A=0 (5) loop (A) (1) + pop(A) (A) (3) = if break endif \"x\" endloop \"e\"", "xxe"},
      {"A=0 while (1) { (A) (1) + pop(A) (A) (2) > if break endif \"w\" } \"e\"", "wwe"},
      {"(\"abc\") pop($1) ($1) puts ($1) puts(2)", "abcab"},
      {"(\"12345678901234567890123456789012345\") pop($2) ($2) puts", "1234567890123456789012345678901"},
      {"(\"abd\") (\"abc\") cmp putd (\"ab\") (\"ab\") cmp putd", "-10"},
      {"(\"123\") atoi (1) + putd", "124"},
      {"('\x95\x5c') putc", "\x95\x5c"},
      {"fieldcount putd indexname puts", "7\x93\xC7\x82\xDD\x8F\x87"},
      {"(1) set_insmode insmode putd", "1"},
      {"input\"Name?\" puts", "hello"},
      {"\"a\" return \"b\"", "a"},
      {"(4) return[] \"b\"", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(start(c.body)) << c.body;
    EXPECT_EQ(run(), c.keys) << c.body;
    EXPECT_LT(steps_, 100000) << c.body;
    EXPECT_FALSE(macro_running()) << c.body;
  }
}

TEST_F(Macro, StackEffectsAndMessages) {
  // nmsg prints the values it pops, the top first.
  ASSERT_TRUE(start("(1) (2) (2) nmsg (\"x\") (5) (2) nmsg"));
  run();
  ASSERT_EQ(P.messages.size(), 2u);
  EXPECT_EQ(P.messages[0], "21");
  EXPECT_EQ(P.messages[1], "5x");
  // A macro leaves its frame and nothing else behind; a call removes its
  // arguments.
  // A call removes its arguments from the caller's stack: only the value
  // stays, so the second value nmsg wants is not there.
  P = fake_program{};
  P.keyboard = {'k'};
  ASSERT_TRUE(start("(2) (3) call(add) putd (1) nmsg",
                    "#local add\nparam(2) (p0) (p1) + return[]\n"));
  EXPECT_EQ(run(), "5");
  ASSERT_FALSE(P.messages.empty());
  EXPECT_EQ(P.messages.back(), "ｽﾀｯｸ･ｵｰﾊﾞｰ");
  // input switches the interpreter off while the user types.
  P = fake_program{};
  ASSERT_TRUE(start("input\"?\" pop($0)"));
  run();
  EXPECT_EQ(P.input_calls, 1);
  EXPECT_EQ(P.interpret_during_input, 0);
  EXPECT_EQ(mac.str0, "hello");
  // getkey reads the keyboard, not the macro.
  P = fake_program{};
  P.keyboard = {'q'};
  ASSERT_TRUE(start("getkey putc"));
  EXPECT_EQ(run(), "q");
}

TEST_F(Macro, ParametersAndNestedCalls) {
  ASSERT_TRUE(start("(1) (2) call(outer) putd",
                    "#local outer\nparam(2) (p1) (p0) call(sub) (100) * return[]\n"
                    "#local sub\nparam(2) (p0) (10) * (p1) + return[]\n"));
  EXPECT_EQ(run(), "2100") << "sub gets (p1 p0) = (2 1): 2*10+1 = 21, times 100";
}

// Each command error shows its message, waits for a key and ends the macro;
// keys it fed that were not read yet are dropped.
TEST_F(Macro, CommandErrorsEndTheMacro) {
  struct Case {
    std::string body, message, more;
  } cases[] = {
      {"\"a\" + \"b\"", "ｽﾀｯｸ･ｵｰﾊﾞｰ", ""},
      {"(\"s\") pop(A) \"b\"", "文字列を数値変数でﾎﾟｯﾌﾟしようとした", ""},
      {"(\"s\") pop(p1) \"b\"", "文字列を数値変数でﾎﾟｯﾌﾟしようとした", ""},
      {"(1) pop($1) \"b\"", "数値を文字列変数でﾎﾟｯﾌﾟしようとした", ""},
      {"(1) puts \"b\"", "数値を文字列変数でﾎﾟｯﾌﾟしようとした", ""},
      {"\"a\" endloop \"b\"", "制御文が閉じていません", ""},
      {"\"a\" } \"b\"", "制御文が閉じていません", ""},
      {"(1) (0) / \"b\"", "0で割ろうとした", ""},
      {"(1) (0) % \"b\"", "0で割ろうとした", ""},
      {"\"a\" call(nope) \"b\"", "nopeはありません", ""},
      {"call(again)", "ｽﾀｯｸ･ｵｰﾊﾞｰ", "#local again\ncall(again)\n"},
      {"while (1) { (1) }", "制御文が閉じていません", ""},  // "}" finds the 1, not its loop
  };
  for (const Case& c : cases) {
    SetUp();
    P.keyboard = {'k'};
    ASSERT_TRUE(start(c.body, c.more)) << c.body;
    std::string keys = run();
    EXPECT_LT(steps_, 100000) << c.body << ": the macro must end by itself";
    EXPECT_FALSE(macro_running()) << c.body;
    EXPECT_EQ(keys.find('b'), std::string::npos) << c.body;
    ASSERT_FALSE(P.messages.empty()) << c.body;
    EXPECT_EQ(P.messages.back(), c.message) << c.body;
    EXPECT_TRUE(P.keyboard.empty()) << c.body << ": a key was awaited";
    EXPECT_GE(P.queue_clears, 1) << c.body;
  }
}

// An endless loop is stopped by the user's key (the key reader asks), or
// goes on with "N"; an unclosed construct asks too and goes no further.
TEST_F(Macro, RunawayStoppedByTheUser) {
  ASSERT_TRUE(start("while (1) { (1) pop(A) }"));
  // The key reader's loop: a key typed after some steps asks the question.
  P.stop_answers = {'N', 'Y'};
  for (int i = 0; i < 3000 && macro_running(); ++i) {
    if (i == 1000 || i == 2000) {
      if (menv.stop_yes_no() == 'Y') break;
    }
    macro_step();
  }
  EXPECT_FALSE(macro_running());
  EXPECT_EQ(P.stop_questions, 2);

  SetUp();
  P.stop_answers = {'N'};
  ASSERT_TRUE(start("(0) if \"a\""));
  EXPECT_EQ(run(), "");
  EXPECT_EQ(P.stop_questions, 1) << "the scan for endif reached the end";
  EXPECT_FALSE(macro_running());
  SetUp();
  P.stop_answers = {'N'};
  ASSERT_TRUE(start("(1) param(1) \"x\""));
  EXPECT_EQ(run(), "x");
  EXPECT_EQ(P.stop_questions, 1) << "param at the outermost level asks";
}

TEST_F(Macro, PermissionAndPacing) {
  ASSERT_TRUE(start("permit \"y\" (5) interval \"n\""));
  *menv.key_macro_doing = 1;
  macro_step();  // permit
  EXPECT_EQ(*menv.key_macro_doing, 1);
  macro_step();  // "y"
  EXPECT_EQ(*menv.key_macro_doing, 1) << "keys keep the permission";
  macro_step();  // (5)
  EXPECT_EQ(*menv.key_macro_doing, 0) << "every command clears it";
  run();
  EXPECT_EQ(*menv.macro_interval, 5);
  SetUp();
  ASSERT_TRUE(start("(0) interval"));
  run();
  EXPECT_EQ(*menv.macro_interval, 1);
  *menv.key_macro_doing = 1;
  ASSERT_EQ(macro_start_set('S', 'a'), 1);
  EXPECT_EQ(*menv.key_macro_doing, 0) << "a start by key clears the permission";
}

TEST_F(Macro, KeyboardMacroRecordAndReplay) {
  load("#start\n");
  keyboard_macro_set('I');
  EXPECT_EQ(*menv.keyboard_macro_start, 1);
  for (int k : {int{'a'}, int{'b'}, 0x0D, 0x1E}) macro_record_key(k);
  keyboard_macro_set('I');
  EXPECT_EQ(*menv.keyboard_macro_start, 0);
  EXPECT_EQ(mac.usable_keyboard_macro, 1);
  P.messages.clear();
  EXPECT_EQ(macro_start_set('K', 'S'), 1);
  EXPECT_FALSE(macro_running());
  ASSERT_EQ(P.messages.size(), 1u);
  EXPECT_EQ(P.messages[0], "実行モードがちがいます[一覧]");
  ASSERT_EQ(macro_start_set('K', 'I'), 1);
  EXPECT_EQ(*menv.key_macro_doing, 1) << "a replay may rewrite and delete";
  EXPECT_EQ(run(), "ab\r");
  EXPECT_EQ(*menv.key_macro_doing, 1);

  // A recording that outgrows the store stops and cannot be replayed.
  ems_set_present(false);
  zor_macro(nullptr);
  EXPECT_EQ(mac.FAR_BUF_MAX, FAR_BUF_NONE);
  keyboard_macro_set('S');
  P.messages.clear();
  for (int i = 0; i < 600; ++i) macro_record_key('x');
  EXPECT_EQ(*menv.keyboard_macro_start, 0);
  ASSERT_FALSE(P.messages.empty());
  EXPECT_EQ(P.messages.back(), "stack over!!");
  EXPECT_EQ(macro_start_set('K', 'S'), 0);
}

TEST_F(Macro, MenuWalksTheMacrosOfItsMode) {
  load("#start\n#sentaku ^Oa \"first\"\n\"1\"\n#henshu ^Ob \"edit\"\n\"2\"\n"
       "#sentaku ^O^C \"third\"\n\"3\"\n");
  P.keyboard = {24, 24, 5, 13};  // next, next (wraps), previous, Return
  EXPECT_EQ(sel_macro('S'), 1);
  ASSERT_GE(P.messages.size(), 4u);
  EXPECT_EQ(P.messages[0], "^Oa first");
  EXPECT_EQ(P.messages[1], "^O^C third");
  EXPECT_EQ(P.messages[2], "^Oa first");
  EXPECT_EQ(P.messages[3], "^O^C third");
  EXPECT_EQ(run(), "3");
  // The menu comes back where it was left.
  P = fake_program{};
  P.keyboard = {27};
  EXPECT_EQ(sel_macro('S'), 0);
  ASSERT_FALSE(P.messages.empty());
  EXPECT_EQ(P.messages[0], "^O^C third");
  P.keyboard = {27};
  EXPECT_EQ(sel_macro('I'), 0);
  EXPECT_EQ(P.messages.back(), "登録ﾏｸﾛがありません");
}

TEST_F(Macro, StoreInTheEmsPageOrTheFarHeap) {
  load("#start\n#sentaku ^Oa\n\"x\"\n");
  EXPECT_EQ(mac.FAR_BUF_MAX, FAR_BUF_EMS);
  EXPECT_NE(mac.ems_hdl, -1);
  EXPECT_EQ(macro_before_child(), 1);
  macro_after_child();
  ASSERT_EQ(macro_start_set('S', 'a'), 1);
  EXPECT_EQ(run(), "x") << "the store survives a child program";
  EXPECT_TRUE(macro_release());
  EXPECT_FALSE(macro_release());

  ems_set_present(false);
  load("#start\n#sentaku ^Oa\n\"y\"\n");
  P.fed.clear();
  EXPECT_EQ(mac.FAR_BUF_MAX, FAR_BUF_FILE);
  EXPECT_EQ(mac.ems_hdl, -1);
  EXPECT_EQ(macro_before_child(), 1);
  ASSERT_EQ(macro_start_set('S', 'a'), 1);
  EXPECT_EQ(run(), "y");
  zor_macro(nullptr);
  EXPECT_EQ(mac.FAR_BUF_MAX, FAR_BUF_NONE);
  EXPECT_EQ(macro_start_set('S', 'a'), 0) << "no macro file";
}

TEST_F(Macro, LoadingMessages) {
  std::string path = dir_.path() + "/MY.MAC";
  std::ofstream(path) << "#start\n#sentaku ^Ob\n\"r\"\n";
  mac.macro_file_name = path;
  read_macro();
  ASSERT_GE(P.messages.size(), 3u);
  EXPECT_EQ(P.messages[0], "ﾏｸﾛ初期設定･･");
  EXPECT_EQ(P.messages[1], "Zorﾏｸﾛ: " + path + " をオープンしました\n");
  EXPECT_EQ(P.messages[2], "EMSを1ﾍﾟｰｼﾞ使用します");
  EXPECT_TRUE(mac.macro_file_name.empty());
  P.messages.clear();
  read_macro();
  EXPECT_TRUE(P.messages.empty()) << "loaded once";
  zor_macro((dir_.path() + "/NONE.MAC").c_str());
  EXPECT_EQ(P.messages[0], "Zorﾏｸﾛ: " + dir_.path() + "/NONE.MAC がみつかりませんでした\n");

}

}  // namespace

// ---- the sample macros of share/, on a small model of the selection mode

namespace {

// The records of a model database: the current field of each, the current
// record, and what a key does in the selection mode (and in the new record
// that A starts).
struct model_db {
  std::vector<std::string> field = {"東京", "大阪", "東京", "", "東京x"};
  int cur = 0;
  int status = 1;
  bool editing = false;
  std::string draft;
  std::string pending;  // a prefix key waiting for its second key
};
model_db M;

void model_key(int key) {
  if (!M.pending.empty()) {
    if (M.pending == "\x0B" && key == 'T') M.draft += "93/12/20 17:14:16";
    M.pending.clear();
    return;
  }
  if (M.editing) {
    if (key == 0x0B) M.pending = "\x0B";
    else if (key == 0x14) {  // register
      M.field.push_back(M.draft);
      M.editing = false;
    } else M.draft += static_cast<char>(key);
    return;
  }
  if (key == 0x14) { M.cur = 0; M.status = 1; }
  else if (key == 0x13) {
    if (M.cur + 1 < static_cast<int>(M.field.size())) { ++M.cur; M.status = 1; }
    else M.status = -3;
  } else if (key == 0x01 || key == 'A') { M.editing = true; M.draft.clear(); }
}
std::string model_gets() { return M.field[static_cast<std::size_t>(M.cur)]; }
int model_status() { return M.status; }
int model_input(char* buf, int size, int, int) {
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", "東京");
  return 13;
}

TEST_F(Macro, SampleMacrosOfTheShareFolder) {
  std::ifstream in(std::string(ZOR_SOURCE_DIR_PATH) + "/share/SAMPLE.MAC");
  std::string utf8((std::istreambuf_iterator<char>(in)), {});
  std::string path = dir_.path() + "/SAMPLE.MAC";
  std::ofstream(path) << utf8;
  zor_macro(path.c_str());
  EXPECT_TRUE(mac.load_errors.empty()) << mac.load_errors.front().line << ": " << mac.load_errors.front().text;
  M = model_db{};
  menv.put_queue = model_key;
  menv.gets = model_gets;
  menv.status = model_status;
  menv.line_input = model_input;
  P.messages.clear();
  ASSERT_EQ(macro_start_set('S', 'c'), 1);
  run();
  ASSERT_FALSE(P.messages.empty());
  EXPECT_EQ(P.messages.back(), "2件") << "two records hold exactly 東京";
  EXPECT_EQ(M.cur, 4) << "the walk ends on the last record";

  ASSERT_EQ(macro_start_set('S', 'd'), 1);
  run();
  ASSERT_EQ(M.field.size(), 6u);
  EXPECT_EQ(M.field.back(), "93/12/20 17:14:16 東京");
  EXPECT_FALSE(M.editing);

  P.messages.clear();
  ASSERT_EQ(macro_start_set('S', 'n'), 1);
  run();
  ASSERT_FALSE(P.messages.empty());
  EXPECT_EQ(P.messages.back(), "ｲﾝﾃﾞｯｸｽ数0/ﾌｨｰﾙﾄﾞ数7 読み順");
}

}  // namespace
