/*
 * Exercises the parsing of settings: single arguments through mk_evaluate, whole ZOR.DEF texts
 * through mk_apply_def_text, and the path of that file through mk_def_path. The parsers write into
 * an mk_settings that the test owns and fills by mk_default_settings before use. That struct is
 * reused within a test, so values carry over from call to call until the defaults are set again.
 */
#include "tools/zormake/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ZormakeSwitches, MachineWidthHeightAndNames) {
  mk_settings s;
  mk_default_settings(s);
  EXPECT_EQ(mk_evaluate("-9", s), MK_EVAL_OK);
  EXPECT_EQ(s.machine, 1);
  EXPECT_EQ(mk_evaluate("/j", s), MK_EVAL_OK);
  EXPECT_EQ(s.machine, 2);
  // The machine is 2 at this point, so the 0 expected next proves that -n writes the field and
  // does not merely leave the default.
  EXPECT_EQ(mk_evaluate("-n", s), MK_EVAL_OK);
  EXPECT_EQ(s.machine, 0);
  EXPECT_EQ(mk_evaluate("-t", s), MK_EVAL_OK);
  EXPECT_TRUE(s.roll_change);

  struct Case {
    const char* arg;
    mk_eval_result result;
    int height, width;
  };
  const Case cases[] = {
      {"V=30", MK_EVAL_OK, 30, 80},         {"v=17", MK_EVAL_BAD_VALUE, 24, 80},
      {"V=18", MK_EVAL_OK, 18, 80},         {"V=36", MK_EVAL_OK, 36, 80},
      {"V=37", MK_EVAL_BAD_VALUE, 24, 80},  {"V=5", MK_EVAL_BAD_VALUE, 24, 80},
      {"W=69", MK_EVAL_BAD_VALUE, 24, 80},  {"w=70", MK_EVAL_OK, 24, 70},
      {"W=140", MK_EVAL_OK, 24, 140},       {"W=141", MK_EVAL_BAD_VALUE, 24, 80},
      {"-W", MK_EVAL_OK, 24, 140},          {"fep=maybe", MK_EVAL_BAD_VALUE, 24, 80},
  };
  for (const Case& c : cases) {
    // Without this reset an accepted row would leak into the next: V=36 would leave height 36
    // where the rejected V=37 expects the default 24.
    mk_default_settings(s);
    EXPECT_EQ(mk_evaluate(c.arg, s), c.result) << c.arg;
    EXPECT_EQ(s.height, c.height) << c.arg;
    EXPECT_EQ(s.width, c.width) << c.arg;
  }

  EXPECT_EQ(mk_evaluate("ADDR", s), MK_EVAL_NAME);
  EXPECT_EQ(mk_evaluate("住所録", s), MK_EVAL_NAME);
  EXPECT_EQ(mk_evaluate("?", s), MK_EVAL_HELP);
  EXPECT_EQ(mk_evaluate("-?", s), MK_EVAL_HELP);
  EXPECT_EQ(mk_evaluate("--help", s), MK_EVAL_HELP);
  // Switches and keys of the main program, and mistakes, are no names; the
  // command line refuses them, ZOR.DEF passes over them.
  EXPECT_EQ(mk_evaluate("-G", s), MK_EVAL_UNKNOWN);
  EXPECT_EQ(mk_evaluate("-x", s), MK_EVAL_UNKNOWN);
  EXPECT_EQ(mk_evaluate("/", s), MK_EVAL_UNKNOWN);
  EXPECT_EQ(mk_evaluate("E=vz", s), MK_EVAL_UNKNOWN);
  EXPECT_EQ(mk_bad_switch_text("-x"), "<-x>･･ｽｲｯﾁの記述不適合\n");
}

