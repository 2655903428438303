// List mode on the headless screen: the row layouts, paging and scrolling
// against a model of the page (on the three machine kinds), deletion with
// its page bookkeeping, the filtered pages, the mode's own commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/list/list.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

// ---- the column text

TEST(BrowseMove, ColumnText) {
  struct c {
    std::string text;
    int width;
    std::string shown;
    std::size_t used;
  };
  const std::string aiu = "\x82\xa0\x82\xa2\x82\xa4";  // あいう
  const c cases[] = {
      {"ab\ncd\n", 8, "ab/cd   ", 6},           // an inner line end shows as "/", the last ends it
      {"ab\n", 4, "ab  ", 3},
      {"", 3, "   ", 0},
      {"abcdef", 4, "abcd", 4},                // the rest is left for the next look
      {aiu, 6, aiu, 6},
      {aiu, 5, "\x82\xa0\x82\xa2 ", 4},        // a character that would start in the last column
      {"a\x01z", 4, "a^Az", 3},                // a control byte as ^ and its letter
      {"abc\x01z", 4, "abc^", 4},              // ... of which only ^ fits in the last column
      {"a\tb", 4, "a^Ib", 3},
      {"x\x82", 3, "x? ", 2},                  // a first byte without its second is no character
      {"\xb1\xb2", 2, "\xb1\xb2", 2},          // half-width katakana: one column each
      {"a\nb\nc", 8, "a/b/c   ", 5},
  };
  for (const c& k : cases) {
    std::string row;
    EXPECT_EQ(browse_move(row, k.text.c_str(), k.width), k.used) << k.text;
    EXPECT_EQ(row, k.shown) << k.text;
  }
  std::string row = "|";
  EXPECT_EQ(browse_move(row, nullptr, 2), 0u);
  EXPECT_EQ(row, "|  ");
}

// ---- a database of eight records, two one-row fields (three list rows)

std::string name_of(int k) {
  char b[8];
  std::snprintf(b, sizeof b, "R%02d", k);
  return b;
}
std::string town_of(int k) {
  char b[8];
  std::snprintf(b, sizeof b, "T%02d", k);
  return b;
}
std::string pad(const std::string& s, std::size_t w) { return s + std::string(w - s.size(), ' '); }

// The row of record k in the first layout (current field NAME, bar at 52).
std::string row_of(int k) { return pad(name_of(k), 52) + "|" + pad(town_of(k), 26) + "|"; }

// The fake filter: on, off, and which records pass (by number).
struct fake_filter {
  bool on = false;
  bool exists = true;
  std::function<bool(int)> pass = [](int) { return true; };
  int tests = 0;
  int indicator = -1;
};
fake_filter flt_;

int current_number() {
  if (!rec.index || rec.index->position_status != 1) return -1;
  std::vector<char> buf(400);
  std::vector<char*> f(static_cast<std::size_t>(rec.db->field_count) + 1);
  if (igetrec(rec.db, rec.index, f.data(), buf.data(), static_cast<int>(buf.size())) != 1) return -1;
  return std::atoi(f[0] + 1);
}

int fake_test(int) {
  ++flt_.tests;
  return flt_.pass(current_number()) ? 1 : 0;
}

int fake_step(int direction, int esc) {
  for (;;) {
    int r = direction > 0 ? ifindnext(rec.db, rec.index) : ifindprev(rec.db, rec.index);
    if (r != 1 || !flt_.on) return r;
    if (fake_test(esc) == 1) return 1;
  }
}

void install_fake_filter() {
  flt_ = fake_filter{};
  hooks.filter_on = [] { return flt_.on ? 1 : 0; };
  hooks.filter_set = [](int on) { flt_.on = on != 0; };
  hooks.condition_exists = [] { return flt_.exists ? 1 : 0; };
  hooks.filter_test = fake_test;
  hooks.filter_step = fake_step;
  hooks.dsp_kensaku = [](int n) { flt_.indicator = n; };
}

