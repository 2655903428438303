// The filter in the record-selection mode on the headless screen: moves
// over matching records at both ends, the end messages, the highlight of
// the match, V, ESC during a scan, and the condition database.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/screen.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/record/form.h"
#include "zor/search/condition.h"
#include "zor/search/filter.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"
#include "engine/isam/isam.h"
#include "zor/shell/testing.h"

namespace {

constexpr const char* DOWN = "\x18";

struct filter_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    search_install();
    // By name: Abe, Ito, Kato, Sato, Ueda, Wada. 東京 in TOWN: Abe, Kato, Wada.
    ASSERT_TRUE(harness_make_db("ADDR", {"NAME,1,0", "TOWN,1,0", "MEMO,3,1"},
                                {{"Kato", "東京都新宿区", "x\n"},
                                 {"Abe", "港区 東京都", "会議\n"},
                                 {"Ito", "大阪市", "至急\n"},
                                 {"Sato", "京都市", ""},
                                 {"Wada", "東京", "y\n"},
                                 {"Ueda", "札幌市", "会議\nメモ\n"}},
                                {{"byname", {"NAME,1,0"}}}));
  }
  // K: a partial match of the text in field n (1: NAME), from NAME.
  static std::string search(int field, const std::string& text) {
    std::string k = "K\r";
    for (int i = 1; i < field; ++i) k += DOWN;
    return k + "\r" + text + "\r";
  }
  // The text the record view highlights (the span in the record buffer).
  static std::string highlighted() {
    if (!rec.blk_flag || !blk_begin || !blk_end) return {};
    return std::string(blk_begin, blk_end);
  }
  int run() { return h->run({"ADDR"}); }
};

TEST_F(filter_test, WalksTheMatchesAndStopsAtBothEnds) {
  h->keys(search(2, "東京"));
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");  // the first record passes; it stays current
    // "港区 東京都": the match (columns 5..8) is drawn highlighted.
    EXPECT_EQ(h->row(5), u8"港区 東京都");
    EXPECT_FALSE(scr_attr_at(5, 5) == scr_attr_at(0, 5));
    EXPECT_TRUE(scr_attr_at(8, 5) == scr_attr_at(5, 5));
    EXPECT_TRUE(scr_attr_at(9, 5) == scr_attr_at(0, 5));
  });
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Kato");
    EXPECT_EQ(highlighted(), "東京");
    EXPECT_EQ(std::string(rec.buffer0.data() + 1, 3), "Kat");  // the span lies in the buffer
  });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Wada"); });
  // Past the last match: back on it, with the message; the second time the
  // end is known and no scan is made.
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Wada");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
    EXPECT_EQ(sh.macro_status, -3);
    EXPECT_EQ(flt.KENSAKU_TERM & 2, 2);
  });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです"); });
  h->keys("D");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Kato");
    EXPECT_EQ(h->row(1), u8"《部分一致》2:東京");  // the next command cleared the message
  });
  h->keys("DD");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
    EXPECT_EQ(sh.macro_status, -2);
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(filter_test, NoFurtherMatchBeforeAnyWasShownKeepsTheRecord) {
  // Ueda holds 会議 in MEMO; Abe too. From Ueda (the last but one by name)
  // there is none further on.
  h->keys("B");
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(3), "Ueda"); });
  h->keys(search(3, "メモ"));
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Ueda");
    EXPECT_EQ(h->row(1), u8"該当ﾚｺｰﾄﾞはありません");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(filter_test, FirstAndLastGoToTheEndMatches) {
  h->keys(search(3, "会議"));  // Abe and Ueda
  h->keys("B");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Ueda");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
    EXPECT_EQ(highlighted(), "会議");
  });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Ueda"); });
  h->keys("T");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
  });
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです"); });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Ueda"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(filter_test, AFilterThatKeepsNoneLeavesTheUserWhereTheyWere) {
  h->keys("S");
  h->keys(search(1, "Zz"));
  h->then([&] { EXPECT_EQ(h->row(3), "Ito"); });
  for (const char* k : {"S", "D", "T", "B"}) {
    h->keys(k);
    h->then([&, k] {
      EXPECT_EQ(h->row(3), "Ito") << k;
      EXPECT_EQ(h->row(1), u8"該当ﾚｺｰﾄﾞはありません") << k;
    });
  }
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(filter_test, VSwitchesTheFilterAndItsIndicator) {
  h->keys("V");
  h->then([&] { EXPECT_EQ(flt.kensaku_flg, 0); });  // no condition: nothing
  h->keys(search(2, "東京") + "V");
  h->then([&] {
    EXPECT_EQ(flt.kensaku_flg, 0);
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(h->row(0).find(u8"検"), std::string::npos);
  });
  h->keys("SS");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });  // every record again
  h->keys("V");
  h->then([&] { EXPECT_EQ(h->row(1), u8"《部分一致》2:東京"); });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Wada"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// ESC typed while the filter scans stops the scan where it began; any
