// Dispatch points of the commands whose modules come later.
//
// The record-selection mode, the mode loop and the repaint routines reach
// each command of another subsystem through one pointer of this table. The
// modules fill their entries at start-up (zor/main.cc calls their install
// functions before zor_main); an entry left null makes its command do
// nothing visible (no message that pretends it worked).
//
// Who fills what:
//   zor/record (edit mode, text buffer, record text file, layout panel)
//       edit, append, editor_input, re_init, single_field, field_scroll,
//       field_page, block_command, quick_command, call_redsp,
//       cur_rec_copy (W), get_outdata (N)
//   zor/search (index commands, key-field search, text find and replace)
//               iii, select_index, find, exec_find, exec_replace,
//               find_replace_input
//   zor/list    ichiran
//   zor/shell   yyy (the selection mode's delete, for whoever else needs it)
//   zor/search  kensaku_input, kensaku_command, kensaku_switch, dsp_kensaku,
//               filter_on, filter_set, condition_exists, filter_test,
//               filter_step, filter_mark, filter_move, filter_end,
//               condition_tab
//   zor/transfer  browse, header_out, dup_db, mk_new_db_prompt
//   zor/menu    menu, display_quote
//   zor/shell (several databases)  multi_open, transform_next,
//               transfer_record, copy_record, open_count, close_all,
//               close_current (zor/search wraps the last three: it
//               installs after zor/shell)
//   zor/macro   read_macro, macro_start_set, zor_macro_prompt, sel_macro,
//               keyboard_macro_set, keyboard_macro_replay, ems_release,
//               before_child, after_child
// Results follow the codes of the modes (1 end, 3 re-read the index, 5
// redraw all, 6 redraw the record, 15 list view, 16 end from the list, -11
// selection mode, -1 error) unless said.
#pragma once

