/*
 * Collects the #MKINDEX definitions of a batch definition file as index descriptions, without
 * running the batch. zc_read_index_list skips to #START, requires #CREATE or #OPEN next, then
 * walks the commands until #APPEND, #LIST or #END. The helpers share one list_reader, whose line
 * position moves forward only, so each must consume exactly the value lines of its command. They
 * return false once the error is filled in, and callers pass that straight up.
 */
#include "tools/zorcheck/indexlist.h"

#include "platform/sjis/sjis.h"

namespace {

// Holds references to the caller's field list and error, so it must not outlive either.
struct list_reader {
  bat_reader rd;
  const std::vector<std::string>& fields;
  zc_list_error& err;
};

bool fail(list_reader& r, std::string text) {
  r.err.line = r.rd.line_no;
  r.err.text = std::move(text);
  return false;
}

bool fail_code(list_reader& r, int code, std::string_view arg = {}) {
  std::string text = bat_message(code, arg);
  while (!text.empty() && text.front() == '\n') text.erase(text.begin());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return fail(r, text);
}

// The next line as a quoted value; error `missing` (46) names what is lacking.
bool value_line(list_reader& r, const char* missing, std::string_view& value) {
  std::string_view line;
  if (!bat_next_line(r.rd, line)) return fail_code(r, 46, missing);
  if (!bat_quoted(line, value)) return fail_code(r, 0, line);
  return true;
}

bool skip_to_start(list_reader& r) {
  std::string_view line;
  while (bat_next_line(r.rd, line))
    if (line == "#START") return true;
  fail_code(r, 46, "#START");
  r.err.line = 0;
  return false;
}

// The #CREATE block: its fields must be the database's.
bool read_create(list_reader& r) {
  std::string_view value;
  if (!value_line(r, "データベース名", value)) return false;
  if (!value_line(r, "フィールド数", value)) return false;
  int count = 0;
  bat_err e;
  if (!bat_parse_field_count(value, count, e)) return fail_code(r, e.code, e.arg);
  if (count != static_cast<int>(r.fields.size()))
    return fail(r, "フィールド数" + std::to_string(count) + "がデータベースの" +
                       std::to_string(r.fields.size()) + "と違います。");
  bat_def_check check;
  for (int i = 0; i < count; ++i) {
    if (!value_line(r, "フィールド名定義", value)) return false;
    field_def def;
    std::string stored;
    if (!bat_check_field_def(value, check, def, stored, e)) return fail_code(r, e.code, e.arg);
    // Fields are compared by position, ignoring case: the same names in another order are refused,
    // because #MKINDEX numbers refer to positions.
    if (!sjis_equal_nocase(stored, r.fields[i]))
      return fail(r, "フィールド[" + stored + "]がデータベースの[" + r.fields[i] + "]と違います。");
  }
  return true;
}

bool read_opening(list_reader& r) {
  std::string_view line, value;
  while (bat_next_line(r.rd, line)) {
    if (line.empty()) continue;
    if (sjis_equal_nocase(line, "#CREATE")) return read_create(r);
    // The database name is read only to move past it; it is not compared with anything.
    if (sjis_equal_nocase(line, "#OPEN")) return value_line(r, "データベース名", value);
    break;
  }
  return fail_code(r, 7);
}

bool read_mkindex(list_reader& r, std::vector<Irepair_Desc>& out) {
  std::string_view value;
  if (!value_line(r, "インデックス名", value)) return false;
  Irepair_Desc d;
  d.name.assign(value);
  if (!value_line(r, "インデックス番号の定義", value)) return false;
  std::vector<int> keys;
  if (!bat_parse_numbers(value, static_cast<int>(r.fields.size()), BAT_MAX_KEYS, keys))
    return fail_code(r, 32);
  // Numbers count from 1 and their order is kept: with fields A, B, C, the numbers 3,1 give the
  // keys C, A.
  for (int k : keys) d.fields.push_back(r.fields[k - 1]);
  out.push_back(d);
  return true;
}

}  // namespace

// On failure, out may still hold the indexes read before the error, so use it only when the result
// is true.
bool zc_read_index_list(std::string_view text, const std::vector<std::string>& db_fields,
                        std::vector<Irepair_Desc>& out, zc_list_error& err) {
  out.clear();
  err = {};
  list_reader r{bat_reader{text}, db_fields, err};
  if (!skip_to_start(r) || !read_opening(r)) return false;
  std::string_view line, value;
  while (bat_next_line(r.rd, line)) {
    if (line.empty() || line.front() != '#') continue;
    if (sjis_equal_nocase(line, "#MKINDEX")) {
      if (!read_mkindex(r, out)) return false;
    } else if (sjis_equal_nocase(line, "#INDEX")) {
      // #INDEX adds nothing here, but its value line must still be present and quoted.
      if (!value_line(r, "インデックス名", value)) return false;
    } else if (sjis_starts_nocase(line, "#APPEND") || sjis_equal_nocase(line, "#LIST") ||
               sjis_equal_nocase(line, "#END")) {
      break;  // the indexes are all given
    } else {
      // The argument drops the leading mark, so #FOO is reported as FOO.
      return fail_code(r, 24, line.substr(1));
    }
  }
  if (out.empty()) {
    fail(r, "#MKINDEXがありません。");
    r.err.line = 0;
    return false;
  }
  return true;
}
