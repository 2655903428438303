// Batch definition files: the text that creates, opens, loads and lists a
// database in one run of zorbat. This module reads and checks the file and
// writes list values; it does not touch a database.
//
// The file (Shift-JIS text, LF line ends once decoded):
//
//   any lines
//   #START
//   #CREATE / "name" / "field count" / "name,lines,attr" ...   or  #OPEN / "name"
//   #MKINDEX / "index name" / "1,3"       (any number)
//   #INDEX / "index name"                 (at most one)
//   #APPEND[(DATE=n)] records #END  |  #LIST block  |  #END
//
// Commands start a line with '#' (any case); every value stands alone on a
// line between double quotes. A record is its values in field order, joined
// by the separator  ",\n"  (quote, comma, line end, quote); after the last
// value's closing quote a line beginning with '#' ends the record (the rest
// of that line is a comment) and "#END" there ends the records.
//
// Invariants: every limit is counted in Shift-JIS bytes; a Shift-JIS trail
// byte is never taken for a backslash, quote or comma of the syntax; the
// string_views handed out point into the text given to the reader and stay
// valid as long as that text does.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "zor/record/fielddef.h"

constexpr int BAT_BUFFER_TEXT = 32758;   // text part of the read buffer
constexpr int BAT_RECORD_LIMIT = 25590;  // whole record text, default
constexpr int BAT_RECORD_LIMIT_M = 32758;  // with -m
constexpr int BAT_MAX_FIELDS = 32;
constexpr int BAT_MAX_TOTAL_LINES = 32;
constexpr int BAT_MAX_NAME = 80;         // database names, field definitions
constexpr int BAT_MAX_KEYS = 32;
constexpr int BAT_MAX_SUBCOMMANDS = 13;
constexpr int BAT_DEF_WIDTH = 80;        // bytes per screen line of a fixed-length field
constexpr int BAT_DATE_FIELD_LEN = 18;

// An error of the file or a run: its number and the text its message names.
struct bat_err {
  int code = -1;
  std::string arg;
};

// The message of an error number with its argument filled in (Shift-JIS);
// empty for error 44, which has none of its own.
std::string bat_message(int code, std::string_view arg);
// Sets err and returns false, for one-line error returns.
bool bat_fail(bat_err& err, int code, std::string_view arg = {});

// ---- whole text ----
// Checks that decoded text can be a batch file: no NUL byte and every byte
// a complete Shift-JIS character. False with *bad_line (from 1) otherwise.
// With whole given, the text is a piece that more text follows: a lead byte
// at its very end is not an error, and *whole gets the length of the whole
// characters checked (where the next piece's check begins).
bool bat_text_valid(std::string_view sjis, long* bad_line, std::size_t* whole = nullptr);

// ---- lines ----
struct bat_reader {
  std::string_view text;
  std::size_t pos = 0;
  long line_no = 0;  // number of the line last read
};
// The next line without its line end; false at the end of the text.
bool bat_next_line(bat_reader& r, std::string_view& line);
// True when the line is a value: a quote, the value, a quote, nothing else.
bool bat_quoted(std::string_view line, std::string_view& value);
// Command words compare with ASCII case folded (sjis_equal_nocase and
// sjis_starts_nocase of platform/sjis).

// ---- values of the opening block ----
// A database name: 1 to 80 bytes (error 9).
bool bat_check_db_name(std::string_view value, bat_err& err);
// A field count: a decimal number from 1 to 32 (error 10).
bool bat_parse_field_count(std::string_view value, int& count, bat_err& err);

// Running state of the field definitions of one #CREATE (the rules of
// zor/record/fielddef.h, taken one definition at a time).
using bat_def_check = field_tally;
// Checks one definition as written ("住所,3,1"); on success fills def and the
// stored form with two-digit lines ("住所,03,1"). Errors 12 13 10 16 14 42 43 52.
bool bat_check_field_def(std::string_view written, bat_def_check& st, field_def& def,
                         std::string& stored, bat_err& err);

// Field numbers "1,3,2" counted from 1, each from 1 to field_count, at least
// one and at most max_count (0: no limit). False on any bad item.
bool bat_parse_numbers(std::string_view value, int field_count, int max_count,
                       std::vector<int>& out);

