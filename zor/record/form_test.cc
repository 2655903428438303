// The form descriptor on the headless screen: rows of the tags and texts,
// the Y= rule and the automatic enlargement, hidden fields, the field
// limit, malformed names, the first index, the saved position of -G.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

using form_test = zor_test;

struct rows {
  int tag, first, last;
};

rows rows_of(int field) {
  const s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(field)];
  return {x.dsp_line - 1, x.dsp_line, x.max_line};
}

void abc_database() {
  ASSERT_TRUE(harness_make_db("ABC", {"A,2,0", "B,5,1", "C,1,0"}, {{"a", "b", "c"}},
                              {{"byA", {"A,2,0"}}}));
}

TEST_F(form_test, RowsOfTagsAndTextsWithoutEnlargement) {
  abc_database();
  ASSERT_TRUE(h->start({"Y=0", "ABC"}));
  EXPECT_EQ(rows_of(0).tag, 2);
  EXPECT_EQ(rows_of(0).first, 3);
  EXPECT_EQ(rows_of(0).last, 4);
  EXPECT_EQ(rows_of(1).tag, 5);
  EXPECT_EQ(rows_of(1).first, 6);
  EXPECT_EQ(rows_of(1).last, 10);
  EXPECT_EQ(rows_of(2).tag, 11);
  EXPECT_EQ(rows_of(2).first, 12);
  EXPECT_EQ(rows_of(2).last, 12);
  EXPECT_EQ(rec.form_desc->ff[0].field_size, 2u * 80u);
  EXPECT_EQ(rec.form_desc->ff[1].field_size, static_cast<unsigned>(BUFFER_DEFAULT));
  EXPECT_EQ(rec.form_desc->field_total_lines, 8);
  EXPECT_EQ(rec.form_desc->field_futeicho_counts, 1);
  // On the screen: the tags, the texts, the bar under the last field.
  EXPECT_NE(h->row(2).find(u8"◎"), std::string::npos);
  EXPECT_NE(h->row(2).find(u8"A"), std::string::npos);
  EXPECT_EQ(h->row(3), "a");
  EXPECT_EQ(h->row(6), "b");
  EXPECT_EQ(h->row(12), "c");
  EXPECT_EQ(h->row(13).rfind(u8"‥", 0), 0u);
}

TEST_F(form_test, YGivesTheFirstVariableFieldMoreRows) {
  abc_database();
  ASSERT_TRUE(h->start({"Y=3", "ABC"}));
  EXPECT_EQ(rows_of(1).first, 6);
  EXPECT_EQ(rows_of(1).last, 13);
  EXPECT_EQ(rows_of(2).tag, 14);
  EXPECT_EQ(rows_of(2).first, 15);
  EXPECT_EQ(rec.form_desc->field_total_lines, 11);
}

TEST_F(form_test, YOutsideItsRangeKeepsTheLayout) {
  abc_database();
  for (const char* y : {"Y=31", "Y=-5"}) {
    h = std::make_unique<zor_harness>(80, 24);
    ASSERT_TRUE(h->start({y, "ABC"}));
    EXPECT_EQ(rows_of(1).last, 10) << y;
    EXPECT_EQ(rows_of(2).first, 12) << y;
  }
}

TEST_F(form_test, TheFreeRowsOfTheTerminalGoToTheFirstVariableField) {
  abc_database();
  ASSERT_TRUE(h->start({"ABC"}));  // 24 rows: the form may reach row 21, the bar row 22
  EXPECT_EQ(rows_of(2).first, 21);
  EXPECT_EQ(rows_of(1).last, 19);
  h = std::make_unique<zor_harness>(80, 40);
  ASSERT_TRUE(h->start({"ABC"}));
  EXPECT_EQ(rows_of(2).first, 37);
  EXPECT_EQ(rec.form_desc->ff[1].field_line, 5 + 25);
}

