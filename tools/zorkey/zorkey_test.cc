/*
 * Tests the table reader on short literal tables, then runs whole commands against a headless
 * screen and reads back key definitions, screen cells and messages. The ZorkeyRun fixture makes a
 * scratch directory both the current directory and TMP, so tables and the save file stay inside
 * it. Keys and screen carry over from one run to the next within a test, which the tests of begin,
 * restore and failed tables depend on. The last test starts the built program as a child process
 * and picks up its changes through the shared console state.
 */
#include "tools/zorkey/keytable.h"
#include "tools/zorkey/zorkey.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/scratch.h"
#include "platform/screen/headless.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"

namespace {

// ---- the reader alone

TEST(KeyTable, KeyTextEscapesAndLimits) {
  // Plain literals here are Shift-JIS, as the first row shows by pairing its label with the bytes
  // CD D9 CC DF. Sizes count bytes after the escapes are converted: "a\;bcd" is six characters but
  // a label of 5. In 83 5E and 95 5C the second byte equals "^" or a backslash and must not start
  // an escape. On the PC-9801 nine code bytes pass and ten fail; elsewhere 51 fail.
  struct Case {
    const char* text;
    bool pc98;
    kt_error error;
    std::string label, code, detail;
  } cases[] = {
      {"ﾍﾙﾌﾟ ;^J;", false, KT_OK, "\xCD\xD9\xCC\xDF ", "\n", ""},
      {"編集 ;^M;", false, KT_OK, "\x95\xD2\x8F\x57 ", "\r", ""},
      {"a\\;bcd;x\\ny;", false, KT_OK, "a;bcd", "x\ry", ""},       // escaped ";" and \n
      {"abcde;^[^\\^_;", false, KT_OK, "abcde", "\x1B\x1C\x1F", ""},
      {"abcde;^a;", false, KT_OK, "abcde", "^a", ""},               // not a control letter
      {"abcde;^;", false, KT_OK, "abcde", "^", ""},
      {"\x83\x5E\x83\x5E" "x;\x95\x5C^;", false, KT_OK, "\x83\x5E\x83\x5Ex", "\x95\x5C^", ""},
      {"abcd;x;", false, KT_LABEL_SIZE, "", "", ""},
      {"abcdef;x;", false, KT_LABEL_SIZE, "", "", ""},
      {"abcde;1234567890;", true, KT_CODE_SIZE, "", "", "9"},
      {"abcde;123456789;", true, KT_OK, "abcde", "123456789", ""},
      {"abcde;123456789012345678901234567890123456789012345678901;", false, KT_CODE_SIZE, "", "", "50"},
      {"abcde", false, KT_NO_SEMICOLON, "", "", ""},
      {"abcde;x", false, KT_NO_END_SEMICOLON, "", "", ""},
      {"abcd^", false, KT_CARET_AT_END, "", "", ""},
  };
  for (const Case& c : cases) {
    kt_key k;
    kt_result r = kt_read_key_text(c.text, c.pc98, k);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.detail, c.detail) << c.text;
    // Label and code are compared for accepted lines only; nothing is expected of them after an
    // error.
    if (c.error == KT_OK) {
      EXPECT_EQ(k.label, c.label) << c.text;
      EXPECT_EQ(k.code, c.code) << c.text;
    }
  }
}

TEST(KeyTable, GlobalSettings) {
  struct Case {
    std::string table;
    bool pc98, hard;
    kt_error error;
    std::string line;
    int key_max;
    long error_line;
  } cases[] = {
      {"#START\n", false, false, KT_OK, "", 10, 0},
      {"junk\n#LINE=\"3\"\n#START\n", false, false, KT_OK, "", 10, 0},  // before #START: ignored
      {"#START\n#SENTAKU\n#LINE=\"20\"\n", false, false, KT_OK, "20", 10, 0},
      {"#START\n#KEYMAX=\"12\"\n", false, false, KT_OK, "", 12, 0},
      {"#START\n#KEYMAX=\"20\"\n", true, true, KT_OK, "", 20, 0},
      {"no start\n", false, false, KT_NO_START, "", 10, 0},
      {"#START\n\n#LINE=24\n", false, false, KT_NO_QUOTE, "", 10, 3},
      {"#START\n#LINE=\"123\"\n", false, false, KT_VALUE_SIZE, "", 10, 2},
      {"#START\n#KEYMAX=\"11\"\n", false, false, KT_BAD_KEYMAX, "", 10, 2},
      {"#START\n#KEYMAX=\"12\"\n", true, false, KT_KEYMAX_98, "", 10, 2},
      {"#START\n#KEYMAX=\"20\"\n", true, false, KT_KEYMAX_20, "", 10, 2},
      {"#START\n#KEYMAX=\"20\"\n", false, false, KT_KEYMAX_20, "", 10, 2},
      {"#START\n;" + std::string(4096, 'x') + "\n", false, false, KT_TOO_LARGE, "", 10, 0},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so that the default of 10 keys shows where the table gives no
    // number.
    kt_globals g;
    kt_result r = kt_read_globals(c.table, true, c.pc98, c.hard, g);
    EXPECT_EQ(r.error, c.error) << c.table.substr(0, 40);
    EXPECT_EQ(r.line, c.error_line) << c.table.substr(0, 40);
    if (c.error == KT_OK) {
      EXPECT_EQ(g.line, c.line) << c.table;
      EXPECT_EQ(g.key_max, c.key_max) << c.table;
    }
  }
}

