/*
 * Checks the field definition functions through tables of cases: stored text made and split, the
 * attribute bits, definitions as a person writes them, and both ways of applying the rules.
 * Definitions for the loader's rules go through field_def_read first, so those rows cover reader
 * and rules together. Layouts are built directly from values instead. Many rows hold two faults at
 * once, which pins the order in which faults are reported.
 */
#include "zor/record/fielddef.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldDef, StoredFormBothWays) {
  EXPECT_EQ(field_def_make("住所", 3, FIELD_VARIABLE), "住所,03,1");
  EXPECT_EQ(field_def_make("番号", 1, FIELD_SERIAL | FIELD_IME_OFF), "番号,01,6");
  EXPECT_EQ(field_def_make("X", 120, 0), "X,120,0");
  struct Case {
    const char* stored;
    bool ok;
    const char* name;
    long lines;
    int attribute;
  } cases[] = {
      {"日　付,1,0", true, "日　付", 1, 0},
      {"内　容,10,1", true, "内　容", 10, 1},
      {"表,03,6", true, "表", 3, 6},     // 95 5C: the second byte is no separator
      {"\x95,2,1", true, "\x95", 2, 1},   // a lead byte without its trail, then the comma
      {"ｱｲ,2,1", true, "ｱｲ", 2, 1},      // half-width katakana
      {"a,b,c,2,1", true, "a", 0, 0},     // only the first two commas count
      {"ABC,2", false, "", 0, 0},
      {"ABC", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    field_def d;
    // An ASSERT ends the whole test at the first row whose result differs, so the rows after it
    // are not run.
    ASSERT_EQ(field_def_parse(c.stored, d), c.ok) << c.stored;
    // A refused text has no fields to compare; the values in such rows are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(d.name, c.name) << c.stored;
    EXPECT_EQ(d.lines, c.lines) << c.stored;
    EXPECT_EQ(d.attribute, c.attribute) << c.stored;
  }
}

TEST(FieldDef, AttributeBits) {
  field_def d;
  ASSERT_TRUE(field_def_parse("番号,01,6", d));
  // Attribute 6 is 2 + 4, so serial and input method off are set and variable is not.
  EXPECT_TRUE(d.serial());
  EXPECT_TRUE(d.ime_off());
  EXPECT_FALSE(d.variable());
  EXPECT_FALSE(d.key_field());
  ASSERT_TRUE(field_def_parse("名前,01,4", d));
  // Attribute 4 only turns the input method off, which doesn't stop a field from being a key.
  EXPECT_TRUE(d.key_field());
}

