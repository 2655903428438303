// Fuzzes the record text file that comes back from the external editor
// (and that the import reads): any text split into the fields of a form,
// and records written with their header lines and read back.
//
// Checked: a text that reads gives one value per field, each ending with a
// line feed and holding neither NUL nor 0xFF (which the record cannot
// store); a record written with headers reads back exactly as its values
// in stored form, unless a value holds one of the layout's own header or
// trailer lines (which no reader can tell from the real ones).
//
// Input: byte 0 chooses the form (bits 0-2: 1 to 8 fields; bits 3-5: the
// separator, and with it the mark; bit 6: the import's plain text allowed;
// bit 7: which fields are of variable length); the rest is the text, and,
// cut at its 0x01 bytes, the values of a record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "zor/record/rectext.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "rectext_fuzz: %s\n", what);
  __builtin_trap();
}

std::vector<rectext_field> form(std::uint8_t b) {
  static const char* const names[] = {"氏名", "NAME", "内　容", "", "ﾒﾓ", "表示", "a,b", "日付"};
  std::vector<rectext_field> fields;
  int count = 1 + (b & 7);
  for (int n = 0; n < count; ++n) {
    bool variable = (b & 0x80) ? n % 2 == 1 : n == count - 1;
    fields.push_back({names[n], variable ? 2 + n : 1, variable});
  }
  return fields;
}

rectext_style style(std::uint8_t b) {
  static const char* const separators[] = {"########", "＃＃＃＃", "--------", "表表表表",
                                           "#\\#\\#\\#\\", "\x81\x40\x81\x40\x81\x40\x81\x40",
                                           "ab      ", "\x95\x5C#\x95\x5C#  "};
  rectext_style s;
  s.separator = separators[(b >> 3) & 7];
  s.mark = (b & 0x20) ? "*" : "◎";  // the separators from the fifth on
  return s;
}

void check_values(const std::vector<std::string>& values, std::size_t fields) {
  if (values.size() != fields) fault("not one value per field");
  for (const std::string& v : values) {
    if (v.empty() || v.back() != '\n') fault("a value without its final line feed");
    for (char c : v)
      if (c == '\0' || static_cast<unsigned char>(c) == 0xFF) fault("a value holds NUL or 0xFF");
  }
}

// The values of a record cut from the text: at most one per field.
std::vector<std::string> record_of(std::string_view text, std::size_t count) {
  std::vector<std::string> values;
  std::size_t from = 0;
  while (values.size() < count) {
    std::size_t cut = text.find('\x01', from);
    values.push_back(rectext_value(text.substr(from, cut == std::string_view::npos ? cut : cut - from)));
    if (cut == std::string_view::npos) from = text.size();
    else from = cut + 1;
  }
  return values;
}

bool holds_layout_line(const std::vector<std::string>& values, const std::vector<rectext_field>& fields,
                       const rectext_style& s) {
  std::vector<std::string> lines = {rectext_trailer(s)};
  for (std::size_t n = 0; n < fields.size(); ++n)
    lines.push_back(rectext_header(s, static_cast<int>(n) + 1, fields[n]));
  for (const std::string& v : values)
    for (const std::string& line : lines)
      if (v.find(line) != std::string::npos) return true;
  return false;
}

// Written with headers, the record reads back as it was.
void round_trip(const std::vector<std::string>& values, const std::vector<rectext_field>& fields,
                const rectext_style& s) {
  std::vector<std::string_view> views(values.begin(), values.end());
  std::string text = rectext_write(views, fields, s, true);
  std::vector<std::string> back;
  if (rectext_read(text, fields, s, false, back) != RECTEXT_OK) fault("a written record does not read back");
  if (back != values) fault("a written record reads back other values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<rectext_field> fields = form(data[0]);
  const rectext_style s = style(data[0]);
  std::vector<std::string> values;
  if (rectext_read(text, fields, s, data[0] & 0x40, values) == RECTEXT_OK) check_values(values, fields.size());
  std::vector<std::string> record = record_of(text, fields.size());
  if (!holds_layout_line(record, fields, s)) round_trip(record, fields, s);
  return 0;
}