// Key lines first..last: label "keyN " (N the last digit), code the number.
std::string keys(int first, int last) {
  // Using n % 10 keeps each label at the 5 bytes the reader demands: key 10 becomes "10=key0
  // ;10;".
  std::string s;
  for (int n = first; n <= last; ++n)
    s += std::to_string(n) + "=key" + std::to_string(n % 10) + " ;" + std::to_string(n) + ";\n";
  return s;
}
// ten_keys(9) gives a section that is one key short.
std::string ten_keys(int last = 10) { return keys(1, last); }

// The label row of ten keys as it shows: from column 5, each label with a
// blank inside its colour, one plain blank between labels and three more
// columns (gap) before the sixth.
std::string row10(const std::vector<std::string>& labels, const std::string& gap = "   ") {
  // Four blanks stand for columns 1 to 4. Blanks at the end are stripped below because the screen
  // rows compared with this come without them.
  std::string row = "    ";
  for (std::size_t i = 0; i < labels.size(); ++i)
    row += (i ? " " : "") + (i == 5 ? gap : "") + " " + labels[i];
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

TEST(KeyTable, Sections) {
  struct Case {
    std::string table;
    const char* header;
    kt_error error;
    std::string detail;
    long line;
  } cases[] = {
      {"#START\n#SENTAKU\n" + ten_keys(), "#SENTAKU", KT_OK, "", 0},
      {"#START\n#SENTAKU\n#COLOR=\"36;7\"\n; note\n\n" + ten_keys() + "#ICHIRAN\n", "#SENTAKU", KT_OK, "", 0},
      {"#START\n#SENTAKU\n" + ten_keys(), "#HENSHU", KT_NO_SECTION, "#HENSHU", 0},
      // the count is checked when the next section starts, and at the end
      {"#START\n#SENTAKU\n" + ten_keys(9) + "#ICHIRAN\n" + ten_keys(), "#SENTAKU", KT_TOO_FEW, "", 12},
      {"#START\n#SENTAKU\n" + ten_keys(9), "#SENTAKU", KT_TOO_FEW, "", 11},
      {"#START\n#SENTAKU\n11=abcde;x;\n", "#SENTAKU", KT_KEY_ABOVE, "10", 3},
      {"#START\n#SENTAKU\n0=abcde;x;\n", "#SENTAKU", KT_BAD_NUMBER, "", 3},
      {"#START\n#SENTAKU\nF1=abcde;x;\n", "#SENTAKU", KT_BAD_NUMBER, "", 3},
      {"#START\n#SENTAKU\n1 abcde;x;\n", "#SENTAKU", KT_NO_EQUAL, "", 3},
      {"#START\n#SENTAKU\n1=abcd;x;\n", "#SENTAKU", KT_LABEL_SIZE, "", 3},
      {"#START\n#SENTAKU\n#COLOR=36\n", "#SENTAKU", KT_NO_QUOTE, "#COLOR=", 3},
      {"#START\n#SENTAKU\n#COLOR=\"" + std::string(21, '1') + "\"\n", "#SENTAKU", KT_COLOR_SIZE, "20", 3},
      {"#SENTAKU\n" + ten_keys(), "#SENTAKU", KT_NO_START, "", 0},
  };
  for (const Case& c : cases) {
    kt_section sec;
    kt_result r = kt_read_section(c.table, c.header, 10, false, false, sec);
    EXPECT_EQ(r.error, c.error) << c.table.substr(0, 60);
    EXPECT_EQ(r.detail, c.detail) << c.table.substr(0, 60);
    EXPECT_EQ(r.line, c.line) << c.table.substr(0, 60);
    if (c.error == KT_OK) {
      EXPECT_EQ(sec.keys.size(), 10u);
    }
  }
  // The same object is used for both reads on purpose: the second, with hard_func, must also clear
  // the colour left by the first.
  kt_section sec;
  ASSERT_EQ(kt_read_section("#START\n#SENTAKU\n#COLOR=\"36;7\"\n" + ten_keys(), "#SENTAKU", 10, false,
                            false, sec).error, KT_OK);
  EXPECT_EQ(sec.color, "36;7");
  ASSERT_EQ(kt_read_section("#START\n#SENTAKU\n#COLOR=\"36;7\"\n" + ten_keys(), "#SENTAKU", 10, true,
                            true, sec).error, KT_OK);
  EXPECT_EQ(sec.color, "") << "the BIOS shows the labels: no colour of ours";
}

TEST(KeyTable, MessagesAreTheSystemsOwnShiftJisBytes) {
  // Spelled out in bytes so that this check does not depend on how the compiler encodes the
  // literal.
  EXPECT_EQ(kt_message({KT_LABEL_SIZE, "", 0}),
            "\n\x8C\xA9\x8F\x6F\x82\xB5\x92\xE8\x8B\x60\x82\xAA 5 \x82\xC5\x82\xCD\x82\xA0\x82\xE8"
            "\x82\xDC\x82\xB9\x82\xF1\x81\x42\n");  // 見出し定義が 5 ではありません。
  EXPECT_EQ(kt_message({KT_CODE_SIZE, "9", 0}), "\nコード定義が 9 バイトをこえています。\n");
  EXPECT_EQ(kt_message({KT_NO_SECTION, "#HELP", 0}), "\n#HELP がありません。\n");
}

// ---- the program on the headless screen

class ZorkeyRun : public ::testing::Test {
 protected:
  // ZOR is removed so that a table from the user's own environment cannot be found. The screen and
  // the key definitions outlive a test object, so both are set up again here.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("TMP", dir_.path().c_str(), 1);
    unsetenv("ZOR");
    headless_start(80, 25);
    keydef_initial();
  }
  void TearDown() override {
    // The scratch directory is left before dir_ is destroyed, which happens after TearDown.
    ASSERT_EQ(chdir("/"), 0);
    unsetenv("TMP");
    unsetenv("ZOR");
  }
  void table(const std::string& utf8) {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next run. Opening it truncates the file, so a second call replaces the table.
    std::ofstream(dir_.path() + "/ZORKEY.TBL") << utf8;
  }
  void shipped_table() {
    std::ifstream in(std::string(ZOR_SOURCE_DIR_PATH) + "/share/ZORKEY.TBL");
    table(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  int run(std::vector<const char*> args) {
    // zorkey_run only appends, so without this the text of earlier runs would remain.
    messages_.clear();
    return zorkey_run(static_cast<int>(args.size()), args.data(), messages_);
  }
  scratch_dir dir_{"zorkey"};
  std::string messages_;
};

// Valid for F1 to F10 only; F11 and F12 are read through EXT_F11 and EXT_F12.
std::string f(int n) { return keydef_get(KEY_EXT + EXT_F1 + n - 1); }

TEST_F(ZorkeyRun, SelectionKeysAndLabelRowOnTheIbmMachine) {
  shipped_table();
  ASSERT_EQ(run({"S", "J"}), 0) << messages_;
  EXPECT_EQ(f(1), "\n");
  EXPECT_EQ(f(2), "\r");
  EXPECT_EQ(f(8), "*");
  EXPECT_EQ(f(10), "\x11");
  // Row 24 (the BIOS row count less one) from column 5: each label with a
  // blank inside its colour, one plain blank between, three before key 6.
  EXPECT_EQ(scr_row_utf8(23), row10({u8"ﾍﾙﾌﾟ ", u8"編集 ", u8"追加 ", u8"検索 ", u8"ﾌｨﾙﾀ ",
                                      u8"一覧 ", u8"探索 ", u8"索引 ", u8"削除 ", u8"終了 "}));
  // Screen positions count from 0: column 5 of row 24 is cell (4, 23), the coloured blank before
  // the first label. The label takes cells 4 to 9, so cell 10 below is the plain separator.
  scr_attr label = scr_attr_at(4, 23);
  EXPECT_EQ(label.fg, 6);
  EXPECT_EQ(label.flags, SA_REVERSE);
  EXPECT_EQ(scr_attr_at(10, 23).flags, 0) << "the blank between labels is not coloured";
  EXPECT_EQ(messages_, "");
}

TEST_F(ZorkeyRun, EditModeMarksTheGapAndLineSettingMovesTheRow) {
  shipped_table();
  ASSERT_EQ(run({"J", "E"}), 0) << messages_;  // either order
  EXPECT_EQ(scr_row_utf8(23), row10({u8"ﾍﾙﾌﾟ ", u8"登録 ", u8"ｴﾃﾞｨﾀ", u8"行消 ", u8"復活 ",
                                      u8"前頁 ", u8"次頁 ", u8"挿入 ", u8"検索 ", u8"中止 "},
                                     u8" 編"));
  // The literal is split because "F" would otherwise be read as a further hex digit of the escape.
  EXPECT_EQ(f(9), "\x11" "F");
  EXPECT_EQ(f(3), "\x1C");
  table("#START\n#LINE=\"3\"\n#ICHIRAN\n" + ten_keys());
  // A new screen removes the labels drawn on row 24 by the first run; otherwise the last check
  // could not tell whether the second run drew there.
  headless_start(80, 25);
  ASSERT_EQ(run({"I", "J"}), 0) << messages_;
  EXPECT_EQ(scr_row_utf8(2), row10({"key1 ", "key2 ", "key3 ", "key4 ", "key5 ", "key6 ", "key7 ",
                                     "key8 ", "key9 ", "key0 "}));
  EXPECT_EQ(scr_row_utf8(23), "");
}

TEST_F(ZorkeyRun, TwelveKeysOnTheIbmMachine) {
  std::string keys;
  // This local string hides the function keys(). Every label is padded to 5 bytes, "k01  " up to
  // "k12  ".
  for (int n = 1; n <= 12; ++n) keys += std::to_string(n) + "=k" + (n < 10 ? "0" : "") + std::to_string(n) + "  ;F" + std::to_string(n) + ";\n";
  table("#START\n#KEYMAX=\"12\"\n#SENTAKU\n" + keys);
  ASSERT_EQ(run({"S", "J"}), 0) << messages_;
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F11), "F11");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F12), "F12");
  // No blank inside the colour; one between labels, two before keys 5 and 9.
  EXPECT_EQ(scr_row_utf8(23), std::string("    ") + "k01  " + " " + "k02  " + " " + "k03  " + " " +
                                  "k04  " + "  " + "k05  " + " " + "k06  " + " " + "k07  " + " " +
                                  "k08  " + "  " + "k09  " + " " + "k10  " + " " + "k11  " + " " + "k12");
  // The same table is refused for the other machine, so the failure comes from the key count and
  // not from the section.
  EXPECT_EQ(run({"S", "9"}), 1) << "12 keys are refused on the PC-9801";
  EXPECT_NE(messages_.find("9801機種では"), std::string::npos);
}

