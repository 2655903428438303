#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/scratch.h"
#include "platform/screen/headless.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "tools/zorfile/zorfile.h"
#include "zor/console/console.h"
#include "zor/console/settings.h"

namespace {

// A tree with Japanese names, the working directory while a test runs:
//   <root>/ 住所録.db memo.db readme.txt 日本語フォルダ/名簿.db sub/ empty/
// with TMP in a folder of its own and D: mapped to <root>/empty.
struct zorfile_test : ::testing::Test {
  scratch_dir root_dir{"zf"}, tmp_dir{"zf-tmp"};
  std::string root, tmp, old_cwd, dos_root;
  void SetUp() override {
    ASSERT_FALSE(root_dir.path().empty());
    ASSERT_FALSE(tmp_dir.path().empty());
    root = root_dir.path();
    tmp = tmp_dir.path();
    for (const char* d : {u8"/日本語フォルダ", "/sub", "/empty"}) mkdir((root + d).c_str(), 0755);
    for (const char* f : {u8"/住所録.db", "/memo.db", "/readme.txt", u8"/日本語フォルダ/名簿.db"})
      std::ofstream(root + f) << "x";
    char buf[4096];
    old_cwd = getcwd(buf, sizeof buf);
    ASSERT_EQ(chdir(root.c_str()), 0);
    setenv("TMP", tmp.c_str(), 1);
    setenv("ZOR_DRIVE_D", (root + "/empty").c_str(), 1);
    unsetenv(SETTINGS_ENV);
    ASSERT_TRUE(zorfile_host_to_dos(root, dos_root));
    dos_root += "\\";
    MACHINE = 0;
    CURSOR_OFF = 1;
    headless_start(80, 25);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    unsetenv("TMP");
    unsetenv("ZOR_DRIVE_D");
    unsetenv(SETTINGS_ENV);
  }
  std::string handover() {
    std::ifstream in(tmp + "/$$$.TMP");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool handover_exists() { return access((tmp + "/$$$.TMP").c_str(), F_OK) == 0; }
  int run(std::string_view keys, const std::string& start = "*.db") {
    headless_keys(keys);
    int code = zorfile_run(start);
    EXPECT_EQ(headless_pending(), 0) << "keys left over";
    return code;
  }
  std::string row(int y) { return scr_row_utf8(y); }
};

TEST_F(zorfile_test, ListsDirectoriesThenMatchingFiles) {
  headless_keys("q");
  EXPECT_EQ(zorfile_run("*.db"), ZORFILE_CANCELLED);
  EXPECT_NE(row(0).find(u8"ZORFILE ファイル選択 Ver 1.4"), std::string::npos);
  EXPECT_EQ(scr_row_text(0).substr(58, 8), "FileMask");
  EXPECT_EQ(scr_attr_at(79, 0).fg, 5);  // the bar in TAG4 "35;7"
  EXPECT_EQ(row(1), u8"選択 <CR> 中止 Q/^U  左右 ^S/^D  上下 ^E/^X  改頁 ^R/^C  特定 <TAB>/^I");
  EXPECT_EQ(scr_row_text(2).substr(66, 14), "[*.DB        ]");
  EXPECT_EQ(scr_row_text(2).rfind("ディレクトリ=" + host_to_sjis(dos_root), 0), 0u) << row(2);
  // "..", the directories, then the files; readme.txt does not match.
  EXPECT_EQ(scr_row_text(3).substr(0, 13), "..           ");
  std::string list = row(3);
  EXPECT_LT(list.find("empty"), list.find("sub"));
  EXPECT_LT(list.find("sub"), list.find(u8"日本語フォル"));
  EXPECT_LT(list.find(u8"日本語フォル"), list.find("memo.db"));
  EXPECT_NE(list.find(u8"住所録.db"), std::string::npos);
  EXPECT_EQ(list.find("readme"), std::string::npos);
  EXPECT_EQ(scr_attr_at(0, 3).fg, 6);  // the current entry in TAG12 "36;7"
  EXPECT_EQ(scr_attr_at(13, 3).fg, 3);  // directories in TAG9 "33"
  EXPECT_TRUE(scr_cursor_shown());      // shown again at the end
  EXPECT_FALSE(handover_exists());
}

TEST_F(zorfile_test, WalksIntoADirectoryAndPicksAFile) {
  // .. empty sub 日本語フォルダ memo.db 住所録.db: three to the right, Return, then the file.
  int code = run("\x04\x04\x04\r\x04\r");
  EXPECT_EQ(code, ZORFILE_CHOSEN);
  EXPECT_EQ(handover(), host_to_sjis(dos_root) + "日本語フォルダ\\名簿.db");
  struct stat st{};
  ASSERT_EQ(stat((tmp + "/$$$.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(zorfile_test, ParentKeepsTheDirectoryLeftAsCurrent) {
  // Into 日本語フォルダ, back with "..", and Return again enters it once more.
  int code = run("\x04\x04\x04\r\r\r\x04\r");
  EXPECT_EQ(code, ZORFILE_CHOSEN);
  EXPECT_EQ(handover(), host_to_sjis(dos_root) + "日本語フォルダ\\名簿.db");
}

TEST_F(zorfile_test, CancelKeys) {
  struct c { const char* keys; };
  for (const c& k : {c{"q"}, c{"Q"}, c{"\x15"}, c{"\x1by"}, c{"\x1b\r"}, c{"\x1bn\x1b\x1b\x1b "}}) {
    SCOPED_TRACE(k.keys);
    headless_start();
    std::string keys = k.keys;
    if (keys.size() > 2) keys += "q";  // answered "no": back in the list, then quit
    EXPECT_EQ(run(keys), ZORFILE_CANCELLED);
    EXPECT_FALSE(handover_exists());
  }
}

TEST_F(zorfile_test, QuitQuestionText) {
  headless_keys("\x1b");
  headless_keys("y");
  zorfile_run("*.db");
  // The question line is cleared after the answer; look at it while it waits.
  headless_start();
  headless_keys("\x1b");
  try {
    zorfile_run("*.db");
  } catch (const kbd_script_end&) {
  }
  EXPECT_EQ(row(24), u8"中止しますか(Y[ret]/N[space/esc]):");
  EXPECT_EQ(scr_attr_at(0, 24).fg, 5);   // the message line in TAG4 "35;7"
  EXPECT_EQ(scr_attr_at(79, 24).fg, 5);
  EXPECT_EQ(scr_attr_at(13, 24).fg, 1);  // Y in TAG10 "31;7"
}

TEST_F(zorfile_test, NewFileIsHandedBackInTheCurrentDirectory) {
  int code = run("\r", "newfile.db");
  EXPECT_EQ(code, ZORFILE_CHOSEN);
  EXPECT_EQ(row(1), u8"一致するファイルはありません.新規ファイルですか？　確定 <CR> 変更 <TAB>");
  EXPECT_EQ(handover(), host_to_sjis(dos_root) + "NEWFILE.DB");
}

TEST_F(zorfile_test, SubdirectoriesOnlyWhenNothingMatches) {
  // *.xyz matches no file: the directories are listed and Return enters one.
  int code = run("\x04\x04\rq", "*.xyz");
  EXPECT_EQ(code, ZORFILE_CANCELLED);
  EXPECT_NE(row(2).find("sub"), std::string::npos);
}

TEST_F(zorfile_test, EmptyListHandsBackTheMask) {
  int code = run("\r", "D:\\*.db");
  EXPECT_EQ(code, ZORFILE_CHOSEN);
  EXPECT_EQ(handover(), "D:\\*.DB");  // the caller treats "*" as a cancel
}

TEST_F(zorfile_test, DotBackslashAndHomeKeys) {
  setenv("HOME", (root + "/sub").c_str(), 1);
  headless_keys("/");
  headless_keys("q");
  zorfile_run("*.db");
  EXPECT_NE(row(2).find("sub\\"), std::string::npos) << row(2);
  headless_start();
  headless_keys("\\q");
  zorfile_run("*.db");
  EXPECT_EQ(scr_row_text(2).substr(0, 17), "ディレクトリ=C:\\ ");
  headless_start();
  headless_keys("\\.\\q");  // at the root "." and "\" do nothing but beep
  zorfile_run("*.db");
  EXPECT_EQ(scr_row_text(2).substr(0, 17), "ディレクトリ=C:\\ ");
  EXPECT_GE(scr_take_bells(), 2);
  unsetenv("HOME");
}

TEST_F(zorfile_test, EditingThePath) {
  // Tab, clear, type another drive's path, Return: the list of D:.
  int code = run("\t\x14\x19" "D:\\*.*\r\r");
  EXPECT_EQ(code, ZORFILE_CHOSEN);
  EXPECT_EQ(handover(), "D:\\*.*");
  // Ctrl-U leaves the path as it was.
  headless_start();
  code = run("\t\x14\x19" "D:\\\x15q");
  EXPECT_EQ(code, ZORFILE_CANCELLED);
  EXPECT_EQ(scr_row_text(2).rfind("ディレクトリ=" + host_to_sjis(dos_root), 0), 0u);
}

TEST_F(zorfile_test, PathEditorKeys) {
  // From "C:\...\*.DB": to the start, next component twice, overwrite, insert mode.
  headless_keys("\t\x02\x08\x08\x08\x08*.TXT\r");  // replace the mask
  headless_keys("q");
  zorfile_run("*.db");
  EXPECT_EQ(scr_row_text(2).substr(66, 14), "[*.TXT       ]");
  EXPECT_NE(row(3).find("readme.txt"), std::string::npos);
  headless_start();
  headless_keys("\t\x16");
  try {
    zorfile_run("*.db");
  } catch (const kbd_script_end&) {
  }
  EXPECT_EQ(scr_row_text(0).substr(5, 5), "[Ins]");
  EXPECT_EQ(row(1), u8"確定 <CR> 中止 ^U/<TAB> 左右 ^S/^D  前後 ^F/^A  削除 ^G  挿入 ^V  右消 ^Y");
  EXPECT_EQ(scr_row_text(2).substr(0, 12), "ファイル名　");
}

TEST_F(zorfile_test, PathTooLongBeeps) {
  std::string keys = "\t\x16";
  keys += std::string(260, 'A');
  keys += "\x15q";
  headless_keys(keys);
  zorfile_run("*.db");
  EXPECT_GT(scr_take_bells(), 0);
}

// A path longer than the 65-column field scrolls in it and is kept whole:
// Tab then Return stays in the same folder.
TEST_F(zorfile_test, LongPathIsEditedWhole) {
  std::string deep = root + "/" + std::string(40, 'a') + "/" + std::string(40, 'b');
  ASSERT_EQ(mkdir((root + "/" + std::string(40, 'a')).c_str(), 0755), 0);
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  std::ofstream(deep + "/x.db") << "x";
  ASSERT_EQ(chdir(deep.c_str()), 0);
  std::string dos_deep = host_to_sjis(dos_root) + std::string(40, 'a') + "\\" + std::string(40, 'b') + "\\";
  ASSERT_GT(dos_deep.size(), 65u);
  // While the field is edited, its end is in view and the cursor inside 80 columns.
  headless_keys("\t");
  try {
    zorfile_run("*.db");
  } catch (const kbd_script_end&) {
  }
  EXPECT_NE(row(2).find(std::string(20, 'b') + "\\*.DB"), std::string::npos) << row(2);
  EXPECT_LT(scr_cursor_x(), 80);
  EXPECT_EQ(scr_cursor_y(), 2);
  headless_start(80, 25);
  EXPECT_EQ(run("\t\r\x04\r"), ZORFILE_CHOSEN);  // "..", x.db
  EXPECT_EQ(handover(), dos_deep + "x.db");
}

// "/" goes to HOME: a host folder whose name ends in 表 (second byte 0x5C),
// or a folder written in DOS form as TMP may be.
TEST_F(zorfile_test, HomeKeyFindsEveryKindOfHome) {
  const char* old = getenv("HOME");
  std::string saved = old ? old : "";
  mkdir((root + u8"/表").c_str(), 0755);
  std::ofstream(root + u8"/表/h.db") << "x";
  mkdir((root + "/empty/home2").c_str(), 0755);
  std::ofstream(root + "/empty/home2/h.db") << "x";
  struct Case {
    std::string home, chosen;
  } cases[] = {
      {root + u8"/表", host_to_sjis(dos_root) + "表\\h.db"},
      {"D:\\HOME2", "D:\\HOME2\\h.db"},
      {"d:\\home2\\", "D:\\home2\\h.db"},  // as written, as a typed path is
  };
  for (const Case& c : cases) {
    setenv("HOME", c.home.c_str(), 1);
    headless_start(80, 25);
    EXPECT_EQ(run("/\x04\r"), ZORFILE_CHOSEN) << c.home;  // "..", h.db
    EXPECT_EQ(handover(), c.chosen) << c.home;
  }
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(zorfile_test, UnknownDriveMessage) {
  headless_keys(" q");  // any key after the message
  zorfile_run("Q:\\*.*");
  EXPECT_NE(scr_row_text(2).find("ディレクトリ="), std::string::npos);  // fell back to the current directory
  headless_start();
  try {
    zorfile_run("Q:\\*.*");
  } catch (const kbd_script_end&) {
  }
  EXPECT_EQ(row(24), u8"     ドライブ番号が違います． なにかキーを押してください");
}

TEST_F(zorfile_test, HandBackFailureIsReportedAndCancels) {
  setenv("TMP", (root + "/no/such/dir").c_str(), 1);
  headless_keys("\x04\x04\x04\x04\r");  // memo.db
  headless_keys("a");                    // "abandon" at the disk error
  EXPECT_EQ(zorfile_run("*.db"), ZORFILE_CANCELLED);
}

TEST_F(zorfile_test, HandBackReplacesALinkInsteadOfFollowingIt) {
  std::string victim = root + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(symlink(victim.c_str(), (tmp + "/$$$.TMP").c_str()), 0);
  EXPECT_EQ(run("\x04\x04\x04\x04\r"), ZORFILE_CHOSEN);
  std::ifstream in(victim);
  std::string v;
  in >> v;
  EXPECT_EQ(v, "keep");
  struct stat st{};
  ASSERT_EQ(lstat((tmp + "/$$$.TMP").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(handover(), host_to_sjis(dos_root) + "memo.db");
}

TEST_F(zorfile_test, PagesOf120AloneAnd36UnderTheMainProgram) {
  mkdir((root + "/many").c_str(), 0755);
  for (int i = 0; i < 130; ++i) std::ofstream(root + "/many/f" + std::to_string(1000 + i) + ".db") << "";
  ASSERT_EQ(chdir((root + "/many").c_str()), 0);
  // Alone: 20 rows of 6; entry 121 ("..", then f1000.. f1118 on the first page) is on page 2.
  headless_keys("\x03q");
  zorfile_run("*.db");
  EXPECT_EQ(scr_row_text(3).substr(0, 5), "f1119");
  EXPECT_EQ(row(4).substr(0, 5), "f1125");
  headless_start();
  headless_keys("\x03\x03q");  // no third page: a beep
  zorfile_run("*.db");
  EXPECT_GT(scr_take_bells(), 0);
  // With the main program's settings: 6 rows of 6.
  settings_export();
  headless_start();
  headless_keys("\x03q");
  zorfile_run("*.db");
  EXPECT_EQ(scr_row_text(3).substr(0, 5), "f1035");
  EXPECT_EQ(row(9), "");
}

TEST_F(zorfile_test, ColoursFromTheSettingsBlock) {
  colour_defaults();
  set_tag(12, "32;7");
  set_tag(7, "35");
  settings_export();
  colour_defaults();
  headless_keys("q");
  zorfile_run("*.db");
  EXPECT_EQ(scr_attr_at(0, 3).fg, 2);  // current entry
  EXPECT_EQ(scr_attr_at(0, 1).fg, 5);  // help line
}

TEST_F(zorfile_test, CompletionRules) {
  std::string dir, mask;
  ASSERT_TRUE(zorfile_complete("*.db", dir, mask));
  EXPECT_EQ(dir, host_to_sjis(dos_root));
  EXPECT_EQ(mask, "*.DB");
  ASSERT_TRUE(zorfile_complete("sub\\", dir, mask));
  EXPECT_EQ(dir, host_to_sjis(dos_root) + "sub\\");
  EXPECT_EQ(mask, "*.*");
  ASSERT_TRUE(zorfile_complete("\\a\\..\\b\\.\\x.db", dir, mask));
  EXPECT_EQ(dir, "C:\\b\\");
  EXPECT_EQ(mask, "X.DB");
  ASSERT_TRUE(zorfile_complete("D:ab", dir, mask));
  EXPECT_EQ(dir, "D:\\");
  EXPECT_EQ(mask, "AB");
  ASSERT_TRUE(zorfile_complete("表\\", dir, mask));  // 表 ends in 0x5C: not a separator
  EXPECT_EQ(mask, "*.*");
  EXPECT_EQ(dir, host_to_sjis(dos_root) + "表\\");
  EXPECT_FALSE(zorfile_complete("Q:\\x", dir, mask));
}

}  // namespace