struct list_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    hooks = shell_hooks{};
    list_reset();
    list_install();
    install_fake_filter();
  }
  void TearDown() override {
    hooks = shell_hooks{};
    zor_test::TearDown();
  }
  // Records 1..n, stored in a scrambled order, with an index by name.
  void make(int n, const std::vector<std::string>& args = {}) {
    std::vector<std::vector<std::string>> recs;
    for (int i = 0; i < n; ++i) {
      int k = (i * 5) % n + 1;  // 1, 6, 3, 8, ... (n = 8: every number once)
      recs.push_back({name_of(k), town_of(k)});
    }
    ASSERT_TRUE(harness_make_db("P", {"NAME,1,0", "TOWN,1,0"}, recs, {{"byname", {"NAME,1,0"}}}));
    std::vector<std::string> a = args;
    a.push_back("P");
    ASSERT_TRUE(h->start(a));
  }
  // The page shows the records `rows` (numbers) from the first list row,
  // the cursor on row `cursor`, the index on the cursor's record.
  void expect_page(const std::vector<int>& rows, int cursor) {
    ASSERT_EQ(ls.SCROL_LINE, 3);
    for (int r = 0; r < ls.SCROL_LINE; ++r) {
      std::string want = r < static_cast<int>(rows.size()) ? row_of(rows[static_cast<std::size_t>(r)]) : "";
      EXPECT_EQ(h->row(ls.START_LINE + r), want) << "row " << r;
      bool reverse = (scr_attr_at(0, ls.START_LINE + r).flags & SA_REVERSE) != 0;
      EXPECT_EQ(reverse, r == cursor) << "highlight of row " << r;
    }
    EXPECT_EQ(ls.browse_y, cursor);
    EXPECT_EQ(ls.max_line, static_cast<int>(rows.size()) - 1);
    if (cursor >= 0 && cursor < static_cast<int>(rows.size())) {
      EXPECT_EQ(current_number(), rows[static_cast<std::size_t>(cursor)]) << "the index position";
    }
  }
  void step(const std::string& keys, std::vector<int> rows, int cursor, std::string message = "") {
    h->keys(keys);
    h->then([=, this] {
      SCOPED_TRACE("after " + keys);
      expect_page(rows, cursor);
      EXPECT_EQ(h->row(1), message);
    });
  }
  int run_list() { return h->call([] { return ichiran(0); }); }
  // The records left in the database in index order.
  std::vector<int> records() {
    std::vector<int> got;
    for (int r = ifindhead(rec.db, rec.index); r == 1; r = ifindnext(rec.db, rec.index))
      got.push_back(current_number());
    return got;
  }
};