TEST_F(ZorkeyRun, DoubleQuoteInACodeIsSentAsItsNumber) {
  table("#START\n#SENTAKU\n" + ten_keys(9) + "10=quote;a\"b\";\n");
  ASSERT_EQ(run({"S", "J"}), 0) << messages_;
  // The quotes must come back as part of the code, with nothing added by the empty quoted part
  // that closes the redefinition.
  EXPECT_EQ(f(10), "a\"b\"");
  EXPECT_EQ(f(9), "9");
}

TEST_F(ZorkeyRun, Pc98BeginSetRestoreGivesTheMachinesKeysBack) {
  // A definition with its label: the FE mark, five label bytes "own01", the code "XY" and a NUL.
  const std::uint8_t own[16] = {0xFE, 'o', 'w', 'n', '0', '1', 'X', 'Y', 0};
  keydef98_write(1, own, 16);
  shipped_table();
  ASSERT_EQ(run({"B", "9"}), 0) << messages_;
  EXPECT_FALSE(console_fkey_row()) << "the machine's key row is hidden";
  std::string save = zorkey_save_path();
  std::ifstream in(save, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(saved.size(), 10u);
  // Eight bytes up to the first NUL, then the NUL itself; the padding of the 16-byte buffer is not
  // saved.
  EXPECT_EQ(saved.substr(0, 9), std::string("\xFEown01XY\0", 9));
  // Exactly one NUL per key is what lets R split the file into ten definitions again.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\0'), 10);

  ASSERT_EQ(run({"S", "9"}), 0) << messages_;
  EXPECT_EQ(f(1), "\n");
  // The length counts UTF-8 bytes: 5 blanks and 4 half-width characters of 3 bytes make 17.
  EXPECT_EQ(scr_row_utf8(23).substr(0, 17), u8"     ﾍﾙﾌﾟ");
  ASSERT_EQ(run({"E", "9"}), 0) << messages_;
  EXPECT_EQ(f(2), "\x14");

  ASSERT_EQ(run({"R", "9"}), 0) << messages_;
  // Only the code is returned here; the label part of the restored definition is checked on the
  // next line.
  EXPECT_EQ(f(1), "XY");
  EXPECT_EQ(keydef98_label(1), "own01");
  // A 0 byte followed by "<", which is 60: one above the 59 of F1.
  EXPECT_EQ(f(2), std::string("\0<", 2)) << "F2 had its own code";
  EXPECT_TRUE(console_fkey_row());
  EXPECT_NE(access(save.c_str(), F_OK), 0) << "the save file is removed";
  // The first R deleted the file, so each R needs a B before it.
  EXPECT_EQ(run({"R", "9"}), 1) << "no save file";
  EXPECT_NE(messages_.find("ZORKEY.$$$ がオープンできません"), std::string::npos);
}

TEST_F(ZorkeyRun, Pc98WithTheBiosLabelRow) {
  std::string shifted;
  for (int n = 11; n <= 20; ++n) shifted += std::to_string(n) + "=sh" + std::to_string(n) + " ;S" + std::to_string(n) + ";\n";
  // Set first, so that the check after B shows that the row was left alone and not merely never
  // switched on.
  console_set_fkey_row(true);  // the machine shows its key row
  table("#START\n#LINE=\"25\"\n#KEYMAX=\"20\"\n#SENTAKU\n#COLOR=\"31\"\n" + ten_keys() + shifted);
  ASSERT_EQ(run({"B", "9"}), 0) << messages_;
  EXPECT_TRUE(console_fkey_row()) << "the machine's own row stays";
  ASSERT_EQ(run({"S", "9"}), 0) << messages_;
  // The whole definition goes to the BIOS, labels included.
  EXPECT_EQ(keydef98_label(1), "key1 ");
  // Keys 11 to 20 are the shifted ones: number 11 is read back as shift-F1 two lines below.
  EXPECT_EQ(keydef98_label(11), "sh11 ");
  EXPECT_EQ(f(1), "1");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_SHIFT_F1), "S11");
  // Twenty keys were set, but only the first ten appear on the row.
  EXPECT_EQ(scr_row_utf8(24), row10({"key1 ", "key2 ", "key3 ", "key4 ", "key5 ", "key6 ", "key7 ",
                                     "key8 ", "key9 ", "key0 "}));
  // The table asks for "31", which has no reverse attribute, so a reversed label proves that the
  // default colour was used.
  EXPECT_EQ(scr_attr_at(4, 24).flags, SA_REVERSE) << "no colour of the table with the BIOS row";
  ASSERT_EQ(run({"R", "9"}), 0) << messages_;
  EXPECT_TRUE(console_fkey_row());
}

