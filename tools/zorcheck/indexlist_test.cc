// Reading the #MKINDEX list of a batch file against a database's fields.
#include "tools/zorcheck/indexlist.h"

#include <gtest/gtest.h>

namespace {

// The stored form writes the line count with two digits ("01"), while CREATE_HEAD below writes
// "1". The creating test therefore passes only if the reader brings both to one form before
// comparing them.
const std::vector<std::string> FIELDS = {"名前,01,0", "読み,01,0", "住所,03,1"};

const char* CREATE_HEAD =
    "住所録を作る\n"
    "#START\n"
    "\n"
    "#CREATE\n\"addr\"\n\"3\"\n\"名前,1,0\"\n\"読み,1,0\"\n\"住所,3,1\"\n";

TEST(IndexList, TheDefinitionsOfACreatingFile) {
  // The second command is in lower case and must still be taken. The #MKINDEX after #APPEND must
  // not be, as the list has ended there, which is why two definitions are expected and not three.
  std::string text = std::string(CREATE_HEAD) +
                     "#MKINDEX\n\"読み順\"\n\"2\"\n"
                     "#INDEX\n\"読み順\"\n"
                     "#mkindex\n\"住所と名前\"\n\"3,1\"\n"
                     "#APPEND\n\"a\",\n\"b\",\n\"c\"\n#1\n#MKINDEX\n\"not\"\n\"1\"\n#END\n";
  std::vector<Irepair_Desc> out;
  zc_list_error err;
  ASSERT_TRUE(zc_read_index_list(text, FIELDS, out, err)) << err.text;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "読み順");
  EXPECT_EQ(out[0].fields, (std::vector<std::string>{"読み,01,0"}));
  EXPECT_EQ(out[1].name, "住所と名前");
  // Key fields keep the order of the list, so "3,1" gives the third field first.
  EXPECT_EQ(out[1].fields, (std::vector<std::string>{"住所,03,1", "名前,01,0"}));
}

TEST(IndexList, AnOpeningFileNamesFieldsByNumber) {
  std::vector<Irepair_Desc> out;
  zc_list_error err;
  ASSERT_TRUE(zc_read_index_list("#START\n#OPEN\n\"addr\"\n#MKINDEX\n\"x\"\n\"1,2\"\n#END\n", FIELDS, out, err))
      << err.text;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].fields, (std::vector<std::string>{"名前,01,0", "読み,01,0"}));
}

TEST(IndexList, FilesThatDoNotFitAreRefusedWithTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    long line;
    const char* message;
  };
  std::string head = CREATE_HEAD;
  std::vector<Case> cases = {
      {"no #START", "#CREATE\n\"addr\"\n", 0, "[#START]がありません。"},
      {"no opening block", "#START\n#MKINDEX\n\"x\"\n\"1\"\n", 2, "#OPENか、#CREATEが発見できません。"},
      {"another field count", "#START\n#CREATE\n\"addr\"\n\"2\"\n\"名前,1,0\"\n\"読み,1,0\"\n", 4,
       "フィールド数2がデータベースの3と違います。"},
      {"another field",
       "#START\n#CREATE\n\"addr\"\n\"3\"\n\"名前,1,0\"\n\"よみ,1,0\"\n\"住所,3,1\"\n#MKINDEX\n\"x\"\n\"1\"\n", 6,
       "フィールド[よみ,01,0]がデータベースの[読み,01,0]と違います。"},
      {"a field number beyond the fields", head + "#MKINDEX\n\"x\"\n\"1,4\"\n", 12, "フィールド番号定義エラー"},
      {"a name without quotes", head + "#MKINDEX\nx\n\"1\"\n", 11, "””符号が正しくありません。[x]"},
      {"a block cut short", head + "#MKINDEX\n\"x\"\n", 11, "[インデックス番号の定義]がありません。"},
      {"an unknown command", head + "#SORT\n", 10, "このコマンド[SORT]はありません。"},
      {"no index at all", head + "#END\n", 0, "#MKINDEXがありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Irepair_Desc> out;
    zc_list_error err;
    EXPECT_FALSE(zc_read_index_list(c.text, FIELDS, out, err));
    EXPECT_EQ(err.line, c.line);
    EXPECT_EQ(err.text, c.message);
  }
}

}  // namespace
