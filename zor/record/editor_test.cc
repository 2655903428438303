// The external editor on the headless screen, with small shell scripts as
// the editor: a changed line rewrites the record (add, then delete, as one
// group), an unchanged or merely touched file writes nothing, and an editor
// that cannot start, ends with an error or leaves too few separators
// changes nothing and says so; the edit-mode round trip; the file's path
// reaching the editor as one argument. Then W (out to a file, the printer,
// the screen) and N (a text file in as a new record).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "zor/record/edit.h"
#include "zor/record/recfile.h"
#include "zor/shell/base/config.h"
#include "zor/shell/testing.h"

namespace {

using records = std::vector<std::vector<std::string>>;

std::string bytes_of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every record of the database, sorted (the program must have ended).
records stored(const char* name) {
  records out = harness_records(name);
  std::sort(out.begin(), out.end());
  return out;
}

class editor_test : public zor_test {
 protected:
  void SetUp() override {
    zor_test::SetUp();
    edit_install();
    recfile_install();
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
    // Only the scripts of the test and the few tools they use are found
    // (no vi of the machine).
    ::mkdir(path("bin").c_str(), 0755);
    ::mkdir(path("tools").c_str(), 0755);
    for (const char* tool : {"sed", "cp", "cat", "dirname", "touch", "stat", "mv"})
      for (const char* dir : {"/usr/bin/", "/bin/"})
        if (::access((std::string(dir) + tool).c_str(), X_OK) == 0) {
          (void)::symlink((std::string(dir) + tool).c_str(), path(std::string("tools/") + tool).c_str());
          break;
        }
    ::setenv("PATH", (path("bin") + ":" + path("tools")).c_str(), 1);
    ::mkdir(path("tmp").c_str(), 0755);
    ::setenv("TMP", path("tmp").c_str(), 1);
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
    ASSERT_TRUE(harness_make_db("P", {"番号,1,6", "氏名,1,0", "メモ,3,1"}, kPeople,
                                {{"$BANGO", {"番号,1,6"}}, {"name", {"氏名,1,0"}}}));
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("TMP");
    zor_test::TearDown();
  }
  // A shell script named name in bin/ (on PATH).
  std::string script(const std::string& name, const std::string& body) {
    std::string p = path("bin/" + name);
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // The program on P by the index "name" (佐藤 first), the keys, then Q Y.
  int run(const std::string& editor, const std::vector<std::string>& extra = {}) {
    h->keys("QY");
    std::vector<std::string> args = {"Y=0", "I=name", "E=" + editor};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("P");
    return h->run(args);
  }
  std::string work_file() const { return path("tmp/ZOR.TMP"); }
  bool exists(const std::string& p) const { return ::access(p.c_str(), F_OK) == 0; }
  void sound() {
    Isam_Report r = icheck_file("P");
    EXPECT_EQ(r.status, Isam_Report::sound) << r.text();
    EXPECT_FALSE(exists(path("P.JNL")));
  }
  bool said(const std::string& utf8) const {
    for (const std::string& m : h->pause_messages())
      if (m.find(utf8) != std::string::npos) return true;
    return false;
  }

  const records kPeople = {{"00001\n", "山田 太郎\n", "一行目\n二行目\n"}, {"00002\n", "佐藤 花子\n", "メモ\n"}};

 private:
  std::string old_path_;
};

TEST_F(editor_test, AChangedLineRewritesTheRecordAndItsFileIsUtf8) {
  // The editor keeps a copy of what it was given, then changes a line.
  script("ed1", u8"cp \"$1\" \"$(dirname \"$0\")/seen\"; sed -i 's/花子/華子/; s/^メモ$/メモ改/' \"$1\"");
  h->keys("\x1c");
  ASSERT_EQ(run("ed1"), 0);
  std::string seen = bytes_of(path("bin/seen"));
  EXPECT_NE(seen.find(u8"########################◎( 1)<<No. 2 氏名>>"), std::string::npos) << seen;
  EXPECT_NE(seen.find(u8"\n佐藤 花子\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 80), std::string(79, '#') + "\n");
  records want = {kPeople[0], {"00002\n", "佐藤 華子\n", "メモ改\n"}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(stored("P"), want);
  EXPECT_FALSE(exists(work_file()));  // removed afterwards
  sound();
}

TEST_F(editor_test, AnUntouchedOrMerelySavedFileWritesNothing) {
  for (const char* body : {"exit 0", "touch \"$1\"", "cat \"$1\" > \"$1.new\" && mv \"$1.new\" \"$1\""}) {
    h = std::make_unique<zor_harness>(80, 24);
    std::string db = bytes_of(path("P.DB")), idx = bytes_of(path("P.IDX"));
    script("ed2", body);
    h->keys("\x1c");
    ASSERT_EQ(run("ed2"), 0) << body;
    EXPECT_EQ(bytes_of(path("P.DB")), db) << body;
    EXPECT_EQ(bytes_of(path("P.IDX")), idx) << body;
    EXPECT_FALSE(exists(work_file())) << body;
  }
}

TEST_F(editor_test, AChangeWithinTheSameSecondIsSeen) {
  // The file's time is put back to the second it had: only its bytes (and
  // the nanoseconds) tell the change.
  script("ed3", u8"t=$(stat -c %Y \"$1\"); sed -i 's/佐藤/加藤/' \"$1\"; touch -d \"@$t\" \"$1\"");
  h->keys("\x1c");
  ASSERT_EQ(run("ed3"), 0);
  records r = stored("P");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1][1], "加藤 花子\n");
}

TEST_F(editor_test, AnEditorThatFailsLeavesTheRecordAndSaysSo) {
  struct c {
    const char* editor;
    std::string body;   // the script, when there is one
    const char* told;
    bool kept;          // ZOR.TMP is kept (the user changed it): a second message
  };
  const c cases[] = {
      {"noeditor", "", u8"エディター[noeditor]を起動できません。ﾚｺｰﾄﾞはそのままです", false},
      {"ed4", u8"sed -i 's/花子/華子/' \"$1\"; exit 3", u8"エディターが終了ｺｰﾄﾞ3で終わりました。ﾚｺｰﾄﾞはそのままです", true},
      {"ed5", "exit 1", u8"エディターが終了ｺｰﾄﾞ1で終わりました。ﾚｺｰﾄﾞはそのままです", false},
  };
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink(work_file().c_str());
    if (!k.body.empty()) script(k.editor, k.body);
    std::string db = bytes_of(path("P.DB"));
    h->keys("\x1c");
    // Each message waits for a key.
    h->then([&] { EXPECT_TRUE(h->shows(k.told)) << k.editor; });
    h->keys("|");
    if (k.kept) {
      h->then([&] { EXPECT_TRUE(h->shows(u8"編集したﾌｧｲﾙを残しました")) << k.editor; });
      h->keys("|");
    }
    h->then([&] { EXPECT_TRUE(h->shows(u8"選 択")) << k.editor; });
    ASSERT_EQ(run(k.editor), 0) << k.editor;
    EXPECT_EQ(bytes_of(path("P.DB")), db) << k.editor;
    EXPECT_EQ(exists(work_file()), k.kept) << k.editor;
  }
}

TEST_F(editor_test, VisualEditorThenViWhenTheSettingsProgramIsMissing) {
  script("myvisual", "echo visual > \"$(dirname \"$0\")/which\"");
  script("myeditor", "echo editor > \"$(dirname \"$0\")/which\"");
  script("vi", "echo vi > \"$(dirname \"$0\")/which\"");
  struct c {
    const char* visual;
    const char* editor;
    const char* ran;
  };
  const c cases[] = {{"myvisual -x", "myeditor", "visual"}, {nullptr, "myeditor", "editor"},
                     {"nosuch", "myeditor", "editor"}, {nullptr, nullptr, "vi"}};
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    if (k.visual) ::setenv("VISUAL", k.visual, 1);
    else ::unsetenv("VISUAL");
    if (k.editor) ::setenv("EDITOR", k.editor, 1);
    else ::unsetenv("EDITOR");
    h->keys("\x1c");
    ASSERT_EQ(run("vz"), 0);
    EXPECT_EQ(bytes_of(path("bin/which")), std::string(k.ran) + "\n");
  }
  ::unsetenv("VISUAL");
  ::unsetenv("EDITOR");
}

TEST_F(editor_test, TheFilesPathIsOneArgumentWhateverItHolds) {
  std::string odd = path("tmp/a b;$(touch pwned)'");
  ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
  ::setenv("TMP", odd.c_str(), 1);
  // The E= setting's words before "#" come first, then the file, then the
  // words after "#"; each argument on a line of its own.
  script("ed6", "for a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args\"");
  h->keys("\x1c");
  ASSERT_EQ(run("ed6\\_-q#+1"), 0);
  EXPECT_EQ(bytes_of(path("bin/args")), "-q\n" + odd + "/ZOR.TMP\n+1\n");
  EXPECT_FALSE(exists(path("pwned")));
  EXPECT_FALSE(exists(path("tmp/pwned")));
}

TEST_F(editor_test, TooFewSeparatorsGoesBackToTheEditor) {
  // First run: the first header line deleted. Second run: nothing (the
  // user gives up), or the line put back with a change.
  const std::string first = "d=$(dirname \"$0\"); if [ ! -f \"$d/ran\" ]; then touch \"$d/ran\"; "
                            "cp \"$1\" \"$d/orig\"; sed -i 1d \"$1\"; exit 0; fi; ";
  struct c {
    std::string second;
    bool changed;
  };
  const c cases[] = {{"exit 0", false}, {u8"sed 's/佐藤/加藤/' \"$d/orig\" > \"$1\"", true}};
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink(path("bin/ran").c_str());
    std::string db = bytes_of(path("P.DB"));
    script("ed7", first + k.second);
    h->keys("\x1c");
    h->then([&] {
      EXPECT_TRUE(h->shows(u8"のデータ中のセパレーターが足りませんでした。"));
      EXPECT_TRUE(h->shows(u8"もういちどエディターにもどります。"));
    });
    h->keys(" ");  // the key the message waits for
    ASSERT_EQ(run("ed7"), 0);
    records r = stored("P");
    ASSERT_EQ(r.size(), 2u);
    if (k.changed) {
      EXPECT_EQ(r[1][1], "加藤 花子\n");
    } else {
      EXPECT_EQ(bytes_of(path("P.DB")), db);
    }
  }
}