TEST(ZormakeSwitches, ColourStringsAndTheirLimits) {
  mk_settings s;
  mk_default_settings(s);
  EXPECT_EQ(s.tags[2], "36;7");
  EXPECT_EQ(s.tags[10], "31;7");
  EXPECT_EQ(mk_evaluate("2=33;7", s), MK_EVAL_OK);
  EXPECT_EQ(s.tags[2], "33;7");
  EXPECT_EQ(mk_evaluate("12=" + std::string(56, '1'), s), MK_EVAL_OK);
  EXPECT_EQ(mk_evaluate("12=" + std::string(57, '1'), s), MK_EVAL_BAD_PARAM);
  // Strings 13 to 21 have the short limit: nine characters pass and ten fail, while 12 above still
  // takes 56.
  EXPECT_EQ(mk_evaluate("13=123456789", s), MK_EVAL_OK);
  EXPECT_EQ(mk_evaluate("21=1234567890", s), MK_EVAL_BAD_PARAM);
  EXPECT_EQ(mk_evaluate("22=" + std::string(80, '1'), s), MK_EVAL_OK);  // ignored
  EXPECT_EQ(mk_param_error_text("21=1234567890"),
            "\n\xca\xdf\xd7\xd2\xb0\xc0 \xb4\xd7\xb0 !!\n<21=1234567890>\n");
}

TEST(ZormakeSwitches, InputMethodSettings) {
  mk_settings s;
  mk_default_settings(s);
  EXPECT_EQ(mk_evaluate("fep=off", s), MK_EVAL_OK);
  EXPECT_FALSE(s.fep_auto);
  EXPECT_EQ(mk_evaluate("FEP=ON", s), MK_EVAL_OK);
  EXPECT_TRUE(s.fep_auto);
  EXPECT_EQ(mk_evaluate("on=[>5l", s), MK_EVAL_OK);
  EXPECT_EQ(s.fep_on_seq, "[>5l");
  EXPECT_EQ(mk_evaluate("OFF=[>5h", s), MK_EVAL_OK);
  EXPECT_EQ(s.fep_off_seq, "[>5h");
}

TEST(ZormakeDefFile, LinesBetweenStartAndEnd) {
  mk_settings s;
  mk_default_settings(s);
  std::string bad;
  // V=20 stands before the start mark and W=100 after the end mark, so neither counts. A blank or
  // a tab ends a value, V=5 is out of range and passed over, and the marks match in either case.
  const char* text =
      "V=20\n"
      "#start\n"
      "; comment\n"
      "\n"
      "V=30 the rest is a remark\n"
      "V=5\n"
      "-G\n"
      "E=vz\n"
      "ADDRESS\n"
      "2=35;7\tremark\n"
      "#END\n"
      "W=100\n";
  EXPECT_EQ(mk_apply_def_text(text, s, &bad), mk_def_status::ok);
  EXPECT_EQ(s.height, 30);
  EXPECT_EQ(s.width, 80);
  EXPECT_EQ(s.tags[2], "35;7");

  mk_default_settings(s);
  EXPECT_EQ(mk_apply_def_text("V=30\n", s, &bad), mk_def_status::no_start);
  EXPECT_EQ(s.height, 24);

  // Unlike the bad V=5 above, a colour string that is too long stops with an error and hands back
  // its text.
  EXPECT_EQ(mk_apply_def_text("#START\n14=1234567890\nV=30\n", s, &bad), mk_def_status::bad_param);
  EXPECT_EQ(bad, "14=1234567890");
}

TEST(ZormakeDefFile, PathFromTheZorDirectory) {
  EXPECT_EQ(mk_def_path(""), "ZOR.DEF");
  // A separator is added only where the directory does not already end in one.
  EXPECT_EQ(mk_def_path("C:\\ZOR"), "C:\\ZOR\\ZOR.DEF");
  EXPECT_EQ(mk_def_path("C:\\ZOR\\"), "C:\\ZOR\\ZOR.DEF");
  EXPECT_EQ(mk_def_path("/home/u/zor/"), "/home/u/zor/ZOR.DEF");
}

}  // namespace
