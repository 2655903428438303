// The search dialog, the search filter and the condition database.
//
// Searching copies no record anywhere: it puts a filter on the current
// index. The dialog (K in both modes) lets the user choose a kind of search,
// a field and a text; it builds the condition text from them and compiles
// it (condition.h). While the filter is on (kensaku_flg), the record-
// selection mode and list mode move only over records that pass, in the
// order of the current index, and the record view highlights the matched
// text. V switches the filter off and on again without a new condition.
//
// The dialog, from row 1 down, in reverse video (a = 3 when a condition
// exists, else 0; the summary rows 2..4 only then):
//
//   row 1      【検索文字列の入力】
//   rows 2..4  検  索  条  件 ：kind / 検 索フィールド：field / 検 索 文 字 列 ：text
//   row a+3    検索条件：部分一致      （ﾘﾀｰﾝで決定 ↑↓で選択 ESCでｷｬﾝｾﾙ）
//   row a+4    検索ﾌｨｰﾙﾄﾞ：氏名
//   row a+5    検索文字：...
//
// The kind chooser (Ctrl-E / Ctrl-X or Space, CR, ESC) offers the nine
// kinds of `ken`; then the field chooser (not for 複合検索), then the text.
// A simple condition is built as "[n]%" kind text ("[n]" only for another
// field than the current one); a complex text gets "%$" after each "[n]"
// that has no operator. ＤＢ検索 takes the condition from the third field
// of a record of the condition database KENSAKU (beside the help file),
// which is opened as one more database; Tab there takes the condition.
//
// The filter indicator: "検" at row 0, column 6 and "《kind》condition" on
// row 1 (dsp_kensaku 1); "↓" / "↑" at row 0, column 6 while a filtered move
// searches forward / backward (2 / 3).
//
// Records are tested in the form the engine stores them (one NUL-ended
// value per field, lines ended by a line feed), where the engine holds
// them, without a copy (ipeekrec; a scan for the next record that passes
// goes through ivisitrecs, which reads "Physical Index" in large pieces of
// the data file), and only a record that passes is loaded into the record
// view's buffer. The matched span found in the stored form is placed at the
// same offset of the field in the buffer.
//
// State (flt): owned by this module; the modes read it through the hooks.
//
// Decisions of this build (also in README.md):
// - Cancelling the dialog, also after a condition that did not compile,
//   leaves the previous condition and filter exactly as they were: a
//   failed compilation no longer leaves the filter on without a condition
//   (which hid every record). The same holds for a stored condition of the
//   condition database that does not compile.
// - T and B with the filter on go to the first / last record that passes
//   (before, T showed the index's first record whether it passed or not);
//   when none passes, "該当ﾚｺｰﾄﾞはありません" and the record stays.
// - The field chooser and the "[n]" rule use the field shown at the current
//   position (arrange[current_field]), the field the compiler takes for an
//   operand without "[n]"; the two agree on a rearranged form too.
// - A key typed during a filtered scan that is not ESC is kept for the next
//   command (put back into the key queue) instead of being lost.
// - A backward filtered move on the physical index is refused as without
//   the filter.
// - The stored condition is the first line of the third field; it is never
//   cut (the recall buffer gets it only when it fits there).
// - While the condition database is current the filter is off (its records
//   are not the ones the condition was made for); the new condition turns
//   it on.
// - The condition database is opened for writing when it can be, else for
//   reading (an installed KENSAKU belongs to the system): conditions can be
//   chosen either way.
#pragma once

#include <string>

// The filter's state.
struct filter_state {
  int kensaku_flg = 0;          // 1 while the filter is on
  int KENSAKU_TERM = 0;         // 1: _top holds the first match; 2: _bottom the last
  int KENSAKU_ALREADY_DSP = 0;  // a matching record is shown
  int tmp_field = 0;            // the field chosen in the dialog (a field number)
  int vell_kensaku = 0;         // the condition database was chosen and is open
  int now_status = 0;           // indicator shown: 0 none, 1 full, 2 "↑", 3 "↓"
};
extern filter_state flt;

// Fills the search entries of the dispatch table and sets the condition
// module's reporter and key poll; every state back to its start.
void search_install();

// ---- the dialog
// 1 a condition compiled; 0 cancelled; -1 ＤＢ検索 chosen (vell_kensaku
// set). *rows: the last row the dialog drew on.
int kensaku_input(int* rows);
// The kind chooser on row (column 10): the chosen kind code, 0 on ESC.
int dsp_ken(int row);
// The field chooser on row (column 12) from field `start`: the field
// chosen, -1 on ESC.
int dsp_ken2(int row, int start);
// The help for complex conditions from row (column 0).
void complex(int row);
// The three-row summary of the current condition on rows 2..4 ("なし" when
// flag is 0).
void kensaku_spec_dsp(int flag);

// ---- condition texts (Shift-JIS)
// The condition the dialog builds for a simple kind: "[n]" (n = field + 1)
// when field differs from current, then "%", the kind and the text.
std::string simple_condition(char kind, const std::string& text, int field, int current);
// A complex text with "%$" after every "[digits]" not followed by "%".
std::string complex_condition(const std::string& text);
// True when the text holds "&&" or "||" (whole characters).
bool has_join(const std::string& text);
// The condition as the indicator shows it (dsp_kensaku_core).
std::string kensaku_core_text();

// ---- the indicator
void dsp_kensaku(int on);
void dsp_kensaku_core();
// Filter on/off (with a condition); off re-saves the index ends.
void kensaku_switch();

// ---- testing and moving
// The current record of rec.index: 1 passes, 0 fails, -1 ESC.
int filter_test(int esc_check);
// Tests the current record and sets or clears the record view's highlight.
int filter_mark();
// ISAM steps (+1 / -1) until a record passes: 1, -1, -2, -3, -5 (ESC).
int filter_step(int direction, int esc_check);
// The selection mode's filtered next / previous move: 1 or -1.
int filter_move(int direction);
// T (-1) and B (+1) with the filter on: 1 or -1.
int filter_end(int direction);
// K in the selection mode: 0 stay in the mode, -1 error.
int kensaku_command();
// Tab while the condition database is open: 5, or 0 when it is not.
int condition_tab();
