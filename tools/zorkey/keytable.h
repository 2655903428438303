// The function-key table ZORKEY.TBL: a pure reader, kept apart from the
// program that applies it, so that it is tested (and fuzzed) on its own.
//
// The table is Shift-JIS text of at most 4096 bytes:
//
//   anything                 ignored up to the line "#START" (required)
//   #START
//   #LINE="24"               label row, 1-based, at most 2 characters (optional)
//   #KEYMAX="10"             keys per section: "10", "12" or "20" (optional)
//   #SENTAKU                 a section: #SENTAKU #ICHIRAN #KENSAKU #HELP
//   #COLOR="36;7"              #HENSHU #PANEL; its first line may give the
//   1=ﾍﾙﾌﾟ ;^J;                label colour (at most 20 characters)
//   ...                      one line per key: n=label;code;
//   10=終了 ;^Q;
//
// Global settings are searched anywhere after "#START". In a key line the
// label is exactly 5 bytes and the code at most 9 bytes (PC-9801) or 50;
// "^" and a character from "A" to "_" is that control code, a backslash
// takes the next character as it is, "\n" is CR; a "^" or a backslash that
// is the second byte of a double-byte character is an ordinary byte. Lines
// that are empty or begin with ";" are comments. A section ends at the next
// line beginning with "#" (or at the end of the table); by then the last
// key line must have had the number of keys as its number.
//
// Decisions of this reader:
//   - a key number is digits only and at least 1 (key 0 has no function
//     key to redefine): anything else is the function-number error;
//   - the count check at the end of a section also applies to the last
//     section of the table, which ends at the end of the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Errors, numbered as the tool reports them.
enum kt_error {
  KT_OK = 0,
  KT_NO_SECTION = 103,   // detail: the section header
  KT_NO_START = 104,
  KT_BAD_NUMBER = 107,
  KT_NO_EQUAL = 108,
  KT_NO_SEMICOLON = 109,
  KT_NO_END_SEMICOLON = 110,
  KT_CARET_AT_END = 111,
  KT_LABEL_SIZE = 112,
  KT_CODE_SIZE = 113,    // detail: "9" or "50"
  KT_TOO_LARGE = 114,
  KT_NO_QUOTE = 115,     // detail: the setting's name
  KT_COLOR_SIZE = 116,
  KT_VALUE_SIZE = 117,
  KT_BAD_KEYMAX = 118,
  KT_KEYMAX_98 = 119,
  KT_KEY_ABOVE = 120,    // detail: the number of keys
  KT_TOO_FEW = 122,
  KT_KEYMAX_20 = 123,
};

constexpr std::size_t KT_TABLE_MAX = 4096;

struct kt_result {
  kt_error error = KT_OK;
  std::string detail;
  long line = 0;  // line of the table (from 1) where the error was found, 0 when none
};

// The global settings: the label row as written (empty when not given) and
// the number of keys per section.
struct kt_globals {
  std::string line;
  int key_max = 10;
};

struct kt_key {
  int number = 0;
  std::string label;  // 5 bytes
  std::string code;   // what the key sends
};

struct kt_section {
  std::string color;  // ANSI attribute text, empty for the default
  std::vector<kt_key> keys;
};

// Reads "#START", "#LINE=" and (with_keymax) "#KEYMAX=". pc98 and hard_func
// are needed for the "#KEYMAX=" checks; hard_func comes from the label row,
// so callers read the globals without it first (with_keymax false).
kt_result kt_read_globals(std::string_view table, bool with_keymax, bool pc98, bool hard_func,
                          kt_globals& out);

// Reads the section with the given header ("#SENTAKU" ...). The colour is
// taken unless hard_func.
kt_result kt_read_section(std::string_view table, std::string_view header, int key_max, bool pc98,
                          bool hard_func, kt_section& out);

// One key line after its "n=" (label;code;), escapes converted.
kt_result kt_read_key_text(std::string_view text, bool pc98, kt_key& out);

// The message text of an error (Shift-JIS, with its line ends), without the
// "ZORKEY..ｴﾗｰ" heading.
std::string kt_message(const kt_result& r);