TEST_F(ZorkeyRun, MalformedTableLeavesKeysAndLabelsAsTheyWere) {
  shipped_table();
  ASSERT_EQ(run({"S", "J"}), 0) << messages_;
  std::string row = scr_row_text(23);
  table("#START\n#HENSHU\n1=abcde;E1;\n2=abcd;E2;\n" + keys(3, 10));
  EXPECT_EQ(run({"E", "J"}), 1);
  EXPECT_EQ(messages_, "\nZORKEY..\xB4\xD7\xB0\n見出し定義が 5 ではありません。\nZORKEY.TBL 4行目\n");
  EXPECT_EQ(f(1), "\n") << "F1 keeps the selection mode's code";
  EXPECT_EQ(scr_row_text(23), row);
}

TEST_F(ZorkeyRun, MissingTableUsageAndHelpOnTheIbmMachine) {
  EXPECT_EQ(run({"S", "J"}), 1);
  EXPECT_EQ(messages_, "\nZORKEY..ｴﾗｰ\nZORKEY.TBL がオープンできません。\n");
  // No key was set in this test yet, so this is the definition left by the fixture's setup. After
  // R it becomes a 0 byte and ";", which is 59, the key's own code.
  EXPECT_EQ(f(1), "\n");
  EXPECT_EQ(run({"H", "J"}), 0) << "help has no keys of its own there";
  EXPECT_EQ(messages_, "");
  EXPECT_EQ(run({"R", "J"}), 0) << "R needs no table";
  EXPECT_EQ(f(1), std::string("\0;", 2));
  // In order: no argument, one, three, a question mark, an unknown command, two commands,
  // lower-case letters and an unknown machine. They must print the usage text without the error
  // heading.
  const std::vector<std::vector<const char*>> bad = {
      {}, {"S"}, {"S", "J", "E"}, {"?", "J"}, {"X", "J"}, {"S", "S"}, {"s", "j"}, {"S", "8"}};
  for (const auto& args : bad) {
    EXPECT_EQ(run(args), 1);
    EXPECT_NE(messages_.find("書式 : zorkey <ｺﾏﾝﾄﾞ> <機種>\n"), std::string::npos);
    EXPECT_EQ(messages_.find("ｴﾗｰ"), std::string::npos);
  }
  // There is no table in the scratch directory, so getting as far as the open error shows that the
  // arguments were accepted.
  EXPECT_EQ(run({"Sentaku", "Jxxx"}), 1) << "only the first characters count: no table here";
  EXPECT_NE(messages_.find("オープンできません"), std::string::npos);
}

