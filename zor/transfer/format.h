// The text forms in which the continuous output writes records, and the
// batch header of a database. Pure text building: no screen, no files.
//
// A record is given as its field texts in the order they are written, each
// as stored (lines ended by LF); one trailing LF of each text is dropped
// before it is written. The forms (Shift-JIS, LF line ends):
//
//   1 data only   each text and a LF. Between two records a line of 60
//                 "." and "[ 00001 ]" (the records written so far, five
//                 digits or more); with a single field written, nothing,
//                 or three empty lines when that field is variable-length.
//                 After the last record the line once more, unless a single
//                 field is written or a single record was asked for.
//   2 batch       the records part of a batch definition file, which the
//                 batch loader reads back into the database:
//                   #START / #OPEN / "DATA FILE NAME" / #APPEND
//                   "text", / ... / "last text"        one value per field
//                   #....(60 dots)....[ 00001 ]          between two records
//                   #END
//                 Texts are written as they are (line ends and quotes
//                 included); out_batch_unsafe tells the texts the loader
//                 would cut in a different place.
//   3 CSV         "text","text"... and a LF per record; inside the quotes a
//                 line end is written \n, a tab \t and a quote \" (a
//                 backslash itself stays as it is).
//   4 spreadsheet CSV (RFC 4180): a first row of the field names, then one
//                 row per record, ended by CR LF; a value holding a comma,
//                 a quote, a CR or a LF is quoted, with each quote doubled;
//                 line ends inside a value stay as stored (LF), so a CSV
//                 reader gives back every text exactly.
//
// Batch header (header_text): the head of a batch definition file that
// creates the database again:
//   #START / #CREATE / "NEW NAME" / "field count" / "name,03,1" ... /
//   #MKINDEX / "index name" / "2,1"       (per index but Physical Index)
// A one-digit line count gets a leading 0 (the character after a comma that
// is neither "0" nor followed by a digit or the end gets a "0" in front).
// No #END is written: the records (or an #END line) follow.
//
// Rebuilding a database elsewhere: the header, then the batch output from
// its #APPEND line on, make one batch file for the loader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum out_format { OUT_DATA = 1, OUT_BATCH = 2, OUT_CSV = 3, OUT_SHEET = 4 };

struct out_layout {
  out_format format = OUT_DATA;
  bool one_field = false;      // a single field is written
  bool one_variable = false;   // ... and it is variable-length
  bool one_record = false;     // the end choice was a single record
  std::string db_name;         // batch: the data file name
  std::vector<std::string> names;  // spreadsheet: the field names
};

// The lines before the first record (batch, spreadsheet).
void out_opening(const out_layout& l, std::string& out);
void out_record(const out_layout& l, const std::vector<std::string_view>& texts, std::string& out);
// What stands between record `count` and the next one.
void out_separator(const out_layout& l, long count, std::string& out);
// The lines after the last record, `count` records having been written.
void out_closing(const out_layout& l, long count, std::string& out);

// The text without one trailing LF.
std::string_view out_text(std::string_view stored);
// True when the text (as out_text gives it), written in the batch form,
// would not read back as the same value: the loader would find a value
// separator (quote, comma, line end, quote) or a record end (quote, line
// end, "#") inside it. In the last value of a record only a record end
// counts (the loader keeps surplus separators in the last value).
bool out_batch_unsafe(std::string_view text, bool last);

// A field definition with a one-digit line count made two digits ("住所,3,1"
// -> "住所,03,1"); others stay as they are.
std::string header_field(std::string_view def);
// The batch header: the new database's name, the field definitions and the
// indexes (name and key fields, numbered from 1).
struct header_index {
  std::string name;
  std::vector<int> keys;
};
std::string header_text(std::string_view new_name, const std::vector<std::string>& fields,
                        const std::vector<header_index>& indexes);
