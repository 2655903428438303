/*
 * Turns the raw bytes of one field into its database value. dbf_value first runs clean over the
 * bytes and then converts by type, so blanks made from NULs or full-width spaces are trimmed like
 * others.
 */
#include "tools/db3tozor/dbfvalue.h"

#include "platform/sjis/sjis.h"

namespace {

constexpr std::size_t DATE_SIZE = 8;

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// NUL bytes and (on request) full-width spaces made into blanks.
std::string clean(std::string_view bytes, bool zenkaku_to_blanks) {
  std::string out(bytes);
  // Steps by whole characters: in 88 81 40 the 81 is a trail byte, so 81 40 is not taken for a
  // space. Each replacement keeps the length, which dbf_value_max relies on.
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0) {
      out[i] = ' ';
    } else if (sjis_char_len(out, i) == 2) {
      if (zenkaku_to_blanks && c == 0x81 && out[i + 1] == 0x40) out[i] = out[i + 1] = ' ';
      ++i;
    }
  }
  return out;
}

std::string date_value(std::string_view v) {
  // Tests digits, not the calendar: 19911399 becomes 1991/13/99.
  if (v.size() == DATE_SIZE && all_digits(v)) {
    std::string out;
    out.append(v.substr(0, 4)).append("/").append(v.substr(4, 2)).append("/").append(v.substr(6, 2));
    return out;
  }
  return std::string(dbf_trim(v));
}

std::string logical_value(std::string_view v) {
  if (!v.empty() && (v[0] == 'F' || v[0] == 'f' || v[0] == 'N' || v[0] == 'n')) return {};
  return std::string(v);
}

}  // namespace

// The result points into s, which must outlive it.
std::string_view dbf_trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool dbf_is_memo(const dbf_field& f) { return dbf_type(f) == 'M'; }

std::string dbf_value(const dbf_field& f, std::string_view bytes, bool zenkaku_to_blanks) {
  std::string v = clean(bytes, zenkaku_to_blanks);
  switch (dbf_type(f)) {
    case 'C': return std::string(dbf_trim(v));
    case 'D': return date_value(v);
    case 'L': return logical_value(v);
    default: return v;
  }
}

std::size_t dbf_value_max(const dbf_field& f) {
  // Two slashes make 8 bytes into 10; no other conversion lengthens a value.
  if (dbf_type(f) == 'D' && f.length == DATE_SIZE) return DATE_SIZE + 2;
  return f.length;
}

std::string dbf_type_name(const dbf_field& f) {
  switch (dbf_type(f)) {
    case 'C': return "文字型";
    case 'D': return "日付型";
    case 'L': return "論理型";
    case 'M': return "メモ型";
    case 'N': return "数字型";
    // Shows the letter as stored, without the case folding used for the match.
    default: return std::string(1, f.type);
  }
}
