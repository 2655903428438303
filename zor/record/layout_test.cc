// The layout arithmetic, the stored layout record byte for byte, storing
// and recalling it through the index file (with the database closed and
// opened again in between), and what is refused: a block too small, a
// read-only index file, a failed write, a record that does not fit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "zor/record/form.h"
#include "zor/record/layout.h"
#include "zor/shell/testing.h"

namespace {

std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

s_form_field& field(int k) { return rec.form_desc->ff[static_cast<std::size_t>(k)]; }

// dsp_line of each field in field order.
std::vector<int> rows() {
  std::vector<int> out;
  for (int k = 0; k < rec.nfield; ++k) out.push_back(field(k).dsp_line);
  return out;
}

int total(const s_form& f) {
  int sum = f.space_line;
  for (const s_form_field& x : f.ff)
    if (!x.user_hidden) sum += x.field_line + 1;
  return sum;
}

class layout_test : public zor_test {
 protected:
  // A 2-row fixed field, a 5-row variable one, a 1-row fixed one, a
  // 3-row variable one (Y=0: no enlargement).
  void make(int block_size = 0) {
    const char* names[] = {"A,2,0", "B,5,1", "C,1,0", "D,3,1", nullptr};
    Db_Obj* db = icreate_db("P", block_size, names, nullptr);
    ASSERT_NE(db, nullptr);
    const char* keys[] = {"C,1,0", nullptr};
    ASSERT_EQ(imkindex(db, "byc", keys, nullptr, 0, nullptr), 1);
    const char* v[] = {"a\n", "b\n", "c\n", "d\n"};
    ASSERT_EQ(iaddrec(db, ihandle(db, I_PHYSICAL), v, 4), 1);
    ASSERT_EQ(iclose_db(db), 1);
  }
  bool open() { return h->start({"Y=0", "P"}); }
  // Runs body inside the program (keys typed meanwhile come from the script).
  void in_program(const std::function<void()>& body) {
    h->call([&] {
      body();
      return 0;
    });
  }
  std::string stored() {
    std::string idx = file_bytes(path("P.IDX"));
    return idx.size() >= 256 + 36 ? idx.substr(256, 36) : std::string();
  }
};

TEST_F(layout_test, HidingShowingAndRowsKeepTheFormsRowSum) {
  make();
  ASSERT_TRUE(open());
  in_program([&] {
    s_form& f = *rec.form_desc;
    const int sum = total(f);
    EXPECT_EQ(sum, f.field_total_lines + f.nfields);
    EXPECT_EQ(rows(), (std::vector<int>{3, 6, 12, 14}));
    // B hidden: its 5 rows and its tag row become spares; C and D move up.
    field(1).user_hidden = 1;
    f.space_line += field(1).field_line + 1;
    arrange_set();
    EXPECT_EQ(rows(), (std::vector<int>{3, -1, 6, 8}));
    EXPECT_EQ(total(f), sum);
    EXPECT_EQ(f.top_field, 0);
    EXPECT_EQ(f.last_field, 3);
    // D and A exchange places; D takes two of the spare rows.
    rec.arrange[0] = 3;
    rec.arrange[3] = 0;
    field(3).field_line += 2;
    f.space_line -= 2;
    arrange_set();
    EXPECT_EQ(rows(), (std::vector<int>{11, -1, 9, 3}));
    EXPECT_EQ(total(f), sum);
    EXPECT_TRUE(layout_custom(f));
    // Back to the defined layout.
    field_new();
    EXPECT_EQ(rows(), (std::vector<int>{3, 6, 12, 14}));
    EXPECT_FALSE(layout_custom(f));
    EXPECT_EQ(f.space_line, 0);
  });
}

TEST_F(layout_test, TheRecordByteForByte) {
  make();
  ASSERT_TRUE(open());
  in_program([&] {
    rec.arrange[0] = 2;  // C A B D
    rec.arrange[1] = 0;
    rec.arrange[2] = 1;
    field(3).user_hidden = 1;
    rec.form_desc->space_line = 4;
    rec.current_field = 1;
    arrange_set();
    std::string b = layout_encode();
    // "mel'coru", current 1, spares 4, then per i: arrange[i], rows of
    // field i, its first row (-1 hidden): C at 3, A at 5, B at 8.
    const unsigned char want[] = {'m', 'e', 'l', '\'', 'c', 'o', 'r', 'u', 1, 0, 4, 0,
                                  2, 0, 2, 0, 5, 0,  //
                                  0, 0, 5, 0, 8, 0,  //
                                  1, 0, 1, 0, 3, 0,  //
                                  3, 0, 3, 0, 0xFF, 0xFF};
    EXPECT_EQ(b, std::string(reinterpret_cast<const char*>(want), sizeof want));
  });
}

TEST_F(layout_test, AStoredLayoutComesBackAfterTheDatabaseIsOpenedAgain) {
  make();
  ASSERT_TRUE(open());
  std::string before = file_bytes(path("P.IDX"));
  h->keys("Y");  // 記憶させますか?
  int stored_result = 0;
  in_program([&] {
    rec.arrange[0] = 3;
    rec.arrange[3] = 0;
    field(1).user_hidden = 1;
    rec.form_desc->space_line = 6;
    rec.current_field = 2;
    arrange_set();
    stored_result = layout_store();
  });
  EXPECT_EQ(stored_result, 1);
  ASSERT_FALSE(h->pause_messages().empty());
  EXPECT_EQ(h->pause_messages().back(), u8"記憶しました");
  std::string after = file_bytes(path("P.IDX"));
  ASSERT_EQ(after.size(), before.size());
  // Only the record's bytes changed, and only in block 0.
  for (std::size_t i = 0; i < after.size(); ++i)
    if (i < 256 || i >= 256 + 36) {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  EXPECT_EQ(after.compare(256, 8, "mel'coru"), 0);
  EXPECT_FALSE(std::ifstream(path("P.JNL")).good());  // committed

  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(open());
  in_program([&] {
    EXPECT_EQ(rows(), (std::vector<int>{3, 6, 12, 14}));  // opened with the defined layout
    EXPECT_EQ(call_redsp(1), 1);
    EXPECT_EQ(rec.form_desc->dsp_status, 1);
    EXPECT_EQ(rows(), (std::vector<int>{9, -1, 7, 3}));
    EXPECT_EQ(rec.current_field, 2);
    EXPECT_EQ(rec.form_desc->space_line, 6);
  });
  h.reset();
  Isam_Report r = icheck_file("P");
  EXPECT_EQ(r.status, Isam_Report::sound) << r.text();
}

TEST_F(layout_test, NothingStoredKeepsTheLayout) {
  make();
  ASSERT_TRUE(open());
  in_program([&] {
    field(1).user_hidden = 1;
    rec.form_desc->space_line = 6;
    arrange_set();
    EXPECT_EQ(call_redsp(1), 0);
    EXPECT_EQ(rows(), (std::vector<int>{3, -1, 6, 8}));
    EXPECT_EQ(rec.form_desc->dsp_status, 0);
  });
  EXPECT_EQ(h->pause_messages().back(), u8"登録されていません");
}

TEST_F(layout_test, AStoredLayoutThatDoesNotFitIsNotApplied) {
  make();
  // Records of other databases: a fixed field with other rows, an order
  // that is no permutation, nothing shown, a current field past the end.
  auto good = [] {
    std::string b = "mel'coru";
    const unsigned char rest[] = {0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 1, 0, 5, 0, 6, 0,
                                  2, 0, 1, 0, 12, 0, 3, 0, 3, 0, 14, 0};
    b.append(reinterpret_cast<const char*>(rest), sizeof rest);
    return b;
  };
  std::vector<std::string> bad(4, good());
  bad[0][14] = 4;                        // A (fixed, 2 rows) with 4
  bad[1][12] = 1;                        // field 1 twice in the order
  for (int i = 0; i < 4; ++i) bad[2][16 + 6 * i] = bad[2][17 + 6 * i] = '\xFF';
  bad[3][8] = 4;                         // current position 4 of 4
  for (const std::string& b : bad) {
    h = std::make_unique<zor_harness>(80, 24);
    Db_Obj* db = iopen_db("P", nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(cbputkey(db->desc_tree, b.data(), static_cast<int>(b.size()), 0, 256), 1);
    ASSERT_EQ(iclose_db(db), 1);
    ASSERT_TRUE(open());
    in_program([&] {
      EXPECT_EQ(call_redsp(1), -1);
      EXPECT_EQ(rows(), (std::vector<int>{3, 6, 12, 14}));
      EXPECT_EQ(rec.current_field, 0);
    });
    EXPECT_EQ(h->pause_messages().back(), u8"記憶されたﾚｲｱｳﾄはﾌｨｰﾙﾄﾞの構成が違うので使いません");
  }
  // The good one applies.
  h = std::make_unique<zor_harness>(80, 24);
  Db_Obj* db = iopen_db("P", nullptr);
  ASSERT_NE(db, nullptr);
  std::string b = good();
  ASSERT_EQ(cbputkey(db->desc_tree, b.data(), static_cast<int>(b.size()), 0, 256), 1);
  ASSERT_EQ(iclose_db(db), 1);
  ASSERT_TRUE(open());
  in_program([&] { EXPECT_EQ(call_redsp(0), 1); });
}

TEST_F(layout_test, ABlockTooSmallIsRefusedAndTheNextBlockUntouched) {
  make(256);
  ASSERT_TRUE(open());
  std::string before = file_bytes(path("P.IDX"));
  h->keys("Y");
  in_program([&] {
    EXPECT_EQ(layout_block_size(), 256);
    EXPECT_EQ(layout_store(), 0);
    EXPECT_EQ(call_redsp(1), 0);
  });
  const std::vector<std::string>& m = h->pause_messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], u8"ｲﾝﾃﾞｯｸｽﾌｧｲﾙのﾌﾞﾛｯｸが小さいので記憶できません");
  EXPECT_EQ(m.back(), u8"登録されていません");
  EXPECT_EQ(file_bytes(path("P.IDX")), before);
}

TEST_F(layout_test, AReadOnlyIndexFileCannotStoreOne) {
  make();
  ASSERT_EQ(::chmod(path("P.IDX").c_str(), 0444), 0);
  if (::access(path("P.IDX").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every file";
  ASSERT_TRUE(h->start({"Y=0", "-P", "P"}));
  h->keys("Y");
  in_program([&] {
    rec.form_desc->dsp_status = 1;
    EXPECT_EQ(layout_store(), 0);
    EXPECT_EQ(rec.form_desc->dsp_status, 0);
  });
  EXPECT_EQ(h->pause_messages().back(), u8"ｲﾝﾃﾞｯｸｽﾌｧｲﾙがありません");
}

TEST_F(layout_test, WithoutItsIndexFileNoneCanBeStored) {
  make();
  ASSERT_EQ(::unlink(path("P.IDX").c_str()), 0);
  ASSERT_TRUE(h->start({"Y=0", "-P", "P"}));
  h->keys("Y");
  in_program([&] {
    EXPECT_EQ(layout_store(), 0);
    EXPECT_EQ(call_redsp(1), 0);
  });
  const std::vector<std::string>& m = h->pause_messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], u8"ｲﾝﾃﾞｯｸｽﾌｧｲﾙがありません");
  EXPECT_FALSE(std::ifstream(path("P.IDX")).good());
}

TEST_F(layout_test, AFailedWriteLeavesTheIndexFileAsItWas) {
  make();
  ASSERT_TRUE(open());
  std::string before = file_bytes(path("P.IDX"));
  bool stored_once = false;
  for (long ops = 0; ops < 30 && !stored_once; ++ops) {
    h->keys("Y");
    int r = 0;
    in_program([&] {
      field(2).user_hidden = 1;
      rec.form_desc->space_line = 2;
      arrange_set();
      dos_fail_io_after(ops, true);
      r = layout_store();
      dos_fail_io_after(-1, true);
    });
    if (r == 1) {  // the fault fell past the store's writes and syncs
      stored_once = true;
      break;
    }
    EXPECT_EQ(r, -1) << ops;
    EXPECT_EQ(h->pause_messages().back(), u8"ﾗｲﾄｴﾗｰ");
    EXPECT_EQ(file_bytes(path("P.IDX")).substr(0, 512), before.substr(0, 512)) << ops;
  }
  EXPECT_TRUE(stored_once);
  h.reset();
  Isam_Report rep = icheck_file("P");
  EXPECT_EQ(rep.status, Isam_Report::sound) << rep.text();
}

}  // namespace
