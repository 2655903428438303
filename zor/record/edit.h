// Edit mode (編集, and 追加 for a new record): the record shown in the form
// is edited on screen, field by field, and written back only when the user
// registers it.
//
//   edit(from)    the command loop over the keys (the text operations are
//                 zor/record/textbuf.h); the user can move to other fields
//                 and to other records without leaving it
//   append(from)  new records one after the other: an empty form (with the
//                 next serial number) after each registration
//   modify(type)  the save path into the engine: 0 in place (imodrec), 1 as
//                 a new record (iaddrec, the position stays), 2 the new one
//                 added and the old one deleted; every registration ends
//                 with the engine's commit call, and an add-and-delete is
//                 one commit group
//
// Keys (each also as the redefined cursor key that sends it): Ctrl-S / D / E
// / X cursor (Shift: row start / row end / previous / next field; GRPH, on
// this host Alt, or Ctrl+Shift on the J-3100 kind: leave to the next /
// previous / first / last record), Ctrl-W / Z field, Ctrl-A / F word,
// Ctrl-C / R page, CR split (or next field on a fixed field's last row),
// Ctrl-N split in place, BS / Ctrl-G delete, Ctrl-Y row, Ctrl-U undelete,
// Tab, Ctrl-\ (and Shift+Space) external editor, Ctrl-B add as new, Ctrl-T
// register, ESC the leave question, Ctrl-V filter, Ctrl-J help, Ctrl-L
// repeat find or replace, Ctrl-K / Ctrl-Q / Ctrl-O prefixes, Ctrl-P, 0x1E,
// 0x1F macros.
//
// State (ed): owned by this module; the find and replace set-up writes
// find_replace_flag. The text buffer's state (tb.IS_MODIFIED) is
// textbuf.h's; rec.edit_mode, rec.INS_MODE and rec.now_edit are form.h's.
//
// Decisions of this build (also in README.md):
// - A registration that fails (disk full, an engine error) is reported with
//   the engine's message, the database stays as it was before (the engine
//   rolls the failed group back; a half add-and-delete is undone), the
//   position is put back, and editing goes on with the typed text, so that
//   the user can try again or write it out. The program used to end there
//   and lose the text; "add as new" (Ctrl-B) used to end edit mode.
// - A record that was read cut at the buffer's size (-K) is written back
//   only after the question "読み込めなかった部分を捨てて登録しますか?",
//   so that nothing of it is lost without the user saying so.
// - A registration refused to a macro without permission writes nothing and
//   keeps the text in the editor as changed (it used to count as done).
// - On the physical index a position lost by the registration goes back
//   to the first record (the engine has no last record there).
// - Leaving a new record for another one (GRPH moves) ends append mode:
//   the record moved to is edited as itself. On an empty database those
//   moves do nothing.
// - An in-place registration hands the engine the old values as the engine
//   reads them (igetrec), not as read again from the data file at the
//   offsets the load noted: the program goes through the engine for every
//   record, and a record registered twice in a row is rewritten in place
//   both times.
// - An add-and-delete finds the old and the new record again by their
//   index pairs (key and address), so the user's marks 2 and 3 stay where
//   the user put them.
// - Restricted mode (-Z): edit and append do nothing.
// - A resize of the terminal lays the form out again in place, keeping the
//   text being edited.
// - The tag-row marks of a variable-length field ("▼", the row count) are
//   brought up to date when the cursor leaves the field.
#pragma once

#include <string>
#include <vector>

struct edit_state {
  int find_replace_flag = 0;  // 'F' after a find was set up, 'A' after a replace (Ctrl-L)
  bool editor_used = false;   // the external editor replaced the text: register as add-and-delete
};
extern edit_state ed;

// The command loop: 1 left normally; -2 (append) a record was registered,
// the next one follows; -1 failure, or leaving a new record of an empty
// database without registering it.
int edit(int from_mode);
// New records until the user leaves: 1.
int append(int from_mode);
// The leave question: 'Y' leave without saving (at once when nothing was
// changed), 'T' register, 27 go on editing.
int replace(int fep_first);
// Registers the record when it was changed (flag 1: the external editor
// was used): 1, 0 nothing written (the user or a macro's permission said
// no), -1 failed (after the message).
int toroku_jikkou(int flag);
// The leave question, then the move (fld_next, top_move ...), then editing
// goes on there: 0, or -1 when the move failed.
int trans_record(int (*move)(), int flag);
// 1 written and committed; 0 not written (no permission); -1 failed
// (isam_errno says why; the database and the position are as before).
int modify(int type);

// The whole screen drawn again from the text being edited.
void edit_redraw();
// The fields of the record buffer as they are stored (each line ended by
// a line feed), one per field.
std::vector<std::string> field_values();
// Replaces the current record by one with these values (one per field, as
// stored: lines ended by line feeds): the new one added and the old one
// deleted as one group, then committed; the index is left on the new one.
// 1; 0 not written (a macro without permission); -1 failed (isam_errno
// says why; the database and the position are as before).
int replace_record(const char* const* values);
// Adds a record with these values on the current index and commits; the
// index is left on it. 1; 0 not written (a macro without permission); -1
// failed (isam_errno says why; the database and the position are as
// before).
int add_new_record(const char* const* values);

// Fills the edit mode's dispatch points (zor/shell/base/hooks.h) and
// resets this module's state.
void edit_install();