// other key typed meanwhile waits for the next command.
int poll_answer = -1;
int scripted_poll() { return poll_answer; }

TEST_F(filter_test, EscStopsAScanAndOtherKeysAreKept) {
  h->keys(search(2, "東京"));
  h->then([&] {
    poll_answer = 0x1B;
    kensaku_poll = scripted_poll;
  });
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");
    EXPECT_EQ(h->row(1), u8"検索を中止しました");
    kensaku_poll = [] { return -1; };
  });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(filter_test, TheListModeSeam) {
  ASSERT_TRUE(h->start({"ADDR"}));
  kensaku.kensaku_buffer = "[2]%$東京";
  kensaku.kensaku_op = '$';
  ASSERT_EQ(kensaku_joken_check(0, 1, Kensaku_Form{3, 0}), 1);
  hooks.filter_set(1);
  ASSERT_EQ(hooks.filter_on(), 1);
  ASSERT_EQ(ifindhead(rec.db, rec.index), 1);  // Abe passes
  EXPECT_EQ(hooks.filter_test(0), 1);
  EXPECT_EQ(hooks.filter_step(1, 0), 1);  // to Kato
  EXPECT_EQ(hooks.filter_step(1, 0), 1);  // to Wada
  EXPECT_EQ(hooks.filter_step(1, 0), -3);
  EXPECT_EQ(hooks.filter_step(-1, 0), 1);  // back on Wada from past the end
  EXPECT_EQ(hooks.filter_step(-1, 0), 1);  // Kato
  EXPECT_EQ(hooks.filter_step(-1, 0), 1);  // Abe
  EXPECT_EQ(hooks.filter_step(-1, 0), -2);
  EXPECT_EQ(hooks.filter_step(1, 0), 1);
  EXPECT_EQ(hooks.filter_mark(), 1);
  EXPECT_EQ(highlighted(), "東京");
  hooks.filter_set(0);
  EXPECT_EQ(hooks.filter_step(1, 0), 1);  // one plain step: Ito
  EXPECT_EQ(hooks.filter_test(0), 0);
  EXPECT_EQ(hooks.filter_mark(), 0);
  EXPECT_EQ(rec.blk_flag, 0);
  poll_answer = 0x1B;
  kensaku_poll = scripted_poll;
  hooks.filter_set(1);
  EXPECT_EQ(hooks.filter_step(1, 1), -5);
  kensaku_poll = [] { return -1; };
}

// The seam on "Physical Index", where a scan reads the data file in large
// pieces: the matches in file order with their highlight, ESC, and records
// changed between two scans (held back, then committed) as they are now.
TEST_F(filter_test, TheListModeSeamOnTheDataFile) {
  ASSERT_TRUE(h->start({"ADDR"}));
  rec.index = ihandle(rec.db, I_PHYSICAL);
  ASSERT_NE(rec.index, nullptr);
  kensaku.kensaku_buffer = "[2]%$東京";
  kensaku.kensaku_op = '$';
  ASSERT_EQ(kensaku_joken_check(0, 1, Kensaku_Form{3, 0}), 1);
  hooks.filter_set(1);
  auto current = [] {
    char buf[256];
    char* f[4];
    return igetrec(rec.db, rec.index, f, buf, sizeof buf) == 1 ? std::string(f[0]) : std::string("?");
  };
  // The records that pass, from the first one (tested as it is) on.
  auto matches = [&] {
    std::string out;
    if (ifindhead(rec.db, rec.index) != 1) return std::string("none");
    if (hooks.filter_test(0) == 1) out += current() + " ";
    for (int r = hooks.filter_step(1, 0); r == 1; r = hooks.filter_step(1, 0)) out += current() + " ";
    return out;
  };
  EXPECT_EQ(matches(), "Kato Abe Wada ");
  ASSERT_EQ(ifindhead(rec.db, rec.index), 1);
  ASSERT_EQ(hooks.filter_step(1, 0), 1);
  EXPECT_EQ(hooks.filter_mark(), 1);
  EXPECT_EQ(highlighted(), "東京");

  // Ito moves to Tokyo, in a longer value that no longer fits its slot
  // (the record moves to the end of the file); Wada leaves it in place.
  auto change_town = [&](const std::string& who, const char* town) {
    ASSERT_EQ(ifindhead(rec.db, rec.index), 1);
    while (current() != who) ASSERT_EQ(ifindnext(rec.db, rec.index), 1);
    char buf[256];
    char* f[4];
    ASSERT_EQ(igetrec(rec.db, rec.index, f, buf, sizeof buf), 1);
    std::string name = f[0], memo = f[2];
    const char* old_rec[] = {f[0], f[1], f[2]};
    const char* new_rec[] = {name.c_str(), town, memo.c_str()};
    ASSERT_EQ(imodrec(rec.db, rec.index, old_rec, new_rec, 3), 1);
  };
  change_town("Ito", "東京都千代田区丸の内一丁目");
  change_town("Wada", "大阪");
  EXPECT_EQ(matches(), "Kato Abe Ito ");  // held back in memory
  ASSERT_EQ(icommit_db(rec.db), 1);
  EXPECT_EQ(matches(), "Kato Abe Ito ");  // in the file

  // ESC during a scan leaves the index on the record being tested.
  ASSERT_EQ(ifindhead(rec.db, rec.index), 1);
  poll_answer = 0x1B;
  kensaku_poll = scripted_poll;
  EXPECT_EQ(hooks.filter_step(1, 1), -5);
  EXPECT_EQ(current(), "Abe");
  kensaku_poll = [] { return -1; };
}