TEST_F(form_test, FieldsThatDoNotFitAreNotShownAndTheBarSaysHowMany) {
  std::vector<std::string> names;
  std::vector<std::string> record;
  for (int i = 0; i < 32; ++i) {
    names.push_back("F" + std::to_string(i) + ",1,0");
    record.push_back("v" + std::to_string(i));
  }
  ASSERT_TRUE(harness_make_db("WIDE", names, {record}));
  ASSERT_TRUE(h->start({"WIDE"}));
  EXPECT_EQ(rec.nfield, 32);
  // Two rows a field from row 2; the bar may stand on row 22 at the latest.
  EXPECT_EQ(rec.form_desc->hidden_fields, 22);
  EXPECT_EQ(rows_of(9).first, 21);
  EXPECT_EQ(rec.form_desc->ff[10].dsp_line, -1);
  EXPECT_EQ(h->row(21), "v9");
  EXPECT_NE(h->row(22).find(u8"画面外22項目"), std::string::npos);
  // The record is loaded whole, the hidden fields too.
  EXPECT_STREQ(rec.field_ptr[31], "v31");
  EXPECT_EQ(rec.field_ptr[32], nullptr);
  // A taller terminal shows more of them.
  h = std::make_unique<zor_harness>(80, 70);
  ASSERT_TRUE(h->start({"WIDE"}));
  EXPECT_EQ(rec.form_desc->hidden_fields, 0);
  EXPECT_EQ(h->row(65), "v31");
}

TEST_F(form_test, ADatabaseOfMoreThan32FieldsIsRefusedNamingTheLimit) {
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) names.push_back("F" + std::to_string(i) + ",1,0");
  ASSERT_TRUE(harness_make_db("HUGE", names, {}));
  EXPECT_EQ(h->run({"HUGE"}), 1);
  EXPECT_NE(h->errors().find(u8"項目数が 33 あります。Zor が扱える項目は 32 までです"), std::string::npos);
  EXPECT_EQ(rec.db, nullptr);  // closed by the end
}

TEST_F(form_test, AFieldNameWithoutTwoCommasRefusesTheDatabase) {
  ASSERT_TRUE(harness_make_db("BAD", {"A,2,0", "ABC,2"}, {{"x", "y"}}));
  EXPECT_EQ(h->run({"BAD"}), 1);
  EXPECT_NE(h->errors().find(u8"ﾌｧｲﾙ構造が異常です"), std::string::npos);
}

TEST_F(form_test, AttributesOfTheDefinition) {
  ASSERT_TRUE(harness_make_db("ATTR", {"番号,01,6", "日　付,1,0", "内　容,10,1"}, {}));
  ASSERT_TRUE(h->start({"Y=0", "ATTR"}));
  const s_form_field& serial = rec.form_desc->ff[0];
  EXPECT_EQ(serial.renban, 1);
  EXPECT_EQ(serial.fep_attribute_off, 1);
  EXPECT_EQ(serial.scroll_switch, 0);
  EXPECT_EQ(std::string(serial.tag), "番号");
  const s_form_field& date = rec.form_desc->ff[1];
  EXPECT_EQ(date.field_size, 80u);
  EXPECT_EQ(date.tag_len, 6);
  EXPECT_EQ(rec.form_desc->ff[2].scroll_switch, 1);
}

// ---- the first index

void indexed_database() {
  std::vector<std::vector<std::string>> records;
  const char* names[] = {"delta", "alpha", "charlie", "bravo"};
  for (int i = 0; i < 4; ++i) records.push_back({names[i], std::to_string(4 - i)});
  ASSERT_TRUE(harness_make_db("IX", {"NAME,1,0", "NUM,1,0"}, records,
                              {{"byname", {"NAME,1,0"}}, {"bynum", {"NUM,1,0"}}}));
}

std::string current_name() { return rec.field_ptr[0] ? rec.field_ptr[0] : "(none)"; }

TEST_F(form_test, TheFirstIndexAndRecordFollowTheSwitches) {
  indexed_database();
  struct c {
    std::vector<std::string> args;
    const char* index;
    const char* first;
  };
  const c cases[] = {
      {{"IX"}, "bynum", "bravo"},       // the newest descriptor is the first name
      {{"I=BYNAME", "IX"}, "byname", "alpha"},
      {{"I=none", "IX"}, "bynum", "bravo"},
      {{"-R", "I=byname", "IX"}, "byname", "delta"},
      {{"-P", "IX"}, "Physical Index", "delta"},
      {{"I=byname", "-P", "IX"}, "Physical Index", "delta"},  // -P empties I=
      {{"-R", "-P", "IX"}, "Physical Index", "delta"},        // no last-record jump there
  };
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    ASSERT_TRUE(h->start(k.args)) << k.args[0];
    EXPECT_EQ(rec.index->index_name, k.index) << k.args[0];
    EXPECT_EQ(current_name(), k.first) << k.args[0];
  }
}

