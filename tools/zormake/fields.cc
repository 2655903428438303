#include "tools/zormake/fields.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sjis/sjis.h"
#include "tools/common/fielddef.h"

int mk_max_fields(int height) { return (height - 3) / 2; }

int mk_max_lines(int height, int nfields) { return height - nfields - 3; }

long mk_lines_value(const mk_field& f) { return std::atol(f.lines.c_str()); }

long mk_total_lines(const std::vector<mk_field>& fields) {
  long total = 0;
  for (const mk_field& f : fields) total += mk_lines_value(f);
  return total;
}

char mk_attr_digit(const mk_field& f) {
  int bits = 0;
  if (f.attr == '1') bits |= FIELD_VARIABLE;
  if (f.attr == '2') bits |= FIELD_SERIAL;
  if (f.fep == '1') bits |= FIELD_IME_OFF;
  return static_cast<char>('0' + bits);
}

std::string mk_field_definition(const mk_field& f) {
  return make_field_def(f.name, mk_lines_value(f), mk_attr_digit(f) - '0');
}

std::vector<std::string> mk_definitions(const std::vector<mk_field>& fields) {
  std::vector<std::string> defs;
  for (const mk_field& f : fields) defs.push_back(mk_field_definition(f));
  return defs;
}

namespace {

unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

bool mk_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (sjis_is_lead(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (fold(x) != fold(y)) return false;
  }
  return true;
}

const char* mk_attr_name(char attr) {
  if (attr == '1') return "不定長";
  if (attr == '2') return "連番　";
  return "固定長";
}

const char* mk_fep_name(char fep) { return fep == '0' ? "ｵﾝ " : "ｵﾌ "; }

bool mk_short_variable_field(const std::vector<mk_field>& fields) {
  for (const mk_field& f : fields)
    if (f.attr == '1' && mk_lines_value(f) < 2) return true;
  return false;
}

namespace {

mk_fault fault(const char* message, int field, mk_position pos) {
  mk_fault f;
  f.message = message;
  f.field = field;
  f.position = pos;
  return f;
}

int second_serial(const std::vector<mk_field>& fields) {
  int seen = 0;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].attr == '2' && ++seen == 2) return static_cast<int>(i);
  return -1;
}

mk_fault check_one(const mk_field& f, int i) {
  if (f.attr == '1' && mk_lines_value(f) < 2)
    return fault("不定長ﾌｨｰﾙﾄﾞは2行以上設定してください。[ﾘﾀｰﾝ]", i, MK_AT_LINES);
  if (f.name.empty())
    return fault(
        "ﾌｨｰﾙﾄﾞ名が未確定です。強制終了は属性かFEPの位置でCTRL+Cとしてください。[ﾘﾀｰﾝ]", i,
        MK_AT_NAME);
  // A comma would end the name inside the stored definition.
  if (f.name.find(',') != std::string::npos)
    return fault("ﾌｨｰﾙﾄﾞ名に , は使えません。[ﾘﾀｰﾝ]", i, MK_AT_NAME);
  return {};
}

}  // namespace

mk_fault mk_check_fields(const std::vector<mk_field>& fields, int max_lines) {
  if (mk_total_lines(fields) > max_lines)
    return fault("フィールド数が超過しました。[ﾘﾀｰﾝ]", -1, MK_AT_NAME);
  int serial = second_serial(fields);
  if (serial >= 0) return fault("連番ﾌｨｰﾙﾄﾞは1つのみ設定できます。[ﾘﾀｰﾝ]", serial, MK_AT_ATTR);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    mk_fault f = check_one(fields[i], static_cast<int>(i));
    if (f.message) return f;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (mk_same_name(fields[i].name, fields[j].name))
        return fault("おなじフィールド名は使えません。[ﾘﾀｰﾝ]", static_cast<int>(i), MK_AT_NAME);
  return {};
}

bool mk_is_key_field(std::string_view definition) {
  field_def d;
  if (!parse_field_def(definition, d)) return false;
  return (d.attribute & (FIELD_VARIABLE | FIELD_SERIAL)) == 0;
}

mk_keys mk_parse_keys(std::string_view typed, const std::vector<std::string>& definitions) {
  mk_keys keys;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = typed.find(',', start);
    std::string token(typed.substr(start, comma == std::string_view::npos ? comma : comma - start));
    long n = std::atol(token.c_str());
    keys.number = static_cast<int>(n);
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
    std::snprintf(buf, sizeof buf, "[%d]番のエラーです。", isam_err);
    text = buf;
  }
  return text;
}
