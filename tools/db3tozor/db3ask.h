// The converter's command line, the answers it reads and the names it builds.
//
// All names and answers are Shift-JIS inside the program: arguments and
// answer lines are converted from the host's encoding on the way in.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Longest answers, in bytes: a file name and a field definition.
inline constexpr std::size_t DB3_NAME_MAX = 63;
inline constexpr std::size_t DB3_DEF_MAX = 79;

struct db3_options {
  bool structure_only = false;     // -s: show the structure and stop
  bool zenkaku_to_blanks = false;  // -z: full-width spaces become blanks
  std::string dbf_name;            // first name, empty when not given
  std::string db_name;             // second name, empty when not given
  bool any_argument = false;       // anything at all on the command line
};

enum class db3_args { run, usage, bad_option, too_many_names };

// Reads the command line; with bad_option, *bad is the letter (0 for a
// lone "-").
db3_args db3_parse_args(int argc, char** argv, db3_options& out, char* bad);

// The dBASE file's name: ".dbf" in place of the extension, or added.
std::string db3_dbf_name(std::string_view name);
// A name without its extension (the database layer adds its own).
std::string db3_strip_ext(std::string_view name);

// Reads one line of input: false at the end of the input when nothing was
// read. White space around the answer is removed and it is cut to max
// bytes, never inside a double-byte character; *cut says whether it was.
bool db3_read_answer(std::FILE* in, std::size_t max, std::string& out, bool* cut = nullptr);
