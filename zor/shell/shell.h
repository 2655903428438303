// The main program's start, its mode loop and its end.
//
//   zor_main(argc, argv)
//     init_set      environment, switches (first pass), ZOR.DEF, the machine,
//                   the settings and switches (second pass, which opens a
//                   database named on the command line), the console
//     zor_open      the file selector (zorfile) or the name prompt, until a
//                   database opens
//     mk_form_desc  the form of its fields; the key tool's "B"
//     mode loop     the record-selection mode (select_field) and the list
//                   view (hooks.ichiran) return codes: 1 end, 3 re-read the
//                   index, 5 redraw all, 6 redraw the record, 15 list view,
//                   16 end (list), -11 selection mode, -1 error
//     zor_quit      closes the databases, gives back the keys and the
//                   terminal, ends the process (zor/console/quit.h)
//
// Host additions: the terminal's size is read at start and after a resize
// (zor/console/getkey.h); a database held by another program, or whose
// index file is missing or damaged (unless -P asks for the physical index),
// ends the program with its message; "--help" is the usage request.
//
// State (sh): owned by zor/shell; the modes of zor/shell change it. Other
// subsystems' state: cfg (zor/shell/base/config.h), rec (zor/record/form.h),
// kq (zor/console/getkey.h), the console's globals (zor/console/console.h).
#pragma once

#include <string>
#include <vector>

#include "engine/btree/btree.h"

// A saved position of the current index (the B-tree cursor, or the
// record's address on the physical index).
struct position_slot {
  Tree_Cursor cur{-2, 0, 0};
  std::int32_t phys = 0;
  int status = -2;
  bool set = false;
};

struct shell_state {
  char input_buffer[82] = {};   // the database name, one-line input results
  bool db_failed = false;       // the last open attempt failed
  int select = -11;             // the mode the loop runs: -11 selection, 15 list
  int macro_status = 1;         // the last move: 1 moved, -2 at the first, -3 at the last
  // The last key-field search or text find found something (the macro
  // keyword `found`); set by zor/search.
  int macro_found_flag = 0;
  // The index name the index list highlights (the macro keyword
  // `select_index`); set by zor/search's index list as its cursor moves.
  std::string select_index_name;
  int menu_command = 0;         // the command came from the menu
  int bikkuri_flg = 0;          // the single-field view is on
  int fep_diagnosis = 0;        // -f: show the input-method number at start
  int message_shown = 0;        // row 1 holds a message to clear at the next command
  // _cur, _top, _bottom, _yobi1, _yobi2 (sss 0..9)
  position_slot slots[5];
  bool headless = false;        // the harness runs the program on the headless screen
  bool console_up = false;      // the console (raw terminal or headless) is in use
  std::string usage_shown;      // the usage page written at start (for tests)
};
extern shell_state sh;

// The whole program: what main() calls. Never returns (zor_quit).
[[noreturn]] void zor_main(int argc, char** argv);
// 3 go on; 1 or 2 the start ended (after its message).
int init_set(const std::vector<std::string>& args);
// 1 with the chosen name in sh.input_buffer; -1 when the user gave up.
int zor_open();
// The steps of zor_main after init_set, one by one (the harness runs them
// alone): opening a database (the one named, else chosen), building its
// form, the first drawing of the selection screen, the mode loop (drawn:
// the first drawing was done already).
void choose_database();
void build_form();
void draw_first();
void mode_loop(bool drawn);
// Copies dir and appends a backslash unless it ends with one (a second
// byte 0x5C does not count).
std::string str_env_cpy(const std::string& dir);
// After an iopen_db of rec.db: true when it is open with its indexes (or on
// the physical index alone with -P). A database another program holds ends
// the program; a missing or unreadable index file ends it too unless -P
// was given (with the message saying so). False when the open failed for
// another reason (the caller asks for another name).
bool check_opened_database();
// Every global back to its initial value (the harness, before a run).
void shell_reset();
// The end of the program (installed as the quit handler).
void shell_quit(int status);
