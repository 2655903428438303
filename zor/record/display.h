// Showing a record as a form: loading the current record into the record
// buffer, drawing every field's text, the tag-row indicators, the empty
// form of a new record (with its next serial number), the message line and
// the edit status line.
//
// Drawing a text line (put_text): bytes are composed into rec.dsp_buffer
// and written one row at a time from column 0 (kprint) or from the cursor
// column (kprint2), which blank only as far as the row held text before
// (rec.text_max). A row wraps at WIDTH_X columns; a control byte c shows as
// "^" and c + 64 (two columns), a tab as blanks to the next multiple of
// tabstop, a line end as the CR mark on the PC-9801 and J-3100 kinds. A
// double-byte character or a control mark that would start in the last
// column leaves it blank and starts the next row. A marked block
// (rec.blk_flag, blk_begin..blk_end in either order) is drawn in TAG13.
// rec.text_ptr[row] keeps where each shown row's text starts (null below
// the end of the text), so that any row can be drawn again.
//
// The message line is row 1, the edit status line row 0.
//
// Decisions of this build:
// - A record longer than the buffer is read cut at the buffer's size and
//   the fields the cut left out are shown empty, with the notice
//   "ﾊﾞｯﾌｧ領域まで読み込みました。"; rec.truncated stays set until the next
//   load, so that a later write can refuse to store it cut.
// - The record is built into the buffer field by field from the engine's
//   copy, never by moving text inside the buffer; every write is checked
//   against the buffer's end.
#pragma once

#include <string>
#include <vector>

// 1; -1 when the index is damaged or the record cannot be read.
int dsp_current_record();
// Lays out and draws an empty form (flag 1: a new record, with the next
// serial number in the serial-number field).
void clear_all_field(int flag);
// Draws the current field from the text line at address (or none) on row.
void dsp_field_page(char* address, int row);
// Draws one text line from row: n rows at most (0: to the field's end);
// cont 1 continues from the cursor column. The rows used.
int put_text(char* address, int row, int n, int cont);
void kprint(const char* text, int row, int extra);
void kprint2(const char* text, int row, int extra);
// The next line of the same field, or null at the field's end.
char* next_top(char* address);
// Writes text on row (blanked first); then waits for a key (seconds < 0)
// or sleeps (seconds > 0); then clears clear_row when it is above 0.
void dsp_msg(const char* text, int row, int seconds, int clear_row);
void clear_line(int row);
void dsp_edit_append();
// The tag-row indicators of a variable-length field: "▼" while its text has
// more rows than the field, "[rows]", and the record's address on the
// physical index.
struct s_form_field;
void dsp_field_indicator(s_form_field& x);
// Writes the damaged-index text (isam_errno 12, 9 or 7 explain the index;
// the error code always).
void dsp_index_corrupt();
std::string index_corrupt_text();
void mk_ami();
// The rows of a text line as put_text draws them (the editor's row walk,
// textbuf.h: the same rule).
int count_rows(const char* line);
// Loads the current record into the buffer only (no drawing): 1 or -1.
int load_current_record();
// Puts a record's values (one per field, as stored: lines ended by line
// feeds) into the buffer in its memory form, as a load does (no drawing);
// false, and the buffer as it was, when they do not fit the buffer.
bool load_values(const std::vector<std::string>& values);
