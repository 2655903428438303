// The condition on records read through the engine, and the key orders
// of the O= setting handed to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/isam/isam_fixture.h"
#include "zor/search/condition.h"

namespace {

using isam_testing::IsamDir;
using isam_testing::Rec;

// Fixture for filtering real records: compile() leaves the parsed condition in the global kensaku,
// and passing() then tests each record against it, so compile() has to run first.
class SearchRecords : public IsamDir {
 protected:
  // Values of field `field` of the records the condition passes, walking
  // the index from its start.
  static std::vector<std::string> passing(Db_Obj* db, Index_Obj* index, int field) {
    std::vector<std::string> out;
    std::vector<char> buf(4096);
    std::vector<char*> f(db->field_count + 1);
    for (int r = ifindhead(db, index); r == 1; r = ifindnext(db, index)) {
      EXPECT_EQ(igetrec(db, index, f.data(), buf.data(), static_cast<int>(buf.size())), 1);
      // The field pointers lead into buf, which the next igetrec fills again; push_back copies the
      // field into a string of its own.
      if (str_condition(f.data(), db->field_count, 0) == 1) out.push_back(f[field]);
    }
    return out;
  }
  static void compile(const char* text, int nfields) {
    // A fresh state, so that nothing of the condition compiled before carries over into this one.
    kensaku = Kensaku_State{};
    kensaku.kensaku_buffer = text;
    kensaku.kensaku_op = 'F';
    ASSERT_EQ(kensaku_joken_check(0, 1, {nfields, 0}), 1);
  }
};

TEST_F(SearchRecords, FiltersStoredRecords) {
  ASSERT_EQ(isaminit(32, 512), 1);
  Db_Obj* db = create("ADDR", {"名前,1,0", "住所,2,1", "メモ,3,1"});
  ASSERT_NE(db, nullptr);
  const std::vector<Rec> recs = {
      {"青木\n", "東京都港区\n", "\n"},
      {"井上\n", "大阪府\n", "東京出張\n"},
      {"上田\n", "京都府\n", "\n"},
      {"江藤\n", "東京都\n新宿区\n", "メモ\n"},
      {"ア\n", "Ａ\n", "\n"},
  };
  for (const Rec& r : recs) ASSERT_EQ(add(db, nullptr, r), 1);
  Index_Obj* phys = ihandle(db, I_PHYSICAL);

  compile("[2]%=東京", 3);
  // 井上 has 東京 only in field 3, so the prefix test on field 2 leaves it out.
  EXPECT_EQ(passing(db, phys, 0), (std::vector<std::string>{"青木\n", "江藤\n"}));
  compile("[2]%#区||[3]東京", 3);
  // 青木 and 江藤 pass by the 区 before the final line end (江藤's is on its second line), 井上 by 東京出張 in
  // field 3.
  EXPECT_EQ(passing(db, phys, 0), (std::vector<std::string>{"青木\n", "井上\n", "江藤\n"}));
  compile("[2]%=東京&&[3]%*", 3);
  // A field holding just its line end counts as NULL: 青木 passes, while 江藤 has メモ there and drops
  // out.
  EXPECT_EQ(passing(db, phys, 0), (std::vector<std::string>{"青木\n"}));
  compile("[1]A", 3);  // the second byte of ア is 41
  EXPECT_TRUE(passing(db, phys, 0).empty());
  ASSERT_EQ(iclose_db(db), 1);
}

// Only the first character of the setting decides, so "12" acts as "1". An empty or unknown
// setting returns the current comparison, while "0" replaces even a set one with null, the
// engine's default order.
TEST(KeyOrderSetting, ChoosesTheComparison) {
  EXPECT_EQ(keycmp_setting("0", pure_cbkeycmp), nullptr);
  EXPECT_EQ(keycmp_setting("1", nullptr), &pure_cbkeycmp);
  EXPECT_EQ(keycmp_setting("2", nullptr), &rev_alpha);
  EXPECT_EQ(keycmp_setting("12", nullptr), &pure_cbkeycmp);
  EXPECT_EQ(keycmp_setting("3", rev_alpha), &rev_alpha);
  EXPECT_EQ(keycmp_setting("", rev_alpha), &rev_alpha);
  EXPECT_EQ(keycmp_setting("x", nullptr), nullptr);
}

// Walks index "key" of a new database made with the order of the setting.
class KeyOrders : public IsamDir {
 protected:
  std::vector<std::string> order(const char* setting, const std::vector<std::string>& values) {
    Cmp_Fn cmp = keycmp_setting(setting, nullptr);
    // Named after the setting, so the databases made within one test stay apart.
    std::string name = std::string("K") + setting;
    const char* fields[] = {"K,1,0", nullptr};
    Db_Obj* db = icreate_db(name.c_str(), 0, fields, cmp);
    EXPECT_NE(db, nullptr);
    if (!db) return {};
    const char* key[] = {"K,1,0", nullptr};
    EXPECT_EQ(imkindex(db, "key", key, nullptr, 0, cmp), 1);
    for (const std::string& v : values) {
      const char* r[] = {v.c_str(), nullptr};
      EXPECT_EQ(iaddrec(db, nullptr, r, 1), 1);
    }
    Index_Obj* ix = ihandle(db, "key");
    std::vector<std::string> out;
    char buf[64];
    char* f[2];
    for (int r = ifindhead(db, ix); r == 1; r = ifindnext(db, ix)) {
      EXPECT_EQ(igetrec(db, ix, f, buf, sizeof buf), 1);
      out.push_back(f[0]);
    }
    EXPECT_EQ(isam_testing::check(db), "");
    iclose_db(db);
    return out;
  }
};

TEST_F(KeyOrders, EachSettingOrdersTheIndex) {
  ASSERT_EQ(isaminit(32, 512), 1);
  const std::vector<std::string> values = {"b", "a", "ab", "B", "A"};
  // Descending byte order: b (62), ab (61 62), a (61), B (42), A (41); a longer key comes before
  // its own prefix.
  EXPECT_EQ(order("2", values), (std::vector<std::string>{"b", "ab", "a", "B", "A"}));
  EXPECT_EQ(order("1", values), (std::vector<std::string>{"A", "B", "a", "ab", "b"}));
  // The engine's default folds a-z onto A-Z.
  std::vector<std::string> folded = order("0", values);
  ASSERT_EQ(folded.size(), 5u);
  // Folded, a and A compare equal, so either may come first; ab follows both, and b and B take the
  // last two places.
  EXPECT_TRUE((folded[0] == "a" || folded[0] == "A") && (folded[1] == "a" || folded[1] == "A"));
  EXPECT_TRUE(folded[2] == "ab");
}

}  // namespace