TEST_F(form_test, AnEmptyIndexGivesTheEmptyForm) {
  ASSERT_TRUE(harness_make_db("EMPTY", {"NAME,1,0", "MEMO,3,1"}, {}, {{"byname", {"NAME,1,0"}}}));
  ASSERT_TRUE(h->start({"EMPTY"}));
  EXPECT_EQ(rec.form_desc->no_data_flag, 1);
  EXPECT_EQ(rec.ff->text_size, 1u);
  EXPECT_EQ(static_cast<unsigned char>(rec.buffer[1]), 0xFF);
  EXPECT_EQ(h->row(3), "");
}

// -G: the saved position in block 0 of the index file.
void save_position(const char* db_name, int index_nbr, Tree_Cursor c) {
  Db_Obj* db = iopen_db(db_name, nullptr);
  ASSERT_NE(db, nullptr);
  Index_Obj* any = nullptr;
  for (auto& ix : db->index_list)
    if (ix->index_nbr > 0) any = ix.get();
  ASSERT_NE(any, nullptr);
  unsigned char b[10] = {static_cast<unsigned char>(index_nbr), static_cast<unsigned char>(index_nbr >> 8),
                         static_cast<unsigned char>(c.cur_status), 0,
                         static_cast<unsigned char>(c.cur_blk), static_cast<unsigned char>(c.cur_blk >> 8),
                         static_cast<unsigned char>(c.cur_blk >> 16), static_cast<unsigned char>(c.cur_blk >> 24),
                         static_cast<unsigned char>(c.cur_index), static_cast<unsigned char>(c.cur_index >> 8)};
  ASSERT_EQ(cbputkey(any->tree, b, 10, 0, 240), 1);
  ASSERT_EQ(iclose_db(db), 1);
}

TEST_F(form_test, SavedPositionIsWrittenAtTheEndAndTakenAtTheNextStart) {
  indexed_database();
  h->keys("SQ\r");  // one record on, then quit
  ASSERT_EQ(h->run({"-G", "I=byname", "IX"}), 0);
  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(h->start({"-G", "I=byname", "IX"}));
  EXPECT_EQ(current_name(), "bravo");
  // Without -G the saved position is not used.
  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(h->start({"I=byname", "IX"}));
  EXPECT_EQ(current_name(), "alpha");
}

TEST_F(form_test, ASavedPositionThatPointsAtNoLiveEntryIsIgnored) {
  indexed_database();
  int byname = 0;
  {
    Db_Obj* db = iopen_db("IX", nullptr);
    ASSERT_NE(db, nullptr) << isam_errno;
    byname = ihandle(db, "byname")->index_nbr;
    ASSERT_EQ(iclose_db(db), 1);
  }
  const Tree_Cursor bad[] = {
      {1, 999999, 0},   // a block past the end of the file
      {1, 1, 500},      // an entry past the block's entries
      {1, 0, 3},        // the control block
      {1, 1, 0},        // the first key of the file: an index description, not a key of this index
      {-3, 1, 1},       // not on an entry
  };
  for (const Tree_Cursor& c : bad) {
    h.reset();  // the database closed before the file is written
    save_position("IX", byname, c);
    h = std::make_unique<zor_harness>(80, 24);
    ASSERT_TRUE(h->start({"-G", "I=byname", "IX"})) << c.cur_blk << "/" << c.cur_index;
    EXPECT_EQ(current_name(), "alpha") << c.cur_blk << "/" << c.cur_index;
  }
  // A position saved for another index is not taken either.
  h.reset();
  save_position("IX", byname + 1, Tree_Cursor{1, 1, 0});
  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(h->start({"-G", "I=byname", "IX"}));
  EXPECT_EQ(current_name(), "alpha");
}

}  // namespace
