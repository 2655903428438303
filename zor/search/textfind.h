// Text find and replace inside the field being edited (edit mode): the
// quick commands Ctrl-Q F (find) and Ctrl-Q A (find and replace) ask for the
// texts and the direction on the message line and run once; Ctrl-L repeats
// the last one (edit mode calls exec_find or exec_replace by
// ed.find_replace_flag, zor/record/edit.h).
//
// The text searched is the current field's text in the record buffer
// (rec.ff->fdata, text_size bytes: lines ended by NUL), from the cursor
// (rec.ff->cp): forward from the byte after it, backward from the byte
// before it. A match is the search text's bytes, starting on a character
// boundary (a match never starts on the second byte of a double-byte
// character; the search text itself is whole characters, so the match ends
// on one too). Texts are Shift-JIS bytes.
//
// The set-up, on row 1:
//
//   検索文字列:text             (65 bytes at column 11; empty or ESC gives up)
//   置換文字列:replacement      (replace only; ESC gives up)
//   ↓方向検索 ↑方向検索 全域検索  (after the last text; the chosen one in TAG13;
//                                Ctrl-D / Space right, Ctrl-S left, CR)
//   置換問い合せ あり なし       (whole text only; ESC gives up)
//
// A directional replace replaces the next match after asking "変換しますか?";
// a whole-text replace starts at the field's first byte and replaces every
// match, asking before each one when あり was chosen. The match being asked
// about is shown in TAG3. sh.macro_found_flag says whether the last search
// found something (the macro keyword `found`).
//
// Replacing changes the record text only; the record reaches the database
// when the user registers it (the editor's commit).
//
// Decisions of this build (also in README.md):
// - A match must start on a character boundary: the old search compared
//   bytes at every position, so "A" matched the second byte of ア (83 41)
//   and a replacement could cut a double-byte character in two.
// - The cursor's row after a jump (just_line) is the editor's exact one,
//   from its row table; the old count took every WIDTH_X bytes of a line
//   for one screen row, which a double-byte character moved to the next
//   row, a tab or a control character put off.
// - The texts typed are kept for Ctrl-L only when the set-up is completed;
//   a set-up given up leaves the previous find or replace to repeat.
#pragma once

#include <string>

constexpr int FIND_FORWARD = 0, FIND_BACKWARD = 1, FIND_WHOLE = 2;
constexpr int FIND_ASK = 0x1000;  // ask before each replacement

struct text_find_state {
  std::string search_key;   // the search text
  std::string replace_key;  // the replacement
  int replace_diff = 0;     // replace_key's length - search_key's
  int find_order = 0;       // FIND_FORWARD / BACKWARD / WHOLE, with FIND_ASK
};
extern text_find_state tf;

// The next match of tf.search_key in the current field from `start` (a
// position of its text): forward from start + 1, backward from start - 1;
// with include_start the start itself is tested first. Null when none.
// Sets sh.macro_found_flag.
char* exec_search(char* start, bool include_start = false);
// The same search on a plain text (for the tests and the editor): the
// offset of the match, or -1. Positions from `first` forward (first may be
// -1 for "before the text") or from `first` backward.
long text_search(const char* text, std::size_t size, long first, const std::string& key,
                 bool backward);
// Moves the cursor to the next match ("見つかりません" for a second when
// there is none): 1 found, 0 not.
int exec_find();
// One replace command: 1 done (or nothing found), -1 the text had no room.
int exec_replace();
// The cursor's screen row recomputed after it was moved.
void just_line();
// The set-up of Ctrl-Q F ('F') or Ctrl-Q A ('A'), then the find or replace
// once: 0 given up, 1 run.
int find_replace_input(int kind);
// Fills the dispatch points and resets the state.
void textfind_install();
