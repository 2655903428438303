// L (continuous output) and \ (batch header) on the headless screen, with
// the files read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/record/form.h"
#include "zor/shell/base/command.h"
#include "zor/shell/base/config.h"
#include "zor/transfer/format.h"
#include "zor/transfer/testing.h"
#include "zor/transfer/transfer.h"

namespace {

using namespace transfer_testing;

// One separator line is 60 dots and the record number in five digits, so sep(1) ends in "[ 00001
// ]".
const std::string dots(60, '.');
std::string sep(int n) {
  char t[16];
  std::snprintf(t, sizeof t, "[ %05d ]\n", n);
  return dots + t;
}

// The charset is fixed to UTF-8 for the output files, so the expected texts can be written as
// UTF-8 literals; a test that wants Shift-JIS sets the variable again itself.
struct browse_test : transfer_test {
  void SetUp() override {
    transfer_test::SetUp();
    ::setenv("ZOR_CHARSET", "UTF-8", 1);
  }
  void TearDown() override {
    ::unsetenv("ZOR_CHARSET");
    transfer_test::TearDown();
  }
  // browse() takes its answers from the queued keys, so they must be queued before this is called.
  // The results checked here are 6 after output to a file or the printer (a write error included),
  // 5 for the screen, 1 when cancelled and -1 when the destination cannot be opened.
  int out() { return call([] { return browse(); }); }
  // Temporary files left in the folder.
  std::string temporaries() const {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(path(".")))
      if (e.path().filename().string().find(".$") != std::string::npos)
        names += e.path().filename().string() + " ";
    return names;
  }
};

TEST_F(browse_test, DataOnlyToAFile) {
  people();
  // The answers in order: file name, format, start, end. The separator before a record carries the
  // count written so far; the one after the last record, sep(3), comes from the closing text
  // instead.
  h->keys("out.txt\r1\r1\r1\r");
  EXPECT_EQ(out(), 6);
  EXPECT_EQ(read("out.txt"), "Abe\nAkita\na\n" + sep(1) + "Kato\nTokyo\nk\n" + sep(2) +
                                 "Sato\nOsaka\ns\n" + sep(3));
  EXPECT_TRUE(was_sent(u8"連続出力終了"));
  EXPECT_EQ(temporaries(), "");
  // The walk runs past the end of the index to find that no record is left, and browse() then goes
  // back to the last one written.
  EXPECT_EQ(rec.index->position_status, 1) << "on the last record written";
}

TEST_F(browse_test, StartEndAndCount) {
  struct run_case {
    const char* keys;  // start, end, count
    std::string text;
  };
  // The form shows the variable-length MEMO alone ("a\n", "k\n", "s\n"
  // in byname's order): three empty lines between two records, none after
  // the last.
  const run_case cases[] = {
      {"2\r2\r", "a\n"},                            // the current record only
      {"1\r3\r2\r", "a\n\n\n\nk\n"},                // two records
      {"1\r0\r", "a\n\n\n\nk\n\n\n\ns\n"},            // 0: to the end like 1
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.keys);
    h = std::make_unique<zor_harness>(80, 24);
    // With one.txt gone no overwrite question comes up, which would otherwise swallow the first of
    // the case's keys.
    for (const char* f : {"PEOPLE.DB", "PEOPLE.IDX", "one.txt"}) std::filesystem::remove(path(f));
    people();
    // Hiding fields 0 and 1 leaves a single written field, which selects the layout for one field
    // alone.
    for (int f : {0, 1}) rec.form_desc->ff[static_cast<std::size_t>(f)].dsp_line = -1;
    h->keys("one.txt\r1\r");
    h->keys(c.keys);
    EXPECT_EQ(out(), 6);
    EXPECT_EQ(read("one.txt"), c.text);
  }
}