TEST_F(ZorkeyRun, TableFromTheZorDirectoryAndInUtf8) {
  ASSERT_EQ(mkdir((dir_.path() + "/conf").c_str(), 0755), 0);
  // The name on disk is in lower case although the program asks for ZORKEY.TBL, so the lookup must
  // not depend on case.
  std::ofstream(dir_.path() + "/conf/zorkey.tbl") << "#START\n#ICHIRAN\n1=ﾍﾙﾌﾟ ;^J;\n" + keys(2, 10);
  setenv("ZOR", (dir_.path() + "/conf").c_str(), 1);
  ASSERT_EQ(run({"I", "J"}), 0) << messages_;
  EXPECT_EQ(scr_row_utf8(23).substr(0, 17), u8"     ﾍﾙﾌﾟ");
  // Both tables now exist and differ in the code of F1, so reading "x" below shows which one was
  // used. The label is five single-byte characters.
  std::ofstream(dir_.path() + "/ZORKEY.TBL") << "#START\n#ICHIRAN\n1=\xCD\xD9\xCC\xDF\xDF;x;\n" + keys(2, 10);
  ASSERT_EQ(run({"I", "J"}), 0) << "the current directory comes first, Shift-JIS read as it is";
  EXPECT_EQ(f(1), "x");
}

