// The record text file: one record as plain text, as the external editor,
// the single-record output (W) and the import (N) exchange it. Pure text
// building and splitting: no screen, no files.
//
// With headers, for each field in field order a header line, then the
// field's text with every line ended by a line feed; after the last field
// a trailer line:
//
//   ########################▼(10)<<No. 2 内　容>>###########...
//   first line of the text
//   second line
//   ########################...(79 bytes)
//
// A header line is the separator (8 bytes, S=) three times, "▼" for a
// variable-length field or the mark (M=, "◎") for a fixed-length one,
// "(%2d)" with the field's rows, "<<No.%2d %s>>" with the field's number
// from 1 and its name, then 39 - (the name's bytes) fill bytes: whole
// separators while 8 or more remain, then the separator's first bytes (one
// fewer when the last would split a double-byte character). The trailer is
// the separator nine times and its first 7 bytes (6 when the seventh would
// split one). Without headers only the texts are written.
//
// Reading back (the rule of every reader of these files):
//   - a file holding the header lines of exactly these fields and the
//     trailer, each as a whole line and in order, is split at those lines,
//     so a text that itself holds the separator reads back as it was;
//   - otherwise the first line that holds the separator is skipped with
//     everything before it; then each field's value runs up to the next
//     occurrence of the separator, and that occurrence's line (from the
//     separator to its line feed) is dropped. Fewer separators than that
//     is the too-few-separators result. The separator is looked for at
//     character boundaries only (a separator of double-byte characters is
//     never found across two of them);
//   - a text without any separator is taken only where the caller allows
//     it (the import): it becomes the value of the first variable-length
//     field, every other field gets an empty value; without a
//     variable-length field it is too few separators.
// A value read always ends with a line feed (one is added to a last line
// without one, and an empty value is one line feed), the form in which a
// registration stores a field. The NUL byte and the byte 0xFF, which the
// record text cannot hold (a value ends at NUL, the record buffer ends a
// field at 0xFF), become the geta mark 〓.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct rectext_field {
  std::string name;   // the field's name (the tag, cut at its first comma)
  int lines = 1;      // its screen rows as the form has them
  bool variable = false;
};

struct rectext_style {
  std::string separator = "########";  // 8 bytes
  std::string mark = "◎";
};

// The form of the current database, and the style of the settings.
std::vector<rectext_field> rectext_fields();
rectext_style rectext_settings();

std::string rectext_header(const rectext_style& s, int number, const rectext_field& f);
std::string rectext_trailer(const rectext_style& s);
// The record's text; values as stored (lines ended by LF; a last line
// without one gets one).
std::string rectext_write(const std::vector<std::string_view>& values, const std::vector<rectext_field>& fields,
                          const rectext_style& s, bool headers);

constexpr int RECTEXT_OK = 1;
constexpr int RECTEXT_FEW_SEPARATORS = -2;
// Splits a text (Shift-JIS, LF line ends) into one value per field:
// RECTEXT_OK, or RECTEXT_FEW_SEPARATORS (values then unspecified).
// plain_ok: a text without separators goes into the first variable-length
// field.
int rectext_read(std::string_view text, const std::vector<rectext_field>& fields, const rectext_style& s,
                 bool plain_ok, std::vector<std::string>& values);
// A value in the form a registration stores: NUL and 0xFF as 〓, a final
// line feed ensured.
std::string rectext_value(std::string_view v);
