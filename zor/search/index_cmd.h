// The index commands: the index menu of the record-selection mode (I), the
// choice of the index that orders the records (* there, and list mode's
// index key), making and removing an index, replacing the whole index file,
// and the list of the indexes with their key fields. The indexes themselves
// are the engine's (imkindex, irmindex, inew_index_file); this module is the
// dialogue that drives them, and every command that changes the database
// ends with the engine's commit call.
//
// The index menu, on the message line (the highlighted item in TAG3):
//
//   インデックス：(1)選択 (2)新規作成 (3)削除 (4)初期化 (5)ｷｰﾘｽﾄ
//
// Ctrl-D or Space moves the highlight right, Ctrl-S left (both wrap), CR
// takes the highlighted item, a digit its item, ESC leaves. The index list
// (which_index) stands at the right edge (or at the D= column) from row 3:
// "インデックス:" and the title, then "(n)name" per index; Ctrl-E up, Ctrl-X
// or Space down (both wrap), CR chooses, ESC gives up. The highlighted name
// is kept in sh.select_index_name (the macro keyword `select_index`).
//
// Making an index: the fields are listed as "(01)name" (the fixed-length
// ones, which alone can be key fields, in TAG3); the key is typed as field
// numbers separated by commas ("3,1,2": that order), confirmed, and named;
// the running count of the engine's progress callback (dsp_count) follows
// the name while the index is built. At most 7 indexes besides "Physical
// Index".
//
// Results of iii: 1 nothing to redraw beyond the rows it used, 5 redraw the
// screen (the current index changed or was made), 3 the index file was
// replaced (the mode loop starts again on "Physical Index"), -1 fatal.
//
// Decisions of this build (also in README.md):
// - An index the engine could not make whole (a record whose key is too
//   long, say) is removed again at once, so that no index holds fewer keys
//   than the database has records; the error is shown with the engine's own
//   text and the program goes on. Only a write error (the engine then rolls
//   the whole change back) and a failed clean-up end the program. The old
//   program left the half-made index in the file and ended.
// - Removing an index that is not the current one keeps the current index
//   and its position; only when the current index itself was removed is
//   the first index chosen again (as at an open) and the screen redrawn
//   with its first record. The old program always chose the first index
//   again, but went on showing the record of the index it left.
// - Choosing, making or removing the current index, or replacing the index
//   file, with the search filter on resets the filter's end marks, which
//   belonged to the order of the old index.
// - The field list and the chosen key fields go into columns when there are
//   more of them than rows on the screen; an out-of-range or repeated number
//   is reported on row 12, or below the prompt when the list reaches row 12,
//   and the whole question is drawn again.
// - ESC at the new index name gives up (the old program asked again until a
//   name was typed). An empty name still asks again.
// - Replacing the index file of a database opened read-only is refused with
//   the engine's reason, and the program goes on (the old program ended).
// - An index chooser on a database with more indexes than rows shows a
//   window of the list that follows the highlight; the list is at least as
//   wide as its title ("インデックス:選択"), which otherwise ran past the
//   right edge beside short index names.
// - The index records are read into a work buffer of the largest record
//   size, so that a record longer than the record view's buffer (-K) still
//   gets its key from its whole text.
#pragma once

#include <string>

// The index menu: see above for the results.
int iii();
// The index list with the title ("選択", "削除"): 1 with the chosen name,
// 0 cancelled. *count: the number of indexes listed.
int which_index(const char* title, std::string& name, int* count);
// Choosing the index (from_list 1: "Physical Index" is refused with its
// message): 1 cancelled, 5 chosen (or refused), -1 an engine failure.
int select_index(int from_list, int* count);
// 5 made or given up, -8 the database has 8 indexes already, -1 fatal.
int make_index();
// 1 (5 when the current index was the one removed: the first index is
// current again). *count: the number of indexes listed.
int remove_index(int* count);
// The indexes with their key fields from row 1 down, until a key: the last
// row used.
int dsp_key_list();

// Fills the dispatch points of the index commands, the key-field search and
// the text find and replace (zor/shell/base/hooks.h); their state back to
// the start.
void index_install();