// ---- the condition database

struct condition_db_test : filter_test {
  void SetUp() override {
    filter_test::SetUp();
    // Beside ZOR.HLP: $ZOR is the scratch folder.
    ASSERT_TRUE(harness_make_db("KENSAKU", {"名前,1,0", "説明,1,0", "条件,1,0"},
                                {{"A", "a", "[2]%=東京"},
                                 {"B", "b", "[3]会議||[1]%=Ito\n2行目の説明\n"},
                                 {"C", "c", "[9]x"}},
                                {{"名前順", {"名前,1,0"}}}));
  }
  static std::string db_search() { return std::string("K") + "\x05\r"; }
};

TEST_F(condition_db_test, TabTakesTheConditionOfTheChosenRecord) {
  h->keys(db_search());
  h->then([&] {
    EXPECT_NE(h->row(0).find("KENSAKU"), std::string::npos);
    EXPECT_NE(h->row(0).find("File(2)"), std::string::npos);
    EXPECT_EQ(h->row(3), "A");
    EXPECT_EQ(flt.vell_kensaku, 1);
  });
  h->keys("S\t");
  h->then([&] {
    EXPECT_NE(h->row(0).find("File(1)"), std::string::npos);
    EXPECT_EQ(hooks.open_count(), 1);
    EXPECT_EQ(kensaku.kensaku_op, 'F');
    EXPECT_EQ(flt.kensaku_flg, 1);
    EXPECT_EQ(flt.vell_kensaku, 0);
    EXPECT_EQ(std::string(dup_buffer), "[3]会議||[1]%=Ito");
    EXPECT_EQ(h->row(1), u8"《複合検索》[3]会議||[1]%=Ito");
  });
  h->keys("T");
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Ito"); });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Ueda"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(condition_db_test, AStoredConditionThatFailsKeepsTheOldOne) {
  h->keys(search(1, "Ab"));
  h->keys(db_search() + "B\t");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"...ﾌｨｰﾙﾄﾞ指定エラー");  // waits for a key
  });
  h->keys(" ");
  h->then([&] {
    EXPECT_EQ(kensaku.kensaku_buffer, "%$Ab");
    EXPECT_EQ(flt.kensaku_flg, 1);
    EXPECT_EQ(hooks.open_count(), 1);
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(condition_db_test, AMissingConditionDatabaseIsNamedAndNothingChanges) {
  ASSERT_EQ(::unlink(path("KENSAKU.DB").c_str()), 0);
  h->keys(search(1, "Ab") + db_search());
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"《部分一致》Ab");
    EXPECT_EQ(flt.vell_kensaku, 0);
    EXPECT_EQ(flt.kensaku_flg, 1);
    EXPECT_EQ(hooks.open_count(), 1);
    EXPECT_EQ(h->row(3), "Abe");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(condition_db_test, ClosingTheConditionDatabaseWithoutTabForgetsIt) {
  h->keys(db_search() + "Q" + " " + "Y");  // not all; this one: yes
  h->then([&] {
    EXPECT_EQ(hooks.open_count(), 1);
    EXPECT_EQ(flt.vell_kensaku, 0);
    EXPECT_EQ(h->row(3), "Abe");
  });
  h->keys("\t");  // no condition database any more: nothing
  h->then([&] { EXPECT_EQ(kensaku.kensaku_field_no, -1); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

}  // namespace
