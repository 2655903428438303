// The record-selection mode: one record of the current index as a form,
// one key per command.
//
// select_field() is the command loop; it returns a code to the mode loop
// (zor/shell/shell.h): 1 end, 3 re-read the index, 5 redraw all, 6 redraw
// the record, 15 list view, -1 error. A key reaches its command in two
// steps: select_command() names the command (a pure table, below), and the
// loop runs it. Each command accepts its control code, its letter in either
// case and the half-width katakana of the same key in kana-lock mode (JIS
// layout):
//
//   next record    ^S S ﾄ <     previous     ^D D ｼ >    (-A exchanges them)
//   up / scroll    ^E E ｲ       down/scroll  ^X X ｻ      (fields: , R ｽ / . C ｿ)
//   first record   ^T T ｶ       last record  ^B B ｺ      page of the field ^C ^R
//   edit           CR           external editor  ^\ (Space)
//   append         ^A A ﾁ       delete       ^Y Y ﾝ      list view   ^H H ｸ
//   help           ^J J ﾏ       usage        ?           search      ^K K ﾉ
//   filter on/off  ^V V ﾋ       next database Tab        key search  ^F F ﾊ
//   search or add  @            go to mark   ^G G ｷ 1 2 3  set mark  M ﾓ 4 5 6
//   output         ^L L ﾘ       import       ^N N ﾐ      write out   ^W W ﾃ
//   copy databases ^U U ﾅ       indexes      I ﾆ         choose index * ｹ
//   open database  O ﾗ          empty copy   "           transfer & copy #
//   quit           ^Q Q ﾀ Esc   command shell ^Z Z ﾂ     field panel ^] / ﾒ
//   single field   ! ﾇ          proverb      ^P P ｾ      batch header \ (backslash)
//   count records  -            memory       =           redraw      |
//   macros         ^O % $ ^^ ^_ `
//
// Commands of subsystems that come later reach their entry in `hooks`
// (zor/shell/base/hooks.h) and do nothing while it is null.
//
// Decisions of this build (also in README.md):
// - Restricted mode (-Z) ignores every command of this mode that writes a
//   database or makes one: besides the edit, append, delete, external
//   editor and copy commands the mode marks, also N (import), " (empty
//   copy), & and # (transfer and copy between databases), and @ searches
//   without adding. The mode's own rule is that -Z ignores the commands
//   that change data; the command table left these out.
// - A failed deletion ends the program, as the mode does, but with the
//   engine's message and the exit status of a failure (1), and a deletion
//   counts only once the engine's commit has put it on disk; a failed
//   commit is reported as a failed deletion (the engine has rolled it back).
// - A double-byte character typed in this mode is one key that no command
//   takes: its second byte is dropped with it, so that it never runs the
//   command of that byte.
// - The command shell is $SHELL (else /bin/sh); a single command (Z) runs
//   through it with -c. Both run in the terminal given back to the shell;
//   the "type EXIT" text and the "press any key" wait happen there, so
//   that the user sees them with the command's output.
// - Shift with CR, Space, E and X is read from the key's modifiers on
//   every machine kind (the IBM-BIOS bits on the generic console too).
//   Terminals send Shift+Return and Shift+Space as the plain keys, so -S
//   users reach the editor with Ctrl-\ there.
// - "=" reports the host's available memory as the heap left.
// - Ctrl-@ (code 0) cannot arrive: the key reader never returns 0; @ is
//   the key of that command.
#pragma once

// The mode's command loop: 1, 3, 5, 6, 15 or -1.
int select_field();

// The commands of the mode (what select_command gives for a key).
enum sel_command {
  SC_NONE, SC_NEXT, SC_PREV, SC_UP, SC_DOWN, SC_FIELD_PREV, SC_FIELD_NEXT, SC_TOP, SC_BOTTOM,
  SC_PAGE_NEXT, SC_PAGE_PREV, SC_EDIT, SC_SPACE, SC_EDITOR, SC_APPEND, SC_DELETE, SC_LIST,
  SC_HELP, SC_USAGE, SC_SEARCH, SC_FILTER, SC_TAB, SC_FIND, SC_FIND_ADD, SC_GO_MARK0,
  SC_GO_MARK1, SC_GO_MARK2, SC_SET_MARK0, SC_SET_MARK1, SC_SET_MARK2, SC_BROWSE, SC_IMPORT,
  SC_WRITE, SC_DUP, SC_INDEX, SC_CHOOSE_INDEX, SC_OPEN, SC_NEW_DB, SC_TRANSFER, SC_COPY, SC_QUIT,
  SC_SHELL, SC_PANEL, SC_SINGLE, SC_PROVERB, SC_HEADER, SC_COUNT, SC_MEMORY, SC_MACRO_KEY,
  SC_MACRO_FILE, SC_MACRO_CHOOSE, SC_KEY_MACRO_SET, SC_KEY_MACRO_RUN, SC_REDRAW,
};
// The command a key reaches (a lower-case letter counts as its capital, a
// half-width katakana as the letter of its key); SC_NONE for any other key.
sel_command select_command(int key);

// Position slots of the current index: even n saves into slot n / 2, odd n
// restores from slot n / 2 (0/1 _cur, 2/3 _top, 4/5 _bottom, 6/7 _yobi1,
// 8/9 _yobi2). 1.
int sss(int n);
// Refreshes _top and _bottom (first and last record of the index).
void top_bottom_write();
// True when the index is at the position saved in _top (_bottom).
bool at_top();
bool at_bottom();
// 1, or -1 on an engine failure; bottom_move gives 0 on the physical index.
// With the search filter on they go to the first / last matching record
// (hooks.filter_end).
int top_move();
int bottom_move();
// Next / previous record (through the filter when it is on): 1 or -1.
int fld_next();
int fld_prev();
// current_field to the next (+1) / previous (-1) shown field, wrapping.
void pre_next_effect(int direction);
// 0 the database has records; 1 the key is allowed on an empty one; -1 not.
int init_data_chk(int key);
void dsp_no_data();
// After a command chosen from the menu: the rows the menu covered are
// repainted and menu_command cleared (nothing when it did not come from
// the menu).
void clear_menu();
// 3: quit or close (5 end, 8 not, 1 closed one of several); 4: next
// database (6 only one open, 100 same layout, else 1); 0 and 2 belong to
// the module of several databases.
int transform(int what);
// The command letter a key stands for: its upper case, or for a half-width
// katakana the letter of its key in kana-lock mode; other keys unchanged.
int command_letter(int key);

// Deletes the current record after asking (Y): 1 deleted or not asked
// for; never returns after a failure (the program ends with the engine's
// message). The index is left on the record that followed.
int yyy();
// The command shell: Ctrl-Z the interactive interpreter, Z (or ﾂ) one
// command asked for on the message line. 1 when the screen must be drawn
// again, 0 when nothing ran.
int child_process(int key);
// "-": counts the records of the current index and shows the count with
// the record buffer's size, until a key. The position is kept.
long count_records();
// "=": the record buffer and memory in use, until a key.
void memory_report();