TEST_F(editor_test, AFailedRewriteKeepsTheOldRecordAndTheEditedFile) {
  script("ed8", u8"sed -i 's/花子/華子/' \"$1\"");
  for (long ops = 0; ops < 40; ++ops) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink(work_file().c_str());
    records before = stored("P");
    h->then([ops] { dos_fail_io_after(ops, true); });
    h->keys("\x1c");
    h->then([] { dos_fail_io_after(-1, true); });
    h->keys(" ");
    ASSERT_EQ(run("ed8"), 0);
    records after = stored("P");
    sound();
    if (after != before) {  // the fault fell after the commit
      EXPECT_EQ(after[1][1], "佐藤 華子\n");
      EXPECT_FALSE(said(u8"カレントﾚｺｰﾄﾞの書き換えに失敗しました"));
      EXPECT_GT(ops, 0);
      return;
    }
    EXPECT_TRUE(said(u8"カレントﾚｺｰﾄﾞの書き換えに失敗しました")) << ops;
    EXPECT_TRUE(exists(work_file())) << ops;
    EXPECT_NE(bytes_of(work_file()).find(u8"佐藤 華子"), std::string::npos) << ops;
  }
  ADD_FAILURE() << "the rewrite never succeeded";
}

TEST_F(editor_test, InEditModeTheTextComesBackToBeRegistered) {
  script("ed9", u8"sed -i 's/^佐藤 花子$/佐藤 花子 様/; s/^メモ$/メモ\\n追加の行/' \"$1\"");
  h->keys("\r");      // edit mode
  h->keys("\x1c");    // the editor
  h->then([&] {
    EXPECT_TRUE(h->shows(u8"佐藤 花子 様"));
    EXPECT_TRUE(h->shows(u8"追加の行"));
    EXPECT_TRUE(h->shows(u8"編 集"));
  });
  h->keys("x");       // typing goes on (in the first field) in the text that came back
  h->keys("\x14");    // register
  ASSERT_EQ(run("ed9"), 0);
  records r = stored("P");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], (std::vector<std::string>{"x00002\n", "佐藤 花子 様\n", "メモ\n追加の行\n"}));
  sound();
}

