// The index commands on the headless screen: the menu and its highlight,
// choosing an index (and the refusal in list mode), making one with its
// questions and errors, removing one, replacing the index file, the key
// list and restricted mode; the integrity checker runs on the database
// after each command, and no journal is left behind (the commit was made).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/quit.h"
#include "zor/record/form.h"
#include "zor/search/condition.h"
#include "zor/search/filter.h"
#include "zor/search/index_cmd.h"
#include "zor/search/index_internal.h"
#include "zor/shell/base/command.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

constexpr const char* ESC = "\x1b";
constexpr const char* DOWN = "\x18";
constexpr const char* UP = "\x05";
constexpr const char* RIGHT = "\x04";
constexpr const char* LEFT = "\x13";

// The whole screen at each pause of the program (the messages shown for
// some seconds on rows other than the message line).
std::vector<std::string> paused_screens;
void capture_screen(int) { paused_screens.push_back(scr_dump_utf8()); }
bool paused_showing(const std::string& text) {
  for (const std::string& s : paused_screens)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// Row y of the screen from column x (UTF-8, trailing blanks removed).
std::string from_column(int y, int x) {
  std::string row = scr_row_text(y);
  row = x < static_cast<int>(row.size()) ? row.substr(static_cast<std::size_t>(x)) : std::string();
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return sjis_to_utf8(row);
}

std::vector<std::string> key_fields(const char* index) {
  std::vector<std::string> out;
  Index_Obj* ix = ihandle(rec.db, index);
  char** desc = ix ? igetdesc(rec.db, ix) : nullptr;
  for (int i = 0; desc && desc[i]; ++i) out.emplace_back(desc[i]);
  return out;
}

// The value of field k of the current record (as stored).
std::string current_value(int k) {
  std::vector<char> buf(4096);
  char* fields[16] = {};
  if (igetrec(rec.db, rec.index, fields, buf.data(), static_cast<int>(buf.size())) != 1) return "?";
  return fields[k] ? fields[k] : "";
}

struct index_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    paused_screens.clear();
    file("ZOR.DEF", "#START\n#END\n");
    search_install();
    index_install();
  }
  void TearDown() override {
    set_sleep(nullptr);
    zor_test::TearDown();
  }
  // Five people; "byname" orders them Abe, Ito, Kato, Sato, Ueda; by town
  // (Akita, Chiba, Nara, Osaka, Tokyo) they are Ito, Sato, Ueda, Abe, Kato.
  void people(std::vector<harness_index> indexes = {{"byname", {"NAME,1,0"}}}) {
    ASSERT_TRUE(harness_make_db("ADDR", {"NAME,1,0", "TOWN,1,0", "MEMO,3,1"},
                                {{"Kato", "Tokyo", "k\n"},
                                 {"Abe", "Osaka", "a\n"},
                                 {"Ito", "Akita", "i\n"},
                                 {"Sato", "Chiba", "s\n"},
                                 {"Ueda", "Nara", "u\n"}},
                                indexes));
  }
  // The program on ADDR, starting on "byname" when it has one.
  static std::vector<std::string> args(std::vector<std::string> more = {}) {
    more.insert(more.end(), {"Y=0", "I=byname", "ADDR"});
    return more;
  }
  int run(std::vector<std::string> more = {}) { return h->run(args(more)); }
  bool start() { return h->start(args()); }
  void fresh_harness() {
    h = std::make_unique<zor_harness>(80, 24);
    search_install();
    index_install();
  }
  // The checker finds the open database sound and no change waits for its
  // commit.
  static void sound() {
    Isam_Report r = icheck_db(rec.db);
    EXPECT_EQ(r.status, Isam_Report::sound) << r.text();
    EXPECT_FALSE(dos_exists("ADDR.JNL")) << "a change was left uncommitted";
  }
  // Drawn in another colour than a blank cell of the message line.
  static bool highlighted(int x, int y) { return !(scr_attr_at(x, y) == scr_attr_at(79, 1)); }
  static bool same_colour(int x1, int y1, int x2, int y2) {
    return scr_attr_at(x1, y1) == scr_attr_at(x2, y2);
  }
};