// The rest of an "#APPEND" line: empty, or "(DATE=n)" with n from 1 to the
// field count (error 38). date_field 0 means no date option.
bool bat_parse_append(std::string_view line, int field_count, int& date_field, bat_err& err);
// "YY/MM/DD  HH:MM:SS", every number in two places, below 10 with a blank.
std::string bat_date_text(const std::tm& t);

// ---- records after #APPEND ----
struct bat_record {
  std::size_t start = 0;  // offset of the first value's opening quote
  std::size_t end = 0;    // offset of the last value's closing quote
  std::vector<std::string_view> values;
  std::size_t text_length() const { return end - start + 1; }
};
// The records may be cut from the whole text, or from a window of it that
// the caller refills (a file read in pieces): with more set, more text
// follows the window, and a record that is not complete in it gives
// BAT_NEED_MORE. The caller may then drop the text before pos (moving pos
// back by as much), append text, set text and more again and call once more.
// A record longer than max_text (when not 0) gives error 40 before the
// window has to hold it whole.
struct bat_records {
  std::string_view text;
  std::size_t pos = 0;    // where the next record is looked for
  int field_count = 1;
  bool more = false;      // text follows the end of text
  std::size_t max_text = 0;
  std::size_t seen = 0;   // with error 40: the bytes of the record seen
  bool started = false;   // the first record's opening quote was found
  bool finished = false;  // the end mark was read
  bool in_comment = false;  // the rest of a record's end line is being skipped
  bool have_first = false;  // first_line holds the line after #APPEND
  std::string first_line;   // shown when no record begins anywhere (error 51)
};
constexpr int BAT_NEED_MORE = 2;
// Starts the cut at pos (just after the #APPEND line).
bat_records bat_records_at(std::string_view text, std::size_t pos, int field_count);
// The next record: 1 (rec filled), 0 (no more records), BAT_NEED_MORE, -1
// (err: 51 no opening quote, 46 no end mark, 20 too few values, 40 longer
// than max_text; rec.values then holds the values found so far).
int bat_next_record(bat_records& rs, bat_record& rec, bat_err& err);

// ---- list output ----
// A decoration text with its escapes: \n line end, \c counter (four
// digits), \d database name, \i index name, \f field name (only where the
// text allows it); any other backslash stays.
struct bat_piece {
  char kind = 0;  // 0 literal, 'c', 'd', 'i', 'f'
  std::string text;
};
using bat_deco = std::vector<bat_piece>;
bat_deco bat_compile(std::string_view text, bool field_names);

struct bat_list_ctx {
  std::string_view db_name;
  std::string_view index_name;
};
void bat_put_deco(std::string& out, const bat_deco& d, long counter, const bat_list_ctx& ctx,
                  std::string_view field_name = {});

// A field value as it is listed, so that the list reads back as records:
// a separator inside the value gets a blank before its second quote, a quote
// followed by a line end and '#' gets a blank before the '#' (and a quote,
// comma and line end that end the value get a blank after them, since the
// list puts a quote behind every value), other quotes
// become *dq when given, line ends become *cr when given.
void bat_put_value(std::string& out, std::string_view value, const std::string* cr,
                   const std::string* dq);

// The #LIST block after its output name line.
struct bat_list {
  bool all = false;
  std::vector<int> fields;  // from 1, when not all
  std::string top, sepa, last, left, mid, right;
  bool have_cr = false, have_dq = false;
  std::string cr, dq;
  std::vector<std::string> fldname;  // one per field of the database
};
// Reads the field-number line and the sub-commands up to "#END". names are
// the field names (tags) of the database, the defaults of #FLDNAME.
// Errors 8 (place "04"/"05") 32 24 46 35 39.
bool bat_read_list(bat_reader& r, int field_count, const std::vector<std::string>& names,
                   bat_list& out, bat_err& err);

// ---- command line ----
enum class bat_action { run, usage, summary };
struct bat_options {
  bool big = false;    // -m
  bool test = false;   // -t
  int order = -1;      // -o0/1/2, -1 none
  std::string file;    // the definition file (host name)
  std::string bad;     // with usage: the argument that is no option of zorbat
  // Buffers of the engine's pool; 0 (the program's own setting) gives the
  // 16 MB pool. The fuzzer runs the loader with a few, so that setting the
  // pool up and taking it down do not outweigh the load.
  int pool_buffers = 0;
};
bat_action bat_parse_args(int argc, const char* const* argv, bat_options& opt);
const char* bat_usage_text();
// The format summary of -s, lines ended by LF.
std::string bat_summary_text();
