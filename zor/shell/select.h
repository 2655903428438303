// The record-selection mode: one record of the current index as a form,
// one key per command.
//
// select_field() is the command loop; it returns a code to the mode loop
// (zor/shell/shell.h). Each command accepts its control code, its letter
// in either case and the half-width katakana of the same key in kana-lock
// mode (Ctrl-S, S, ﾄ). Commands of subsystems that come later reach their
// entry in `hooks` (zor/shell/base/hooks.h) and do nothing while it is null.
//
// Here now: next / previous record (S D < >), first / last (T B), previous
// / next field (, R . C, and E X outside variable-length fields), marks (G
// 1 2 3 go, M 4 5 6 set), help (J ?), redraw (|), quit (Q, Esc without
// menus). The rest of the mode's own commands (scrolling a field, the
// command shell, counting, memory, restricted mode in full) comes with the
// selection mode's issue; they are marked in select.cc.
#pragma once

// The mode's command loop: 1, 3, 5, 6, 15 or -1.
int select_field();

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
// 3: quit or close (5 end, 8 not, 1 closed one of several).
int transform(int what);
// The command letter a key stands for: its upper case, or for a half-width
// katakana the letter of its key in kana-lock mode; other keys unchanged.
int command_letter(int key);
