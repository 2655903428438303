// The main program from start to end on the headless screen: switches,
// the configuration file, choosing the database (selector, prompt), the
// fatal ends with their messages and exit codes, the selection mode's moves
// and its quit path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/isam/isam.h"
#include "zor/record/form.h"
#include "platform/screen/ansi.h"
#include "platform/screen/screen.h"
#include "zor/shell/base/config.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

// Plays scripted sessions against the whole program and checks the screen, the messages and the
// exit status. Keys and checks are queued in order with keys() and then(), so a check sees the
// screen left by the keys before it; run() starts the program and returns its status, or
// ZH_MORE_KEYS where the script ends before the program does. The fixture points PATH at a private
// bin directory and TMP at the test's own, and restores PATH afterwards. A test that runs the
// program again first puts a new zor_harness in h, and results such as sh.usage_shown are read
// between the runs.
struct shell_test : zor_test {
  // The base is set up first and torn down last, so the directory and environment changes made
  // here lie wholly within its lifetime.
  void SetUp() override {
    zor_test::SetUp();
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // No zorfile and no zorkey are found unless a test puts one there.
    ::mkdir(path("bin").c_str(), 0700);
    ::setenv("PATH", path("bin").c_str(), 1);
    ::setenv("TMP", path("").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("TMP");
    zor_test::TearDown();
  }
  // The records are stored as Sato, Abe, Kato but the byname index orders them Abe, Kato, Sato.
  // The moves in the tests follow the index order, so the start is on Abe and one step on is Kato.
  void people() {
    ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,1,0", "TOWN,1,0"},
                                {{"Sato", "Osaka"}, {"Abe", "Akita"}, {"Kato", "Tokyo"}},
                                {{"byname", {"NAME,1,0"}}}));
  }
  // A stand-in for the file selector: a shell script on PATH.
  void selector(const std::string& body) {
    std::string p = path("bin/zorfile");
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable. Opening it truncates, which lets a second call replace the first
    // script.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0700);
  }
  std::string old_path_;
};

TEST_F(shell_test, QuitAsksAndEndsWithStatusZero) {
  people();
  h->keys("Q");
  h->then([&] { EXPECT_EQ(h->row(1), u8"Zorを終了しますか? (Y[ret]/N[space/esc]):"); });
  h->keys(" ");  // N: stays
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(h->row(3), "Abe");
  });
  // Esc asks the same question as Q, and y confirms it. The keys_left() check below shows that the
  // program took the whole script before ending.
  h->keys("\x1b" "y");
  EXPECT_EQ(h->run({"PEOPLE"}), 0);
  EXPECT_NE(h->errors().find(u8"Zor..終了"), std::string::npos);
  EXPECT_EQ(rec.db, nullptr);
  EXPECT_EQ(h->keys_left(), 0);
}

TEST_F(shell_test, MovesThroughTheIndexWithTheirMessagesAtBothEnds) {
  people();
  // The session opens on Abe, the first in the index, so a move to the previous record stays there
  // and only gives the message.
  h->keys("D");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
  });
  h->keys("s");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Kato");
    EXPECT_EQ(h->row(1), "");  // the message went with the next command
  });
  // Ctrl-S moves on like s, here from Kato to Sato, the last record; the > that follows steps back
  // to Kato.
  h->keys("\x13");
  h->then([&] { EXPECT_EQ(h->row(3), "Sato"); });
  h->keys(">");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  h->keys("B");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Sato");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
  });
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Sato");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
  });
  h->keys("ｶ");  // T in kana-lock mode
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
}

// Kept at file scope because keep_sent, the tap handed to ansi_set_tap, is a plain function and
// cannot capture a local.
std::string console_sent;
void keep_sent(std::string_view bytes) { console_sent += bytes; }
// The search resumes one byte after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& in, const std::string& what) {
  int n = 0;
  for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

TEST_F(shell_test, EachPassDrawsTheScreenOnce) {
  people();
  file("ZOR.HLP", "#USAGE\nusage\n\\end\n");
  console_sent.clear();
  ansi_set_tap(keep_sent);
  h->keys("|");  // a command that redraws rows, then a full redraw by the help key's code 5
  // Drops what the start and the | command sent, so the counts below cover only the help page and
  // the one full redraw after it. A pass that drew twice would give 2.
  h->then([&] { console_sent.clear(); });
  h->keys("?x");
  h->then([&] {
    EXPECT_EQ(count(console_sent, "File(1):"), 1);
    EXPECT_EQ(count(console_sent, "Abe"), 1);
  });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
  // The tap outlives the harness run; left in place it would go on collecting the output of later
  // tests.
  ansi_set_tap(nullptr);
}

