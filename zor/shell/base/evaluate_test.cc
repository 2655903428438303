// The evaluator of switches and ZOR.DEF lines, on tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/keyboard.h"
#include "zor/console/quit.h"
#include "zor/shell/base/config.h"

namespace {

// Feeds single lines to evaluate() and buffer_switch and compares the result code and the setting
// each one changes. The settings are globals in several modules and config_reset covers only part
// of them, so this function puts the console and input method variables back to known values too.
// Table tests call it before every row; the others call it between groups, and within a group the
// earlier lines deliberately stay in force. A program end is turned into a zor_ended exception.
void fresh() {
  config_reset();
  ime = fep_state{};
  MACHINE = 0;
  INT29H = 1;
  AUTO_KEYSET = 1;
  KEY_BUFFERED_ON = 1;
  ROLL_CHANGE = 0;
  CURSOR_OFF = 1;
  CR = 31;
  use_esc_cursor = 0;
  W_text_line = 45;
  WIDTH_X_save = 0;
  WIDTH_XL = 80;
  tabstop = 4;
  std::strcpy(ON, "[>5l");
  std::strcpy(OFF, "[>5h");
  colour_defaults();
  set_quit_handler([](int status) { throw zor_ended(status); });
}

// evaluate needs a string it may modify, which a literal is not.
int eval(const char* text) {
  std::string s = text;
  return evaluate(s);
}

// The setting is read through a function because it must be fetched after the line has been
// evaluated, not when the table is built.
struct flag_case {
  const char* text;
  std::function<int()> value;
  int expected;
};

TEST(Evaluate, FlagSwitchesAndTheirMinusForm) {
  // The -N rows check two variables in one number, INT29H x 10 + AUTO_KEYSET: from 1 and 1, "-N"
  // gives 0 and 1, so 1, and "-NI" gives 0 and 2, so 2. "-CR27" expects the 31 that fresh() has
  // set, since 27 is passed over.
  const flag_case cases[] = {
      {"-A", [] { return cfg.Amoeba; }, 1},
      {"-A-", [] { return cfg.Amoeba; }, 0},
      {"-B", [] { return KEY_BUFFERED_ON; }, 0},
      {"-B-", [] { return KEY_BUFFERED_ON; }, 1},
      {"-C", [] { return AUTO_KEYSET; }, 0},
      {"-D", [] { return cfg.count_skip; }, 0},
      {"-E", [] { return cfg.ctrl_t_break; }, 1},
      {"-G", [] { return cfg.history; }, 1},
      {"-H0", [] { return cfg.IS_FLAT; }, 1},
      {"-H", [] { return cfg.IS_FLAT; }, 0},
      {"-I", [] { return cfg.ichiran_start; }, 1},
      {"/I", [] { return cfg.ichiran_start; }, 1},
      {"-i", [] { return cfg.ichiran_start; }, 1},
      {"-L", [] { return cfg.FUNC; }, 1},
      {"-M", [] { return cfg.MENU; }, 1},
      {"-P", [] { return cfg.Physical_Start; }, 1},
      {"-R", [] { return cfg.BACK_START; }, 1},
      {"-S", [] { return cfg.SHIFT_SPACE_EXEC; }, 1},
      {"-T", [] { return ROLL_CHANGE; }, 1},
      {"-U", [] { return use_esc_cursor; }, 1},
      {"-X", [] { return CURSOR_OFF; }, 0},
      {"-X-", [] { return CURSOR_OFF; }, 1},
      {"-Z", [] { return cfg.vell; }, 1},
      {"-9", [] { return MACHINE; }, 1},
      {"-J", [] { return MACHINE; }, 2},
      {"-N", [] { return INT29H * 10 + AUTO_KEYSET; }, 1},
      {"-NI", [] { return INT29H * 10 + AUTO_KEYSET; }, 2},
      {"-CR25", [] { return static_cast<int>(CR); }, 25},
      {"-cr25", [] { return static_cast<int>(CR); }, 25},
      {"-CR27", [] { return static_cast<int>(CR); }, 31},
      {"-F3", [] { return cfg.init_field; }, 2},
      {"-F0", [] { return cfg.init_field; }, 0},
      {"-O7", [] { return cfg.option_scroll_line; }, 7},
      {"-O0", [] { return cfg.option_scroll_line; }, 1},
      {"-O51", [] { return cfg.option_scroll_line; }, 1},
      {"-W30", [] { return W_text_line; }, 30},
      {"-W", [] { return W_text_line; }, 45},
      {"-K20", [] { return cfg.BUFFER_AREA; }, 0},  // taken by the first pass only
  };
  for (const flag_case& c : cases) {
    fresh();
    EXPECT_EQ(eval(c.text), 1) << c.text;
    EXPECT_EQ(c.value(), c.expected) << c.text;
  }
}

// 13 stands for an unlisted switch, a question mark or a colour number above 21, and 14 for text
// left over as a database name. The 0 rows are V= just past either side of its range or far above
// it, and list bars beyond V2.
TEST(Evaluate, ResultsOtherThanAccepted) {
  struct c {
    const char* text;
    int result;
  };
  const c cases[] = {
      {"-Y", 13},     {"-?", 13},     {"?", 13},     {"?x", 13},  {"--help", 13},
      {"22=33", 13},  {"JUSHO", 14},  {"addr.db", 14}, {"V=40", 0}, {"V=17", 0},
      {"V3=1", 0},    {"V9=1", 0},
  };
  for (const c& k : cases) {
    fresh();
    EXPECT_EQ(eval(k.text), k.result) << k.text;
  }
}

TEST(Evaluate, KeysAndSettings) {
  fresh();
  // The doubled backslash is one character in the line: the command is vz, a blank and -j, and the
  // text after "#" goes to command2.
  EXPECT_EQ(eval("E=vz\\_-j#+1"), 1);
  EXPECT_EQ(cfg.command, "vz -j ");
  EXPECT_EQ(cfg.command2, "+1");
  fresh();
  // After fresh() command2 is empty by default; the line without "#" has to leave it so.
  EXPECT_EQ(eval("E=vi"), 1);
  EXPECT_EQ(cfg.command, "vi ");
  EXPECT_EQ(cfg.command2, "");
  fresh();
  EXPECT_EQ(eval("E=a;b\\_c"), 1);  // "\_" only before the first ";"
  EXPECT_EQ(cfg.command, "a;b\\_c ");
  fresh();
  EXPECT_EQ(eval("S=ab"), 1);
  EXPECT_STREQ(cfg.separator, "ab      ");
  fresh();
  EXPECT_EQ(eval("on=[\\5l"), 1);
  EXPECT_STREQ(ON, "[>5l");
  EXPECT_EQ(eval("OFF=[\\5h"), 1);
  EXPECT_STREQ(OFF, "[>5h");
  fresh();
  // A width outside 70 to 140 still counts as accepted; only the unchanged WIDTH_X_save shows that
  // it was ignored.
  EXPECT_EQ(eval("W=200"), 1);
  EXPECT_EQ(WIDTH_X_save, 0);
  EXPECT_EQ(eval("W=100"), 1);
  EXPECT_EQ(WIDTH_X_save, 100);
  fresh();
  EXPECT_EQ(eval("V=30"), 1);
  EXPECT_EQ(cfg.V_MAX, 30);
  // Key letters are matched in either case.
  EXPECT_EQ(eval("y=3"), 1);
  EXPECT_EQ(cfg.arrange_line, 3);
  EXPECT_EQ(eval("D=10"), 1);
  EXPECT_EQ(cfg.user_column, 11);
  EXPECT_EQ(eval("I=読み順"), 1);
  EXPECT_EQ(cfg.default_index, "読み順");
  EXPECT_EQ(eval("M=★"), 1);
  EXPECT_EQ(cfg.mark, "★");
  EXPECT_EQ(eval("F=・"), 1);
  EXPECT_EQ(cfg.ami_no_moto_org, "・");
  EXPECT_EQ(eval("Q=ZOR.PRV"), 1);
  EXPECT_EQ(cfg.proverb, "ZOR.PRV");
  EXPECT_EQ(eval("Q="), 1);
  EXPECT_EQ(cfg.proverb, "");
  EXPECT_EQ(eval("Z=anything"), 1);  // other letters are ignored
}

// There is one fresh() for the whole test, because the point is what remains: O=9 must leave the
// order set by O=1, and the refused counts must leave the 10 from A=10.
TEST(Evaluate, KeyOrderAndBufferCounts) {
  fresh();
  EXPECT_EQ(eval("O=1"), 1);
  EXPECT_EQ(cfg.keycmp, &pure_cbkeycmp);
  EXPECT_EQ(eval("O=9"), 1);
  EXPECT_EQ(cfg.keycmp, &pure_cbkeycmp);
  EXPECT_EQ(eval("O=2"), 1);
  EXPECT_EQ(cfg.keycmp, &rev_alpha);
  EXPECT_EQ(eval("O=0"), 1);
  EXPECT_EQ(cfg.keycmp, nullptr);
  EXPECT_EQ(eval("A=10"), 1);
  EXPECT_EQ(cfg.add_count, 10);
  EXPECT_EQ(eval("A=51"), 1);
  EXPECT_EQ(cfg.add_count, 10);
  EXPECT_EQ(eval("A=1"), 1);
  EXPECT_EQ(cfg.add_count, 10);
  cfg.BUFFER_AREA = 32767;  // the largest buffer leaves no room for more B-tree buffers
  EXPECT_EQ(eval("A=20"), 1);
  EXPECT_EQ(cfg.add_count, 10);
}

TEST(Evaluate, PrefixedSettings) {
  fresh();
  EXPECT_EQ(eval("TAB=S8"), 1);
  EXPECT_EQ(tabstop, 8);
  EXPECT_EQ(cfg.space_flag, 1);
  // 17 is above the limit of 16, so the 8 set before it remains.
  EXPECT_EQ(eval("tab=17"), 1);
  EXPECT_EQ(tabstop, 8);
  EXPECT_EQ(eval("FEP=OFF"), 1);
  EXPECT_EQ(ime.FEP, 0);
  EXPECT_EQ(eval("fep=ons"), 1);
  EXPECT_EQ(ime.FEP, 1);
  EXPECT_EQ(ime.system_flag, 1);
  EXPECT_EQ(eval("V1=30"), 1);
  EXPECT_EQ(cfg.vertical_line[1], 30);
  EXPECT_EQ(eval("R=^OA"), 1);
  EXPECT_EQ(cfg.start_macro, 'A');
  // The caret before B asks for the control code, 66 - 64 = 2.
  EXPECT_EQ(eval("R=^O^B"), 1);
  EXPECT_EQ(cfg.start_macro, 2);
  EXPECT_EQ(eval("5=33;7"), 1);
  EXPECT_STREQ(TAG5, "33;7");
  EXPECT_EQ(eval("13=1;4"), 1);
  EXPECT_STREQ(TAG13, "1;4");
  EXPECT_STREQ(TAG0, "");  // the slots beside it keep their values
  fresh();
  // The separator follows the style of the directory: a slash for a host path, a backslash once
  // the directory has a drive or a backslash.
  cfg.env_zor_buf = "/opt/zor";
  EXPECT_EQ(eval("@my.mac"), 1);
  EXPECT_EQ(cfg.macro_file_name, "/opt/zor/my.mac");
  cfg.env_zor_buf = "C:\\ZOR";
  EXPECT_EQ(eval("@my.mac"), 1);
  EXPECT_EQ(cfg.macro_file_name, "C:\\ZOR\\my.mac");
  // The name has its own drive, so the directory still set in env_zor_buf is not put in front.
  EXPECT_EQ(eval("@A:\\x.mac"), 1);
  EXPECT_EQ(cfg.macro_file_name, "A:\\x.mac");
}

TEST(Evaluate, ValueTooLongEndsWithTheParameterError) {
  // Each value passes its limit: 34 bytes against 31 for I=, 3 against 2 for M= and O=, 9 against
  // 8 for S= and slot 13, and 56 against 55 for slot 0.
  const char* cases[] = {"I=0123456789012345678901234567890123", "M=abc", "O=123", "S=123456789",
                         "13=123456789", "0=12345678901234567890123456789012345678901234567890123456"};
  for (const char* text : cases) {
    fresh();
    (void)take_quit_messages();
    try {
      // Must not return; if it does, the next line reports which value was let through.
      eval(text);
      ADD_FAILURE() << text << " was taken";
    } catch (const zor_ended& e) {
      EXPECT_EQ(e.status, 1) << text;
      EXPECT_EQ(take_quit_messages(), "\nﾊﾟﾗﾒｰﾀ ｴﾗｰ !!\n") << text;
    }
  }
  fresh();
  // 55 is the longest value a slot up to 12 accepts, the other side of the 56 refused above.
  std::string longest_colour(55, '1');
  std::string line = "0=" + longest_colour;
  EXPECT_EQ(evaluate(line), 1);
  EXPECT_EQ(std::string(TAG0), longest_colour);
  EXPECT_STREQ(TAG13, "33;7");  // the next slot is untouched
}

// 10 and 31 are the ends of the range that is multiplied by 1024, giving 10240 and 31744, and 32
// is the special case. 9, 33 and a missing number are refused and must leave the area at 0.
TEST(Evaluate, BufferSwitch) {
  struct c {
    const char* text;
    bool ok;
    int area;
  };
  const c cases[] = {{"-K10", true, 10240}, {"-k31", true, 31744}, {"-K32", true, 32767},
                     {"-K9", false, 0},     {"-K33", false, 0},    {"-K", false, 0}};
  for (const c& k : cases) {
    fresh();
    EXPECT_EQ(buffer_switch(k.text), k.ok) << k.text;
    EXPECT_EQ(cfg.BUFFER_AREA, k.area) << k.text;
  }
}

}  // namespace
