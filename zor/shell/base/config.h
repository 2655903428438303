// The main program's configuration: the switches of the command line and
// the lines of ZOR.DEF, both read by one evaluator, and the file names the
// start-up derives from the environment.
//
// ZOR.DEF is a text file (Shift-JIS or UTF-8):
//   anything                 ignored up to a line "#START" (any case)
//   #START
//   ; comment                a line starting with ";", a blank, a tab or empty
//   -K20                     the record buffer size, taken at once
//   @macros.mac              macro file (dropped when the command line names one)
//   V=30  -I  33=...         any switch or key of evaluate(), cut at its first blank
//   #END                     (any case) ends the settings
//   #SMENU / #IMENU          the two menu sections, anywhere in the file:
//     start=n  line=n  bar=  (next line: the bar text)
//     menu=[m+s+p]*i*c       then c menu rows, kept whole
//     #END
// evaluate() takes one switch or line: "-X" / "/X" switches (a final "-"
// gives a flag switch its other value), "n=colour" (n 0..21), "L=value"
// keys, "on=" "off=" "TAB=" "FEP=" "Vn=" "@file", "?" (usage); anything else
// is a database name (result 14).
//
// Decisions of this build (also in README.md):
// - A colour value may hold 55 characters (TAG0..TAG12) or 8 (TAG13..): the
//   slot also needs its terminating NUL; a longer one is the parameter
//   error (the original let a 56-character value run into the next slot).
// - ZOR.DEF lines are read whole; a line longer than 80 characters is not
//   split into two settings (the original's 80-character read did that).
// - ZOR.DEF and ZOR.HLP are looked for in $ZOR when it is set, else in the
//   current directory, else in the installed share folder beside the
//   program (<bin>/../share/zor); the missing-file message names the first.
// - A menu line with more than MENU_LIMIT rows or items per row is the
//   ZOR.DEF error: no screen holds such a menu, and the original would have
//   tried to allocate its rows (a count of 2000000000 is a fault, not a menu).
//
// State (cfg): set by evaluate() and the ZOR.DEF reader during start-up;
// afterwards the modes read it. Changed later only by: the macro language
// (Amoeba, through its own calls), read_head_isam (history's 1 -> -1 -> -2
// steps, BACK_START and ichiran_start on the physical index), the mode loop
// (ichiran_start). The console's own settings (MACHINE, CR, ON, OFF, TAGn,
// tabstop ...) live in zor/console/console.h; FEP in zor/console/fep.h.
#pragma once

#include <string>
#include <vector>

#include "engine/btree/btree.h"

struct shell_config {
  // ---- flags and numbers of the switches and keys
  int Amoeba = 0;             // -A: next and previous record exchanged
  int count_skip = 1;         // -D: the running record count shows every tenth
  int ctrl_t_break = 0;       // -E: Ctrl-T does not register in edit mode
  int init_field = 0;         // -F<n>: field current after opening (n - 1)
  int history = 0;            // -G: keep the last position (1 -> -1 -> -2 while reading)
  int IS_FLAT = 0;            // -H0: list view starts in its one-field layout
  int ichiran_start = 0;      // -I: start in the list view
  int FUNC = 0;               // -L: run the function-key tool
  int MENU = 0;               // -M: menus of the #SMENU / #IMENU sections
  int option_scroll_line = 1; // -O<n>: rows per scroll (1..50)
  int Physical_Start = 0;     // -P: open "Physical Index" first
  int BACK_START = 0;         // -R: start on the last record
  int SHIFT_SPACE_EXEC = 0;   // -S: the external editor only with Shift held
  int vell = 0;               // -Z: restricted mode
  int BUFFER_AREA = 0;        // -K<n>: record buffer bytes (0: not set; 25600 then)
  int add_count = 1;          // A=: B-tree buffers added after opening
  int user_column = 0;        // D=: column of the field panel and index list, n + 1
  std::string command = "vz "; // E=: editor command before the file name
  std::string command2;        //     and after it
  std::string ami_no_moto_org = "‥";  // F=: hatching character
  std::string default_index;   // I=: index opened first
  std::string mark = "◎";      // M=: mark of fixed-length fields
  Cmp_Fn keycmp = nullptr;     // O=: key order given to iopen_db
  int palette_clear = 0;       // P=: a palette register was changed
  std::string proverb;         // Q=: proverb file ("" none)
  int start_macro = 0;         // R=: key of the macro started at once
  char separator[9] = "########";  // S=: record text file separator, 8 bytes
  int V_MAX = 24;              // V=: screen height the macro language reads
  int arrange_line = 500;      // Y=: extra rows of the first variable field (500 auto)
  int space_flag = 0;          // TAB=S<n>
  std::string macro_file_name; // @file
  int vertical_line[3] = {52, 19, 60};  // V0= V1= V2=: list column bars