// ---- the menu

TEST_F(index_test, MenuItemsAndTheHighlightWrapBothWays) {
  people();
  h->keys("I");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"インデックス：(1)選択 (2)新規作成 (3)削除 (4)初期化 (5)ｷｰﾘｽﾄ");
    EXPECT_TRUE(highlighted(14, 1));   // (1)選択
    EXPECT_FALSE(highlighted(22, 1));  // (2)新規作成
  });
  h->keys(RIGHT);
  h->then([&] {
    EXPECT_FALSE(highlighted(14, 1));
    EXPECT_TRUE(highlighted(22, 1));
  });
  h->keys(std::string(LEFT) + LEFT);  // from (1) to (5)
  h->then([&] {
    EXPECT_TRUE(highlighted(53, 1));   // (5)ｷｰﾘｽﾄ
    EXPECT_FALSE(highlighted(14, 1));
  });
  h->keys(" ");  // from (5) to (1)
  h->then([&] { EXPECT_TRUE(highlighted(14, 1)); });
  h->keys("x9");  // other keys do nothing
  h->then([&] { EXPECT_TRUE(h->row(1).starts_with(u8"インデックス：")); });
  h->keys(ESC);
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(h->row(3), "Abe");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// ---- choosing

TEST_F(index_test, ChoosingAnIndexOrdersTheRecordsByIt) {
  people({{"byname", {"NAME,1,0"}}, {"bytown", {"TOWN,1,0"}}});
  std::vector<std::string> names;
  h->keys("I1");
  h->then([&] {
    names = index_names();
    ASSERT_EQ(names.size(), 3u);
    // "Physical Index" is the longest name: 14 + 3 columns at the right
    // edge, a blank column to their left.
    EXPECT_EQ(from_column(3, 62), u8" インデックス:選択");
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(from_column(4 + static_cast<int>(i), 62), " (" + std::to_string(i + 1) + ")" + names[i]);
    EXPECT_FALSE(same_colour(63, 4, 63, 5));  // the cursor on the first
    EXPECT_TRUE(same_colour(63, 5, 63, 6));
    EXPECT_EQ(sh.select_index_name, names[0]);
  });
  h->keys(UP);  // from the first to the last
  h->then([&] {
    EXPECT_FALSE(same_colour(63, 6, 63, 5));
    EXPECT_TRUE(same_colour(63, 4, 63, 5));
    EXPECT_EQ(sh.select_index_name, names[2]);
  });
  h->keys(DOWN);  // from the last to the first
  h->then([&] { EXPECT_FALSE(same_colour(63, 4, 63, 5)); });
  h->keys(ESC);  // given up: the rows it covered come back
  h->then([&] {
    EXPECT_EQ(rec.index->index_name, "byname");
    EXPECT_EQ(from_column(4, 62).find("(1)"), std::string::npos) << from_column(4, 62);
    EXPECT_EQ(from_column(3, 60), "");
    EXPECT_EQ(h->row(3), "Abe");
  });
  // Choose bytown (wherever the engine lists it).
  h->then([&] {
    std::string keys = "I1";
    for (std::size_t i = 0; i < names.size() && names[i] != "bytown"; ++i) keys += " ";
    h->keys(keys + "\r");
    h->then([&] {
      EXPECT_EQ(rec.index->index_name, "bytown");
      EXPECT_EQ(h->row(3), "Ito");  // its first record, shown
      EXPECT_NE(h->row(0).find("Index:bytown"), std::string::npos) << h->row(0);
      EXPECT_EQ(rec.index->position_status, 1);
      sound();
    });
    h->keys("B");  // the ends were saved for the new order
    h->then([&] { EXPECT_EQ(h->row(3), "Kato"); });
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, ListModeCannotChooseThePhysicalIndex) {
  people();
  ASSERT_TRUE(start());
  std::vector<std::string> names = index_names();
  std::string keys;
  for (std::size_t i = 0; i < names.size() && names[i] != I_PHYSICAL; ++i) keys += DOWN;
  h->keys(keys + "\r");
  EXPECT_EQ(h->call([] { return hooks.select_index(1); }), 5);
  EXPECT_EQ(h->pause_messages().back(), u8"ﾌｨｼﾞｶﾙ･ｲﾝﾃﾞｯｸｽは選択できません");
  EXPECT_EQ(rec.index->index_name, "byname");
  // From the selection mode it can be chosen.
  h->keys(keys + "\r");
  EXPECT_EQ(h->call([] { return hooks.select_index(0); }), 5);
  EXPECT_EQ(rec.index->index_nbr, 0);
}

TEST_F(index_test, ChoosingWithTheFilterOnForgetsTheOldEnds) {
  people({{"byname", {"NAME,1,0"}}, {"bytown", {"TOWN,1,0"}}});
  ASSERT_TRUE(start());
  flt.kensaku_flg = 1;
  flt.KENSAKU_TERM = 3;  // both ends of the old order were reached
  kensaku.kensaku_field_no = 0;
  std::vector<std::string> names = index_names();
  std::string keys;
  for (std::size_t i = 0; i < names.size() && names[i] != "bytown"; ++i) keys += DOWN;
  h->keys(keys + "\r");
  EXPECT_EQ(h->call([] { return hooks.select_index(0); }), 5);
  EXPECT_EQ(flt.kensaku_flg, 1);
  EXPECT_EQ(flt.KENSAKU_TERM, 0);
}

// ---- making

TEST_F(index_test, MakingAnIndexOverTwoFieldsInTheOrderTyped) {
  people();
  h->then([&] { set_sleep(capture_screen); });
  h->keys("I2");
  h->then([&] {
    EXPECT_EQ(h->row(0), u8"【データベース・インデックス新規作成】");
    EXPECT_EQ(h->row(2), "(01)NAME,1,0");
    EXPECT_EQ(h->row(3), "(02)TOWN,1,0");
    EXPECT_EQ(h->row(4), "(03)MEMO,3,1");
    EXPECT_TRUE(highlighted(0, 2));   // fixed length: a possible key field
    EXPECT_FALSE(highlighted(0, 4));  // variable length
    EXPECT_EQ(h->row(6), u8"インデックスのキーとなるフィールドの番号を選択 :");
    EXPECT_EQ(h->row(7), u8"[ 複数のときは , で区切る (例)3,1,2  ] Esc = 中止");
  });
  h->keys("2,1\r");
  h->then([&] {
    EXPECT_EQ(h->row(8), "TOWN,1,0");
    EXPECT_EQ(h->row(9), "NAME,1,0");
    EXPECT_EQ(h->row(10), u8"この順番でよろしいですか?(y/n)");
  });
  h->keys("xy");  // only y or n answers
  h->then([&] {
    EXPECT_EQ(h->row(10), u8"この順番でよろしいですか?(y/n)y");
    EXPECT_EQ(h->row(20), u8"新インデックス名 :");
  });
  h->keys("\r");  // an empty name asks again
  h->then([&] { EXPECT_EQ(h->row(20), u8"新インデックス名 :"); });
  h->keys("town+name\r");
  h->then([&] {
    EXPECT_TRUE(paused_showing(u8"新インデックス作成を完了しました"));
    EXPECT_EQ(rec.index->index_name, "town+name");
    EXPECT_EQ(key_fields("town+name"), (std::vector<std::string>{"TOWN,1,0", "NAME,1,0"}));
    EXPECT_EQ(h->row(3), "Ito");  // Akita
    EXPECT_NE(h->row(0).find("Index:town+name"), std::string::npos);
    // The engine's progress went to the running count, one per record.
    EXPECT_EQ(dsp_count_last, 5);
    sound();
  });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "Sato"); });  // Chiba
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, TheNumbersTypedForTheKey) {
  people();
  ASSERT_TRUE(start());
  struct number_case {
    const char* typed;
    const char* error;  // null: accepted
    std::vector<int> keys;
  };
  const number_case cases[] = {
      {"1", nullptr, {0}},
      {"2,1", nullptr, {1, 0}},
      {" 2 , 1", nullptr, {1, 0}},
      {"1,,2,", nullptr, {0, 1}},  // empty parts passed over
      {"2x", nullptr, {1}},                      // read as atoi reads it
      {"3", u8"指定した番号が範囲外です", {}},       // MEMO: variable length
      {"0", u8"指定した番号が範囲外です", {}},
      {"4", u8"指定した番号が範囲外です", {}},
      {"-1", u8"指定した番号が範囲外です", {}},
      {"x", u8"指定した番号が範囲外です", {}},
      {",", u8"指定した番号が範囲外です", {}},
      {"1,2,1", u8"おなじ番号があります", {}},
  };
  for (const number_case& c : cases) {
    std::vector<int> keys;
    const char* error = parse_key_fields(c.typed, keys);
    if (c.error) {
      ASSERT_NE(error, nullptr) << c.typed;
      EXPECT_EQ(sjis_to_utf8(error), c.error) << c.typed;
    } else {
      EXPECT_EQ(error, nullptr) << c.typed;
      EXPECT_EQ(keys, c.keys) << c.typed;
    }
  }
}

