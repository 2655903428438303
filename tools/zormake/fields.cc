/*
 * Turns the text the user entered for each field into the numbers and bits of a field_def, and
 * from there into stored definitions, screen texts and fault messages. Both the checks and the
 * encoding go through mk_field_def, so what is checked is what gets written. The layout rules are
 * applied by field_layout_check, and fault_for only translates its result into a message and a
 * cursor position. Key numbers are checked against finished definition strings instead. No state
 * is kept between calls.
 */
#include "tools/zormake/fields.h"

#include <cstdio>
#include <cstdlib>

// At this count each field can still have one line: with height 24, (24 - 3) / 2 gives 10 fields,
// and mk_max_lines(24, 10) leaves 11 lines.
int mk_max_fields(int height) { return (height - 3) / 2; }

int mk_max_lines(int height, int nfields) { return height - nfields - 3; }

// Empty or non-numeric text counts as 0 lines, since atol reports no error.
long mk_lines_value(const mk_field& f) { return std::atol(f.lines.c_str()); }

long mk_total_lines(const std::vector<mk_field>& fields) {
  long total = 0;
  for (const mk_field& f : fields) total += mk_lines_value(f);
  return total;
}

field_def mk_field_def(const mk_field& f) {
  int bits = 0;
  if (f.attr == '1') bits |= FIELD_VARIABLE;
  if (f.attr == '2') bits |= FIELD_SERIAL;
  if (f.fep == '1') bits |= FIELD_IME_OFF;
  return field_def{f.name, mk_lines_value(f), bits};
}

std::string mk_field_definition(const mk_field& f) { return field_def_make(mk_field_def(f)); }

std::vector<std::string> mk_definitions(const std::vector<mk_field>& fields) {
  std::vector<std::string> defs;
  for (const mk_field& f : fields) defs.push_back(mk_field_definition(f));
  return defs;
}

// The texts are equally wide, the serial one padded with a double-byte space, so a new choice
// drawn over the old leaves no remains.
const char* mk_attr_name(char attr) {
  if (attr == '1') return "不定長";
  if (attr == '2') return "連番　";
  return "固定長";
}

const char* mk_fep_name(char fep) { return fep == '0' ? "ｵﾝ " : "ｵﾌ "; }

bool mk_short_variable_field(const std::vector<mk_field>& fields) {
  for (const mk_field& f : fields)
    if (field_short_variable(mk_field_def(f))) return true;
  return false;
}

namespace {

// What the user is told of each fault, and where the cursor goes.
mk_fault fault_for(const field_check& c) {
  mk_fault f;
  f.field = c.field;
  switch (c.fault) {
    // Returns a fresh mk_fault, so the message stays null and the field -1.
    case field_fault::none: return {};
    case field_fault::too_many_lines:
      f.message = "フィールド数が超過しました。[ﾘﾀｰﾝ]";
      // The total belongs to no single field, so the cursor stays where it was.
      f.field = -1;
      break;
    case field_fault::second_serial:
      f.message = "連番ﾌｨｰﾙﾄﾞは1つのみ設定できます。[ﾘﾀｰﾝ]";
      f.position = MK_AT_ATTR;
      break;
    case field_fault::short_variable:
      f.message = "不定長ﾌｨｰﾙﾄﾞは2行以上設定してください。[ﾘﾀｰﾝ]";
      f.position = MK_AT_LINES;
      break;
    case field_fault::comma_in_name:
      // A comma would end the name inside the stored definition.
      f.message = "ﾌｨｰﾙﾄﾞ名に , は使えません。[ﾘﾀｰﾝ]";
      break;
    case field_fault::same_name: f.message = "おなじフィールド名は使えません。[ﾘﾀｰﾝ]"; break;
    default:  // an empty name: the lines and attributes the screen offers are sound
      f.message =
          "ﾌｨｰﾙﾄﾞ名が未確定です。強制終了は属性かFEPの位置でCTRL+Cとしてください。[ﾘﾀｰﾝ]";
      break;
  }
  return f;
}

}  // namespace

mk_fault mk_check_fields(const std::vector<mk_field>& fields, int max_lines) {
  std::vector<field_def> defs;
  for (const mk_field& f : fields) defs.push_back(mk_field_def(f));
  return fault_for(field_layout_check(defs, max_lines));
}

bool mk_is_key_field(std::string_view definition) {
  field_def d;
  return field_def_parse(definition, d) && d.key_field();
}

mk_keys mk_parse_keys(std::string_view typed, const std::vector<std::string>& definitions) {
  mk_keys keys;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = typed.find(',', start);
    // Without a further comma the length is npos and the rest is taken. An empty token, as in
    // "1,,3", reads as 0 and is refused below.
    std::string token(typed.substr(start, comma == std::string_view::npos ? comma : comma - start));
    long n = std::atol(token.c_str());
    // Set before the checks so that each refusal carries its number.
    keys.number = static_cast<int>(n);
    // Must come before definitions[n - 1] is read.
    if (n <= 0 || n > static_cast<long>(definitions.size())) {
      keys.error = mk_keys::out_of_range;
      return keys;
    }
    if (!mk_is_key_field(definitions[n - 1])) {
      keys.error = mk_keys::not_fixed;
      return keys;
    }
    for (int f : keys.fields)
      if (f == n - 1) {
        keys.error = mk_keys::repeated;
        return keys;
      }
    keys.fields.push_back(static_cast<int>(n - 1));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  keys.number = 0;
  return keys;
}

std::string mk_index_error_text(int isam_err, int cb_err, bool* ask_again) {
  *ask_again = false;
  if (isam_err == 17) {
    *ask_again = true;
    return "同名のインデックスがあります。";
  }
  std::string text;
  if (isam_err == 1 || isam_err == 7) {
    text = "書き込みエラーとなりました。";
    if (isam_err == 1) text += "Disk Full?";
  } else if (isam_err == 2 || (isam_err == 9 && cb_err == 15)) {
    text = "ｲﾝﾃﾞｯｸｽの初期化をしてください。";
  } else {
    char buf[64];
    // Other errors show just the engine's number, e.g. "[9]" when cb_err is not 15.
    std::snprintf(buf, sizeof buf, "[%d]番のエラーです。", isam_err);
    text = buf;
  }
  return text;
}