TEST_F(editor_test, InEditModeAnUnchangedFileLeavesTheTextUnchanged) {
  script("ed10", "exit 0");
  h->keys("\r\x1c");
  h->keys("\x1b");  // leave: nothing was changed, so no question
  ASSERT_EQ(run("ed10"), 0);
  EXPECT_EQ(stored("P"), [this] {
    records r = kPeople;
    std::sort(r.begin(), r.end());
    return r;
  }());
}

// ---- W and N

TEST_F(editor_test, WrittenWithSeparatorsAndReadBackAsANewRecord) {
  h->keys("W");
  h->keys("out.txt\r");
  h->keys("Y");      // ｾﾊﾟﾚｰﾀｰをつけますか
  h->keys("W");
  h->keys("out.txt\r");  // the second time appends
  h->keys("Y");
  h->keys("N");
  h->keys("out.txt\r");
  ASSERT_EQ(run("vz"), 0);
  EXPECT_TRUE(said(u8"追加出力"));
  EXPECT_TRUE(said(u8"新規ﾚｺｰﾄﾞを登録しました"));
  std::string out = bytes_of(path("out.txt"));
  std::string one = std::string(24, '#') + u8"◎( 1)<<No. 1 番号>>" + std::string(35, '#') + "\n00002\n";
  EXPECT_EQ(out.substr(0, one.size()), one);
  EXPECT_EQ(out.size(), 2 * (out.find(std::string(79, '#') + "\n") + 80));  // the record twice
  records r = stored("P");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::count(r.begin(), r.end(), kPeople[1]), 2);
  sound();
}

