// The board file of vanlog: which database each BBS board's messages go to.
//
// Text lines "board=database": the board name exactly as the log shows it
// (cut as the registration numbers cut it), "=", the database's path and
// name. Empty lines and lines beginning with ";" (or Ctrl-Z) are comments.
// The entry "その他" (other) names the database of every board not listed;
// the last such entry counts. Without it the other boards go to "SONOTA" in
// the directory of the environment variable ZOR (the current directory
// when ZOR is not set). At most VL_MAX_BOARDS entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t VL_MAX_BOARDS = 100;

struct vl_board {
  std::string name;  // Shift-JIS
  std::string db;    // database name (a DOS name, Shift-JIS)
};

struct vl_board_table {
  std::vector<vl_board> boards;
  std::string other;  // database of the boards not listed
};

enum class vl_board_status {
  ok,
  cannot_open,  // the file cannot be read under any of its names
  no_equal,     // a line without "="
  too_many,     // more than VL_MAX_BOARDS entries
  no_other,     // "その他" with an empty database name
  no_dir,       // a database's directory does not exist (*detail: the directory)
  bad_char,     // a UTF-8 character that Shift-JIS cannot hold (*detail: the line number)
};

// Reads the board file named on the command line (a host path). When it
// cannot be opened and the name has no drive, the name in the ZOR
// directory is tried, then the file name alone.
vl_board_status vl_read_board_file(const std::string& name, vl_board_table& table, std::string* detail);
// The same for text already read (Shift-JIS, LF line ends).
vl_board_status vl_parse_board_text(std::string_view text, vl_board_table& table, std::string* detail);
// The database for a board name.
const std::string& vl_board_db(const vl_board_table& table, std::string_view board);
// The directory of the environment variable ZOR, as a Shift-JIS prefix that
// a file name can follow ("" when ZOR is not set).
std::string vl_zor_dir();
