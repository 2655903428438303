// The key-field search on the headless screen: one and two key fields, the
// near match by the typed value less its last character (double-byte
// characters whole), not found, the record added by the at-sign key, and
// list mode's kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/screen/screen.h"
#include "platform/dos/file.h"
#include "zor/console/quit.h"
#include "zor/macro/install.h"
#include "zor/macro/macro.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/search/filter.h"
#include "zor/search/find.h"
#include "zor/search/index_cmd.h"
#include "zor/search/index_internal.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

// The values of the current record (as stored).
std::vector<std::string> current_record() {
  std::vector<char> buf(4096);
  char* fields[16] = {};
  if (igetrec(rec.db, rec.index, fields, buf.data(), static_cast<int>(buf.size())) != 1) return {"?"};
  std::vector<std::string> out;
  for (int i = 0; i < rec.db->field_count; ++i) out.emplace_back(fields[i] ? fields[i] : "");
  return out;
}

long record_count() {
  Index_Obj* phys = ihandle(rec.db, I_PHYSICAL);
  long n = 0;
  for (int r = ifindhead(rec.db, phys); r == 1; r = ifindnext(rec.db, phys)) ++n;
  return n;
}

struct find_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    file("ZOR.DEF", "#START\n#END\n");
    search_install();
    index_install();
  }
  void people(const std::vector<std::string>& index_fields = {"NAME,1,0"}) {
    ASSERT_TRUE(harness_make_db("ADDR", {"NAME,1,0", "TOWN,1,0", "MEMO,3,1"},
                                {{"Kato", "Tokyo", "k\n"},
                                 {"Abe", "Osaka", "a\n"},
                                 {"Kato", "Nara", "k2\n"},
                                 {"Sato", "Chiba", "s\n"},
                                 {"東名", "静岡", ""},
                                 {"大阪", "大阪", ""}},
                                {{"key", index_fields}}));
  }
  int run() { return h->run({"Y=0", "ADDR"}); }
  static void sound() {
    Isam_Report r = icheck_db(rec.db);
    EXPECT_EQ(r.status, Isam_Report::sound) << r.text();
    EXPECT_FALSE(dos_exists("ADDR.JNL")) << "a change was left uncommitted";
  }
};