TEST_F(list_test, TheListCoversTheFormRows) {
  make(8);
  h->then([&] {
    EXPECT_EQ(ls.START_LINE, 3);
    EXPECT_EQ(ls.LAST_LINE, 5);
    EXPECT_EQ(ls.dsp_type, 0);
    // The header: the current field's name over the first column, the next
    // one's after the bar, fixed-length marks before both.
    // Column 2 moves to 3 with the mark before it; the next field at clm0 + 2
    // (54, moved to 55). The Shift-JIS row has one byte per column.
    std::string header = scr_row_text(2);
    EXPECT_EQ(header.substr(0, 8), " ◎NAME ");  // narrow literals are Shift-JIS
    EXPECT_EQ(header.find("◎TOWN"), 53u);
    EXPECT_EQ(h->row(6).substr(0, 3), u8"‥");  // the bar under the list
  });
  step("", {1, 2, 3}, 0);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

// The same walk over the pages on every machine kind: the rows move with
// the VRAM copy (PC-9801), the BIOS scroll (IBM BIOS) or are drawn again.
class list_paging : public list_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(list_paging, WalkThroughThePagesAndBack) {
  std::string machine = GetParam();
  make(8, machine.empty() ? std::vector<std::string>{} : std::vector<std::string>{machine});
  step("", {1, 2, 3}, 0);
  step("E", {1, 2, 3}, 0, u8"先頭ﾚｺｰﾄﾞです");       // first page, first row
  step("X", {1, 2, 3}, 1);
  step("x", {1, 2, 3}, 2);
  step("\x18", {2, 3, 4}, 2);                        // scrolls one row
  step("C", {4, 5, 6}, 2);                           // next page: the old last row comes first
  step("C", {6, 7, 8}, 2);
  step("C", {8}, 0);                                 // the end: a page of one
  step("C", {8}, 0, u8"最終ﾍﾟｰｼﾞです");
  step("X", {8}, 0, u8"最終ﾚｺｰﾄﾞです");
  step("E", {7, 8}, 0);                              // the short page grows upward
  step("R", {5, 6, 7}, 0);                           // previous page ends at the old first row
  step("C", {5, 6, 7}, 2);                           // cursor to the last row
  step("R", {5, 6, 7}, 0);                           // and to the first
  step("E", {4, 5, 6}, 0);                           // a full page scrolls down
  step("C", {4, 5, 6}, 2);                           // its last row is the page's last record
  step("C", {6, 7, 8}, 2);
  step("T", {1, 2, 3}, 0);
  step("XXX", {2, 3, 4}, 2);
  step("RE", {1, 2, 3}, 0);                          // up to the first record, scrolling
  step("C", {1, 2, 3}, 2);
  step("T", {1, 2, 3}, 0);
  step("R", {1, 2, 3}, 0, u8"先頭ﾍﾟｰｼﾞです");
  step("B", {6, 7, 8}, 2, u8"最終ﾍﾟｰｼﾞです");
  step("X", {6, 7, 8}, 2, u8"最終ﾚｺｰﾄﾞです");
  step("\x14", {1, 2, 3}, 0);                        // Ctrl-T
  step("\x02", {6, 7, 8}, 2, u8"最終ﾍﾟｰｼﾞです");     // Ctrl-B
  step("\x12", {6, 7, 8}, 0);                        // Ctrl-R: first row
  step("\x12", {4, 5, 6}, 0);                        // and the page before
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(sh.macro_status, -3);  // the last move (Ctrl-B) ended at the last record
}

INSTANTIATE_TEST_SUITE_P(MachineKinds, list_paging, ::testing::Values("", "-9", "-J"));

TEST_F(list_test, ThePageFitsTheTerminal) {
  struct c {
    int rows;
    int list_rows;
  };
  for (c k : {c{24, 19}, c{30, 25}, c{40, 35}}) {
    SCOPED_TRACE(k.rows);
    h = std::make_unique<zor_harness>(80, k.rows);
    hooks = shell_hooks{};
    list_install();
    std::vector<std::vector<std::string>> recs;
    for (int i = 1; i <= 40; ++i) recs.push_back({name_of(i), "memo\n"});
    ASSERT_TRUE(harness_make_db("M" + std::to_string(k.rows), {"NAME,1,0", "MEMO,2,1"}, recs,
                                {{"byname", {"NAME,1,0"}}}));
    ASSERT_TRUE(h->start({"M" + std::to_string(k.rows)}));
    h->then([&] {
      EXPECT_EQ(ls.SCROL_LINE, k.list_rows);
      EXPECT_EQ(ls.max_line, k.list_rows - 1);
      EXPECT_EQ(h->row(ls.START_LINE + k.list_rows - 1).substr(0, 3), name_of(k.list_rows));
      EXPECT_EQ(h->row(ls.LAST_LINE + 1).substr(0, 3), u8"‥");
    });
    EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  }
}

TEST_F(list_test, AResizeGivesTheListTheNewRows) {
  std::vector<std::vector<std::string>> recs;
  for (int i = 1; i <= 40; ++i) recs.push_back({name_of(i), "memo\n"});
  ASSERT_TRUE(harness_make_db("M", {"NAME,1,0", "MEMO,2,1"}, recs, {{"byname", {"NAME,1,0"}}}));
  ASSERT_TRUE(h->start({"M"}));
  h->keys("X");
  h->then([&] {
    EXPECT_EQ(ls.SCROL_LINE, 19);
    zor_harness::resize(30);
  });
  h->keys("X");  // kept for after the repaint
  h->then([&] {
    EXPECT_EQ(ls.SCROL_LINE, 25);
    EXPECT_EQ(ls.max_line, 24);
    EXPECT_EQ(h->row(ls.START_LINE).substr(0, 3), name_of(2));    // drawn again from the cursor's record
    EXPECT_EQ(h->row(ls.LAST_LINE).substr(0, 3), name_of(26));
    EXPECT_EQ(h->row(ls.LAST_LINE + 1).substr(0, 3), u8"‥");
    EXPECT_EQ(ls.browse_y, 1);                                      // and the kept key moved down
    EXPECT_EQ(current_number(), 3);
  });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

// ---- deletion

class list_delete : public list_test, public ::testing::WithParamInterface<const char*> {
 protected:
  void start() {
    std::string machine = GetParam();
    make(8, machine.empty() ? std::vector<std::string>{} : std::vector<std::string>{machine});
    // The rows move by the VRAM copy or the BIOS scroll on the machines
    // that have them (the insert/delete-line primitives of the console).
    h->then([=] {
      EXPECT_EQ(MACHINE, machine == "-9" ? 1 : machine == "-J" ? 2 : 0);
      EXPECT_EQ(INT29H, machine.empty() ? 0 : 1);
    });
  }
};

TEST_P(list_delete, ARowInTheMiddle) {
  start();
  step("X", {1, 2, 3}, 1);
  h->keys("Y");
  h->then([&] { EXPECT_EQ(h->row(1), u8"このﾚｺｰﾄﾞを消去します。いいですか? (Y[ret]/N[space/esc]):"); });
  step("y", {1, 3, 4}, 1, u8"データが消滅しました");
  step("X", {1, 3, 4}, 2);
  step("X", {3, 4, 5}, 2);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8}));
}

