// The record text file: writing and splitting.
#include "zor/record/rectext.h"

#include <cstdio>

#include "platform/sjis/sjis.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"

namespace {

constexpr int NAME_FILL = 39;
constexpr char GETA[] = "\x81\xAC";  // 〓

// The separator's first n bytes, one fewer when the n-th would split a
// double-byte character.
std::string_view separator_part(const rectext_style& s, std::size_t n) {
  std::string_view sep = s.separator;
  return sep.substr(0, sjis_cut(sep, std::min(n, sep.size())));
}

// The next occurrence of the separator at or after `from` (a character
// boundary), at a character boundary; npos when none.
std::size_t find_separator(std::string_view text, std::string_view sep, std::size_t from) {
  if (sep.empty()) return std::string_view::npos;
  for (std::size_t i = from; i < text.size();) {
    if (text.compare(i, sep.size(), sep) == 0) return i;
    i += sjis_char_len(text, i);
  }
  return std::string_view::npos;
}

// The position after the line feed that ends the line holding `at` (the
// text's end when there is none).
std::size_t after_line(std::string_view text, std::size_t at) {
  std::size_t lf = text.find('\n', at);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// The start of the first whole line equal to `line` (its line feed
// included) at or after the line start `from`; npos when none.
std::size_t find_line(std::string_view text, std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < text.size(); i = after_line(text, i))
    if (text.compare(i, line.size(), line) == 0) return i;
  return std::string_view::npos;
}

// Split at this form's own header lines and trailer; false when the text
// does not hold all of them in order.
bool read_own_lines(std::string_view text, const std::vector<rectext_field>& fields, const rectext_style& s,
                    std::vector<std::string>& values) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < fields.size(); ++k) lines.push_back(rectext_header(s, static_cast<int>(k) + 1, fields[k]));
  lines.push_back(rectext_trailer(s));
  std::size_t at = find_line(text, lines[0], 0);
  if (at == std::string_view::npos) return false;
  at += lines[0].size();
  values.clear();
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::size_t next = find_line(text, lines[k], at);
    if (next == std::string_view::npos) return false;
    values.push_back(rectext_value(text.substr(at, next - at)));
    at = next + lines[k].size();
  }
  return true;
}

int read_by_separator(std::string_view text, const std::vector<rectext_field>& fields, const rectext_style& s,
                      std::vector<std::string>& values) {
  std::size_t first = find_separator(text, s.separator, 0);
  std::size_t at = after_line(text, first);
  values.clear();
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::size_t next = find_separator(text, s.separator, at);
    if (next == std::string_view::npos) return RECTEXT_FEW_SEPARATORS;
    values.push_back(rectext_value(text.substr(at, next - at)));
    at = after_line(text, next);
  }
  return RECTEXT_OK;
}

int read_plain(std::string_view text, const std::vector<rectext_field>& fields, std::vector<std::string>& values) {
  values.assign(fields.size(), "\n");
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (!fields[k].variable) continue;
    values[k] = rectext_value(text);
    return RECTEXT_OK;
  }
  return RECTEXT_FEW_SEPARATORS;
}

}  // namespace

std::vector<rectext_field> rectext_fields() {
  std::vector<rectext_field> out;
  if (!rec.form_desc) return out;
  for (const s_form_field& x : rec.form_desc->ff)
    out.push_back({std::string(x.tag ? x.tag : "", static_cast<std::size_t>(x.tag_len)), x.field_line,
                   x.scroll_switch != 0});
  return out;
}

rectext_style rectext_settings() {
  rectext_style s;
  s.separator.assign(cfg.separator, 8);
  s.mark = cfg.mark;
  return s;
}

std::string rectext_header(const rectext_style& s, int number, const rectext_field& f) {
  std::string h = s.separator + s.separator + s.separator;
  h += f.variable ? "▼" : s.mark;
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%2d)<<No.%2d ", f.lines, number);
  h += buf;
  h += f.name;
  h += ">>";
  long fill = NAME_FILL - static_cast<long>(f.name.size());
  for (; fill >= 8; fill -= 8) h += s.separator;
  if (fill > 0) h += separator_part(s, static_cast<std::size_t>(fill));
  h += '\n';
  return h;
}

std::string rectext_trailer(const rectext_style& s) {
  std::string t;
  for (int i = 0; i < 9; ++i) t += s.separator;
  t += separator_part(s, 7);
  t += '\n';
  return t;
}

std::string rectext_write(const std::vector<std::string_view>& values, const std::vector<rectext_field>& fields,
                          const rectext_style& s, bool headers) {
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (headers) out += rectext_header(s, static_cast<int>(k) + 1, fields[k]);
    std::string_view v = k < values.size() ? values[k] : std::string_view();
    out += v;
    if (v.empty() || v.back() != '\n') out += '\n';
  }
  if (headers) out += rectext_trailer(s);
  return out;
}

int rectext_read(std::string_view text, const std::vector<rectext_field>& fields, const rectext_style& s,
                 bool plain_ok, std::vector<std::string>& values) {
  if (read_own_lines(text, fields, s, values)) return RECTEXT_OK;
  if (find_separator(text, s.separator, 0) == std::string_view::npos)
    return plain_ok ? read_plain(text, fields, values) : RECTEXT_FEW_SEPARATORS;
  return read_by_separator(text, fields, s, values);
}

std::string rectext_value(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 1);
  for (char c : v) {
    if (c == '\0' || static_cast<unsigned char>(c) == 0xFF) out += GETA;
    else out += c;
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}
