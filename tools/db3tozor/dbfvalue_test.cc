/*
 * Checks the field conversion without any file: a table of raw bytes and expected values goes
 * through dbf_value, and two further tests cover memo detection and the display names. Types
 * appear in both cases because dbf_type is expected to fold them.
 */
#include "tools/db3tozor/dbfvalue.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// Sets only type and length; the conversion functions tested here use nothing else of the field.
dbf_field field(char type, unsigned length) {
  dbf_field f;
  f.type = type;
  f.length = length;
  return f;
}

struct value_case {
  char type;
  std::string bytes;
  bool zenkaku;
  std::string expect;
};

TEST(DbfValue, ByType) {
  // The s suffix keeps the bytes from an embedded NUL on; without it "ab\0\0" would reach the test
  // as plain "ab". In the last entry FA stands alone, the NUL gives one blank and 81 40 gives two,
  // so four bytes stay four.
  const value_case cases[] = {
      {'C', "  ab      ", false, "ab"},
      {'c', "\tx y\r\n", false, "x y"},
      {'C', "          ", false, ""},
      {'C', "ab\0\0"s, false, "ab"},
      {'N', "  12.50", false, "  12.50"},
      {'N', "    ", false, "    "},
      {'N', "12\0"s, false, "12 "},
      {'L', "T", false, "T"},
      {'L', "y", false, "y"},
      {'L', "?", false, "?"},
      {'L', "F", false, ""},
      {'L', "f", false, ""},
      {'L', "N", false, ""},
      {'l', "n", false, ""},
      {'D', "19910709", false, "1991/07/09"},
      {'d', "20001231", false, "2000/12/31"},
      {'D', "        ", false, ""},
      {'D', "1991 7 9", false, "1991 7 9"},
      {'D', " 910709 ", false, "910709"},
      {'X', " raw \0"s, false, " raw  "},
      // Full-width spaces: two blanks each with -z, kept without it.
      {'C', "　山田　", true, "山田"},
      {'C', "　山田　", false, "　山田　"},
      {'C', "山　田", true, "山  田"},
      {'N', "　１", true, "  １"},
      // A trail byte 0x81 followed by 0x40 is not a full-width space.
      {'C', "\x88\x81\x40", true, "\x88\x81\x40"},
      // A lead byte before a NUL is no pair: the NUL still becomes a blank.
      {'X', "\xFA\0\x81\x40"s, true, "\xFA   "},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " [" + c.bytes + "]");
    // The field is exactly as long as its bytes, so the limit below is tight: 19910709 gives 10
    // bytes against a limit of 8 + 2.
    dbf_field f = field(c.type, static_cast<unsigned>(c.bytes.size()));
    std::string v = dbf_value(f, c.bytes, c.zenkaku);
    EXPECT_EQ(v, c.expect);
    EXPECT_LE(v.size(), dbf_value_max(f));
    EXPECT_EQ(v.find('\0'), std::string::npos);
  }
}

TEST(DbfValue, MemoFieldsAreKnown) {
  EXPECT_TRUE(dbf_is_memo(field('M', 10)));
  EXPECT_TRUE(dbf_is_memo(field('m', 10)));
  EXPECT_FALSE(dbf_is_memo(field('C', 10)));
}

TEST(DbfValue, TypeNamesAreTheShiftJisTexts) {
  // Spelled out as bytes, so the check does not depend on how this source file is encoded.
  EXPECT_EQ(dbf_type_name(field('C', 1)), "\x95\xB6\x8E\x9A\x8C\x5E");  // 文字型
  EXPECT_EQ(dbf_type_name(field('n', 1)), "\x90\x94\x8E\x9A\x8C\x5E");  // 数字型
  EXPECT_EQ(dbf_type_name(field('D', 1)), "日付型");
  EXPECT_EQ(dbf_type_name(field('L', 1)), "論理型");
  EXPECT_EQ(dbf_type_name(field('M', 1)), "メモ型");
  EXPECT_EQ(dbf_type_name(field('F', 1)), "F");
}

}  // namespace