TEST_F(find_test, OneKeyFieldFound) {
  people();
  h->keys("F");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"【ｷｰ･ﾌｨｰﾙﾄﾞによる検索】");
    EXPECT_EQ(h->row(2), u8"※ｷｰ･ﾌｨｰﾙﾄﾞをひとつ以上設定しているときは、多重検索となります");
    EXPECT_EQ(h->row(5), "(1) NAME,1,0");
    EXPECT_EQ(h->row(6), "    >");
  });
  h->keys("Sato\r");
  h->then([&] {
    EXPECT_EQ(current_record()[0], "Sato");
    EXPECT_EQ(sh.macro_found_flag, 1);
    EXPECT_EQ(h->row(3), "Sato");  // the whole screen drawn with it
    EXPECT_EQ(h->row(5), "Chiba");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(find_test, TwoKeyFieldsAskTwoValuesOnTheirOwnRows) {
  people({"NAME,1,0", "TOWN,1,0"});
  h->keys("F");
  h->then([&] {
    EXPECT_EQ(h->row(5), "(1) NAME,1,0");
    EXPECT_EQ(h->row(7), "(2) TOWN,1,0");
  });
  h->keys("Kato\r");
  h->then([&] {
    EXPECT_EQ(h->row(6), "    >Kato");
    EXPECT_EQ(h->row(7), "(2) TOWN,1,0");  // the name above the second value stays
    EXPECT_EQ(h->row(8), "    >");
  });
  h->keys("Nara\r");
  h->then([&] {
    EXPECT_EQ(current_record(), (std::vector<std::string>{"Kato", "Nara", "k2\n"}));
    EXPECT_EQ(sh.macro_found_flag, 1);
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(find_test, AnEmptyValueGivesUpAndTheRowsComeBack) {
  people({"NAME,1,0", "TOWN,1,0"});
  h->keys("SF");  // on Kato
  h->keys("Sato\r\r");
  h->then([&] {
    EXPECT_EQ(current_record()[0], "Kato");  // nothing was searched
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(h->row(3), "Kato");
    EXPECT_EQ(h->row(5), "Nara");
    EXPECT_EQ(h->row(6).find('>'), std::string::npos);
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

struct near_case {
  const char* typed;     // UTF-8
  const char* found;     // the NAME found, or null
};

TEST_F(find_test, NearMatchesByTheTypedValueLessItsLastCharacter) {
  people();
  ASSERT_TRUE(h->start({"Y=0", "ADDR"}));
  const near_case cases[] = {
      {"Sato", "Sato"},  // found as typed
      {"Kat", "Kato"},   // lands on Kato, which begins with "Ka"
      {"Kb", nullptr},   // lands on Sato: not "K..."
      {"Sx", nullptr},   // lands on 大阪 (after every ASCII name)
      // 東京 lands on 東名 (93 8C 96 BC), which begins with 東: found. Less
      // its last byte, 東京 would be 93 8C 8B, which 東名 does not begin with.
      {u8"東京", u8"東名"},
      {u8"東", u8"東名"},  // less its only character: any record it lands on
      {u8"黙", nullptr},   // past the last record
  };
  for (const near_case& c : cases) {
    h->utf8(c.typed);
    h->keys("\r");
    int count = 0;
    int r = h->call([&] { return find(0, &count); });
    EXPECT_EQ(count, 1);
    if (c.found) {
      EXPECT_EQ(r, 1) << c.typed;
      EXPECT_EQ(sh.macro_found_flag, 1) << c.typed;
      EXPECT_EQ(current_record()[0], sj(c.found)) << c.typed;
      EXPECT_NE(h->row(6).find(u8"みつけました!!"), std::string::npos) << c.typed;
    } else {
      EXPECT_EQ(r, 0) << c.typed;
      EXPECT_EQ(sh.macro_found_flag, 0) << c.typed;
      EXPECT_EQ(current_record()[0], "Abe") << c.typed;  // back on the first record
    }
  }
}

// Row 6 (the first value line) as it was at the last pause.
std::string row6_at_pause;
void capture_row6(int) { row6_at_pause = scr_row_utf8(6); }

TEST_F(find_test, TheMessagesFollowTheLastValueDuringThePause) {
  people();
  ASSERT_TRUE(h->start({"Y=0", "ADDR"}));
  set_sleep(capture_row6);
  h->keys("Abe\r");
  int count = 0;
  EXPECT_EQ(h->call([&] { return find(0, &count); }), 1);
  EXPECT_EQ(row6_at_pause, u8"    >Abe   みつけました!!");
  h->keys("Zz\r");
  EXPECT_EQ(h->call([&] { return find(0, &count); }), 0);
  EXPECT_EQ(row6_at_pause, u8"    >Zz   ありませんでした");
  // Not found: the form shows the first record, where the index is now.
  EXPECT_EQ(h->row(3), "Abe");
  set_sleep(nullptr);
}

TEST_F(find_test, AtSignAddsTheMissingKeyAndMakesItsFieldCurrent) {
  people();
  h->keys(">");  // to the TOWN field, then back to NAME by the add
  h->keys("@Mori\r");
  h->then([&] {
    EXPECT_EQ(record_count(), 7);
    EXPECT_EQ(current_record(), (std::vector<std::string>{"Mori", "", ""}));
    EXPECT_EQ(rec.arrange[rec.current_field], 0);
    EXPECT_EQ(h->row(3), "Mori");
    EXPECT_EQ(sh.macro_found_flag, 0);
    sound();
  });
  // A new last record, then a move past it.
  h->keys("@");
  h->utf8(u8"龍");
  h->keys("\rS");
  h->then([&] {
    EXPECT_EQ(h->row(3), u8"龍");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
  });
  h->keys("@Abe\r");  // found: nothing added
  h->then([&] {
    EXPECT_EQ(record_count(), 8);
    EXPECT_EQ(current_record()[0], "Abe");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// With edit mode there: the record added is the one edited, whatever
// record the form showed before the search.
TEST_F(find_test, TheRecordAddedIsTheOneEdited) {
  people();
  edit_install();
  h->keys("S");  // the form shows Kato, Tokyo
  h->keys("@Mori\r");
  h->then([&] {
    EXPECT_EQ(rec.now_edit, 1);
    EXPECT_EQ(h->row(3), "Mori");
    EXPECT_EQ(h->row(5), "");  // TOWN empty, not Kato's Tokyo
  });
  h->keys("X\x14");  // typed at the start of NAME, then registered
  h->then([&] {
    EXPECT_EQ(rec.now_edit, 0);
    EXPECT_EQ(record_count(), 7);
    // Registered from the editor, each field's text ends with its line end.
    EXPECT_EQ(current_record(), (std::vector<std::string>{"XMori\n", "\n", "\n"}));
    std::vector<std::string> kato;
    Index_Obj* phys = ihandle(rec.db, I_PHYSICAL);
    std::vector<char> buf(4096);
    char* f[4] = {};
    for (int r = ifindhead(rec.db, phys); r == 1; r = ifindnext(rec.db, phys))
      if (igetrec(rec.db, phys, f, buf.data(), static_cast<int>(buf.size())) == 1 &&
          std::string(f[1]) == "Tokyo")
        kato.push_back(std::string(f[0]) + "/" + f[2]);
    EXPECT_EQ(kato, (std::vector<std::string>{"Kato/k\n"}));  // the record shown before: untouched
    sound();
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(find_test, NothingIsAddedOverTwoKeyFieldsOrWithAHiddenField) {
  people({"NAME,1,0", "TOWN,1,0"});
  h->keys("@Mori\rKyoto\r");
  h->then([&] {
    EXPECT_EQ(record_count(), 6);
    EXPECT_EQ(current_record()[0], "Abe");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);

  // A field of 30 rows does not fit on the screen: it is not shown.
  h = std::make_unique<zor_harness>(80, 24);
  search_install();
  index_install();
  ASSERT_TRUE(harness_make_db("TALL", {"NAME,1,0", "BIG,30,0"}, {{"Abe", "x"}},
                              {{"byname", {"NAME,1,0"}}}));
  h->keys("@Mori\r");
  h->then([&] { EXPECT_EQ(record_count(), 1); });
  EXPECT_EQ(h->run({"Y=0", "TALL"}), ZH_MORE_KEYS);
}

TEST_F(find_test, ListModeKindSaysWhetherAValueWasTyped) {
  people();
  ASSERT_TRUE(h->start({"Y=0", "ADDR"}));
  h->keys("Zz\r");
  EXPECT_EQ(h->call([] { return hooks.find(15); }), 1);  // typed, not found
  EXPECT_EQ(current_record()[0], "Abe");
  h->keys("Sato\r");
  EXPECT_EQ(h->call([] { return hooks.find(15); }), 1);
  EXPECT_EQ(current_record()[0], "Sato");
  h->keys("\r");
  EXPECT_EQ(h->call([] { return hooks.find(15); }), 0);
  EXPECT_EQ(current_record()[0], "Sato");
}

}  // namespace

namespace {

// The macro keywords `found` and `select_index` read what the search and the
// index list leave.
TEST_F(find_test, MacroKeywordsSeeTheFoundFlagAndTheHighlightedIndex) {
  people();
  macro_install();
  ASSERT_TRUE(h->start({"Y=0", "ADDR"}));
  h->keys("Sato\r");
  EXPECT_EQ(h->call([] { return hooks.find(0); }), 1);
  EXPECT_EQ(menv.found(), 1);
  h->keys("Zz\r");
  EXPECT_EQ(h->call([] { return hooks.find(0); }), 0);
  EXPECT_EQ(menv.found(), 0);
  h->keys("\x18\x1b");  // the list's second entry highlighted, then given up
  EXPECT_EQ(h->call([] { return hooks.select_index(0); }), 1);
  EXPECT_EQ(menv.select_index(), index_names()[1]);
}

}  // namespace
