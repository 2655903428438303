// The macro module inside the main program, on the headless harness: a
// macro file named with @ (or in ZOR.DEF), started by its key, by the menu
// or at start-up, and the keyboard macro recorded and replayed with the
// keys of the record-selection mode.
#include "zor/macro/install.h"
#include "zor/macro/macro.h"

#include "zor/list/list.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/testing.h"

namespace {

class macro_shell : public zor_test {
 protected:
  void SetUp() override {
    zor_test::SetUp();
    macro_install();
    ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,1,0", "TOWN,1,0"},
                                {{"Sato", "Osaka"}, {"Abe", "Akita"}, {"Kato", "Tokyo"}},
                                {{"byname", {"NAME,1,0"}}}));
    file("M.MAC",
         "#start\n"
         "#sentaku ^Oa \"walk\"\n"
         "^T S S status indexname (2) nmsg getkey pop(Z)\n"
         "#sentaku ^Ob \"bad\"\n"
         "\"x\" oops\n");
  }
  void TearDown() override {
    macro_release();
    mac.kmacro = 0;
    zor_test::TearDown();
  }
};

TEST_F(macro_shell, MacroFileFromTheCommandLineStartedByItsKey) {
  h->keys("\x0f" "a");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Sato") << "first record, then two forward in name order";
    EXPECT_EQ(h->row(1), "byname1") << "shown while the macro waits for a key";
  });
  h->keys("k");
  h->then([&] { EXPECT_EQ(h->row(1), "") << "the end of the macro clears the message line"; });
  h->keys("\x0f" "b");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ﾏｸﾛ定義ｴﾗｰ[oops] 5行目"); });
  h->keys("x");  // the key the message waits for
  h->then([&] { EXPECT_EQ(h->row(3), "Sato") << "the bad macro fed nothing"; });
  EXPECT_EQ(h->run({"@M.MAC", "PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(macro_shell, MenuAndKeyboardMacro) {
  h->keys("$");
  h->then([&] { EXPECT_EQ(h->row(1), u8"^Oa walk"); });
  h->keys("\r" "k");
  h->then([&] { EXPECT_EQ(h->row(3), "Sato"); });
  // Record S S, go to the first record, replay: two forward again.
  h->keys("\x1e");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ﾏｸﾛ"); });
  h->keys("T" "S" "\x1e");
  h->then([&] { EXPECT_EQ(mac.usable_keyboard_macro, 1); });
  h->keys("T");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  h->keys("\x1f");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato") << "the replay moved one forward"; });
  EXPECT_EQ(h->run({"@M.MAC", "PEOPLE"}), ZH_MORE_KEYS);
}

// set_insmode in edit mode shows the new mode on the status line while the
// macro still runs (here: while it waits for a key), and typing follows it.
TEST_F(macro_shell, InsertModeSetByAMacroIsShownAtOnce) {
  edit_install();
  file("E.MAC",
       "#start\n"
       "#henshu ^Oi \"over\"\n"
       "(0) set_insmode getkey pop(Z)\n");
  h->keys("\r");
  h->then([&] { EXPECT_NE(h->row(0).find(u8"挿入"), std::string::npos) << h->row(0); });
  h->keys("\x0f" "i");
  h->then([&] {
    EXPECT_NE(h->row(0).find(u8"上書"), std::string::npos) << h->row(0);
    EXPECT_EQ(rec.INS_MODE, 0);
  });
  h->keys("k");  // the key the macro waits for; the macro then ends
  h->then([&] { EXPECT_EQ(rec.INS_MODE, 0); });
  h->keys("X");
  h->then([&] { EXPECT_EQ(h->row(3), "Xbe") << "X typed over the first character"; });
  EXPECT_EQ(h->run({"@E.MAC", "PEOPLE"}), ZH_MORE_KEYS);
}

// %: another macro file by name; at the end the EMS page is given back.
TEST_F(macro_shell, LoadAnotherFileAndReleaseThePageAtTheEnd) {
  file("OTHER.MAC", "#start\n#sentaku ^Oz\n^B\n");
  h->keys("%");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ﾏｸﾛ･ﾌｧｲﾙ名>"); });
  h->keys("OTHER.MAC\r");
  h->keys("\x0f" "z");
  h->then([&] { EXPECT_EQ(h->row(3), "Sato") << "the last record in name order"; });
  h->keys("\x0f" "a");  // the first file's macro is gone
  h->then([&] { EXPECT_EQ(h->row(3), "Sato"); });
  h->keys("Q" "y");
  EXPECT_EQ(h->run({"@M.MAC", "PEOPLE"}), 0);
  EXPECT_NE(h->errors().find(u8"EMS 1ﾍﾟｰｼﾞを解放しました"), std::string::npos) << h->errors();
}

// Around a child program the store's page map is saved and restored; a
// second save before the restore fails, as the driver's one save area does,
// and the child is then not started.
TEST_F(macro_shell, PageKeptAroundChildPrograms) {
  h->keys("\x0f" "a" "k");
  h->then([&] {
    ASSERT_NE(mac.ems_hdl, -1);
    EXPECT_EQ(hooks.before_child(), 1);
    EXPECT_EQ(hooks.before_child(), 0);
    EXPECT_EQ(hooks.after_child(), 1);
    EXPECT_EQ(hooks.before_child(), 1);
    EXPECT_EQ(hooks.after_child(), 1);
  });
  h->keys("\x0f" "a" "k");
  h->then([&] { EXPECT_EQ(h->row(3), "Sato") << "the store still works"; });
  EXPECT_EQ(h->run({"@M.MAC", "PEOPLE"}), ZH_MORE_KEYS);
}

// In the list view the menu and the keys find the list view's macros.
TEST_F(macro_shell, ListViewMacros) {
  list_install();
  macro_install();
  file("L.MAC", "#start\n#ichiran ^Ol \"list one\"\n^B\n#sentaku ^Oa\n\"x\"\n");
  h->keys("H");  // the list view
  h->keys("$");
  h->then([&] { EXPECT_EQ(h->row(1), u8"^Ol list one"); });
  h->keys("\x1b");
  h->keys("\x0f" "a");
  h->then([&] { EXPECT_EQ(mac.macro_errno, 17) << "a selection-mode macro found from the list"; });
  // A keyboard macro recorded in the list view carries its letter.
  h->keys("\x1e" "\x1e");
  h->then([&] { EXPECT_EQ(mac.farbuf[mac.keyboard_macro_code], 'I'); });
  EXPECT_EQ(h->run({"@L.MAC", "PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(macro_shell, StartMacroOfZorDef) {
  file("ZOR.DEF", "#START\n@M.MAC\nR=^Oa\n#END\n");
  h->then([&] { EXPECT_EQ(h->row(3), "Sato") << "the macro ran before the first key"; });
  h->keys("k");
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
}

}  // namespace

#include <sys/stat.h>

#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/keytool.h"

namespace {

// -L: zorkey runs on every machine kind and its labels reach the screen.
TEST_F(macro_shell, KeyToolOnEveryMachine) {
  std::string bin = std::string(ZOR_BINARY_DIR_PATH) + "/bin";
  if (access((bin + "/zorkey").c_str(), X_OK) != 0) GTEST_SKIP() << "zorkey is not built";
  file("ZORKEY.TBL", "#START\n#SENTAKU\n1=ﾍﾙﾌﾟ ;^J;\n2=edit ;^M;\n3=     ;;\n4=     ;;\n"
                     "5=     ;;\n6=     ;;\n7=     ;;\n8=     ;;\n9=     ;;\n10=quit ;^Q;\n");
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  setenv("TMP", path("").c_str(), 1);
  setenv("TMPDIR", path("").c_str(), 1);
  ASSERT_TRUE(h->start({"PEOPLE"}));
  console_attach();  // the shared state the tool reads and writes (the terminal makes it)
  for (int machine : {0, 1, 2}) {
    MACHINE = machine;
    cfg.FUNC = 0;
    EXPECT_EQ(key_tool('S'), 1);
    EXPECT_EQ(h->row(23), u8"     ﾍﾙﾌﾟ") << "without -L the program's own labels (F1 only)";
    cfg.FUNC = 1;
    EXPECT_EQ(key_tool('B'), 1) << machine;
    EXPECT_EQ(key_tool('S'), 1) << machine;
    EXPECT_EQ(h->row(23).substr(0, 17), u8"     ﾍﾙﾌﾟ") << machine;
    EXPECT_NE(h->row(23).find("edit"), std::string::npos) << machine;  // the table's
    EXPECT_EQ(keydef_get(KEY_EXT + EXT_F1 + 1), "\r") << machine;
    EXPECT_EQ(key_tool('R'), 1) << machine;
    cfg.FUNC = 0;
    scr_clear_span(23, 0, scr_cols() - 1, scr_attr{});
  }
  console_detach();
  MACHINE = 0;
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("TMP");
  unsetenv("TMPDIR");
}

}  // namespace
