// The field settings panel and the single-field view on the headless
// screen: what the panel shows, each of its keys against the layout it
// leaves, its items (the defined layout, recall, store), ESC giving the
// old layout back, a panel longer than the screen, and "!".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/isam/isam.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/record/layout.h"
#include "zor/record/recfile.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

s_form_field& field(int k) { return rec.form_desc->ff[static_cast<std::size_t>(k)]; }

std::vector<int> rows() {
  std::vector<int> out;
  for (int k = 0; k < rec.nfield; ++k) out.push_back(field(k).dsp_line);
  return out;
}

std::vector<int> order() { return std::vector<int>(rec.arrange, rec.arrange + rec.nfield); }

const std::vector<int> kDefined = {3, 6, 12, 14};  // A 2 rows, B 5, C 1, D 3 (Y=0)

constexpr const char* DOWN = "\x18";

bool ends(const std::string& row, const std::string& tail) {
  return row.size() >= tail.size() && row.compare(row.size() - tail.size(), tail.size(), tail) == 0;
}
constexpr const char* UP = "\x05";

class panel_test : public zor_test {
 protected:
  void SetUp() override {
    zor_test::SetUp();
    edit_install();
    recfile_install();
    ASSERT_TRUE(harness_make_db("P", {"A,2,0", "B,5,1", "C,1,0", "D,3,1"}, {{"a\n", "b\n", "c\n", "d\n"}}));
  }
  bool open(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"Y=0"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("P");
    return h->start(args);
  }
  // The panel with the keys typed: its result.
  int panel(const std::string& keys) {
    h->keys(keys);
    return h->call([] { return re_init(); });
  }
  // n moves of the selection down from the first item (3 reach position 0).
  static std::string to(int position) { return std::string(static_cast<std::size_t>(3 + position), DOWN[0]); }
};

TEST_F(panel_test, ThePanelShowsTheItemsAndOneLinePerField) {
  ASSERT_TRUE(open());
  h->keys(to(1));
  h->then([&] {
    // 14 columns at the right edge (the longest name, 1, + 7 is less).
    EXPECT_EQ(h->row(1).find(u8"Ins:移動 ｽﾍﾟｰｽ:表示/非表示 ←→:行数増減"), 0u) << h->row(1);
    EXPECT_TRUE(ends(h->row(3), u8"フィールド設定"));
    EXPECT_TRUE(ends(h->row(4), u8"◆初期設定"));  // the selection left the first item
    EXPECT_TRUE(ends(h->row(5), u8"◆呼び出し"));
    EXPECT_TRUE(ends(h->row(6), u8"◆記　　憶"));
    EXPECT_TRUE(ends(h->row(7), u8"[予備0行]"));
    EXPECT_TRUE(ends(h->row(8), u8"■   A")) << h->row(8);
    EXPECT_TRUE(ends(h->row(9), u8"■ 5 B      ▽")) << h->row(9);  // selected
    EXPECT_TRUE(ends(h->row(11), u8"■ 3 D")) << h->row(11);
  });
  h->keys(UP);
  h->keys(UP);
  h->keys(UP);
  h->keys(UP);
  h->then([&] { EXPECT_TRUE(ends(h->row(4), u8"◆初期設定  ←")) << h->row(4); });
  h->keys("\x1b");
  EXPECT_EQ(h->call([] { return re_init(); }), 0);
}

TEST_F(panel_test, HideShowRowsAndMoveAsTheKeysSay) {
  struct c {
    std::string keys;
    std::vector<int> rows;     // dsp_line of A B C D afterwards
    std::vector<int> order;    // arrange
    int spare;
    int current;               // position
  };
  const c cases[] = {
      {to(1) + " \r", {3, -1, 6, 8}, {0, 1, 2, 3}, 6, 0},           // B hidden: 5 rows and its tag spare
      {to(3) + " " + " \r", {3, 6, 12, 14}, {0, 1, 2, 3}, 0, 0},    // D hidden, shown again: 3 rows, no spare
      {to(1) + " " + DOWN + "\x07\r", {3, -1, -1, 6}, {0, 1, 2, 3}, 8, 0},  // Ctrl-G as Space
      // Every field but one hidden; hiding the last one is refused.
      {to(0) + " " + DOWN + " " + DOWN + " " + DOWN + " \r", {-1, -1, -1, 3}, {0, 1, 2, 3}, 11, 3},
      // D hidden, two of its spare rows to B: D needs 3 to come back.
      {to(3) + " " + UP + UP + "\x13\x13" + DOWN + DOWN + " \r", {3, 6, 14, -1}, {0, 1, 2, 3}, 2, 0},
      // A hidden, its 3 spare rows to B: A (fixed) needs its 2 rows and a tag row.
      {to(0) + " " + DOWN + "\x13\x13\x13" + UP + " \r", {-1, 3, 12, 14}, {0, 1, 2, 3}, 0, 1},
      {to(1) + "\x04\x04\x04\x04\r", {3, 6, 9, 11}, {0, 1, 2, 3}, 3, 0},  // B 5 -> 2 rows, no fewer
      {to(1) + "\x04\x04\x13\r", {3, 6, 11, 13}, {0, 1, 2, 3}, 1, 0},      // and one back
      {to(0) + "\x04\x13\r", kDefined, {0, 1, 2, 3}, 0, 0},                // A is fixed: no change
      {to(3) + "\x16\r", {11, 3, 9, 14}, {1, 2, 0, 3}, 0, 2},              // A (current) before D
      {to(1) + "\x16\r", kDefined, {0, 1, 2, 3}, 0, 0},                    // the line below: nothing
      {std::string("\x03\x03") + to(0) + "\x16\r", {5, 8, 3, 14}, {2, 0, 1, 3}, 0, 0},  // C to the top
  };
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    ASSERT_TRUE(open());
    EXPECT_EQ(panel(k.keys), 1) << k.keys;
    h->call([&] {
      EXPECT_EQ(rows(), k.rows) << k.keys;
      EXPECT_EQ(order(), k.order) << k.keys;
      EXPECT_EQ(rec.form_desc->space_line, k.spare) << k.keys;
      EXPECT_EQ(rec.current_field, k.current) << k.keys;
      return 0;
    });
  }
}

