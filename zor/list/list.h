// List mode: many records of the current index on one screen, one record
// per row, with paging, marks, deletion and the search filter.
//
// The list covers the rows of the record form: from START_LINE, the first
// text row of the form, to LAST_LINE; the row above is the header (the
// field names over the bar), the row below holds the bar. Each row shows
// the current field and its shown neighbours in up to three columns split
// by "|" bars (the row layouts 0 to 3 below). The order is the current
// index's; with the search filter on, only records that pass the condition.
//
//   layout 3 (single)  |current field .................................|
//   layout 0 (first)   current .........v|next ......................|
//   layout 1 (last)    |previous ......|current .....................
//   layout 2 (middle)  |previous ..x1|current ........x2|next .......|
//
// (v = vertical_line[0], x1 = vertical_line[1], x2 = vertical_line[2].)
//
// Positions: the index's cursor is saved in the position slots of the
// selection mode (sss, zor/shell/select.h): _cur the record under the
// cursor, _yobi1 the page's first row, _yobi2 its last row, _top and _bottom
// the ends of the index. A page is built by reading records forward (or
// backward) from a position and drawing them row by row; the cursor moves
// inside the page and scrolls it one row at a time at its ends, with the
// console's insert/delete-line primitives on the PC-9801 and IBM-BIOS
// machine kinds, by redrawing on the generic console.
//
// Invariants kept between two commands:
// - 0 <= browse_y <= max_line < SCROL_LINE, and rows 0..max_line show the
//   records from _yobi1 to _yobi2 in index order (matching ones only while
//   the filter is on), row browse_y the one at _cur, highlighted (TAG12);
//   the rows below max_line are blank.
// - ls.shown[r] is what row r shows (without colour), so that a row can be
//   drawn again (highlighted or not) without reading its record.
// - top_flag 1 only when _yobi1 is the first (matching) record; last_flag 1
//   only when _yobi2 is the last one (-10: the page was cut short by ESC,
//   -1: the filter was just switched).
// - ls.next_p is the part of the cursor row's current-field text that its
//   column could not show (empty when it all fitted).
//
// Records are read into list mode's own buffer (the values as the engine
// stores them, lines ended by a line feed); the record form's buffer (rec)
// is left to the record view, which loads the current record itself when
// the selection or edit mode shows it.
//
// Decisions of this build (also in README.md where users see them):
// - The list has the form's rows, at most down to the screen's last form
//   row (MAX_Y_SIZE - 1): with the first variable-length field enlarged to
//   the terminal (Y= 500, the default) a taller terminal gives more rows.
// - Every ISAM step that moves over records (up, down, the pages, the
//   deletion) keeps _yobi1 and _yobi2 exact, so the next page is always
//   built from the page's last row; the walk forward from the cursor that
//   the old program made after an upward scroll is not needed.
// - The current position is part of a page built backward when it passes
//   the filter (it always does with the filter off): the last page (B) with
//   the filter on shows the last matching record even when it is the
//   index's last one.
// - A page that grows upward by a scroll stops growing when it is full; a
//   full page that scrolls down drops its last row and no longer claims to
//   end at the last record.
// - B leaves macro_status -3 (at the last record), as the selection mode's
//   last-record move does.
// - Deleting keeps the page whole: the rows below the deleted one move up,
//   the record after the page comes in at the bottom (or the page shrinks
//   when there is none), the cursor stays on its row; with the filter on,
//   in the same way over the matching records. A macro without write
//   permission deletes nothing (no_permission). The deletion is committed
//   before anything is drawn. Deleting the last record of the database
//   goes back to the selection mode (which shows the empty form) instead
//   of ending the program.
// - A byte that would start a double-byte character but has no second byte
//   is shown as "?" (the next byte written could otherwise pair with it on
//   the screen and shift the row).
// - Field names in the header are cut on whole characters.
// - ＤＢ検索 chosen in the search dialog is taken as a cancel (the same page
//   again): the condition database is opened from the selection mode.
// - The restricted mode (-Z) ignores A and Ctrl-\ as well as Y, as the
//   selection mode does.
// - Shift with E / X (and with CR under -S) is read on every machine kind:
//   the PC-9801's key status bits on that kind, the IBM BIOS bits on the
//   others (the host reports the key's own modifiers through both), as the
//   selection mode reads it.
#pragma once

