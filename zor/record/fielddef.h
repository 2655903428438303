// Field definitions: the name a database stores for each field, which also
// carries how the field is shown and edited, and the rules a program keeps
// when it writes the definitions of a new database.
//
// Stored form (the field name in the data file):  name,lines,attribute
//   name       the field's tag: any bytes but ','; double-byte characters
//              allowed (a comma, 0x2C, is never a second byte)
//   lines      decimal screen rows; writers put at least two digits ("03"),
//              readers take any decimal text
//   attribute  one digit, a bit set: 1 variable length, 2 serial number,
//              4 input method off; 0 is fixed length with the input method on
// e.g. "住所,03,1", "番号,01,6". A name without two commas makes the database
// unusable.
//
// Rules for a new database, kept by every program that creates one: lines
// at least 1; the attribute one of 0 1 2 4 5 6 (3 and 7 would be a variable
// length serial number); a variable-length field has at least 2 lines; at
// most one serial-number field; the lines of all fields within the screen's
// limit. A program that lets a person name the fields also wants names that
// are not empty, hold no comma and are distinct (ASCII letters compared
// without case, double-byte characters exactly).
//
// Nothing here draws or reads keys; the texts of the faults belong to the
// programs, which report them in their own words and order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum field_attr_bits { FIELD_VARIABLE = 1, FIELD_SERIAL = 2, FIELD_IME_OFF = 4 };

// field_def::attribute when the written attribute is not exactly one
// character, and when that character is not a digit.
constexpr int FIELD_ATTR_NOT_ONE = -1;
constexpr int FIELD_ATTR_NOT_DIGIT = 99;

struct field_def {
  std::string name;   // the tag, up to the first comma
  long lines = 0;
  int attribute = 0;
  bool variable() const { return attribute >= 0 && (attribute & FIELD_VARIABLE) != 0; }
  bool serial() const { return attribute >= 0 && (attribute & FIELD_SERIAL) != 0; }
  bool ime_off() const { return attribute >= 0 && (attribute & FIELD_IME_OFF) != 0; }
  // A fixed-length field that is no serial number: the fields an index
  // made by a person may key on.
  bool key_field() const { return attribute >= 0 && (attribute & (FIELD_VARIABLE | FIELD_SERIAL)) == 0; }
};

// ---- the stored form
// "name,LL,A" with the lines as at least two digits.
std::string field_def_make(std::string_view name, long lines, int attribute);
std::string field_def_make(const field_def& d);
// Splits a stored name as a reader does (any decimal text for the lines, the
// attribute's leading digits); false when it lacks the two commas.
[[nodiscard]] bool field_def_parse(std::string_view stored, field_def& out);

// ---- a definition as a person writes it ("住所,3,1")
// Splits at the first two commas. The lines may have blanks around them;
// when they are not a decimal number lines is -1. The attribute must be one
// digit: otherwise attribute is FIELD_ATTR_NOT_ONE or FIELD_ATTR_NOT_DIGIT.
// False when there are not two commas.
[[nodiscard]] bool field_def_read(std::string_view written, field_def& out);

// ---- rules
enum class field_fault {
  none,
  bad_lines,       // lines below 1 (or not a number)
  too_many_lines,  // one field's lines, or all fields' lines, above the limit
  attribute_text,  // the attribute is not exactly one character
  bad_attribute,   // the attribute is not one of 0 1 2 4 5 6
  second_serial,   // a serial-number field after another
  short_variable,  // a variable-length field with fewer than 2 lines
  empty_name,
  comma_in_name,
  same_name,       // equal to the name of an earlier field
};

bool field_attribute_valid(int attribute);
bool field_short_variable(const field_def& d);
// Names equal with ASCII letters folded; double-byte characters exactly.
bool field_same_name(std::string_view a, std::string_view b);
long field_total_lines(const std::vector<field_def>& fields);

// The definitions of a new database taken one at a time (a loader reading
// them from a file): each is checked against the limits and the ones taken
// before it, and counted in when it is sound. The first fault, in this
// order: lines (bad_lines below 1, too_many_lines above max_lines), the
// total above max_total_lines, attribute_text, bad_attribute,
// second_serial, short_variable.
struct field_tally {
  int count = 0;
  long total_lines = 0;
  bool have_serial = false;
};
field_fault field_def_admit(field_tally& tally, const field_def& d, long max_lines,
                            long max_total_lines);

// A whole layout laid out by a person (the database creator), checked in
// this order: the total above max_total_lines; a second serial-number
// field; then field by field bad_lines, short_variable, empty_name,
// comma_in_name, bad_attribute; then a name equal to an earlier one. `field` is the field at fault (-1 for the total).
struct field_check {
  field_fault fault = field_fault::none;
  int field = -1;
};
field_check field_layout_check(const std::vector<field_def>& fields, long max_total_lines);