TEST(FieldDef, WrittenDefinitions) {
  struct Case {
    const char* written;
    bool ok;
    long lines;
    int attribute;
  } cases[] = {
      {"住所,3,1", true, 3, 1},
      {"住所, 3 ,1", true, 3, 1},
      {"a,x,1", true, -1, 1},
      {"a,,1", true, -1, 1},
      {"a,3,12", true, 3, FIELD_ATTR_NOT_ONE},
      {"a,3,", true, 3, FIELD_ATTR_NOT_ONE},
      {"a,3,x", true, 3, FIELD_ATTR_NOT_DIGIT},
      {"a,3", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that no value from an earlier row can make a later one pass.
    field_def d;
    ASSERT_EQ(field_def_read(c.written, d), c.ok) << c.written;
    if (!c.ok) continue;
    EXPECT_EQ(d.lines, c.lines) << c.written;
    EXPECT_EQ(d.attribute, c.attribute) << c.written;
  }
}

// A loader's definitions, one after another, with 32 lines per field and in
// all: each row is checked after the rows before it in the same group.
TEST(FieldDef, AdmitsDefinitionsOneAtATime) {
  struct Step {
    const char* written;
    field_fault want;
  };
  // The first group fills the limit exactly, 30 + 2 = 32, so one more line is refused. In the
  // second, "d,1,4" is taken after a refused serial field, which shows that a refusal doesn't
  // block what follows.
  const std::vector<std::vector<Step>> groups = {
      {{"a,30,1", field_fault::none}, {"b,2,2", field_fault::none}, {"c,1,0", field_fault::too_many_lines}},
      {{"b,1,2", field_fault::none}, {"c,1,6", field_fault::second_serial}, {"d,1,4", field_fault::none}},
      {{"a,1,1", field_fault::short_variable}, {"a,2,5", field_fault::none}},
      {{"a,1,3", field_fault::bad_attribute}, {"a,1,7", field_fault::bad_attribute}},
      {{"a,1,x", field_fault::bad_attribute}, {"a,1,12", field_fault::attribute_text}},
      {{"a,0,0", field_fault::bad_lines}, {"a,x,0", field_fault::bad_lines}},
      {{"a,33,0", field_fault::too_many_lines}},
      {{"a,40,12", field_fault::too_many_lines}},   // the lines are judged first
      {{"a,1,13", field_fault::attribute_text}},
  };
  for (const auto& group : groups) {
    // Each group starts from an empty tally; within a group it carries the total and the serial
    // flag from row to row.
    field_tally tally;
    for (const Step& s : group) {
      field_def d;
      ASSERT_TRUE(field_def_read(s.written, d)) << s.written;
      EXPECT_EQ(field_def_admit(tally, d, 32, 32), s.want) << s.written;
    }
  }
  // The groups look only at the returned fault, so the tally's own numbers are checked here.
  field_tally tally;
  field_def d{"a", 5, 0};
  ASSERT_EQ(field_def_admit(tally, d, 32, 32), field_fault::none);
  EXPECT_EQ(tally.count, 1);
  EXPECT_EQ(tally.total_lines, 5);
}

// Builds a definition without parsing, since a split at the first comma could never give a name
// such as "A,B".
field_def fd(const char* name, long lines, int attribute) { return field_def{name, lines, attribute}; }

// A person's layout, checked as a whole in the creator's order.
TEST(FieldDef, ChecksALayout) {
  // field is the index expected in the result, or -1 when the total is at fault or there is no
  // fault. In the row with an empty name at 0 and a short variable field at 1, the lower index
  // wins, because each field is judged completely before the next. The pair 83 41 and 83 61
  // differs only in second bytes that equal 'A' and 'a', so folding case byte by byte would
  // wrongly match them.
  struct Case {
    std::vector<field_def> fields;
    long max_total;
    field_fault fault;
    int field;
  } cases[] = {
      {{fd("A", 1, 0), fd("B", 3, 1)}, 11, field_fault::none, -1},
      {{fd("ABC", 1, 0), fd("abc", 1, 0)}, 11, field_fault::same_name, 1},
      {{fd("ア", 1, 0), fd("ヂ", 1, 0)}, 11, field_fault::none, -1},   // 83 41 / 83 61
      {{fd("A", 6, 0), fd("B", 6, 0)}, 11, field_fault::too_many_lines, -1},
      {{fd("A", 1, 2), fd("B", 1, 0), fd("C", 1, 6)}, 11, field_fault::second_serial, 2},
      {{fd("A", 1, 0), fd("B", 1, 1)}, 11, field_fault::short_variable, 1},
      {{fd("A", 1, 0), fd("", 1, 0)}, 11, field_fault::empty_name, 1},
      {{fd("A,B", 1, 0)}, 11, field_fault::comma_in_name, 0},
      // The order: the total before a short field, a short field before a
      // missing name, any of them before equal names.
      {{fd("A", 1, 1), fd("B", 11, 0)}, 11, field_fault::too_many_lines, -1},
      {{fd("", 1, 0), fd("A", 1, 1)}, 11, field_fault::empty_name, 0},
      {{fd("A", 1, 0), fd("a", 1, 0), fd("", 1, 0)}, 11, field_fault::empty_name, 2},
  };
  for (const Case& c : cases) {
    field_check got = field_layout_check(c.fields, c.max_total);
    // The message reads fields[0], so every row needs at least one field.
    EXPECT_EQ(got.fault, c.fault) << c.fields.size() << " fields, first " << c.fields[0].name;
    EXPECT_EQ(got.field, c.field) << c.fields.size() << " fields, first " << c.fields[0].name;
  }
}

}  // namespace