// The real program, started as a child: its keys and labels reach this
// program's screen through the shared console state.
TEST_F(ZorkeyRun, ChildProgramReachesTheParentScreen) {
  std::string program = std::string(ZOR_BINARY_DIR_PATH) + "/bin/zorkey";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "zorkey is not built";
  shipped_table();
  setenv("TMPDIR", dir_.path().c_str(), 1);
  unsetenv("ZOR_CONSOLE");
  console_attach();
  console_save();
  pid_t pid = fork();
  if (pid == 0) {
    // The child's standard output is thrown away, so labels seen later cannot have come from text
    // it printed.
    int devnull = ::open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    execl(program.c_str(), "zorkey", "I", "J", static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit skips the exit handlers copied from
    // the test process, and 127 makes the status check below fail.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing shows before console_reload, so the labels checked after it arrived through the shared
  // state.
  EXPECT_EQ(scr_row_utf8(24), "");
  console_reload();  // the parent shows the labels on its last row
  // Here 26 bytes are 5 blanks, 12 for the first label's characters, 3 blanks and 6 for two
  // double-width characters. The three blanks are the end of one label, the separator and the
  // start of the next.
  EXPECT_EQ(scr_row_utf8(24).substr(0, 26), u8"     ﾍﾙﾌﾟ   選択");
  EXPECT_EQ(f(2), "\b");
  console_detach();
  unsetenv("TMPDIR");
}

}  // namespace
