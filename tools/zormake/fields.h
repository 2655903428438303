// The field layout a user builds in zormake, the rules it must keep before
// it may become a database, and the texts made from it.
//
// Everything here is Shift-JIS. A layout is a list of fields, each with a
// name, an attribute ('0' fixed length, '1' variable length, '2' serial
// number), an input-method flag ('0' on, '1' off) and its screen lines as
// decimal text. The limits follow from the screen height H:
//   fields         1 .. (H - 3) / 2
//   lines in all   at most H - fields - 3
// and the rules of a new database's field definitions hold
// (zor/record/fielddef.h: one serial-number field at the most, a variable
// length field of 2 lines or more, names non-empty, without a comma and
// distinct with ASCII letters compared without case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zor/record/fielddef.h"

struct mk_field {
  std::string name;
  char attr = '0';
  char fep = '1';
  std::string lines = "1";
};

// Limits of the line editor (buffer sizes: the text holds one byte less).
constexpr int MK_NAME_LIMIT = 35;
constexpr int MK_LINES_LIMIT = 4;
constexpr int MK_COUNT_LIMIT = 4;
constexpr int MK_TEXT_LIMIT = 31;
// Indexes a user may define in one run.
constexpr int MK_MAX_INDEXES = 16;

int mk_max_fields(int height);
int mk_max_lines(int height, int nfields);
long mk_lines_value(const mk_field& f);
long mk_total_lines(const std::vector<mk_field>& fields);

// The field as a definition of zor/record/fielddef.h (attribute bits:
// variable length, serial number, input method off).
field_def mk_field_def(const mk_field& f);
// "name,LL,A", e.g. 住所,03,1.
std::string mk_field_definition(const mk_field& f);
std::vector<std::string> mk_definitions(const std::vector<mk_field>& fields);

// The names the attribute and input-method positions show.
const char* mk_attr_name(char attr);
const char* mk_fep_name(char fep);

// Where in a field the editing cursor stands.
enum mk_position { MK_AT_NAME = 0, MK_AT_ATTR = 1, MK_AT_FEP = 2, MK_AT_LINES = 3 };

// The first rule a layout breaks: the message to show (Shift-JIS, ending
// in "[ﾘﾀｰﾝ]") and where to put the cursor afterwards (field -1: leave it).
struct mk_fault {
  const char* message = nullptr;  // null when the layout is sound
  int field = -1;
  mk_position position = MK_AT_NAME;
};
mk_fault mk_check_fields(const std::vector<mk_field>& fields, int max_lines);

// True while a variable-length field is left at fewer than 2 lines.
bool mk_short_variable_field(const std::vector<mk_field>& fields);

// Key field numbers typed as "2,1": the field numbers (from 0) in key order,
// or the refusal. Only fixed-length fields that are no serial number may be
// keys (field_def::key_field).
struct mk_keys {
  enum { ok, out_of_range, not_fixed, repeated } error = ok;
  int number = 0;  // the number at fault, as typed
  std::vector<int> fields;
};
mk_keys mk_parse_keys(std::string_view typed, const std::vector<std::string>& definitions);
bool mk_is_key_field(std::string_view definition);

// The message for a failed index creation, from the engine's error numbers
// (shown followed by "[ﾘﾀｰﾝ]"); *ask_again is set when the user may simply
// choose another name.
std::string mk_index_error_text(int isam_err, int cb_err, bool* ask_again);