// With -A, D moves to the next record, so from Abe it reaches Kato instead of stopping at the
// first record.
TEST_F(shell_test, AmoebaExchangesNextAndPrevious) {
  people();
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  EXPECT_EQ(h->run({"-A", "PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(shell_test, FieldChangeMovesTheHighlightedTag) {
  people();
  h->keys("C");
  // The database has two fields, 0 and 1, so the second C wraps from 1 to 0. The comma then goes
  // to 1, where the highlight is expected at the end.
  h->then([&] { EXPECT_EQ(rec.current_field, 1); });
  h->keys("C");
  h->then([&] { EXPECT_EQ(rec.current_field, 0); });  // wraps
  h->keys(",");
  h->then([&] { EXPECT_EQ(rec.current_field, 1); });
  // start() brings the program up without entering the selection mode, so the queued keys are
  // still unread and the first colour checks see field 0 as current. The select_field() call below
  // then reads them.
  ASSERT_TRUE(h->start({"PEOPLE"}));
  // Each field takes a tag row with its value row beneath, so rows 2 and 4 are the tags of fields
  // 0 and 1.
  auto tag_colour = [](int row) { return scr_attr_at(4, row); };
  EXPECT_NE(tag_colour(2).flags & SA_REVERSE, 0);  // TAG6 "33;7" on the current field
  EXPECT_EQ(tag_colour(4).flags & SA_REVERSE, 0);
  EXPECT_EQ(h->call([] { return select_field(); }), ZH_MORE_KEYS);
  EXPECT_EQ(tag_colour(2).flags & SA_REVERSE, 0);
  EXPECT_NE(tag_colour(4).flags & SA_REVERSE, 0);
}

TEST_F(shell_test, MarksAreSetAndFoundAgain) {
  people();
  // S moves from Abe to Kato before M marks it; T then goes to the first record, so G has to come
  // back to Kato.
  h->keys("SM");
  h->then([&] { EXPECT_EQ(h->row(1), u8"このﾚｺｰﾄﾞをﾏｰｸしました"); });
  h->keys("TG");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  h->keys("B5T2");  // mark 1 on Sato, back to it from the first
  h->then([&] { EXPECT_EQ(h->row(3), "Sato"); });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(shell_test, HelpShowsThePageOfTheModeAndRedrawsAfterAKey) {
  people();
  // The \c"..." marks set the colour and must not show as text: row 0 is expected to hold only the
  // words around and between them.
  file("ZOR.HLP", "#SENTAKU\nselection help \\c\"33;7\"注意\\c\"\"です\n\\end\n#USAGE\nusage page\n\\end\n");
  h->keys("J");
  h->then([&] {
    EXPECT_EQ(h->row(0), u8"selection help 注意です");
    EXPECT_EQ(h->row(1), "");
  });
  h->keys("x");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  h->keys("?");
  h->then([&] {
    EXPECT_NE(h->row(0).find(u8"不定長型データベース"), std::string::npos);
    // The usage page starts on row 1 because a title line takes row 0; the J page above starts on
    // row 0.
    EXPECT_EQ(h->row(1), "usage page");
  });
  h->keys("x");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(shell_test, WithoutTheHelpFileJSaysSoAndTheScreenStays) {
  people();
  h->keys("J");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
  EXPECT_GE(h->sleeps(), 3);  // 2 for the missing ZOR.DEF, 1 for the help message
}

TEST_F(shell_test, AnEmptyDatabaseAllowsOnlyItsKeys) {
  ASSERT_TRUE(harness_make_db("NONE", {"NAME,1,0"}, {}, {{"byname", {"NAME,1,0"}}}));
  h->keys("T");
  h->then([&] { EXPECT_EQ(h->row(1), ""); });  // shown for a second, then cleared
  // q asks whether to end, and Return counts as the Y answer.
  h->keys("q\r");
  EXPECT_EQ(h->run({"NONE"}), 0);
  EXPECT_GE(h->sleeps(), 2 + 1 + 1);
}

TEST_F(shell_test, HelpOnAnEmptyDatabaseShowsItsPageFirst) {
  ASSERT_TRUE(harness_make_db("NONE", {"NAME,1,0"}, {}, {{"byname", {"NAME,1,0"}}}));
  file("ZOR.HLP", "#NODATA\nno data page\n\\end\n#SENTAKU\nselection page\n\\end\n");
  h->keys("J");
  h->then([&] { EXPECT_EQ(h->row(0), "no data page"); });
  h->keys("x");
  h->then([&] { EXPECT_EQ(h->row(0), "selection page"); });
  h->keys("x");
  h->then([&] { EXPECT_NE(h->row(0).find("File(1):NONE.DB"), std::string::npos); });
  EXPECT_EQ(h->run({"NONE"}), ZH_MORE_KEYS);
}

// The cases stop at different steps. -K99 is refused in the first pass, before the configuration
// file is read; V=40 is refused in the second pass, before PEOPLE is opened; OTHER is refused once
// PEOPLE has been taken as the database name. The 34-character index name has a message of its
// own.
TEST_F(shell_test, StartUpErrorsEndWithTheirMessageAndStatus) {
  people();
  struct c {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const c cases[] = {
      {{"PEOPLE", "OTHER"}, 1, u8"DBﾌｧｲﾙ重複指定は不可[OTHER]"},
      {{"V=40", "PEOPLE"}, 1, u8"<V=40>･･ｽｲｯﾁの記述不適合"},
      {{"-K99", "PEOPLE"}, 1, u8"<-K99>･･ｽｲｯﾁの記述不適合"},
      {{"I=0123456789012345678901234567890123", "PEOPLE"}, 1, u8"ﾊﾟﾗﾒｰﾀ ｴﾗｰ !!"},
  };
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    EXPECT_EQ(h->run(k.args), k.status) << k.args[0];
    EXPECT_NE(h->errors().find(k.message), std::string::npos) << h->errors();
    EXPECT_NE(h->errors().find(u8"Zor..終了"), std::string::npos);
  }
}

TEST_F(shell_test, UsageIsTheHelpFilesUsagePage) {
  file("ZOR.HLP", "#USAGE\nusage: zor [switches] database\n\\end\n");
  // A request for help ends with 0. The first pass turns --help into ?, so both spellings take the
  // same path, while -Y is unknown and ends with 2.
  EXPECT_EQ(h->run({"-?"}), 0);
  EXPECT_NE(sh.usage_shown.find("usage: zor [switches] database"), std::string::npos);
  h = std::make_unique<zor_harness>(80, 24);
  EXPECT_EQ(h->run({"--help"}), 0);
  EXPECT_NE(sh.usage_shown.find("usage: zor"), std::string::npos);
  h = std::make_unique<zor_harness>(80, 24);
  EXPECT_EQ(h->run({"-Y"}), 2);  // an unknown switch: the usage, and a failure
  EXPECT_NE(sh.usage_shown.find("usage: zor"), std::string::npos);
}

TEST_F(shell_test, TheConfigurationFileIsReadAndABadLineEnds) {
  people();
  file("ZOR.DEF", "#START\n-A\nI=byname\n#END\n");
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });  // -A from the file
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
  // The missing-file pause of 2 does not occur, since ZOR.DEF exists here.
  EXPECT_EQ(h->sleeps(), 0);
  file("ZOR.DEF", "#START\nV=40\n#END\n");
  h = std::make_unique<zor_harness>(80, 24);
  EXPECT_EQ(h->run({"PEOPLE"}), 1);
  EXPECT_NE(h->errors().find(u8"<V=40>･･ZOR.DEFの記述不適合"), std::string::npos);
  file("OTHER.DEF", "#START\n-A\n#END\n");  // a .DEF argument names the file
  // ZOR.DEF keeps its bad line, so a normal start proves that only OTHER.DEF was read. The
  // argument is in lower case to check that the name is matched whatever its case.
  file("ZOR.DEF", "#START\nV=40\n#END\n");
  h = std::make_unique<zor_harness>(80, 24);
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  EXPECT_EQ(h->run({"other.def", "PEOPLE"}), ZH_MORE_KEYS);
}

// The bin directory on PATH is empty, so no zorfile can be started and the program falls back to
// asking for the name.
TEST_F(shell_test, WithoutSelectorTheNamePromptOpensTheDatabase) {
  people();
  h->then([&] {
    EXPECT_NE(h->screen().find(u8"★ﾃﾞｰﾀﾍﾞｰｽ名の指定をしてください。"), std::string::npos);
    EXPECT_EQ(h->row(6), u8"データベース名 :");
  });
  h->keys("\r");  // an empty name lists the databases
  h->then([&] { EXPECT_TRUE(h->shows("PEOPLE.DB")) << h->screen(); });
  h->keys("people\r");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  EXPECT_EQ(h->run({}), ZH_MORE_KEYS);
}

TEST_F(shell_test, EscapeAtTheNamePromptEndsNormally) {
  h->keys("\x1b");
  EXPECT_EQ(h->run({}), 0);
}

TEST_F(shell_test, TheSelectorsChoiceIsOpened) {
  people();
  // The selector hands over its choice in $$$.TMP under $TMP. Each dollar is escaped for the
  // shell, which would otherwise replace $$ with its process number.
  selector("printf 'PEOPLE.DB' > \"$TMP/\\$\\$\\$.TMP\"; exit 0");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  EXPECT_EQ(h->run({}), ZH_MORE_KEYS);
  struct stat st{};
  EXPECT_NE(::stat(path("$$$.TMP").c_str(), &st), 0);  // the hand-over file is removed
}

TEST_F(shell_test, TheSelectorCancelledOrAStarNameEndsTheStart) {
  // A non-zero exit is a cancelled selector. The second script exits with 0 but hands over a name
  // starting with a star, which also ends the start normally.
  selector("exit 1");
  EXPECT_EQ(h->run({}), 0);
  selector("printf '*.DB' > \"$TMP/\\$\\$\\$.TMP\"; exit 0");
  h = std::make_unique<zor_harness>(80, 24);
  EXPECT_EQ(h->run({}), 0);
}

TEST_F(shell_test, ADatabaseThatCannotBeOpenedAsksAgain) {
  people();
  h->keys("PEOPLE\r");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  // NOWHERE fails during the start, so the queued name is typed at the prompt that follows and the
  // session goes on with PEOPLE.
  EXPECT_EQ(h->run({"NOWHERE"}), ZH_MORE_KEYS);
  EXPECT_NE(h->errors().find(u8"ファイル\"NOWHERE\"はオープンできません!!"), std::string::npos);
  EXPECT_GE(h->sleeps(), 2 + 2);
}

TEST_F(shell_test, ADatabaseOpenElsewhereEndsTheProgram) {
  people();
  // The test itself holds the database through the engine, and must keep it open until run() has
  // returned for the refusal to occur.
  Db_Obj* held = iopen_db("PEOPLE", nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(h->run({"PEOPLE"}), 1);
  EXPECT_NE(h->errors().find(u8"はオープンできません"), std::string::npos);
  iclose_db(held);
}

TEST_F(shell_test, AMissingIndexFileEndsUnlessThePhysicalIndexIsAskedFor) {
  people();
  ASSERT_EQ(::unlink("PEOPLE.IDX"), 0);
  EXPECT_EQ(h->run({"PEOPLE"}), 1);
  EXPECT_NE(h->errors().find(u8"PEOPLE.IDX]が開けません"), std::string::npos) << h->errors();
  EXPECT_NE(h->errors().find(u8"-p ﾊﾟﾗﾒｰﾀで起動すれば"), std::string::npos);
  // The index file is still missing in this second run; -P makes the program start on the physical
  // index instead of ending.
  h = std::make_unique<zor_harness>(80, 24);
  h->then([&] { EXPECT_NE(h->row(0).find("Index:Physical Index"), std::string::npos); });
  EXPECT_EQ(h->run({"-P", "PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(shell_test, ADamagedIndexGivesItsMessageAndEnds) {
  people();
  {  // the index's leaf overwritten: the tree cannot be walked
    // Bytes 512 to 1023 are replaced and the first 512 are left alone. The enclosing block closes
    // the stream, so the damage is on disk before the program opens the file.
    std::fstream f("PEOPLE.IDX", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(512);
    std::string junk(512, '\x7f');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_EQ(h->run({"PEOPLE"}), 1);
  EXPECT_NE(h->errors().find(u8"error code = ["), std::string::npos) << h->errors();
  EXPECT_NE(h->errors().find(u8"Zor..終了"), std::string::npos);
  EXPECT_EQ(rec.db, nullptr);
}

}  // namespace