TEST_F(browse_test, BatchFormWritesEveryFieldInFieldOrder) {
  people();
  // A rearranged form showing TOWN then NAME.
  rec.arrange[0] = 1;
  rec.arrange[1] = 0;
  // MEMO is now hidden by the form itself. The batch form ignores both this and the rearranged
  // order, because the loader needs a value for each field of the database.
  rec.form_desc->ff[2].dsp_line = -1;
  h->keys("b.bat\r2\r1\r1\r");
  EXPECT_EQ(out(), 6);
  // The engine keeps the file name in Shift-JIS while the output is UTF-8, so it is converted
  // before comparing.
  std::string db = sjis_to_utf8(rec.db->data_filename);
  EXPECT_EQ(read("b.bat"), "#START\n#OPEN\n\"" + db + "\"\n#APPEND\n" +
                               "\"Abe\",\n\"Akita\",\n\"a\"\n#" + sep(1) +
                               "\"Kato\",\n\"Tokyo\",\n\"k\"\n#" + sep(2) +
                               "\"Sato\",\n\"Osaka\",\n\"s\"\n#END\n");
  // The other forms follow the form: TOWN, NAME.
  h->keys("c.csv\r3\r1\r1\r");
  EXPECT_EQ(out(), 6);
  EXPECT_EQ(read("c.csv"), "\"Akita\",\"Abe\"\n\"Tokyo\",\"Kato\"\n\"Osaka\",\"Sato\"\n");
}

TEST_F(browse_test, FieldsOffTheScreenOnlyAreWritten) {
  people();
  // The terminal too small for the last field: it is hidden by the screen.
  rec.form_desc->ff[2].dsp_line = -1;
  // With 3 fields and 1 hidden by the screen, display positions from 3 - 1 = 2 on are written
  // although their dsp_line is -1. With hidden_fields at 0 the same -1 would mean that the form
  // leaves the field out.
  rec.form_desc->hidden_fields = 1;
  h->keys("c.csv\r3\r1\r2\r");
  EXPECT_EQ(out(), 6);
  EXPECT_EQ(read("c.csv"), "\"Abe\",\"Akita\",\"a\"\n");
}

TEST_F(browse_test, TheFilterChoosesAndNoSeparatorTrails) {
  people();
  // A separator is put in front of the next passing record, not behind the one just written, so
  // walking over the two rejected records adds nothing.
  use_filter(0, "Ab");  // Abe only: the two records after it do not pass
  h->keys("f.bat\r2\r1\r1\r");
  EXPECT_EQ(out(), 6);
  std::string db = sjis_to_utf8(rec.db->data_filename);
  EXPECT_EQ(read("f.bat"), "#START\n#OPEN\n\"" + db + "\"\n#APPEND\n\"Abe\",\n\"Akita\",\n\"a\"\n#END\n");
  // The match is by case: Osaka has only a capital O. Kato is second in the index but gets number
  // 1, since the separators count records written, not records passed.
  use_filter(1, "o");  // Tokyo only
  h->keys("f.txt\r1\r1\r1\r");
  EXPECT_EQ(out(), 6);
  EXPECT_EQ(read("f.txt"), "Kato\nTokyo\nk\n" + sep(1));
}

TEST_F(browse_test, SpreadsheetCsvAndTheHostEncoding) {
  ASSERT_TRUE(harness_make_db("JP", {"氏名,01,0", "メモ,03,1"},
                              {{"山田　太郎", "「引用」,\"quoted\"\n二行目\n"}, {"表示", ""}}));
  open("JP");
  h->keys("s.csv\r4\r1\r1\r");
  EXPECT_EQ(out(), 6);
  // The spreadsheet form starts with a line of field names, ends lines with CR LF, doubles inner
  // quotes, and quotes a value only where it needs it. The memo's final newline is dropped, the
  // inner one kept.
  EXPECT_EQ(read("s.csv"), u8"氏名,メモ\r\n"
                           u8"山田　太郎,\"「引用」,\"\"quoted\"\"\n二行目\"\r\n"
                           u8"表示,\r\n");
  ::setenv("ZOR_CHARSET", "SJIS", 1);
  h->keys("s.csv\rY3\r1\r1\r");  // Y: replace the file just written
  EXPECT_EQ(out(), 6);
  // This form escapes with a backslash, whose code 5C is also the second byte of 表; escaping byte
  // by byte would double it and break the character.
  EXPECT_EQ(read("s.csv"), "\"山田　太郎\",\"「引用」,\\\"quoted\\\"\\n二行目\"\n\"表示\",\"\"\n")
      << "Shift-JIS bytes, 表 with its 5C second byte untouched";
}

