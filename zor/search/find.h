// Key-field search: the user types a value for each key field of the
// current index and the index is put on the record with that key (F in the
// record-selection mode and in list mode); the at-sign key of the
// selection mode adds a record with the typed key when none has it.
//
// The dialog, from row 1 (rows 1..4 in reverse video):
//
//   row 1         【ｷｰ･ﾌｨｰﾙﾄﾞによる検索】
//   row 2         ※ｷｰ･ﾌｨｰﾙﾄﾞをひとつ以上設定しているときは、多重検索となります
//   row 2k + 3    (k) key field name          k = 1 .. number of key fields
//   row 2k + 4        >value                  (70 bytes at column 5)
//
// An empty value gives up. The index is searched for the values in key
// order (ifindkey); when no record has them, the record the index lands on
// (the first with a greater key) is taken when each of its key values
// begins with the typed value less its last character, so that "abc" also
// finds a record whose value begins with "ab". "みつけました!!" or
// "ありませんでした" follows the last value for a second; not found, the
// index goes back to its first record. sh.macro_found_flag says whether a
// record was found (the macro keyword `found`).
//
// Adding (kind 1, an index of one key field, nothing found): a record whose
// key field holds the typed value and every other field is empty, added
// through the current index and committed; its key field becomes the
// current field. Only when every field is shown on the form (the editor
// that follows could not reach a hidden one).
//
// Decisions of this build (also in README.md):
// - Each key field's name is on the row above its value line (rows 5, 7, 9
//   ... and 6, 8, 10 ...), so that the value lines of several key fields do
//   not overwrite the names.
// - The near match drops the typed value's last character, not its last
//   byte: dropping one byte of a double-byte character left half of it, so
//   that typing "東京" (93 8C 8B 9E) took "東橋" (93 8C 8B B4, whose 橋
//   begins with the same byte as 京) but not "東名" (93 8C 96 BC).
// - The record added holds the typed value in the field that is the key
//   field (its name equal, ASCII case aside), not in every field whose name
//   is part of the key field's name ("名" is part of "氏名").
// - Not found, the form shows the first record, where the index now is
//   (the old program left the record shown before the search on the
//   screen while the index was on its first record).
// - A failed add shows the engine's reason and waits for a key before the
//   program ends (the engine has rolled the add back).
#pragma once

// kind 0 search, 1 search or add, 15 from list mode. Kinds 0 and 1: 1
// found, 9 a record was added (the caller edits it), 0 not found or given
// up; kind 15: 1 when a first value was typed, else 0. -1 an engine
// failure. *count: the number of key fields of the current index.
int find(int kind, int* count);
