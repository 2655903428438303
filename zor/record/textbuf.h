// Editing the record text in place: inserting and deleting bytes with every
// pointer into the buffer kept right, the cursor between text positions and
// screen positions, scrolling a field's window by rows and pages, and the
// small buffers that keep deleted text.
//
// The record text (rec.buffer, form.h) holds the fields back to back, each
// a run of lines ending in NUL with the byte 0xFF after its last line. A
// line is drawn from column 0 and wraps at WIDTH_X columns as put_text
// (display.h) draws it: a double-byte character takes two columns, a
// control byte two ("^" and its letter), a tab the blanks to the next
// multiple of tabstop (never past the row's end), every other byte one;
// a double-byte character or a control byte that would start in the last
// column leaves it blank and starts the next row. A line that exactly
// fills its last row is followed by a row of its own for the line end.
// The rows of all lines of a field, one after another, are its display
// rows; line (of the field) is the number of the first one shown.
//
// All operations act on the current field rec.ff, which must be shown
// (dsp_line >= 0), except the byte operations, which serve any field.
//
// Invariants kept by every operation here (the tests check all of them
// after every step of random edits):
// - buffer: each field's text is fdata .. fdata + text_size - 1, ending in
//   NUL, followed by 0xFF; the next field starts right after; field_ptr[k]
//   is fdata of field k; last_text points at the NUL after the last field;
//   the whole text stays below BUFFER_AREA - nfield bytes and a field's
//   text_size + 1 within its field_size;
// - window: for every shown field, rec.text_ptr[dsp_line + i] (i from 0 to
//   field_line) is the start of its display row line + i, or null past the
//   end of its text; so text_ptr[max_next_line] (the next field's tag row,
//   which holds no text) is the row after the window;
// - cursor: cp is the first byte of a character of the current field's
//   text (its last line end at most, never the 0xFF) and lies inside the
//   window; py is the window row that holds it and px its column there;
// - the screen rows of the window show those display rows;
// - the block mark (blk_begin, blk_end) keeps pointing at the same text.
//
// Decisions of this build:
// - The row table is kept exact. After a change, the window is laid out
//   again from its first row (a bounded walk: the window's rows, not the
//   field's length) and only the rows whose text changed are drawn again,
//   which takes the place of the old line-count test (set_lcnt / lcnt) and
//   of the fixed shifts of the table; so a change that makes a row start
//   elsewhere (a character typed in front of a double-byte one that had
//   moved to the next row fills the blank column) never leaves a row
//   drawn from the wrong place. line is the true number of the first shown
//   row, also after jumps.
// - The last row entry of a window (text_ptr[max_next_line]) holds the row
//   after the window whenever there is one, also when the window's last row
//   ends a line.
// - A page back (Ctrl-R) puts the cursor at the start of the new first row,
//   as a page forward does.
// - A typed byte 0xFF (the end-of-field mark) is refused, and a typed first
//   byte of a double-byte character whose next key is no second byte is
//   dropped together with that key, so that the buffer keeps its form.
// - The line buffer (dup_buffer) receives the deleted bytes as they are
//   (a line end as NUL) and tb.dup_len says how many, so that a pasted
//   row brings its line end back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct s_form_field;

constexpr int DEL_BUF_MAX = 160;  // bytes the deletion buffer keeps
constexpr int LINE_BUF_MAX = 92;  // bytes a row deletion keeps in the line buffer

struct text_buffer_state {
  int IS_MODIFIED = 0;              // set by every change of the text
  std::vector<std::string> c_buf;   // characters deleted one at a time, most recent first
  int g_buf_size = 0;               // bytes in c_buf (at most DEL_BUF_MAX)
  std::size_t dup_len = 0;          // bytes in dup_buffer from the last row deletion
};
extern text_buffer_state tb;

// Everything back to the start (the deletion buffer emptied); points the
// console's scrolling seams at the current field's window.
void text_buffer_reset();

// ---- characters and rows (pure: they only read the text)

// Bytes of the character at p: 2 for a double-byte character whose second
// byte is there, 1 otherwise (also for a line end), 0 on the 0xFF.
int char_bytes(const char* p);
// The start of the next display row of the same line, or null when the row
// starting at row holds its line end.
char* row_after(char* row);
// The next display row of the field: in the same line, or the next line's
// first; null at the end of the text.
char* next_row(char* row);
// The column at which the byte at p is drawn on the row starting at row.
int column_of(const char* row, const char* p);
// Start of the line holding at; of the line before it (or the field's
// first); the display row just before at (the previous line's last row
// when at starts a line; fdata at the start); the row holding at.
char* cur_top(char* at);
char* pre_top(char* at);
char* pre_ln_top(char* at);
char* row_of(char* at);
// The display row n rows before / after the row starting at `at` (the
// field's first row / its last when the text ends first); *moved (when not
// null) gets the rows actually gone.
char* page_back(char* at, int n, int* moved = nullptr);
char* page_forward(char* at, int n, int* moved = nullptr);
// Display rows from the row starting at `from` to the one starting at `to`.
int rows_between(char* from, char* to);
// Word class of the character at `at` (1 line feed, 2 blanks and line
// ends, 3 punctuation and signs, 4 hiragana, 5 katakana, kanji, full-width
// letters and digits, 6 ASCII letters and digits).
int c_level(const char* at);