TEST_F(editor_test, WithoutSeparatorsOnlyTheTextsAreWritten) {
  h->keys("W");
  h->keys("plain.txt\r");
  h->keys("N");  // ｾﾊﾟﾚｰﾀｰをつけますか: no
  ASSERT_EQ(run("vz"), 0);
  EXPECT_EQ(bytes_of(path("plain.txt")), u8"00002\n佐藤 花子\nメモ\n");
  EXPECT_TRUE(said(u8"ﾌｧｲﾙの書き込み完了"));
}

TEST_F(editor_test, ThePrinterGetsAFormFeed) {
  script("lp", "cat > \"$(dirname \"$0\")/printed\"");
  h->keys("W");
  h->keys("prn\r");
  h->keys("N");
  ASSERT_EQ(run("vz"), 0);
  EXPECT_EQ(bytes_of(path("bin/printed")), u8"00002\n佐藤 花子\nメモ\n\f");
}

TEST_F(editor_test, TheScreenShowsTheRecordUntilAKey) {
  h->keys("W");
  h->keys("con\r");
  h->keys("Y");
  h->then([&] {
    EXPECT_TRUE(h->shows(u8"<<No. 3 メモ>>"));
    EXPECT_TRUE(h->shows(u8"★なにかキーを押してください"));
  });
  h->keys(" ");
  h->then([&] { EXPECT_TRUE(h->shows(u8"選 択")); });
  ASSERT_EQ(run("vz"), 0);
}