TEST_F(browse_test, UnmappableCharactersAreCountedAndSaid) {
  // 81 AD is no JIS character: it has no UTF-8 form.
  ASSERT_TRUE(harness_make_db("ODD", {"A,01,0"}, {{"x\x81\xADy"}}));
  open("ODD");
  h->keys("o.txt\r3\r1\r1\r");
  // The check runs when the keys before it are used up, while the note is still on the screen
  // waiting for the space queued next.
  h->then([&] { EXPECT_TRUE(h->shows(u8"〓で書いた文字: 1")) << h->screen(); });
  h->keys(" ");
  EXPECT_EQ(out(), 6);
  EXPECT_EQ(read("o.txt"), u8"\"x〓y\"\n");
}

TEST_F(browse_test, BatchTextsTheLoaderWouldCutAreCounted) {
  // The second record holds the quote, comma, newline and quote that part two fields, the third
  // holds the quote, newline and # that end a record. That makes 2 records, the first of them
  // number 2.
  ASSERT_TRUE(harness_make_db("Q", {"A,01,0", "B,03,1"},
                              {{"fine", "ok"}, {"bad\",\n\"split", "x"}, {"also", "y\"\n#z"}}));
  open("Q");
  h->keys("q.bat\r2\r1\r1\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"区切りと読む文字列を含むﾚｺｰﾄﾞ: 2件 (最初は2件目)")) << h->screen(); });
  h->keys(" ");
  EXPECT_EQ(out(), 6);
}

TEST_F(browse_test, AnExistingFileIsReplacedOnlyWhenTheUserSays) {
  people();
  file("keep.txt", "precious\n");
  h->keys("keep.txt\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"既存のﾌｧｲﾙに上書きしますか?")) << h->screen(); });
  // The overwrite question comes before the format is asked, and takes a single key without Enter.
  h->keys("N");
  EXPECT_EQ(out(), 1);
  EXPECT_EQ(read("keep.txt"), "precious\n");
  h->keys("keep.txt\rY3\r1\r2\r");
  EXPECT_EQ(out(), 6);
  EXPECT_EQ(read("keep.txt"), "\"Abe\",\"Akita\",\"a\"\n");
}

TEST_F(browse_test, CancellingAQuestionWritesNothing) {
  people();
  file("keep.txt", "precious\n");
  // The sequences give up at successive questions: the name (empty, then starting with a blank),
  // format, start, end and record count. In the last one 9 and 0 are out of range for the format,
  // so it is asked again until the empty answer cancels.
  for (const char* keys : {"\r", " x\r", "keep.txt\rY\r", "keep.txt\rY1\r\r", "keep.txt\rY1\r1\r\x1b",
                           "keep.txt\rY1\r1\r3\r\r", "new.txt\r9\r0\r\r"}) {
    SCOPED_TRACE(keys);
    h->keys(keys);
    EXPECT_EQ(out(), 1);
    // After Y the output is already open when the later questions are cancelled, yet the old
    // content must survive.
    EXPECT_EQ(read("keep.txt"), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(path("new.txt")));
  }
  // A key left over would mean that some sequence was cancelled at an earlier question than
  // intended.
  EXPECT_EQ(h->keys_left(), 0);
}

TEST_F(browse_test, AWriteErrorKeepsTheOldFileAndSaysSo) {
  // The text comes to more than 600,000 bytes, so it takes several writes and the failure can also
  // strike after one has succeeded.
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 4000; ++i) many.push_back({"name" + std::to_string(10000 + i), std::string(90, 'm')});
  ASSERT_TRUE(harness_make_db("MANY", {"A,01,0", "B,03,1"}, many, {{"byname", {"A,01,0"}}}));
  open("MANY");
  file("big.txt", "old\n");
  for (long ok_writes : {0L, 1L}) {  // the first piece, or a later one, fails
    SCOPED_TRACE(ok_writes);
    h->keys("big.txt\rY1\r1\r1\r");
    h->then([&] { EXPECT_TRUE(h->shows(u8"ディスクがいっぱいか、書き込みエラー")) << h->screen(); });
    h->keys(" ");
    h->then([&] { EXPECT_TRUE(h->shows(u8"書き込み最終ﾚｺｰﾄﾞに移動します")) << h->screen(); });
    h->keys(" ");
    // Set only now, with the database and the old file in place, so that the writes counted are
    // those of the output.
    dos_fail_io_after(ok_writes, false);
    EXPECT_EQ(out(), 6);
    dos_fail_io_after(-1, false);
    // A failed run returns 6 just like a complete one, so the missing end message is what tells
    // them apart.
    EXPECT_FALSE(was_sent(u8"連続出力終了"));
    EXPECT_EQ(read("big.txt"), "old\n");
    EXPECT_EQ(temporaries(), "");
    EXPECT_EQ(h->keys_left(), 0);
  }
}

TEST_F(browse_test, TheScreenShowsControlCharactersAsMarks) {
  // The second sequence is the ANSI one that redefines key 65 (A) to send 66 (B). Sent raw to a
  // terminal that obeys it, it would change the keyboard, which the end of the test checks.
  ASSERT_TRUE(harness_make_db("ESC", {"A,01,0"}, {{"a\x1b[2Jb\x1b[65;66pc\x07"}}));
  open("ESC");
  h->keys("con\r3\r1\r1\r");
  h->then([&] {
    EXPECT_TRUE(h->shows("\"a^[[2Jb^[[65;66pc^G\"")) << h->screen();
    EXPECT_EQ(h->row(23), u8"★なにかキーを押してください");
  });
  h->keys("A");
  EXPECT_EQ(out(), 5);
  h->keys("A");  // the key still sends itself: nothing was redefined
  EXPECT_EQ(call([] { return getkey(); }), 'A');
}

TEST_F(browse_test, ThePrinterGetsTheTextAndAFormFeed) {
  people();
  std::filesystem::create_directory(path("bin"));
  file("bin/lp", "#!/bin/sh\ncat > \"$(dirname \"$0\")/../printed\"\n");
  ::chmod(path("bin/lp").c_str(), 0755);
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (path("bin") + ":" + old).c_str(), 1);
  h->keys("prn\r3\r1\r2\r");
  EXPECT_EQ(out(), 6);
  ::setenv("PATH", path("bin-none").c_str(), 1);
  // Only the name is queued: opening fails before the questions about the format.
  h->keys("PRN\r");
  EXPECT_EQ(out(), -1) << "no lp: the printer cannot be opened";
  EXPECT_TRUE(was_sent(u8"ファイルがオープンできません"));
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(read("printed"), "\"Abe\",\"Akita\",\"a\"\n\f");
}