TEST_F(index_test, BadNumbersAreReportedAndAskedAgain) {
  people();
  h->then([&] { set_sleep(capture_screen); });
  h->keys("I22,1,2\r");
  h->then([&] {
    EXPECT_TRUE(paused_showing(u8"おなじ番号があります"));
    EXPECT_EQ(h->row(6), u8"インデックスのキーとなるフィールドの番号を選択 :");
  });
  h->keys("3\r");  // MEMO: variable length
  h->then([&] { EXPECT_TRUE(paused_showing(u8"指定した番号が範囲外です")); });
  h->keys("1\rn");  // N: from the start again
  h->then([&] {
    EXPECT_EQ(h->row(2), "(01)NAME,1,0");
    EXPECT_EQ(h->row(8), "");
  });
  h->keys("1\ry");
  h->keys(ESC);  // no name: given up
  h->then([&] {
    EXPECT_EQ(index_names().size(), 2u);
    EXPECT_EQ(h->row(3), "Abe");  // the screen drawn again
    sound();
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, EscapeOrNothingAtTheKeyQuestionGivesUp) {
  for (const char* answer : {"\x1b", "\r"}) {
    people();
    ASSERT_TRUE(start());
    h->keys(answer);
    EXPECT_EQ(h->call([] { return make_index(); }), 5) << int(answer[0]);
    EXPECT_EQ(index_names().size(), 2u);
    fresh_harness();
  }
}

TEST_F(index_test, AnIndexNameInUseInAnyCaseIsRefused) {
  people();
  h->then([&] { set_sleep(capture_screen); });
  h->keys("I21\ryBYNAME\r");
  h->then([&] {
    EXPECT_TRUE(paused_showing(u8"新インデックス名 :BYNAME   ← 同名のインデックスがあります"));
    EXPECT_EQ(index_names().size(), 2u);
    EXPECT_EQ(rec.index->index_name, "byname");
    sound();
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, SevenMadeIndexesAreTheMost) {
  std::vector<harness_index> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back({"ix" + std::to_string(i), {"NAME,1,0"}});
  people(seven);
  h->keys("I2");
  h->then([&] {
    EXPECT_EQ(h->pause_messages().back(), u8"8 つ以上のインデックスは作成できません");
    EXPECT_EQ(index_names().size(), 8u);
    EXPECT_EQ(h->row(3), "Abe");  // the form stays
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, AnIndexThatCannotTakeEveryKeyIsRemovedAgain) {
  // A fixed-length field of 8 rows holds 600 bytes in one record: no key
  // of that length fits in the index file.
  std::string long_value(600, 'x');
  ASSERT_TRUE(harness_make_db("ADDR", {"NAME,1,0", "NOTE,8,0"},
                              {{"Abe", "short"}, {"Ito", long_value}, {"Kato", "brief"}},
                              {{"byname", {"NAME,1,0"}}}));
  h->then([&] { set_sleep(capture_screen); });
  h->keys("I22\rybynote\r");
  h->then([&] {
    // The error and the engine's text wait for a key.
    EXPECT_NE(h->row(20).find(u8"番のエラーです"), std::string::npos) << h->row(20);
    EXPECT_NE(h->row(21), "");
  });
  h->keys(" ");
  h->then([&] {
    EXPECT_EQ(index_names().size(), 2u);  // bynote is gone again
    EXPECT_EQ(ihandle(rec.db, "bynote"), nullptr);
    EXPECT_EQ(rec.index->index_name, "byname");
    EXPECT_EQ(h->row(3), "Abe");
    sound();
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// ---- removing

TEST_F(index_test, RemovingAnotherIndexKeepsTheCurrentOne) {
  people({{"byname", {"NAME,1,0"}}, {"bytown", {"TOWN,1,0"}}});
  std::vector<std::string> names;
  h->keys("SS");  // Kato, current on byname
  h->then([&] {
    names = index_names();
    std::string keys = "I3";
    for (std::size_t i = 0; i < names.size() && names[i] != "bytown"; ++i) keys += DOWN;
    h->keys(keys + "\r");
    h->then([&] { EXPECT_EQ(h->row(1), u8"ほんとうですか？(Y[ret]/N[space/esc]):"); });
    h->keys("y");
    h->then([&] {
      EXPECT_EQ(h->pause_messages().back(), u8"** 削除しました **");
      EXPECT_EQ(ihandle(rec.db, "bytown"), nullptr);
      EXPECT_EQ(rec.index->index_name, "byname");
      EXPECT_EQ(current_value(0), "Kato");
      EXPECT_EQ(h->row(3), "Kato");
      EXPECT_EQ(from_column(3, 60), "");  // the list's rows drawn again
      EXPECT_EQ(from_column(5, 60), "");
      sound();
    });
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, RemovingTheCurrentIndexChoosesTheFirstAgain) {
  people({{"bytown", {"TOWN,1,0"}}, {"byname", {"NAME,1,0"}}});
  h->then([&] {
    std::vector<std::string> names = index_names();
    std::string current = rec.index->index_name;
    std::string keys = "I3";
    for (std::size_t i = 0; i < names.size() && names[i] != current; ++i) keys += DOWN;
    h->keys(keys + "\ry");
    h->then([current] {
      EXPECT_EQ(ihandle(rec.db, current.c_str()), nullptr);
      ASSERT_NE(rec.index, nullptr);
      EXPECT_NE(rec.index->index_name, current);
      EXPECT_NE(rec.index->index_nbr, 0);
      sound();
    });
    h->keys("T");
    h->then([&] {
      // The record shown is the first of the index now current.
      EXPECT_EQ(h->row(3), rec.index->index_name == "byname" ? "Abe" : "Ito");
    });
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, ThePhysicalIndexIsNotRemovedAndNoKeepsAll) {
  people();
  std::vector<std::string> names;
  h->then([&] {
    names = index_names();
    std::string to_physical, to_byname;
    for (std::size_t i = 0; i < names.size() && names[i] != I_PHYSICAL; ++i) to_physical += DOWN;
    for (std::size_t i = 0; i < names.size() && names[i] != "byname"; ++i) to_byname += DOWN;
    h->keys("I3" + to_physical + "\r");
    h->then([&] {
      EXPECT_EQ(h->pause_messages().back(), u8"ﾌｨｼﾞｶﾙ・ｲﾝﾃﾞｯｸｽは削除できません");
      EXPECT_EQ(index_names().size(), 2u);
    });
    h->keys("I3" + to_byname + "\rn");
    h->then([&] {
      EXPECT_EQ(index_names().size(), 2u);
      EXPECT_EQ(h->row(1), "");
      sound();
    });
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// ---- the index file replaced

TEST_F(index_test, InitialisingLeavesOnlyThePhysicalIndex) {
  people({{"byname", {"NAME,1,0"}}, {"bytown", {"TOWN,1,0"}}});
  h->keys("I4");
  h->then([&] { EXPECT_EQ(h->row(1), u8"インデックスファイルを初期化しますか? (Y[ret]/N[space/esc]):"); });
  h->keys("y");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ほんとうですか？(Y[ret]/N[space/esc]):"); });
  h->keys("y");
  h->then([&] {
    EXPECT_EQ(h->pause_messages().back(), u8"完了しました！");
    EXPECT_EQ(index_names(), std::vector<std::string>{I_PHYSICAL});
    EXPECT_EQ(rec.index->index_nbr, 0);
    EXPECT_NE(h->row(0).find("Index:Physical Index"), std::string::npos) << h->row(0);
    EXPECT_EQ(h->row(3), "Kato");  // the first record in the file
    sound();
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, InitialisingWithTheFilterOnForgetsTheOldEnds) {
  people({{"byname", {"NAME,1,0"}}, {"bytown", {"TOWN,1,0"}}});
  ASSERT_TRUE(start());
  flt.kensaku_flg = 1;
  flt.KENSAKU_TERM = 3;  // both ends of the old order were reached
  kensaku.kensaku_field_no = 0;
  h->keys("4yy");
  EXPECT_EQ(h->call([] { return iii(); }), 3);
  EXPECT_EQ(index_names(), std::vector<std::string>{I_PHYSICAL});
  EXPECT_EQ(flt.kensaku_flg, 1);
  EXPECT_EQ(flt.KENSAKU_TERM, 0);
  sound();
}

TEST_F(index_test, InitialisingAnsweredNoChangesNothing) {
  for (const char* answers : {"n", "yn", "\x1b"}) {
    people();
    ASSERT_TRUE(start());
    h->keys(std::string("4") + answers);
    EXPECT_EQ(h->call([] { return iii(); }), 1) << answers;
    EXPECT_EQ(index_names().size(), 2u) << answers;
    EXPECT_EQ(h->row(1), "") << answers;
    fresh_harness();
  }
}

// ---- the key list

TEST_F(index_test, KeyListShowsEachIndexWithItsKeyFields) {
  people({{"byname", {"NAME,1,0"}}, {"both", {"TOWN,1,0", "NAME,1,0"}}});
  h->keys("I5");
  h->then([&] {
    EXPECT_EQ(h->row(1).substr(0, 8), std::string(8, ' '));
    EXPECT_NE(h->row(1).find(u8"【現在登録されているインデックス・キー 一覧】"), std::string::npos);
    std::string all = h->screen();
    EXPECT_EQ(h->row(3), "  NAME,1,0");
    EXPECT_NE(all.find("  TOWN,1,0   NAME,1,0"), std::string::npos) << all;
    EXPECT_TRUE(h->row(2).starts_with(" (1)")) << h->row(2);
    EXPECT_TRUE(h->row(4).starts_with(" (2)")) << h->row(4);
    EXPECT_EQ(all.find(I_PHYSICAL), std::string::npos);
  });
  h->keys(" ");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");  // the form back
    EXPECT_EQ(h->row(1), "");
  });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

TEST_F(index_test, KeyListWithoutMadeIndexes) {
  people({});
  h->keys("I5");
  h->then([&] { EXPECT_EQ(h->row(1), u8"Physical Index 以外登録されていません。"); });
  EXPECT_EQ(run(), ZH_MORE_KEYS);
}

// ---- restricted mode

TEST_F(index_test, RestrictedModeOnlyChoosesAndLists) {
  people();
  h->keys("I2");
  h->then([&] { EXPECT_EQ(h->row(1), ""); EXPECT_EQ(h->row(3), "Abe"); });
  h->keys("I3");
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(from_column(3, 60), "");  // no list
  });
  h->keys("I4");
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(index_names().size(), 2u);
  });
  h->keys("I1");
  h->then([&] { EXPECT_NE(h->row(3).find(u8"インデックス:選択"), std::string::npos); });
  EXPECT_EQ(run({"-Z"}), ZH_MORE_KEYS);
}

}  // namespace
