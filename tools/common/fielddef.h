// Field definitions as the database stores them, and the companion tools'
// way of speaking to the user.
//
// A field's name in the data file carries its display properties:
// "name,lines,attribute", e.g. "住所,03,1". The attribute is a bit set:
// 1 variable length, 2 serial number, 4 input method off. Writers put the
// lines as two digits; readers accept any decimal text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

enum field_attr_bits { FIELD_VARIABLE = 1, FIELD_SERIAL = 2, FIELD_IME_OFF = 4 };

struct field_def {
  std::string name;  // the tag, up to the first comma
  long lines = 0;
  int attribute = 0;
};

// "name,LL,A" with the lines as at least two digits.
std::string make_field_def(std::string_view name, long lines, int attribute);
// Splits a stored name; false when it lacks the two commas.
bool parse_field_def(std::string_view stored, field_def& out);

// Prints Shift-JIS text to a stream in the host's encoding.
void tool_print(std::FILE* to, std::string_view sjis);