TEST_F(panel_test, ShiftMovesTheCurrentFieldNotTheSelection) {
  ASSERT_TRUE(open());
  h->keys(to(2));
  h->ext(EXT_DOWN, KM_SHIFT);
  h->then([&] {
    EXPECT_EQ(rec.current_field, 1);
    EXPECT_TRUE(ends(h->row(10), u8"■   C      ▽")) << h->row(10);  // still C selected
  });
  h->keys("\r");
  EXPECT_EQ(h->call([] { return re_init(); }), 1);
}

TEST_F(panel_test, EscGivesTheLayoutBack) {
  ASSERT_TRUE(open());
  EXPECT_EQ(panel(to(1) + " \r"), 1);  // B hidden
  EXPECT_EQ(panel(to(0) + " " + DOWN + " " + "\x1b"), 0);
  h->call([&] {
    EXPECT_EQ(rows(), (std::vector<int>{3, -1, 6, 8}));
    EXPECT_EQ(rec.form_desc->space_line, 6);
    return 0;
  });
}

TEST_F(panel_test, TheItemsDefinedLayoutStoreAndRecall) {
  ASSERT_TRUE(open());
  EXPECT_EQ(panel(std::string(UP) + "\r"), 1);  // up from the first item: the last field; confirm
  EXPECT_EQ(panel(std::string(DOWN) + "\r"), 1);  // 呼び出し: nothing stored
  EXPECT_EQ(h->pause_messages().back(), u8"登録されていません");
  EXPECT_EQ(panel(to(1) + " " + UP + UP + "\rY"), 1);  // B hidden, then 記憶
  EXPECT_EQ(h->pause_messages().back(), u8"記憶しました");
  EXPECT_EQ(panel("\r"), 1);  // 初期設定
  h->call([&] {
    EXPECT_EQ(rows(), kDefined);
    EXPECT_FALSE(layout_custom(*rec.form_desc));
    return 0;
  });
  EXPECT_EQ(panel(std::string(DOWN) + "\r"), 1);  // 呼び出し
  h->call([&] {
    EXPECT_EQ(rows(), (std::vector<int>{3, -1, 6, 8}));
    EXPECT_EQ(rec.form_desc->dsp_status, 1);
    return 0;
  });
}

// The entry another module calls when a database becomes current again:
// 1 when the stored layout was applied, else 0 with the defined layout
// kept (also for a stored layout that does not fit).
TEST_F(panel_test, TheDispatchPointAppliesTheStoredLayoutOrNone) {
  ASSERT_TRUE(open());
  h->call([&] {
    EXPECT_EQ(hooks.call_redsp(0), 0);
    EXPECT_EQ(rows(), kDefined);
    return 0;
  });
  EXPECT_EQ(panel(to(1) + " " + UP + UP + "\rY"), 1);  // B hidden, then 記憶
  EXPECT_EQ(panel("\r"), 1);                         // 初期設定
  h->call([&] {
    EXPECT_EQ(hooks.call_redsp(0), 1);
    EXPECT_EQ(rows(), (std::vector<int>{3, -1, 6, 8}));
    EXPECT_EQ(rec.form_desc->dsp_status, 1);
    field_new();
    arrange_set();
    std::string bad = layout_encode();
    bad[8] = static_cast<char>(rec.nfield);  // the current position past the last field
    EXPECT_EQ(cbputkey(rec.db->desc_tree, bad.data(), static_cast<int>(bad.size()), 0, LAYOUT_OFFSET), 1);
    EXPECT_EQ(icommit_db(rec.db), 1);
    EXPECT_EQ(hooks.call_redsp(0), 0);
    EXPECT_EQ(rec.form_desc->dsp_status, 0);
    EXPECT_EQ(rows(), kDefined);
    return 0;
  });
}