#include <string>
#include <vector>

// One list row as shown: its text (WIDTH_X columns, no colour) and what its
// current-field column could not show.
struct list_row {
  std::string text;
  std::string rest;
};

struct list_state {
  // ---- rows (screen rows)
  int START_LINE = 3;     // first list row (the form's first text row)
  int LAST_LINE = 3;      // last list row
  int SCROL_LINE = 1;     // number of list rows
  // ---- the page
  int browse_y = 0;       // cursor row in the list, from 0
  int max_line = -1;      // last row holding a record; -1 while a page is built
  int top_flag = 0;       // 1: the page starts at the first record
  int last_flag = 0;      // 1: it ends at the last; -10 cut by ESC; -1 filter just switched
  int dsp_type = 0;       // row layout 0..3
  int clm0 = 0, clm1 = 0, clm2 = 0, clm3 = 0;  // header positions (vertical_check)
  std::string next_p;     // the rest of the cursor row's current-field text
  std::vector<list_row> shown;     // what each list row shows
  // ---- the record read last (stored form)
  std::vector<char> record;
  std::vector<char*> fields;
};
extern list_state ls;

// Fills the list's dispatch point (hooks.ichiran). Called from zor/main.cc.
void list_install();
// Every list global back to its first value (tests).
void list_reset();

// ---- the mode
// flag 0 on entry from the mode loop. -11 back to the selection mode, 16 end
// the program, -1 an engine failure.
int ichiran(int flag);
// The command loop: -11, 16, -1; 0 redraw and switch the key labels again;
// 4 redraw only.
int ichiran_branch();

// ---- layout
// The row layout for the current field (3 single, 0 first, 1 last, 2 middle).
int current_type();
// The header positions clm0..clm3 from cfg.vertical_line.
void vertical_check();
// START_LINE, LAST_LINE and SCROL_LINE from the form.
void list_lines();
// Copies text into `width` columns appended to row (one column per byte:
// "/" for an inner line end, "^X" for a control byte, blanks after the end);
// the number of text bytes used.
std::size_t browse_move(std::string& row, const char* text, int width);
// The row image of the record in ls.fields; rest gets what the current
// field's column could not show.
std::string browse_row(std::string& rest);
// Draws row r of the list from the record in ls.fields (highlight: TAG12 and
// the cursor row's rest in next_p).
void browse_line(int r, int highlight);
// Draws row r again from what it shows.
void paint_row(int r, int highlight);
// Blanks row r.
void blank_row(int r);
void browse_header();
// The selection frame's title row, the bar under the list (flag 1), the
// title line and the header.
void browse_recover(int flag);

// ---- records and moves
// Reads the record at the index position into ls.fields (stepping onto a
// record from before the first / past the last): 1, or -1.
int get_record();
// Like ifindnext / ifindprev, but with the filter on only onto records that
// pass it: 1, -3 end, -2 beginning, -5 ESC during the test, -1 failure.
// With esc_check 0 the test is never stopped.
int ifindnext2(int esc_check);
int ifindprev2(int esc_check);

// ---- paging (each 1, or -1 on an engine failure)
// The page from the current record: cursor on the first row (1) or the last.
int browse_page(int first_row);
// The page from _yobi1 again, cursor on row r (kept inside the page).
int browse_same_page(int r);
int up();
int down();
int next_page();
int prev_page();
// The page ending at the current position, built backward. mode 0: from the
// first record when the beginning comes first; 10: the same with the cursor
// on the last row; 1 (after a deletion): the records found. a 1: cursor on
// the first row, else on the last.
int browse_back(int a, int mode);
int top();
int bottom();
int page_top();
int page_bottom();

// ---- commands of the mode itself
void field_right();
void field_left();
void field_flat();
void little_peek();
// The column bars (+).
void bar_adjust();
// Y: 1 done or not asked, 0 the database has no record left, -1 failure.
int browse_del();