TEST_F(browse_test, ToTheLastRecordMeansEveryRecord) {
  std::vector<std::vector<std::string>> many;
  const int n = 33000;  // past 32767
  for (int i = 0; i < n; ++i) many.push_back({std::to_string(i)});
  ASSERT_TRUE(harness_make_db("LOTS", {"N,01,0"}, many));
  open("LOTS");
  h->keys("all.csv\r3\r1\r1\r");
  EXPECT_EQ(out(), 6);
  std::string text = read("all.csv");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), n);
  // The last line is 8 bytes long: two quotes, five digits and the newline.
  EXPECT_EQ(text.substr(text.size() - 8), "\"32999\"\n");
  // 33000 is a multiple of 10, so the thinned running count shows it, and it must not wrap as a
  // 16-bit number would.
  EXPECT_TRUE(was_sent(u8"ｶｳﾝﾄ[  33000]"));
}

// ---- the batch header

TEST_F(browse_test, HeaderIsAppended) {
  people();
  h->keys("Yh.bat\rNEW\r");
  EXPECT_EQ(call([] { return header_out(); }), 0);
  // Three fields, then their definitions. In the index part key fields are numbered from 1, so
  // "2,1" is TOWN, then NAME.
  std::string one = "#START\n#CREATE\n\"NEW\"\n\"3\"\n\"NAME,01,0\"\n\"TOWN,01,0\"\n\"MEMO,03,1\"\n";
  std::string text = read("h.bat");
  ASSERT_EQ(text.substr(0, one.size()), one);
  // The indexes in the engine's order, each with its key field numbers.
  std::string rest = text.substr(one.size());
  EXPECT_TRUE(rest == "#MKINDEX\n\"byname\"\n\"1\"\n#MKINDEX\n\"bytown\"\n\"2,1\"\n" ||
              rest == "#MKINDEX\n\"bytown\"\n\"2,1\"\n#MKINDEX\n\"byname\"\n\"1\"\n")
      << rest;
  EXPECT_TRUE(was_sent(u8"ヘッダー出力完了"));
  h->keys("Yh.bat\r\r");  // a second header, with the name chosen for the user
  EXPECT_EQ(call([] { return header_out(); }), 0);
  std::string again = read("h.bat");
  EXPECT_EQ(again.substr(0, text.size()), text);
  // The second header must begin exactly where the first text ended, which shows that the file was
  // extended and not rewritten.
  EXPECT_EQ(again.find("#START\n#CREATE\n\"$$$$$$$$.DB\"\n"), text.size());
}