struct shell_hooks {
  // ---- edit mode and the record editor
  // edit / append: 0 when the calling mode goes on (the record is shown
  // again), 5 redraw all, -1 error (zor/record/edit.h has the editor's own
  // results).
  int (*edit)(int from_mode) = nullptr;          // edit the current record
  int (*append)(int from_mode) = nullptr;        // new records, one after the other
  int (*editor_input)(int from_mode) = nullptr;  // the external editor
  int (*re_init)() = nullptr;                    // field layout panel; -1 ends the program
  int (*single_field)() = nullptr;               // "!": single-field view on/off; 1 redraw
  int (*yyy)() = nullptr;                        // delete the current record after asking
  int (*field_scroll)(int direction) = nullptr;  // E / X in a variable-length field (rows)
  int (*field_page)(int direction) = nullptr;    // Ctrl-C / Ctrl-R: the field's next / previous page
  // Edit mode's prefix keys: Ctrl-K + key (block commands), Ctrl-Q + key
  // (quick commands); zor/record (the layout and block commands) fills them.
  int (*block_command)(int key) = nullptr;
  int (*quick_command)(int key) = nullptr;
  // Applies the layout saved in the current database's index file again
  // (flag 1: "登録されていません" for a second when none is saved): 1 applied,
  // 0 none (form_desc->dsp_status cleared). The several-database module
  // calls it when a database with a saved layout becomes current again.
  int (*call_redsp)(int flag) = nullptr;
  // Ctrl-L in edit mode repeats the last find ('F') or replace ('A') of
  // the field being edited (ed.find_replace_flag, zor/record/edit.h);
  // filled by the text find and replace.
  int (*exec_find)() = nullptr;
  int (*exec_replace)() = nullptr;
  // The quick commands Ctrl-Q F ('F', find) and Ctrl-Q A ('A', find and
  // replace) of edit mode: the search text (and replacement), the direction
  // and the confirmation asked on the message line, then the find or
  // replace run once. 0 when the set-up was given up, else 1.
  int (*find_replace_input)(int kind) = nullptr;
  // ---- list view
  int (*ichiran)(int flag) = nullptr;            // the list view loop
  // ---- search
  // The dialog alone: 1 a condition was compiled, 0 cancelled (condition and
  // filter as they were), -1 the condition database was chosen; *rows: the
  // last screen row it drew on.
  int (*kensaku_input)(int* rows) = nullptr;
  int (*kensaku_command)() = nullptr;   // K in the selection mode: its code
  void (*kensaku_switch)() = nullptr;   // filter on / off (with a condition), indicator drawn
  void (*dsp_kensaku)(int on) = nullptr;  // indicator: 0 off, 1 full, 2 "↓", 3 "↑"
  int (*filter_on)() = nullptr;         // 1 while the filter is on (null: never)
  void (*filter_set)(int on) = nullptr; // filter on (needs a condition) or off; draws nothing
  int (*condition_exists)() = nullptr;  // 1 while a compiled condition exists
  // The current record of the current index against the filter's condition
  // (read by the search module in the form the condition wants): 1 passes,
  // 0 fails, -1 the user stopped the test (esc_check 1 lets Esc stop it).
  // Null: every record passes. Used after a deletion and after the dialog.
  int (*filter_test)(int esc_check) = nullptr;
  // Steps (+1 next, -1 previous) until a record passes (filter off: one
  // step): 1, -1 failure, -2 before the first, -3 past the last, -5 ESC.
  int (*filter_step)(int direction, int esc_check) = nullptr;
  // Tests the current record and sets or clears the record view's highlight.
  int (*filter_mark)() = nullptr;
  int (*filter_move)(int direction) = nullptr;  // filtered next (+1) / previous (-1) move: 1 or -1
  int (*filter_end)(int direction) = nullptr;   // T (-1) / B (+1) with the filter on: 1 or -1
  int (*condition_tab)() = nullptr;     // Tab with the condition database open: 5, or 0 not open
  // The three-row summary of the current condition on rows 2..4 ("なし"
  // when flag is 0), which the copy dialog shows too (zor/search fills it).
  void (*kensaku_spec_dsp)(int flag) = nullptr;
  // ---- indexes, find, output, copies
  int (*iii)() = nullptr;               // index commands
  // Choose the index (from_list 1: "Physical Index" refused): 1 cancelled,
  // 5 chosen (or refused), -1 failure.
  int (*select_index)(int from_list) = nullptr;
  int (*find)(int add) = nullptr;       // key-field search (add 1: add when missing)
  int (*browse)() = nullptr;            // continuous output
  int (*cur_rec_copy)(int flag) = nullptr;  // write the current record out
  int (*get_outdata)(int mode) = nullptr;   // read a record from a text file
  int (*header_out)() = nullptr;        // batch header output
  int (*dup_db)() = nullptr;            // copy / merge databases
  int (*mk_new_db)() = nullptr;         // the '"' command: empty copy, then open it
  // ---- menus and proverbs
  int (*menu)(int id) = nullptr;        // the pull-down menu: the key chosen
  int (*display_quote)(int* lines) = nullptr;  // a proverb; lines shown
  // ---- several databases
  int (*multi_open)(int flag) = nullptr;    // open another database
  int (*transform_next)() = nullptr;        // Tab: next database (6 one open, 100 same layout, 5)
  int (*transfer_record)() = nullptr;       // '&'
  int (*copy_record)() = nullptr;           // '#'
  int (*open_count)() = nullptr;            // databases open (null: 1)
  int (*close_all)() = nullptr;             // closes every other database (quit with several open)
  int (*close_current)() = nullptr;         // closes this one, makes another current: 1
  // ---- macros
  int (*read_macro)(const char* spec) = nullptr;       // the R= setting and @file
  int (*macro_start_set)(int key, int mode_letter) = nullptr;
  int (*zor_macro_prompt)() = nullptr;      // '%'
  int (*sel_macro)() = nullptr;             // '$'
  int (*keyboard_macro_set)() = nullptr;    // Ctrl-^
  int (*keyboard_macro_replay)() = nullptr; // Ctrl-_ and `
  void (*ems_release)() = nullptr;          // at the end: release the macro store's EMS page
  // Around a child program (command shell, external editor): the macro
  // store's page saved (0: it cannot be, the child is not started) and
  // loaded again (0: it could not be). Null: nothing to keep.
  int (*before_child)() = nullptr;
  int (*after_child)() = nullptr;
};
extern shell_hooks hooks;

// The number of open databases (1 without the module of several databases).
int databases_open();