// ---- bytes (any field; the current field rec.ff is the one that grows)

// Opens n bytes at `at` in the current field: 1, or -1 after the
// "*** テキストがいっぱいです ***" notice (one second) when the buffer or the
// field has no room for them.
int insert_text(char* at, int n);
// Removes n bytes at `at` from the current field.
void delete_text(char* at, int n);
// The bookkeeping of both: every later field's fdata, cp and field_ptr,
// last_text, text_size, the row table of every window, the block mark,
// IS_MODIFIED, mx = px; the current window is laid out again and drawn by
// the next text_refresh(). dir 1 after opening n bytes, -1 after removing.
void adjust_tp(char* at, int n, int dir);
// The n bytes at `at` were replaced in place.
void text_changed(char* at, int n);
// Lays the current window out again after the changes since the last call
// and draws the rows whose text changed.
void text_refresh();
// text_refresh(), then the cursor brought into the window (jump_cur_cp):
// what a command that changed bytes at the cursor calls last.
void check_down();

// ---- typing and deleting at the cursor

// Types the character ch (1 or 2 bytes) at the cursor: inserted in insert
// mode (rec.INS_MODE) and at a line end, else written over the character
// there. 1, or -1 when it did not fit.
int type_char(const char* ch, int len);
// Types the key b; a first byte of a double-byte character takes its
// second byte from the next key (getkey).
int edit_at_cp(int b);
// Deletes the character under the cursor into the deletion buffer (never
// the field's last line end; a line end joins the next line).
void char_delete();
// Deletes the character before the cursor (nothing at the field's start).
void back_delete();
// Inserts a line end at the cursor; the cursor goes to the new line's
// start (stay true: it stays). 1 or -1 (no room).
int line_insert(bool stay = false);
// Deletes from the cursor to its line end into the line buffer.
void right_delete();
// Deletes the display row under the cursor (to the next row's start, or
// on the text's last row to its line end) into the line buffer.
void line_delete();
// Copies up to LINE_BUF_MAX of the n bytes at `at` into the line buffer, then
// deletes the n bytes.
void dup_to_buffer(char* at, int n);
// push 1: keeps the character at `at` as the most recent deleted one
// (returns it); push 0: takes the most recent one back (null when empty).
const std::string* del_buf(const char* at, int push);
// Inserts the most recently deleted character at the cursor (the cursor
// stays before it). 1, 0 when none is kept, -1 no room.
int char_restore();
// Empties the current field (all but its last line end) and draws it.
void do_field_cls();

// ---- the cursor

void cursor_left();
void cursor_right();
void cursor_up();
void cursor_down();
// To the start / the end of the cursor's display row.
void cursor_row_start();
void cursor_row_end();
// One word left / right by the word classes.
void word_left();
void word_right();
// py from cp (then calc_px); px (= mx) from cp (a cp on a second byte goes
// back to its first); cp and px from the row and the column aimed at
// (max of px and mx).
void calc_py();
void calc_px();
void calc_cp(int row);
// Brings the cursor's row into the window after cp jumped (scrolling when
// it is near, else the window drawn again around it); jump_cur_cp2 after a
// one-character move (one row of scrolling).
void jump_cur_cp();
void jump_cur_cp2();
// Every shown field's cursor at the start of its first shown row.
void cursor_home_all();

// ---- the window

// The window shows one row further (scrl_up, the rows from `row` on move
// up) / one row back. 1, or 0 when there is nothing more to show.
int scrl_up(int row);
int scrl_down();
// The row-table part of the two, with the screen scroll of the machine.
void scrn_up(int row);
void scrn_down();
// Next / previous page of the window; the cursor goes to its first row.
void ctrl_c();
void ctrl_r();
// The window from the row starting at top (display row number line) drawn
// again.
void window_show(char* top, int line);
// Selection mode: the current field's text scrolled by rows rows (+ down,
// - up, stopping at its ends) / by a page. 0 (the mode goes on).
int field_scroll_rows(int direction);
int field_page_move(int direction);