TEST_F(browse_test, HeaderRefusalsAndFailures) {
  ASSERT_TRUE(harness_make_db("PLAIN", {"A,1,0", "B,12,1"}, {{"x", "y"}}));
  open("PLAIN");
  h->keys("Ycon\r");
  EXPECT_EQ(call([] { return header_out(); }), 0);
  EXPECT_TRUE(was_sent(u8"ファイルへの出力ができません"));
  h->keys("N");
  EXPECT_EQ(call([] { return header_out(); }), 0);
  h->keys("Yp.bat\r\x1b");  // ESC at the database name
  EXPECT_EQ(call([] { return header_out(); }), 0);
  EXPECT_FALSE(std::filesystem::exists(path("p.bat")));
  h->keys("Yp.bat\rX\r");
  EXPECT_EQ(call([] { return header_out(); }), 0);
  // The type is written with two digits: "A,1,0" comes out as "A,01,0", while 12 stays as it is.
  const std::string plain = "#START\n#CREATE\n\"X\"\n\"2\"\n\"A,01,0\"\n\"B,12,1\"\n";
  EXPECT_EQ(read("p.bat"), plain) << "no #MKINDEX without an index";
  // A write error: reported, and the file as it was.
  h->keys("Yp.bat\rX\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"ディスクがいっぱいか、書き込みエラー")) << h->screen(); });
  h->keys(" ");
  dos_fail_io_after(0, true);
  EXPECT_EQ(call([] { return header_out(); }), 0);
  dos_fail_io_after(-1, false);
  EXPECT_EQ(read("p.bat"), plain);
}

TEST_F(browse_test, RunningCountIsThinnedUnlessD) {
  people();
  sent.clear();
  dsp_count(7);
  EXPECT_EQ(sent, "");
  dsp_count(20);
  // The 13 backspaces match the columns printed: 4 half-width kana, 2 brackets and a number 7
  // wide. The cursor ends where it began, so the next count overwrites this one.
  EXPECT_EQ(sent, "ｶｳﾝﾄ[     20]" + std::string(13, '\b'));
  EXPECT_EQ(dsp_count_last, 20);
  cfg.count_skip = 0;  // -D
  sent.clear();
  dsp_count(7);
  EXPECT_EQ(sent, "ｶｳﾝﾄ[      7]" + std::string(13, '\b'));
}

}  // namespace