TEST_F(panel_test, AUserLayoutStaysThroughAResize) {
  ASSERT_TRUE(h->start({"P"}));  // Y=500: B takes the free rows (10 on 24)
  h->call([&] {
    EXPECT_EQ(field(1).field_line, 10);
    return 0;
  });
  EXPECT_EQ(panel(to(1) + " \r"), 1);
  h->then([] { zor_harness::resize(30); });
  h->keys("|");
  EXPECT_EQ(h->call([] { return select_field(); }), 5);  // the mode loop lays the form out again
  h->call([&] {
    form_layout();
    EXPECT_EQ(rows(), (std::vector<int>{3, -1, 6, 8}));
    field_new();  // the defined layout of the larger screen
    EXPECT_EQ(field(1).field_line, 16);
    return 0;
  });
}

TEST_F(panel_test, APanelLongerThanTheScreenScrolls) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (int k = 0; k < 20; ++k) {
    names.push_back("F" + std::to_string(k) + ",1,0");
    values.push_back("\n");
  }
  ASSERT_TRUE(harness_make_db("W", names, {values}));
  ASSERT_TRUE(h->start({"Y=0", "W"}));
  h->keys(to(19));
  auto panel_shows = [&](const std::string& tail) {
    for (int r = 8; r <= 22; ++r)
      if (ends(h->row(r), tail)) return true;
    return false;
  };
  h->then([&] {
    EXPECT_TRUE(ends(h->row(22), u8"■   F19    ▽")) << h->row(22);
    EXPECT_FALSE(panel_shows(u8"■   F0"));
    EXPECT_TRUE(panel_shows(u8"■   F5"));
  });
  h->keys(DOWN + to(0));  // down past the last: the first item, then on to position 0
  h->then([&] {
    EXPECT_TRUE(ends(h->row(8), u8"■   F0     ▽")) << h->row(8);
    EXPECT_FALSE(panel_shows(u8"■   F19"));
  });
  h->keys("\x1b");
  EXPECT_EQ(h->call([] { return re_init(); }), 0);
}

TEST_F(panel_test, TheSingleFieldView) {
  h->keys("!");
  h->then([&] {
    EXPECT_EQ(rows(), (std::vector<int>{-1, 3, -1, -1}));
    EXPECT_EQ(field(1).field_line, 14);  // every row of the form: 11 + 4 - 1
    EXPECT_EQ(sh.bikkuri_flg, 1);
  });
  h->keys("!");
  h->then([&] {
    EXPECT_EQ(rows(), kDefined);
    EXPECT_EQ(sh.bikkuri_flg, 0);
  });
  h->keys("QY");
  EXPECT_EQ(h->run({"Y=0", "-F2", "P"}), 0);  // B current
}

TEST_F(panel_test, TheSingleFieldViewNeedsAVariableField) {
  h->keys("!");  // A (fixed) current, two variable fields
  h->then([&] { EXPECT_EQ(rows(), kDefined); });
  h->keys("QY");
  EXPECT_EQ(h->run({"Y=0", "P"}), 0);
  EXPECT_TRUE(std::find(h->pause_messages().begin(), h->pause_messages().end(),
                        u8"ｶﾚﾝﾄﾌｨｰﾙﾄﾞが不定長ではありません") != h->pause_messages().end());
}

TEST_F(panel_test, WithOneVariableFieldItBecomesCurrent) {
  ASSERT_TRUE(harness_make_db("Q", {"A,1,0", "M,4,1", "C,1,0"}, {{"a\n", "m\n", "c\n"}}));
  h->keys("!");
  h->then([&] {
    EXPECT_EQ(rows(), (std::vector<int>{-1, 3, -1}));
    EXPECT_EQ(rec.current_field, 1);
  });
  h->keys("QY");
  EXPECT_EQ(h->run({"Y=0", "Q"}), 0);
}

TEST_F(panel_test, TheSingleFieldViewShowsAStoredLayout) {
  ASSERT_TRUE(open());
  EXPECT_EQ(panel(to(2) + " " + UP + UP + UP + "\rY"), 1);  // C hidden and stored
  EXPECT_EQ(panel("\r"), 1);                                // back to the defined layout
  h->keys("!");
  h->then([&] {
    EXPECT_EQ(rows(), (std::vector<int>{3, 6, -1, 12}));
    EXPECT_EQ(rec.form_desc->dsp_status, 1);
  });
  h->keys("!");
  h->then([&] { EXPECT_EQ(rows(), kDefined); });
  h->call([] {
    select_field();
    return select_field();
  });
}

}  // namespace
