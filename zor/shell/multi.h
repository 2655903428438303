// Several open databases: up to four, each with its own form (rec.form_desc_p
// in opening order); rec.form_no is the current one, and rec.db,
// rec.index, rec.current_field, rec.nfield always describe it.
//
// Built so far: opening one more database (multi_open), building its form
// and making it current (transform_open), making a descriptor current again
// (revival), and closing the current one (current_close) or all but it
// (close_others). The commands that go between databases (Tab to the next,
// & and # between the front and the back file) and the O command's own
// entry in the dispatch table come with the several-database issue.
//
// Decisions of this build:
// - The limit of four open databases holds for every way of opening one
//   (the condition database too), since the table has four places.
// - On a new database the field order is the defined one; a stored layout
//   of the database made current again is not re-applied yet.
#pragma once

constexpr int FORM_MAX = 4;

// The databases open (descriptors in use).
int form_count();
// Opens another database and makes it current: flag 0 asks for its name,
// 1 takes rec.db as already opened by the caller, 2 opens the condition
// database KENSAKU beside the help file. 0 nothing opened, 1 opened and
// current (screen redrawn), 5 the open failed (the caller redraws).
int multi_open(int flag);
// Builds the form of rec.db (just opened) as the next descriptor and makes
// it current: 1; -1 out of memory; 7 malformed field names (the new
// database is closed); the previous database stays current on failure.
int transform_open();
// Makes rec.form_desc_p[rec.form_no] current.
void revival();
// Closes the current database and makes another current: 1 (0 when it is
// the only one, which stays open).
int current_close();
// Closes every database but the current one.
void close_others();