TEST_F(editor_test, ImportedTextsAndTheirFailures) {
  file("letter.txt", u8"拝啓\n本文の行\n");
  file("odd.txt", "\x82\xA0\xFF\n");  // Shift-JIS, and 0xFF that the record text cannot hold
  h->keys("N");
  h->keys("letter.txt\r");   // no separators: into the variable-length field
  h->keys("N");
  h->keys("odd.txt\r");
  h->keys("N");
  h->keys("missing.txt\r");  // cannot be read
  h->keys("N");
  h->keys("\x1b");           // cancelled
  ASSERT_EQ(run("vz"), 0);
  EXPECT_TRUE(said(u8"新規ﾚｺｰﾄﾞを登録しました"));
  EXPECT_TRUE(said(u8"ﾃﾞｰﾀの読み込みに失敗しました"));
  records r = stored("P");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(std::count(r.begin(), r.end(), std::vector<std::string>{"\n", "\n", "拝啓\n本文の行\n"}), 1);
  EXPECT_EQ(std::count(r.begin(), r.end(), std::vector<std::string>{"\n", "\n", "あ〓\n"}), 1);
  sound();
}

// A failed write at any step of an import or of the editor's rewrite: the
// change is registered whole or not at all, the selection mode goes on
// where it was, and a later import (a commit after the failure) takes
// nothing of the failed change with it.
TEST_F(editor_test, AFailureAtAnyStepLeavesTheChangeWholeOrNotAtAll) {
  file("first.txt", u8"一通目\n");
  file("second.txt", u8"二通目\n");
  script("ed9", u8"sed -i 's/花子/華子/' \"$1\"");
  const std::vector<std::string> first = {"\n", "\n", "一通目\n"};
  const std::vector<std::string> second = {"\n", "\n", "二通目\n"};
  records renamed = kPeople;
  renamed[1][1] = "佐藤 華子\n";
  auto with = [](records r, const std::vector<std::string>& extra) {
    r.push_back(extra);
    std::sort(r.begin(), r.end());
    return r;
  };
  for (const std::string& keys : {std::string("Nfirst.txt\r"), std::string("\x1c")}) {
    bool import = keys[0] == 'N';
    const records not_done = with(kPeople, second);
    const records done = import ? with(not_done, first) : with(renamed, second);
    bool failed = false;
    for (long ops = 0; ops < 60; ++ops) {
      ASSERT_TRUE(harness_make_db("P", {"番号,1,6", "氏名,1,0", "メモ,3,1"}, kPeople,
                                  {{"$BANGO", {"番号,1,6"}}, {"name", {"氏名,1,0"}}}));
      ::unlink(work_file().c_str());
      h = std::make_unique<zor_harness>(80, 24);
      h->then([ops] { dos_fail_io_after(ops, true); });
      h->keys(keys);
      h->then([] { dos_fail_io_after(-1, true); });
      h->keys("|");  // past a message that waits for a key (| only redraws)
      const char* failure = import ? u8"追加登録に失敗しました" : u8"カレントﾚｺｰﾄﾞの書き換えに失敗しました";
      h->then([&] {  // after a failure still on the record shown before (the first by name)
        if (said(failure)) {
          EXPECT_TRUE(h->shows(u8"佐藤 花子")) << ops;
        }
      });
      h->keys("Nsecond.txt\r");
      ASSERT_EQ(run("ed9"), 0) << ops;
      sound();
      records r = stored("P");
      std::string where = (import ? "import, " : "rewrite, ") + std::to_string(ops) + " writes";
      EXPECT_TRUE(r == done || r == not_done) << where;
      if (r == done && !failed) continue;
      if (r == done) break;  // the fault fell after the commit
      failed = true;
      EXPECT_TRUE(said(failure)) << where;
    }
    EXPECT_TRUE(failed) << (import ? "import" : "rewrite");
  }
}

TEST_F(editor_test, AnImportIntoADatabaseWithoutAVariableFieldNeedsSeparators) {
  ASSERT_TRUE(harness_make_db("F", {"A,1,0", "B,2,0"}, {{"a\n", "b\n"}}));
  file("letter.txt", "text\n");
  h->keys("N");
  h->keys("letter.txt\r");
  h->keys("QY");
  ASSERT_EQ(h->run({"F"}), 0);
  EXPECT_TRUE(said(u8"セパレーターの数が足りませんでした"));
  EXPECT_EQ(stored("F").size(), 1u);
}

}  // namespace
