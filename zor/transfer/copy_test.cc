// U (duplicate or append the current database) and '"' (an empty copy) on
// the headless screen, with the databases read back and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/select.h"
#include "zor/transfer/testing.h"
#include "zor/transfer/transfer.h"

namespace {

using namespace transfer_testing;
using records = std::vector<std::vector<std::string>>;

// Each test queues the keys first and then runs the command. A callback given to then checks the
// screen at its place between the keys, so the order of keys and then calls must follow the order
// of the questions. sorted is for comparisons where the order of the records is not the subject.
struct copy_test : transfer_test {
  int dup() { return call([] { return dup_db(); }); }
  static records sorted(records r) {
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(copy_test, DuplicateMakesTheSameRecordsAndIndexes) {
  people();
  h->keys("copy\r");  // the name, without ".DB"
  h->then([&] { EXPECT_TRUE(h->shows(u8"新ﾌｧｲﾙとして複製しますか?")) << h->screen(); });
  h->keys("Y");
  h->then([&] { EXPECT_TRUE(h->shows(u8"追加・複製が完了しました")) << h->screen(); });
  h->keys(" ");
  EXPECT_EQ(dup(), 1);
  EXPECT_TRUE(was_sent(u8"ｶｳﾝﾄ[      0]"));
  // The program is closed before the databases are read back, so the checks see what the command
  // left in the files.
  close_program();
  // Copied in the order of byname: Abe, Kato, Sato.
  EXPECT_EQ(records_of("COPY"), (records{{"Abe", "Akita", "a\n"}, {"Kato", "Tokyo", "k\n"}, {"Sato", "Osaka", "s\n"}}));
  EXPECT_EQ(indexes_of("COPY"), indexes_of("PEOPLE"));
  // Two empty index lists would also compare equal, so the number is checked as well.
  EXPECT_EQ(indexes_of("COPY").size(), 2u);
  EXPECT_TRUE(sound("COPY"));
  EXPECT_EQ(records_of("PEOPLE"), people_records()) << "the source is not changed";
}

TEST_F(copy_test, AppendNeedsTheSameFieldDefinitions) {
  // The field definitions of an existing target, and whether the append of PEOPLE to it is
  // expected to go through.
  struct target_case {
    std::vector<std::string> fields;
    bool taken;
  };
  const target_case cases[] = {
      {{"NAME,01,0", "TOWN,01,0", "MEMO,03,1"}, true},
      {{"NAME,01,0", "TOWN,01,0", "MEMO,04,1"}, false},  // one line count differs
      {{"NAME,01,0", "TOWN,01,0"}, false},               // fewer fields
      {{"NAME,01,0", "TOWN,01,0", "MEMO,03,1", "MORE,01,0"}, false},  // more fields
  };
  for (const target_case& c : cases) {
    SCOPED_TRACE(c.fields.size());
    // All cases run inside one test, so people() needs the files of the pass before gone, and each
    // pass gets a new harness. OTHER is removed at the end of the pass for the same reason.
    std::filesystem::remove(path("PEOPLE.DB"));
    std::filesystem::remove(path("PEOPLE.IDX"));
    ASSERT_TRUE(harness_make_db("OTHER", c.fields, {{"Old"}}));
    h = std::make_unique<zor_harness>(80, 24);
    people();
    h->keys("OTHER.DB\r");
    h->then([&] { EXPECT_TRUE(h->shows(u8"ﾌｧｲﾙ[OTHER.DB]に、ﾃﾞｰﾀの追加実行をしますか?")) << h->screen(); });
    h->keys("Y");
    // Only a refusal has its message checked here. Either outcome leaves a message that the blank
    // below answers.
    if (!c.taken) h->then([&] { EXPECT_TRUE(h->shows(u8"ﾌｨｰﾙﾄﾞ構造がちがいます")) << h->screen(); });
    h->keys(" ");
    // A refused append also returns 1, so the result does not tell the cases apart; the record
    // count below does.
    EXPECT_EQ(dup(), 1);
    close_program();
    records other = records_of("OTHER");
    // Taken: the one old record and the three of PEOPLE make 4. Refused: the old record stays
    // alone.
    EXPECT_EQ(other.size(), c.taken ? 4u : 1u);
    EXPECT_EQ(other[0][0], "Old");
    EXPECT_TRUE(sound("OTHER"));
    std::filesystem::remove(path("OTHER.DB"));
    std::filesystem::remove(path("OTHER.IDX"));
  }
}

TEST_F(copy_test, AnAnsweredNoChangesNothing) {
  ASSERT_TRUE(harness_make_db("OTHER", {"NAME,01,0", "TOWN,01,0", "MEMO,03,1"}, {{"Old"}}));
  people();
  // One run for each question: N to the append to an existing file, then N to the making of a new
  // one. The second must leave no file behind, so nothing may be created before the answer.
  h->keys("OTHER\rN");
  EXPECT_EQ(dup(), 1);
  h->keys("NEWONE\rN");
  EXPECT_EQ(dup(), 1);
  close_program();
  EXPECT_EQ(records_of("OTHER").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path("NEWONE.DB")));
}

TEST_F(copy_test, TheDatabaseItselfIsRefused) {
  people();
  // The same database by bare name, in lower case with the extension, and through a path.
  // Comparing the typed text with the open name would miss the last two.
  for (const char* name : {"PEOPLE\r", "people.db\r", "./PEOPLE\r"}) {
    // Without this, the message of an earlier name would satisfy the check for a later one.
    sent.clear();
    h->keys(name);
    EXPECT_EQ(dup(), 1);
    EXPECT_TRUE(was_sent(u8"同じﾃﾞｰﾀﾍﾞｰｽ名です")) << name;
  }
  close_program();
  EXPECT_EQ(records_of("PEOPLE"), people_records());
  EXPECT_TRUE(sound("PEOPLE"));
}

TEST_F(copy_test, FilesThatDoNotOpenAreNeverMadeAnew) {
  people();
  // The file exists but cannot be opened as a database. It must not be taken for a missing one and
  // created, which would destroy its content; hence the checks that the text is unchanged and no
  // index file appeared.
  file("BROKEN.DB", "not a database at all");
  h->keys("BROKEN\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"ﾌｧｲﾙ[BROKEN.DB]はｵｰﾌﾟﾝできません")) << h->screen(); });
  h->keys(" ");
  EXPECT_EQ(dup(), 1);
  EXPECT_EQ(read("BROKEN.DB"), "not a database at all");
  EXPECT_FALSE(std::filesystem::exists(path("BROKEN.IDX")));
  // Another program holding the target: the engine's note.
  ASSERT_TRUE(harness_make_db("HELD", {"NAME,01,0", "TOWN,01,0", "MEMO,03,1"}, {{"Held"}}));
  // This handle stays open while dup() runs and is closed again before the records are read back.
  Db_Obj* held = iopen_db("HELD", nullptr);
  ASSERT_NE(held, nullptr);
  h->keys("HELD\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"他のプログラムがこのデータベースを開いています。")) << h->screen(); });
  h->keys(" ");
  EXPECT_EQ(dup(), 1);
  (void)iclose_db(held);
  close_program();
  EXPECT_EQ(records_of("HELD").size(), 1u);
}

TEST_F(copy_test, MovingTakesExactlyTheMatchingRecords) {
  people();
  use_filter(0, "to");  // Sato, Kato
  h->keys("MOVED\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"複製のとき,もとのﾚｺｰﾄﾞを削除しますか?")) << h->screen(); });
  h->keys("Y");  // move
  h->keys("Y");  // a new file
  h->then([&] { EXPECT_TRUE(h->shows(u8"追加・複製が完了しました")) << h->screen(); });
  h->keys(" ");
  EXPECT_EQ(dup(), 1);
  EXPECT_TRUE(was_sent(u8"ｶｳﾝﾄ[      0]"));
  // Compare CopyingWithTheFilterLeavesTheSource, where the filter stays on because nothing was
  // deleted.
  EXPECT_EQ(filter.switched_off, 1) << "the filter goes off after a move";
  // Abe is still in the source, so there is a record to stand on. When every record is moved, the
  // status must be something other than 1.
  EXPECT_EQ(rec.index->position_status, 1);
  close_program();
  EXPECT_EQ(records_of("MOVED"), (records{{"Kato", "Tokyo", "k\n"}, {"Sato", "Osaka", "s\n"}}));
  EXPECT_EQ(records_of("PEOPLE"), (records{{"Abe", "Akita", "a\n"}}));
  EXPECT_TRUE(sound("PEOPLE"));
  EXPECT_TRUE(sound("MOVED"));
}

TEST_F(copy_test, MovingEveryRecordLeavesAnEmptyDatabaseShown) {
  people();
  use_filter(0, "");  // every record passes
  // The name, Y to move, Y for a new file, and a blank for the closing message.
  h->keys("ALLOF\rYY ");
  EXPECT_EQ(dup(), 1);
  EXPECT_NE(rec.index->position_status, 1);
  // Showing the current record must cope with a database that has just become empty: it still
  // returns 1 and sets the no-data flag.
  EXPECT_EQ(call([] { return dsp_current_record(); }), 1);
  EXPECT_EQ(rec.form_desc->no_data_flag, 1);
  const auto& paused = h->pause_messages();
  EXPECT_NE(std::find(paused.begin(), paused.end(), u8"登録ﾚｺｰﾄﾞ数が 0 になりました"), paused.end());
  close_program();
  EXPECT_TRUE(records_of("PEOPLE").empty());
  EXPECT_EQ(records_of("ALLOF").size(), 3u);
  EXPECT_TRUE(sound("PEOPLE"));
}

TEST_F(copy_test, CopyingWithTheFilterLeavesTheSource) {
  people();
  use_filter(0, "t");  // Sato, Kato
  // N keeps the records in the source, Y makes the new file, and the blank answers the closing
  // message.
  h->keys("SOME\rNY ");
  EXPECT_EQ(dup(), 1);
  EXPECT_EQ(filter.switched_off, 0);
  close_program();
  EXPECT_EQ(records_of("SOME"), (records{{"Kato", "Tokyo", "k\n"}, {"Sato", "Osaka", "s\n"}}));
  EXPECT_EQ(records_of("PEOPLE"), people_records());
}

TEST_F(copy_test, TrailingFullWidthBlanksAreCut) {
  const std::string wide = "\x81\x40";  // 　
  ASSERT_TRUE(harness_make_db(
      "NOTES", {"TEXT,03,1"},
      {{"資料" + wide + wide + "\n"}, {"資料" + wide + wide}, {wide + "\n"}, {wide}, {"a" + wide + "b\n"},
       // the byte 81 closing 88 81, then a single 40: no full-width blank
       {"\x88\x81\x40\n"}}));
  open("NOTES");
  h->keys("CLEAN\rY ");
  EXPECT_EQ(dup(), 1);
  close_program();
  records got = sorted(records_of("CLEAN"));
  // Blanks before the line end go and the line end stays. The second text had no line end, yet
  // comes back with one like the first; a lone blank without a line end stays as it is. Blanks
  // inside a text are kept. Both sides are sorted because only the contents matter here.
  EXPECT_EQ(got, sorted(records{{"資料\n"}, {"資料\n"}, {"\n"}, {wide}, {"a" + wide + "b\n"}, {"\x88\x81\x40\n"}}));
}

TEST_F(copy_test, LongRecordsStayInTheSourceWhole) {
  // 12000 bytes do not fit the buffer of 10 * 1024 = 10240 bytes set below, while the two small
  // records do. The message gives the limit in hex as 27FF, which is 10239, one less than the
  // buffer.
  std::string big(12000, 'x');
  ASSERT_TRUE(harness_make_db("BIG", {"NAME,01,0", "MEMO,03,1"},
                              {{"small1", "s"}, {"big", big}, {"small2", "t"}}));
  open("BIG", {"-K10"});  // a buffer of 10240 bytes
  use_filter(0, "");       // the filter on, every record passing: moving is offered
  h->keys("OUT\rYY ");
  EXPECT_EQ(dup(), 1);
  EXPECT_TRUE(was_sent(u8"ﾊﾞｲﾄ になりました")) << sent_utf8();
  EXPECT_TRUE(was_sent(u8"ﾊﾞｯﾌｧ(27FFﾊﾞｲﾄ)より長いので転送せず"));
  EXPECT_TRUE(was_sent(u8"ﾊﾞｯﾌｧより長く残したﾚｺｰﾄﾞ 1 件"));
  close_program();
  EXPECT_EQ(records_of("OUT"), (records{{"small1", "s"}, {"small2", "t"}}));
  // A record that was not transferred must not be deleted, even though a move was asked for.
  EXPECT_EQ(records_of("BIG"), (records{{"big", big}})) << "kept whole in the source";
  EXPECT_TRUE(sound("BIG"));
}

// A write or sync failing at any step of a move loses no record: each one
// is in the source, the target, or both, never in neither. Each try uses
// databases of its own names (a database whose close failed stays known to
// the engine under its name).
TEST_F(copy_test, AFailureAtAnyStepOfAMoveLosesNothing) {
  records all;
  // The names n100 to n129 are unique, so a record can be followed by name alone. Odd i gives 15
  // records that match the filter, and 15 stay.
  for (int i = 0; i < 30; ++i) all.push_back({"n" + std::to_string(100 + i), i % 2 ? "odd" : "even", ""});
  long total = -1;  // writes and syncs of the whole move, measured first
  int tries = 0, failed = 0;
  // The 15 matching records make groups of 4, 4, 4 and 3, so failures can fall between groups too.
  // The setting outlives this test and is put back at the end.
  copy_group_records = 4;  // several groups, each committed, then deleted
  keys_may_be_left = true;  // keys for messages that a failure may or may not bring
  for (bool once : {false, true}) {
    // k = -1 is the run without a failure; it sets total, and the second condition lets it start
    // while total is still -1. After it k goes 0, 2, 4 and so on below total. The measuring is
    // repeated for each value of once.
    for (long k = -1; k < total || k == -1; k += k < 0 ? 1 : 2) {
      SCOPED_TRACE(testing::Message() << "once " << once << " k " << k);
      std::string src = "S" + std::to_string(tries), dst = "D" + std::to_string(tries);
      ++tries;
      h = std::make_unique<zor_harness>(80, 24);
      ASSERT_TRUE(harness_make_db(src, {"NAME,01,0", "KIND,01,0", "MEMO,03,1"}, all,
                                  {{"byname", {"NAME,01,0"}}}));
      open(src);
      use_filter(1, "odd");
      h->keys(dst + "\rYY");
      for (int i = 0; i < 8; ++i) h->keys(" ");  // keys for the messages that wait
      Dos_Counts before = dos_counts();
      dos_fail_io_after(k, once);
      int r = dup();
      // Switched off before the program is closed and the databases are read, so only the move
      // itself meets the failure.
      dos_fail_io_after(-1, false);
      Dos_Counts after = dos_counts();
      if (k < 0) {
        ASSERT_EQ(r, 1);
        total = (after.writes - before.writes) + (after.syncs - before.syncs);
      }
      if (r != 1) ++failed;
      close_program();
      records s_recs = records_of(src);
      // An early failure may come before the target exists; it then counts as holding no records.
      records d_recs = std::filesystem::exists(path(dst + ".DB")) ? records_of(dst) : records{};
      std::map<std::string, int> seen;
      for (const auto& v : s_recs) ++seen[v[0]];
      for (const auto& v : d_recs) ++seen[v[0]];
      // At least 1, not exactly 1: a failure between the commit of a group and its deletion leaves
      // records in both databases, which is allowed.
      for (const auto& v : all) EXPECT_GE(seen[v[0]], 1) << v[0] << " was lost";
      for (const auto& v : d_recs) EXPECT_EQ(v[1], "odd");
      if (k < 0) {
        EXPECT_EQ(d_recs.size(), 15u);
        EXPECT_EQ(s_recs.size(), 15u);
      }
    }
  }
  copy_group_records = COPY_GROUP;
  EXPECT_GT(total, 10);
  // Without a single failed run the loop would prove nothing about failures.
  EXPECT_GT(failed, 0) << "the failures reached the copy";
}

TEST_F(copy_test, EmptyCopyHasTheFieldsAndIndexes) {
  people();
  h->keys("EMPTY\r");
  EXPECT_EQ(call([] { return mk_new_db_command(); }), 0);
  EXPECT_TRUE(was_sent(u8"空ファイルを作成しました"));
  close_program();
  EXPECT_TRUE(records_of("EMPTY").empty());
  EXPECT_EQ(indexes_of("EMPTY"), indexes_of("PEOPLE"));
  EXPECT_TRUE(sound("EMPTY"));
}

TEST_F(copy_test, EmptyCopyAsksBeforeItEmptiesExistingFiles) {
  ASSERT_TRUE(harness_make_db("KEEP", {"A,01,0"}, {{"one"}, {"two"}}));
  people();
  h->keys("KEEP\r");
  h->then([&] { EXPECT_TRUE(h->shows(u8"ﾌｧｲﾙ[KEEP.DB]を空にして作り直しますか?")) << h->screen(); });
  h->keys("Y");
  h->then([&] { EXPECT_TRUE(h->shows(u8"ほんとうですか？")) << h->screen(); });
  // Two questions guard the existing file. This run says Y and then N, the next says N at once;
  // both must leave the two records.
  h->keys("N");
  EXPECT_EQ(call([] { return mk_new_db_command(); }), 0);
  h->keys("KEEP\rN");
  EXPECT_EQ(call([] { return mk_new_db_command(); }), 0);
  close_program();
  EXPECT_EQ(records_of("KEEP").size(), 2u);
}

TEST_F(copy_test, EmptyCopyIsOpenedAsOneMore) {
  // Static because the hook below captures nothing and can reach only variables of static storage.
  static Db_Obj* adopted = nullptr;
  static int answer = 1;
  hooks.multi_open = [](int flag) {
    EXPECT_EQ(flag, 1);
    // The new database must already be the current one when the hook is called.
    adopted = rec.db;
    return answer;
  };
  people();
  Db_Obj* source = rec.db;
  h->keys("FRESH\r");
  // 5 is returned whether or not the hook takes the database; the tests that set no hook expect 0.
  // Only rec.db and the open handle show the difference.
  EXPECT_EQ(call([] { return mk_new_db_command(); }), 5);
  ASSERT_NE(adopted, nullptr);
  EXPECT_NE(adopted, source);
  EXPECT_EQ(rec.db, adopted);
  (void)iclose_db(adopted);
  // The source is made current again by hand, so the second run starts from the same state as the
  // first.
  rec.db = source;
  // Not taken (four open already): closed again, the current one stays.
  answer = 0;
  h->keys("FRESH2\r");
  EXPECT_EQ(call([] { return mk_new_db_command(); }), 5);
  EXPECT_EQ(rec.db, source);
  // The engine no longer knows a handle under this name, so the refused database was closed.
  EXPECT_EQ(idbhandle("FRESH2"), nullptr);
}

}  // namespace
