/*
 * Checks the stored text that make_field_def() writes and what parse_field_def() reads back or
 * refuses for lack of a comma.
 */
#include "tools/common/fielddef.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldDef, MakesTheStoredForm) {
  EXPECT_EQ(make_field_def("住所", 3, FIELD_VARIABLE), "住所,03,1");
  EXPECT_EQ(make_field_def("番号", 1, FIELD_SERIAL | FIELD_IME_OFF), "番号,01,6");
  // Two digits are the least width, not the greatest, so 120 stays whole.
  EXPECT_EQ(make_field_def("X", 120, 0), "X,120,0");
}

TEST(FieldDef, ParsesStoredNames) {
  field_def d;
  ASSERT_TRUE(parse_field_def("日　付,1,0", d));
  EXPECT_EQ(d.name, "日　付");
  EXPECT_EQ(d.lines, 1);
  EXPECT_EQ(d.attribute, 0);
  ASSERT_TRUE(parse_field_def("内　容,10,1", d));
  EXPECT_EQ(d.lines, 10);
  EXPECT_EQ(d.attribute, 1);
  EXPECT_FALSE(parse_field_def("ABC,2", d));
  EXPECT_FALSE(parse_field_def("ABC", d));
}

}  // namespace