  // ---- command-line state of the start-up
  bool macro_from_command_line = false;  // an "@file" argument was given

  // ---- files (host paths) and the environment
  std::string env_tmp_buf;     // the selector's hand-over file ($$$.TMP)
  std::string tmp_file;        // the editor's work file (ZOR.TMP)
  std::string env_zor_buf;     // $ZOR ("" when unset)
  bool zor_set = false;        // $ZOR is set (even when empty)
  std::string env_hlp_buf;     // ZOR.HLP in use
  std::string env_def_buf;     // ZOR.DEF by default
  std::string def_name;        // ZOR.DEF in use (named on the command line or default)
  std::string editor_command;  // command + tmp_file [+ " " + command2]
};
extern shell_config cfg;

// Pull-down menu settings of the two ZOR.DEF sections (0 "#SMENU" for the
// record-selection mode, 1 "#IMENU" for the list view); drawn by the menus.
// A loaded menu has 1..MENU_LIMIT rows and 1..MENU_LIMIT items per row.
constexpr int MENU_LIMIT = 255;
struct menu_config {
  int loaded = 0;
  int menu_start = 1;       // item selected first (from 1)
  int line = 0;             // screen row of the menu's last line
  int site_y = 0;           // first row: line - menu_count + 1
  int menu_margin = 0;      // column of the first item
  int menu_size = 0;        // width of an item in bytes
  int menu_sepa = 0;        // gap between items
  int menu_item = 0;        // items per row
  int menu_count = 0;       // rows
  bool has_bar = false;
  std::vector<std::string> menu_buf;  // the rows as read (line end kept), then the bar text
};
extern menu_config menus[2];

// Every setting back to its initial value (for tests, and before a start).
void config_reset();

// ---- evaluator
// Results: 1 accepted, 0 bad value, 13 unlisted switch or "?", 14 not a
// switch (a database name). A value too long for its key ends the program
// (eval_check: "\nﾊﾟﾗﾒｰﾀ ｴﾗｰ !!\n").
int evaluate(std::string& s);
int eval_check(const std::string& value, std::size_t max);
// "-K<n>" (any case): sets BUFFER_AREA (n 10..31: n x 1024; 32: 32767);
// false for any other value.
bool buffer_switch(const std::string& s);

// ---- ZOR.DEF
// Reads the settings of the configuration file cfg.def_name: the lines
// kept for evaluate() are appended to `lines`. A missing file gives the
// message and a 2-second pause and true (defaults); a file without "#START"
// gives "ZOR.DEFに #START がありません" and false.
bool read_def_lines(std::vector<std::string>& lines);
// Reads a menu section ("#SMENU\n" or "#IMENU\n"): 1 read (or no file), 12
// missing or malformed (after its message).
int read_def_file(const char* header);
// The configuration file's text as Shift-JIS lines (line ends removed);
// false when it cannot be read. The one reader of the file for both passes.
bool def_file_lines(const std::string& path, std::vector<std::string>& lines);

// The directory of the installed share files beside the program
// (<bin>/../share/zor), host path with a final slash.
std::string share_dir();
