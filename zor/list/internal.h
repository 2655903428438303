// What the list mode's own files share (not for other modules).
#pragma once

#include <string>

struct Index_Obj;

// 1 while the search filter is on.
bool list_filter_on();
// The record in ls.fields against the filter: 1 passes (always with the
// filter off), 0 fails, -1 ESC was pressed (esc_check 1).
int list_passes(int esc_check);
// Turns the filter off (indicator cleared) when it is on.
void list_filter_off();
// Reads the record at the index position (which is on a record): 1 or -1.
int read_here();
// Row r becomes the cursor row: highlighted, its rest in next_p.
void browse_cursor(int r);
// A message on row 1 that the next command clears.
void list_notice(const char* text);
// True when the list rows are moved with the console's insert/delete-line
// primitives (PC-9801 and IBM-BIOS kinds with fast output); false: redrawn.
bool fast_lines();
// Opens a row at the top of the list (the rows move down, the last drops
// off) / removes row r (the rows below move up, the last becomes blank):
// on the screen and in ls.shown.
void list_insert_top();
void list_delete_row(int r);
// The page's rows from row r down drawn again from what they show.
void repaint_rows(int r);
// The index position: on the first passing record at or after it (forward)
// or at or before it (backward): 1, 0 none, -1 failure. The record is in
// ls.fields when found.
int seek_passing(int forward);
