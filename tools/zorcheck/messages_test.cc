// zorcheck's texts: every finding the checker makes on a table of damaged
// databases has its Japanese form; the field definitions of a header.
#include "tools/zorcheck/messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/isam/isam_fixture.h"

namespace {

using namespace isam_testing;

TEST(Messages, FindingsInJapanese) {
  struct Case {
    const char* line;
    const char* japanese;
  };
  // The rows cover each table of forms. The last one has ": " and parentheses inside the quoted
  // names, which must stay part of the values and not be taken for the form's own punctuation.
  const Case cases[] = {
      {"slot 123: zero length", "ﾃﾞｰﾀﾌｧｲﾙの位置123: 長さが0"},
      {"index file: block 5: entry 2 key outside the block", "ｲﾝﾃﾞｯｸｽﾌｧｲﾙ: ﾌﾞﾛｯｸ5: ｴﾝﾄﾘ2のｷｰがﾌﾞﾛｯｸの外にある"},
      {"index \"読み\": record 13 has 0 keys", "ｲﾝﾃﾞｯｸｽ[読み]: ﾚｺｰﾄﾞ13のｷｰが0個"},
      {"index file: last_blk 900 is beyond the end of the file (4 blocks)",
       "ｲﾝﾃﾞｯｸｽﾌｧｲﾙ: last_blk 900がﾌｧｲﾙの終わり(4ﾌﾞﾛｯｸ)を越えている"},
      {"hole 40 (6 bytes): 0 size keys", "空き領域40(6ﾊﾞｲﾄ): 大きさｷｰが0個"},
      {"descriptor \"a: b\": no field named \"c (d)\"", "ｲﾝﾃﾞｯｸｽ定義[a: b]: ﾌｨｰﾙﾄﾞ[c (d)]が存在しない"},
  };
  for (const Case& c : cases) {
    // Set to the opposite of what is expected, here and in the unknown cases below, so that a call
    // which leaves the flag alone is noticed.
    bool known = false;
    EXPECT_EQ(zc_line(c.line, &known), c.japanese);
    EXPECT_TRUE(known) << c.line;
  }
  bool known = true;
  EXPECT_EQ(zc_line("a finding of a new kind", &known), "a finding of a new kind");
  EXPECT_FALSE(known);
  // The comma makes the call finish before known is read. Known prefixes with an unknown ending
  // must still count as an unknown form.
  EXPECT_FALSE((zc_line("index file: block 5: something new", &known), known));
}

TEST(Messages, TheTextsAreShiftJis) {
  Isam_Report r;
  // The expected text below is five katakana bytes and the digit, six in all. Its literal is split
  // before the 2 because a hex escape would otherwise take that digit in as well.
  r.records = 2;
  // ﾚｺｰﾄﾞ in half-width katakana, one byte each.
  EXPECT_EQ(zc_summary(r).substr(0, 6), "\xDA\xBA\xB0\xC4\xDE" "2");
}

TEST(Messages, FieldDefinitionsOfTheHeader) {
  // Line counts of one digit and of two are both accepted.
  EXPECT_TRUE(zc_field_problems({"名前,01,0", "住所,3,1", "番号,01,6"}).empty());
  EXPECT_EQ(zc_field_problems({}).size(), 1u);
  std::vector<std::string> p = zc_field_problems({"名前,01,0", "ABC,2", "memo"});
  ASSERT_EQ(p.size(), 2u);
  // rfind with position 0 tests for a beginning only, leaving the explanation after the name free
  // to change. The sound first field gives no line, yet the numbers still count it.
  EXPECT_EQ(p[0].rfind("ﾌｨｰﾙﾄﾞ2[ABC,2]", 0), 0u) << p[0];
  EXPECT_EQ(p[1].rfind("ﾌｨｰﾙﾄﾞ3[memo]", 0), 0u) << p[1];
}

class CheckerLines : public IsamDir {};

// Damages whose findings zorcheck must be able to say in Japanese.
TEST_F(CheckerLines, EveryFindingOfADamagedDatabaseIsKnown) {
  using Change = std::function<void(std::string& db, std::string& idx)>;
  // Reads four bytes, lowest first. The cast to unsigned char keeps a byte of 0x80 or more from
  // being sign-extended over the bytes already gathered.
  auto le32 = [](const std::string& f, int at) {
    std::int32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[at + i]);
    return v;
  };
  // Each change works on the bytes of the closed files. Block numbers read from the index file's
  // header are multiplied by 512, which must remain the block size given to isaminit below.
  const std::vector<std::pair<const char*, Change>> damages = {
      {"a value changed", [](std::string& db, std::string&) { db[db.size() - 3] ^= 1; }},
      {"a zero slot length", [](std::string& db, std::string&) { db[db.size() - 30] = db[db.size() - 29] = 0; }},
      {"a data file cut short", [](std::string& db, std::string&) { db.resize(db.size() - 5); }},
      {"a leaf zeroed",
       [&](std::string&, std::string& idx) { std::fill(idx.begin() + le32(idx, 10) * 512, idx.begin() + le32(idx, 10) * 512 + 512, '\0'); }},
      {"a leaf's links crossed",
       [&](std::string&, std::string& idx) { idx[le32(idx, 14) * 512 + 4] ^= 3; }},
      {"a key heap moved", [&](std::string&, std::string& idx) { idx[le32(idx, 14) * 512 + 14] ^= 8; }},
      {"the highest block beyond the end",
       [](std::string&, std::string& idx) {
         idx[8] = 1;
         // Byte 8 was changed, so the XOR of the twelve 16-bit words in bytes 0 to 23 is worked
         // out again and stored at 24, low byte first. The thirteen words then XOR to zero.
         unsigned p = 0;
         for (int i = 0; i < 12; ++i) p ^= static_cast<unsigned char>(idx[2 * i]) | (static_cast<unsigned char>(idx[2 * i + 1]) << 8);
         idx[24] = static_cast<char>(p & 0xFF);
         idx[25] = static_cast<char>(p >> 8);
       }},
  };
  for (const auto& [what, change] : damages) {
    SCOPED_TRACE(what);
    ASSERT_EQ(isaminit(8, 512), 1);
    Db_Obj* db = create("addr", {"名前,01,0", "読み,01,0"});
    ASSERT_NE(db, nullptr);
    // As 37 and 200 have no common factor, i * 37 % 200 gives each number from 0 to 199 once in
    // mixed order: 0, 37, 74 and so on, with 22 at i = 6. The second field's values are thus
    // distinct but not added in sorted order.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(add(db, nullptr, {"n" + std::to_string(i), "r" + std::to_string(i * 37 % 200)}), 1);
    ASSERT_EQ(imkindex(db, "読み順", ptrs({"読み,01,0"}).data(), nullptr, 0, nullptr), 1);
    // The database is closed before its files are read and altered, and icheck_file then opens the
    // altered ones afresh.
    ASSERT_EQ(iclose_db(db), 1);
    std::string data = file("ADDR.DB"), idx = file("ADDR.IDX");
    change(data, idx);
    put_file("ADDR.DB", data);
    put_file("ADDR.IDX", idx);
    Isam_Report r = icheck_file("addr");
    // Without this, a change that the checker did not notice would leave no lines to loop over and
    // the test would pass having shown nothing.
    EXPECT_NE(r.status, Isam_Report::sound);
    for (const std::string& line : r.lines) {
      bool known = false;
      zc_line(line, &known);
      EXPECT_TRUE(known) << line;
    }
    isamexit();
  }
}

}  // namespace
