/*
 * Parses a function-key table held in memory, without reading files or printing. The table is cut
 * into lines that are views of the caller's buffer, and whatever precedes the "#START" line is
 * ignored. One entry point takes the quoted settings, another the key lines under a header; the
 * second needs key_max from its caller. Failures travel back as a kt_result with a code, detail
 * text and, where known, a line number, which kt_message turns into text.
 */
#include "tools/zorkey/keytable.h"

#include "platform/sjis/sjis.h"

namespace {

// The text points into the table passed to split_lines, so it is valid only while that buffer
// lives.
struct line_view {
  std::string_view text;
  long number;  // from 1
};

std::vector<line_view> split_lines(std::string_view table) {
  std::vector<line_view> lines;
  long n = 0;
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t lf = table.find('\n', pos);
    if (lf == std::string_view::npos) lf = table.size();
    lines.push_back({table.substr(pos, lf - pos), ++n});
    // Steps over the line feed; a table ending in one therefore yields no extra empty line, while
    // blank lines inside are kept and counted.
    pos = lf + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

kt_result fail(kt_error e, std::string detail = {}, long line = 0) {
  return kt_result{e, std::move(detail), line};
}

// The index of the "#START" line, or -1.
long start_index(const std::vector<line_view>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (starts_with(lines[i].text, "#START")) return static_cast<long>(i);
  return -1;
}

// The text after "#START" (from the line after it).
std::string_view after_start(std::string_view table, const std::vector<line_view>& lines,
                             long start) {
  std::size_t next = static_cast<std::size_t>(start) + 1;
  if (next >= lines.size()) return {};
  // Both pointers lie in the same buffer, so their difference is the offset: in "x\n#START\nab"
  // the body starts at 9.
  return table.substr(static_cast<std::size_t>(lines[next].text.data() - table.data()));
}

// Counts from 1 within the given text, so callers working on the body add its first line number
// and subtract 1.
long line_of(std::string_view table, std::size_t offset) {
  long n = 1;
  for (std::size_t i = 0; i < offset && i < table.size(); ++i)
    if (table[i] == '\n') ++n;
  return n;
}

// A setting NAME"value": the value between the quotes (to the line end when
// the closing quote is missing). Not found: false with r untouched.
bool quoted_setting(std::string_view body, std::string_view name, std::size_t max,
                    kt_error too_long, std::string& value, kt_result& r, long line) {
  std::size_t at = body.find(name);
  if (at == std::string_view::npos) return false;
  std::string_view rest = body.substr(at + name.size());
  // Confines the search for quotes to this line, so a missing one is not supplied by a later line.
  rest = rest.substr(0, rest.find('\n'));
  if (rest.empty() || rest[0] != '"') {
    r = fail(KT_NO_QUOTE, std::string(name), line);
    // True means the name was found, not that the value is good; callers must also look at
    // r.error.
    return true;
  }
  rest.remove_prefix(1);
  value = std::string(rest.substr(0, rest.find('"')));
  if (value.size() > max) r = fail(too_long, std::to_string(max), line);
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Without "#KEYMAX=" the result is no error and key_max keeps the value it came with. "12" is
// refused when pc98 is set; "20" needs both pc98 and hard_func.
kt_result read_keymax(std::string_view body, long line0, bool pc98, bool hard_func, int& key_max) {
  kt_result r;
  std::string value;
  std::size_t at = body.find("#KEYMAX=");
  long line = at == std::string_view::npos ? 0 : line0 + line_of(body, at) - 1;
  if (!quoted_setting(body, "#KEYMAX=", 2, KT_VALUE_SIZE, value, r, line)) return r;
  if (r.error) return r;
  if (value != "10" && value != "12" && value != "20") return fail(KT_BAD_KEYMAX, {}, line);
  if (value == "12" && pc98) return fail(KT_KEYMAX_98, {}, line);
  if (value == "20" && !(pc98 && hard_func)) return fail(KT_KEYMAX_20, {}, line);
  key_max = value == "10" ? 10 : value == "12" ? 12 : 20;
  return r;
}

// Appends one converted character of a key text at text[i], advancing i.
// False when a "^" has no character after it.
bool convert_one(std::string_view text, std::size_t& i, std::string& out) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // Double-byte characters must be tested first: their second byte can equal "\" or "^" (表 ends in
  // 0x5C) and would otherwise be read as an escape.
  if (sjis_is_lead(c) && i + 1 < text.size()) {
    out += text.substr(i, 2);
    i += 2;
    return true;
  }
  if (c == '^') {
    if (i + 1 >= text.size()) return false;
    unsigned char n = static_cast<unsigned char>(text[i + 1]);
    // Lower-case letters fall outside the range, so "^a" gives the two characters "^" and "a",
    // while "^A" gives the byte 1.
    if (n < 'A' || n > '_') {  // not a control letter: the "^" itself
      out += '^';
      ++i;
      return true;
    }
    out += static_cast<char>(n - 0x40);
    i += 2;
    return true;
  }
  if (c == '\\' && i + 1 < text.size()) {
    // "\n" becomes a carriage return, not a line feed; another character stands for itself, so
    // "\;" puts a semicolon in the text.
    out += text[i + 1] == 'n' ? '\r' : text[i + 1];
    i += 2;
    return true;
  }
  out += static_cast<char>(c);
  ++i;
  return true;
}

// Converts up to the next unescaped ";" into out; end gets the position of
// that ";" (npos when none).
kt_error convert_field(std::string_view text, std::size_t& i, std::string& out) {
  while (i < text.size()) {
    // Leaves i on the semicolon; the caller steps over it before reading the next field.
    if (text[i] == ';') return KT_OK;
    if (!convert_one(text, i, out)) return KT_CARET_AT_END;
  }
  return KT_NO_SEMICOLON;
}

}  // namespace

kt_result kt_read_globals(std::string_view table, bool with_keymax, bool pc98, bool hard_func,
                          kt_globals& out) {
  out = kt_globals{};
  if (table.size() > KT_TABLE_MAX) return fail(KT_TOO_LARGE, std::to_string(KT_TABLE_MAX));
  std::vector<line_view> lines = split_lines(table);
  long start = start_index(lines);
  if (start < 0) return fail(KT_NO_START);
  std::string_view body = after_start(table, lines, start);
  long line0 = start + 2;
  kt_result r;
  std::size_t at = body.find("#LINE=");
  long line = at == std::string_view::npos ? 0 : line0 + line_of(body, at) - 1;
  if (quoted_setting(body, "#LINE=", 2, KT_VALUE_SIZE, out.line, r, line) && r.error) return r;
  if (with_keymax) r = read_keymax(body, line0, pc98, hard_func, out.key_max);
  return r;
}

// Expects label;code; and ignores what follows the second semicolon. "ABCDE;^M;" gives the label
// ABCDE and the single byte 0x0D.
kt_result kt_read_key_text(std::string_view text, bool pc98, kt_key& out) {
  out.label.clear();
  out.code.clear();
  std::size_t i = 0;
  kt_error e = convert_field(text, i, out.label);
  if (e) return fail(e);
  ++i;
  e = convert_field(text, i, out.code);
  if (e == KT_NO_SEMICOLON) return fail(KT_NO_END_SEMICOLON);
  if (e) return fail(e);
  // Sizes are checked after conversion and in bytes, so "^M" counts as one and a double-byte
  // character as two.
  if (out.label.size() != 5) return fail(KT_LABEL_SIZE);
  std::size_t max = pc98 ? 9 : 50;
  if (out.code.size() > max) return fail(KT_CODE_SIZE, std::to_string(max));
  return {};
}

kt_result kt_read_section(std::string_view table, std::string_view header, int key_max, bool pc98,
                          bool hard_func, kt_section& out) {
  out = kt_section{};
  std::vector<line_view> lines = split_lines(table);
  long start = start_index(lines);
  if (start < 0) return fail(KT_NO_START);
  std::size_t i = static_cast<std::size_t>(start) + 1;
  while (i < lines.size() && !starts_with(lines[i].text, header)) ++i;
  if (i >= lines.size()) return fail(KT_NO_SECTION, std::string(header));
  ++i;
  bool first = true;
  int last = 0;
  // Starts at the header's line, so an error has a line number even when nothing follows the
  // header.
  long line = lines[i - 1].number;
  for (; i < lines.size(); ++i) {
    std::string_view t = lines[i].text;
    line = lines[i].number;
    if (t.empty() || t[0] == ';') continue;
    // The colour is accepted only on the first line that is neither blank nor a ";" comment;
    // further down, its "#" ends the section.
    if (first && starts_with(t, "#COLOR=")) {
      first = false;
      kt_result r;
      std::string color;
      quoted_setting(t, "#COLOR=", 20, KT_COLOR_SIZE, color, r, line);
      if (r.error) return r;
      // The colour is checked for errors in either case, but with hard_func set it is not handed
      // on.
      if (!hard_func) out.color = color;
      continue;
    }
    first = false;
    if (t[0] == '#') break;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return fail(KT_NO_EQUAL, {}, line);
    // At most four digits are let through, which keeps std::stoi within range; an empty number
    // fails all_digits.
    if (!all_digits(t.substr(0, eq)) || eq > 4) return fail(KT_BAD_NUMBER, {}, line);
    int n = std::stoi(std::string(t.substr(0, eq)));
    if (n < 1) return fail(KT_BAD_NUMBER, {}, line);
    if (n > key_max) return fail(KT_KEY_ABOVE, std::to_string(key_max), line);
    kt_key key;
    kt_result r = kt_read_key_text(t.substr(eq + 1), pc98, key);
    if (r.error) {
      // kt_read_key_text sees only the text after "=", so the line number is filled in here.
      r.line = line;
      return r;
    }
    key.number = n;
    out.keys.push_back(std::move(key));
    last = n;
  }
  // last stays 0 when no key line was read, so an empty section fails for a key_max of 1 or more.
  if (last != key_max) return fail(KT_TOO_FEW, {}, line);
  return {};
}

// The text leaves out r.line, so a caller wanting to show the line must add it. Success gives an
// empty string.
std::string kt_message(const kt_result& r) {
  const std::string& d = r.detail;
  switch (r.error) {
    case KT_OK: return {};
    case KT_NO_SECTION: return "\n" + d + " がありません。\n";
    case KT_NO_START: return "\n#START がありません。\n";
    case KT_BAD_NUMBER: return "\nファンクション番号エラー\n";
    case KT_NO_EQUAL: return "\n = がありません。\n";
    case KT_NO_SEMICOLON: return "\n ; がありません。\n";
    case KT_NO_END_SEMICOLON: return "\n 定義終了の ; がありません。\n";
    case KT_CARET_AT_END: return "\n ^ の次の文字がありません。\n";
    case KT_LABEL_SIZE: return "\n見出し定義が 5 ではありません。\n";
    case KT_CODE_SIZE: return "\nコード定義が " + d + " バイトをこえています。\n";
    case KT_TOO_LARGE: return "\nZORKEY.TBL のサイズが[" + d + "]ﾊﾞｲﾄをこえました。\n";
    case KT_NO_QUOTE: return "\n" + d + " に \" がありません。\n";
    case KT_COLOR_SIZE: return "\n#COLOR= のサイズが[" + d + "]ﾊﾞｲﾄをこえました。\n";
    case KT_VALUE_SIZE: return "\n#LINE= or #KEY= のサイズが[" + d + "]ﾊﾞｲﾄをこえました。\n";
    case KT_BAD_KEYMAX: return "\n#KEYMAX= は {\"10\"|\"12\"} です。\n";
    case KT_KEYMAX_98: return "\n9801機種では #KEYMAX=\"12\" は使用できません。\n";
    case KT_KEY_ABOVE: return "\n" + d + " 以上は定義できません。\n";
    case KT_TOO_FEW: return "\n定義データの行数がたりません。\n";
    case KT_KEYMAX_20: return "\n20個の定義はできません。9801機種で#line=\"25\"のみ。\n";
  }
  return {};
}