TEST_P(list_delete, TheLastRowOfAPage) {
  start();
  step("C", {1, 2, 3}, 2);
  step("Yy", {1, 2, 4}, 2, u8"データが消滅しました");  // the record after the page comes in
  step("X", {2, 4, 5}, 2);                           // and more follow it
  step("E", {2, 4, 5}, 1);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records(), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
}

TEST_P(list_delete, TheFirstRowOfTheFirstPage) {
  start();
  step("Y\r", {2, 3, 4}, 0, u8"データが消滅しました");
  step("E", {2, 3, 4}, 0, u8"先頭ﾚｺｰﾄﾞです");  // still the first page
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST_P(list_delete, TheLastRecordOfTheIndex) {
  start();
  step("B", {6, 7, 8}, 2, u8"最終ﾍﾟｰｼﾞです");
  step("Yy", {6, 7}, 1, u8"データが消滅しました");  // the page shrinks, the cursor moves up
  step("C", {6, 7}, 1, u8"最終ﾍﾟｰｼﾞです");           // known to end at the last record
  step("X", {6, 7}, 1, u8"最終ﾚｺｰﾄﾞです");
  step("E", {6, 7}, 0);
  step("X", {6, 7}, 1);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_P(list_delete, TheOnlyRecordOfAPage) {
  start();
  step("XXX", {2, 3, 4}, 2);
  step("CCC", {8}, 0);
  step("Yy", {5, 6, 7}, 2, u8"データが消滅しました");  // built backward from the record before
  step("X", {5, 6, 7}, 2, u8"最終ﾚｺｰﾄﾞです");
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_P(list_delete, AnswerNoKeepsEverything) {
  start();
  step("X", {1, 2, 3}, 1);
  step("Yn", {1, 2, 3}, 1);
  step("Y\x1b", {1, 2, 3}, 1);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records().size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(MachineKinds, list_delete, ::testing::Values("", "-9", "-J"));

TEST_F(list_test, DeletionIsCommittedAndTheFilesStaySound) {
  make(8);
  step("XYy", {1, 3, 4}, 1, u8"データが消滅しました");
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  // The journal is gone: the deletion was committed before the page was drawn.
  EXPECT_FALSE(std::ifstream(path("P.JNL")).good());
  iclose_db(rec.db);
  rec.db = nullptr;
  Db_Obj* db = iopen_db("P", nullptr);
  ASSERT_NE(db, nullptr);
  Index_Obj* ix = ihandle(db, "byname");
  int n = 0;
  for (int r = ifindhead(db, ix); r == 1; r = ifindnext(db, ix)) ++n;
  EXPECT_EQ(n, 7);
  iclose_db(db);
}

TEST_F(list_test, DeletingTheOnlyRecordGoesBackToTheSelectionMode) {
  make(1);
  h->keys("Yy");
  EXPECT_EQ(run_list(), -11);
  EXPECT_TRUE(h->shows(u8"登録ﾚｺｰﾄﾞ数が 0 になりました"));
  EXPECT_EQ(rec.form_desc->no_data_flag, 1);
  EXPECT_GE(h->sleeps(), 2);
}

TEST_F(list_test, RestrictedModeDeletesNothing) {
  make(3, {"-Z"});
  step("Y", {1, 2, 3}, 0);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records().size(), 3u);
}

// ---- the filter

TEST_F(list_test, FilteredPagesShowOnlyMatchingRecords) {
  make(8);
  flt_.on = true;
  flt_.pass = [](int k) { return k % 2 == 0; };
  step("", {2, 4, 6}, 0);
  h->then([&] { EXPECT_EQ(flt_.indicator, 1); });
  step("C", {2, 4, 6}, 2);
  step("C", {6, 8}, 1);
  step("X", {6, 8}, 1, u8"最終ﾚｺｰﾄﾞです");
  step("E", {6, 8}, 0);
  step("E", {4, 6, 8}, 0);  // grows upward over the matching records
  step("T", {2, 4, 6}, 0);
  step("B", {4, 6, 8}, 2, u8"最終ﾍﾟｰｼﾞです");
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, DeletingWithTheFilterKeepsTheMatchingPage) {
  make(8);
  flt_.on = true;
  flt_.pass = [](int k) { return k % 2 == 0; };
  step("X", {2, 4, 6}, 1);
  step("Yy", {2, 6, 8}, 1, u8"データが消滅しました");
  step("X", {2, 6, 8}, 2);
  step("X", {2, 6, 8}, 2, u8"最終ﾚｺｰﾄﾞです");
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records(), (std::vector<int>{1, 2, 3, 5, 6, 7, 8}));
}

TEST_F(list_test, AFilterThatKeepsNoneSaysSoAndShowsTheUnfilteredList) {
  make(8);
  flt_.on = true;
  flt_.pass = [](int) { return false; };
  h->then([&] { EXPECT_EQ(h->row(1), u8"該当ﾚｺｰﾄﾞはありません (何かキーを押してください)"); });
  h->keys(" ");
  step("", {6, 7, 8}, 2);
  h->then([&] {
    EXPECT_FALSE(flt_.on);
    EXPECT_EQ(flt_.indicator, 0);
  });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, DeletingTheLastMatchTurnsTheFilterOff) {
  make(8);
  flt_.on = true;
  flt_.pass = [](int k) { return k == 5; };
  step("", {5}, 0);
  h->keys("Yy");
  h->then([&] { EXPECT_EQ(h->row(1), u8"該当ﾚｺｰﾄﾞはありません (何かキーを押してください)"); });
  h->keys(" ");
  step("", {6, 7, 8}, 2);
  h->then([&] { EXPECT_FALSE(flt_.on); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_EQ(records().size(), 7u);
}

TEST_F(list_test, VSwitchesTheFilterAndRebuildsThePage) {
  make(8);
  flt_.pass = [](int k) { return k > 5; };
  step("X", {1, 2, 3}, 1);
  step("V", {6, 7, 8}, 0);  // from the cursor's record on, matching ones only
  h->then([&] { EXPECT_TRUE(flt_.on); });
  step("V", {6, 7, 8}, 0);
  h->then([&] { EXPECT_FALSE(flt_.on); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, BackToTheSelectionModeMarksTheMatch) {
  make(8);
  flt_.on = true;
  static int marked;
  marked = 0;
  hooks.filter_mark = [] { return ++marked; };
  h->keys("XH");
  EXPECT_EQ(run_list(), -11);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(current_number(), 2);  // the selection mode goes on from the cursor's record
}

// ---- fields and columns

struct list_fields : list_test {
  void make3() {
    ASSERT_TRUE(harness_make_db("F", {"A,1,0", "B,1,0", "C,1,0"},
                                {{"a1", "b1", "c1\nmore"}, {"a2", "b2", "c2"}},
                                {{"bya", {"A,1,0"}}}));
    ASSERT_TRUE(h->start({"F"}));
  }
};

TEST_F(list_fields, TheFourLayouts) {
  make3();
  auto expect = [&](int type, const std::string& row) {
    h->then([=, this] {
      EXPECT_EQ(ls.dsp_type, type);
      EXPECT_EQ(h->row(ls.START_LINE), row) << "layout " << type;
    });
  };
  expect(0, pad("a1", 52) + "|" + pad("b1", 26) + "|");
  h->keys("D");
  expect(2, "|" + pad("a1", 18) + "|" + pad("b1", 40) + "|" + pad("c1/more", 18) + "|");
  h->keys("D");
  expect(1, "|" + pad("b1", 26) + "|c1/more");
  h->keys("D");  // wraps to the first
  expect(0, pad("a1", 52) + "|" + pad("b1", 26) + "|");
  h->keys("S");
  expect(1, "|" + pad("b1", 26) + "|c1/more");
  h->keys("=");
  expect(3, "c1/more");
  h->keys("+");
  h->then([&] { EXPECT_EQ(h->row(1), u8"単一ﾌｨｰﾙﾄﾞなので実行できません"); });
  h->keys("=");
  expect(1, "|" + pad("b1", 26) + "|c1/more");
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_fields, OneShownFieldIsTheSingleLayout) {
  ASSERT_TRUE(harness_make_db("G", {"A,1,0"}, {{"x"}, {"y"}}, {{"bya", {"A,1,0"}}}));
  ASSERT_TRUE(h->start({"G"}));
  h->then([&] { EXPECT_EQ(ls.dsp_type, 3); });
  h->keys("D");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ただいま単一ﾌｨｰﾙﾄﾞです"); });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ただいま単一ﾌｨｰﾙﾄﾞです"); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_fields, TheColumnBarMoves) {
  make3();
  h->keys("+");
  h->then([&] { EXPECT_EQ(h->row(1), std::string(52, ' ') + "+"); });
  h->keys("\x04\x04\x13");  // right, right, left
  h->then([&] { EXPECT_EQ(h->row(1), std::string(53, ' ') + "+"); });
  h->keys("\r");
  h->then([&] {
    EXPECT_EQ(cfg.vertical_line[0], 53);
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(h->row(ls.START_LINE), pad("a1", 53) + "|" + pad("b1", 25) + "|");
  });
  h->keys("+\x13\x1b");  // moved, then given up
  h->then([&] {
    EXPECT_EQ(cfg.vertical_line[0], 53);
    EXPECT_EQ(h->row(1), "");
  });
  h->keys("D+");  // the middle layout starts with bar 1, + goes to bar 2
  h->then([&] { EXPECT_EQ(h->row(1), std::string(19, ' ') + "+"); });
  h->keys("+\x13\r");
  h->then([&] {
    EXPECT_EQ(cfg.vertical_line[2], 59);
    EXPECT_EQ(cfg.vertical_line[1], 19);
  });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_fields, BarsStayApartAndInside) {
  make3();
  cfg.vertical_line[1] = 10;
  cfg.vertical_line[2] = 13;
  h->keys("D+");
  for (int i = 0; i < 5; ++i) h->keys("\x04");
  h->keys("\r");
  h->then([&] { EXPECT_EQ(cfg.vertical_line[1], 11); });  // not beyond bar 2 - 2
  h->keys("D");  // last layout: the bar's position is WIDTH_X - v - 1
  h->keys("+");
  for (int i = 0; i < 100; ++i) h->keys("\x04");
  h->keys("\r");
  h->then([&] { EXPECT_EQ(cfg.vertical_line[0], 2); });  // at most WIDTH_X - 3
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_fields, SpaceShowsTheRestOfALongField) {
  std::string longtext;
  for (int i = 0; i < 30; ++i) longtext += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(harness_make_db("L", {"A,1,0", "B,3,1"}, {{"x", longtext + "\n" + longtext}},
                              {{"bya", {"A,1,0"}}}));
  ASSERT_TRUE(h->start({"L"}));
  h->keys("D");  // the long field is current: last layout, 52 columns
  h->then([&] { EXPECT_EQ(h->row(ls.START_LINE), "|" + pad("x", 26) + "|" + longtext + "/" + longtext.substr(0, 21)); });
  h->keys(" ");
  h->then([&] { EXPECT_EQ(h->row(ls.START_LINE), "|" + pad("x", 26) + "|" + longtext.substr(21)); });
  h->keys(" ");  // nothing left
  h->then([&] { EXPECT_EQ(h->row(ls.START_LINE), "|" + pad("x", 26) + "|" + longtext.substr(21)); });
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(ls.START_LINE), pad("x", 52) + "|" + longtext.substr(0, 26) + "|"); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

// ---- marks, the other modes

TEST_F(list_test, MarkAndGoBack) {
  make(8);
  step("XM", {1, 2, 3}, 1, u8"このﾚｺｰﾄﾞをマークしました");
  step("CC", {3, 4, 5}, 2);
  step("G", {2, 3, 4}, 0);  // the page from the marked record
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, KeysInEverySpelling) {
  make(8);
  // Ctrl code, letter, lower case, kana-lock katakana: down (X), up (E).
  step("\x18", {1, 2, 3}, 1);
  step("x", {1, 2, 3}, 2);
  step("\xbb", {2, 3, 4}, 2);   // ｻ
  step("\xb2", {2, 3, 4}, 1);   // ｲ
  step("\x05", {2, 3, 4}, 0);   // Ctrl-E
  step("\xbf", {2, 3, 4}, 2);   // ｿ: cursor to the last row
  step("\xbd", {2, 3, 4}, 0);   // ｽ: to the first
  step("\xba", {6, 7, 8}, 2, u8"最終ﾍﾟｰｼﾞです");  // ｺ: last page
  step("\xb6", {1, 2, 3}, 0);   // ｶ: first page
  step("L", {1, 2, 3}, 0);      // no command: nothing changes
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, ShiftWithUpAndDownPages) {
  make(8);
  step("C", {1, 2, 3}, 2);
  h->ext(EXT_UP, KM_SHIFT);  // Shift+Up: as Ctrl-R (cursor to the first row)
  h->then([&] { expect_page({1, 2, 3}, 0); });
  h->ext(EXT_DOWN, KM_SHIFT);  // Shift+Down: as Ctrl-C
  h->then([&] { expect_page({1, 2, 3}, 2); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, TheListMenuGivesACommand) {
  make(8);
  cfg.MENU = 1;
  static int asked;
  static int answer;
  asked = 0;
  hooks.menu = [](int id) {
    asked = id + 10;
    return answer;
  };
  answer = 'x';
  step("\x1b", {1, 2, 3}, 1);  // the menu's X: down, as typed
  h->then([&] {
    EXPECT_EQ(asked, 11);  // the list menu
    EXPECT_EQ(sh.menu_command, 0);
    answer = 'Q';
  });
  h->keys("\x1b");
  h->then([&] { EXPECT_EQ(h->row(1), u8"Zorを終了しますか? (Y[ret]/N[space/esc]):"); });
  h->keys("n");
  step("", {1, 2, 3}, 1);
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, LeavingAndQuitting) {
  make(8);
  h->keys("XH");
  EXPECT_EQ(run_list(), -11);
  EXPECT_EQ(current_number(), 2);
  h->keys("\x08");  // BS
  EXPECT_EQ(run_list(), -11);
  h->keys("Q ");  // the question, answered no
  h->then([&] { expect_page({2, 3, 4}, 0); });
  h->keys("Qy");
  EXPECT_EQ(run_list(), 16);
}

TEST_F(list_test, EditingHandsTheCurrentRecordOver) {
  make(8);
  static int from = 0, shown = 0;
  hooks.edit = [](int f) {
    from = f;
    shown = current_number();
    rec.now_edit = 1;  // as edit mode leaves it
    return 1;
  };
  step("X", {1, 2, 3}, 1);
  h->keys("\r");
  step("", {2, 3, 4}, 0);  // the list again, from the record edited
  h->then([&] {
    EXPECT_EQ(from, 15);
    EXPECT_EQ(shown, 2);
    EXPECT_NE(h->row(0).find(u8"一 覧"), std::string::npos);
    EXPECT_EQ(rec.now_edit, 0);  // the list's context, for the macros and the repaints
  });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
}

TEST_F(list_test, ACommandLineRunsAndTheListComesBack) {
  make(8);
  ::setenv("SHELL", "/bin/sh", 1);
  step("X", {1, 2, 3}, 1);
  h->keys("Z");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ＤＯＳコマンド:"); });
  h->keys("\x1b");  // nothing runs
  h->then([&] { expect_page({1, 2, 3}, 1); });
  h->keys("Z");
  h->utf8(u8"echo 済み > out.txt\r");
  step("", {2, 3, 4}, 0);  // the list drawn anew from the cursor's record
  h->then([&] { EXPECT_NE(h->row(0).find(u8"一 覧"), std::string::npos); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  ::unsetenv("SHELL");
  std::ifstream out(path("out.txt"));
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, u8"済み");
}

TEST_F(list_test, HelpWithoutItsFileLeavesTheList) {
  make(8);
  step("X", {1, 2, 3}, 1);
  h->keys("J");
  h->then([&] { expect_page({1, 2, 3}, 1); });
  EXPECT_EQ(run_list(), ZH_MORE_KEYS);
  EXPECT_GE(h->sleeps(), 1);
}

TEST_F(list_test, AnEmptyDatabaseHasNoList) {
  ASSERT_TRUE(harness_make_db("E", {"NAME,1,0"}, {}, {{"byname", {"NAME,1,0"}}}));
  ASSERT_TRUE(h->start({"E"}));
  EXPECT_EQ(run_list(), -11);
}

}  // namespace
