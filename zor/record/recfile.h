// A record leaving the program as text and coming back: the external
// editor, the single-record output (W) and import (N); inside edit mode the
// file insertion, the block or field written out and the date stamp; the
// field settings panel and the single-field view; the block (Ctrl-K) and
// quick (Ctrl-Q) commands of edit mode. The text layout is rectext.h's,
// the layout arithmetic layout.h's.
//
// The external editor (editor_input): the record is written with its
// header lines to ZOR.TMP in the temporary directory (cfg.tmp_file), in
// the host's text encoding, and the editor is started on it:
//   - the program of the E= setting (its first word; the other words, then
//     the file, then the words after "#", each one argument), when it is
//     found beside zor or along PATH; else $VISUAL, else $EDITOR (split at
//     blanks), else vi. No command interpreter is involved: the file's path
//     is one argument, so no blank or shell character in a setting or a path
//     changes what runs;
//   - ZOR.TMP is made new, owner-only, never through a link (an old one of
//     this user is removed first);
//   - afterwards the file counts as changed when its time (to the
//     nanosecond), its size or its bytes differ from before; it is read back
//     by the encoding rule of every text file (a UTF-8 editor keeps the
//     Japanese text);
//   - the terminal is given back to the editor and the screen drawn again
//     afterwards; the macro store's page is kept around it.
// Read back in edit mode, the fields replace the text being edited (the
// record reaches the file when the user registers it). From the selection
// mode (and the list view), a changed record replaces the current one:
// the new record is added and the old one deleted as one commit group, so
// a failure leaves the old record as it was.
//
// Decisions of this build (also in README.md):
// - A field the editor left as it was keeps its stored bytes exactly, also
//   when the host encoding cannot show every character of it (such
//   characters are written to ZOR.TMP as 〓, and the user is told before
//   the editor starts); a record whose fields all read back as they were
//   is not written at all.
// - An editor that cannot be started, or ends with an exit code other than
//   0, leaves the record as it was and the user is told (a changed ZOR.TMP
//   is then kept, and its name shown). So is an unchanged file.
// - A file with too few separators, with a character that Shift-JIS cannot
//   hold, or (in edit mode) with more text than the record buffer takes,
//   is reported and the editor started again on it; leaving the editor
//   without changing the file gives up (in edit mode too, where the old
//   loop could not be left). The separator message gives the bytes read.
// - A failed rewrite keeps ZOR.TMP (its name is shown), so the edit is not
//   lost.
// - The list view's external editor (caller 15) rewrites the record as the
//   selection mode's does; no caller ends the program.
// - W reads the record whole from the database (a record cut at the record
//   buffer's size, -K, is written whole); N keeps the buffer's limit and
//   its notice.
// - The NUL byte and the byte 0xFF in a text read from a file become 〓
//   (a value cannot hold NUL, the record buffer ends a field at 0xFF).
// - The date stamp's year is the last two digits of the year ("24/ 5/ 1"
//   in 2024): the stamp keeps its 18 columns after 1999.
// - The field settings panel shows as many field lines as the screen
//   holds and scrolls the rest into view; ESC (cancel) gives the layout
//   back as it was before the panel.
// - A block command works on a block inside one field: copying (C) may
//   take a block of another field, moving and deleting (V, Y) only one of
//   the current field; a block across fields is refused. After a copy or a
//   move the block is the copied text.
#pragma once

#include <ctime>
#include <string>

// ---- the record text file and the external editor

// caller -10 edit mode, -11 the selection mode, 15 the list view: 1, or -1
// when the macro store's page could not be kept around the editor.
int editor_input(int from_mode);
// mode -7: a text file the user names added as a new record; -6: ZOR.TMP
// read back over the current record; -10: ZOR.TMP read back into the edit
// buffer. 1 done; -2 too few separators; -3 the file cannot be read; -4
// adding failed; -5 deleting the old record failed; -8 cancelled.
int get_outdata(int mode);
// W: the current record to a file, the screen or the printer (flag: the
// file selector's redraw kind): 1 written, 0 cancelled, -1 the output
// cannot be opened or written.
int cur_rec_copy(int flag);
// Edit mode: a text file inserted at the cursor; the block (or the whole
// field) written to a file; the date and time inserted at the cursor.
void text_read();
void text_write();
void do_timeset();
// The 18 characters of the stamp for the given local time.
std::string time_stamp(const std::tm& t);

// ---- the layout panel and the single-field view

// "/": 1 done, 0 cancelled (the layout as before), -1 failure.
int re_init();
// One line of the panel: position pos (selected: the marker beside it).
void field_on_off(int pos, bool selected);
// "!": the stored layout, or only the current variable-length field over
// the whole form, or back to the defined layout. 1, 0 refused (with its
// message).
int single_field();

// ---- block and quick commands of edit mode

int block_command(int key);
int quick_command(int key);
// Puts blk_begin before blk_end.
void blk_swap();
// The keyboard macro as macro text: "S:" and each key followed by a blank
// (controls as ^X, blanks, double-byte characters and the macro language's
// operator characters quoted); empty when none is recorded.
std::string keyboard_macro_text();
bool enzansi(int c);

// Fills the dispatch points of this module.
void recfile_install();
