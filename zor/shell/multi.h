// Several open databases: up to four, each with its own form (rec.form_desc_p
// in opening order); rec.form_no is the current one, and rec.db,
// rec.index, rec.current_field, rec.nfield always describe it. A form that
// is not current keeps its index (with the index's own position), its
// current field and the arrangement of its fields for when it is current
// again.
//
//   O       multi_open(0): another database, asked for by name (the file
//           selector on an empty Return), opened and made current
//   Tab     transform_next(): the next one in opening order, after the last
//           the first (the title says File(n))
//   &       transfer_record(): with exactly two open, the current record of
//           the front file (the current one) added to the back file (the
//           other one)
//   #       copy_record(): with exactly two open, the front record copied
//           into the back file's current record, as lines of one of its
//           variable-length fields
//   Q       the quit question closes all or only the current one
//           (close_others, current_close)
// Every change of the back file ends with the engine's commit on it; the
// front file is only read.
//
// Decisions of this build (also in README.md):
// - The limit of four open databases holds for every way of opening one
//   (the condition database too), since the table has four places.
// - A database made current again gets the defined order of its fields,
//   or its saved layout again when one was in use (hooks.call_redsp).
// - & and # never end the program: an engine failure (the back file
//   opened read-only, a record too long, a disk error) is reported with the
//   engine's message, the back file stays as after its last commit, and
//   the mode goes on. A running macro without the permission to rewrite
//   changes neither file.
// - # replaces the back record by the combined one in one engine call
//   (imodrec) instead of adding it and deleting the old one between the
//   index marks 1 and 2: the same record results, the user's marks stay
//   where they were, and there is no moment when the back file holds both
//   records or neither.
// - The copied text is the front record's fields, each on a line of its
//   own (a field that ends without a line end gets one, so that fields
//   never run together and a value that ends with one does not leave an
//   empty line after it). It starts on a new line after the back field's
//   text; an empty back field (nothing but its line end) takes it alone.
// - & between databases of different fields builds the new back record
//   (every field empty, the copied text in the variable-length field) and
//   adds it once; a refusal of the field choice adds nothing (the empty
//   record used to stay behind).
#pragma once

struct s_form;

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
// Makes rec.form_desc_p[rec.form_no] current (its saved layout applied
// again when it had one in use).
void revival();
// Closes the current database and makes another current: 1 (0 when it is
// the only one, which stays open).
int current_close();
// Closes every database but the current one.
void close_others();
// The number of the field at the form's current position: the current
// form's through rec.arrange, another one's through its kept arrangement.
int current_field_of(const s_form& f);
// Tab: the next database current. 6 only one open, 100 switched and the new
// form has as many rows as the old one (the frame can stay), 1 switched.
int transform_next();
// & and #, after their question: 0 nothing changed (no, refused, or a
// message shown), 5 the back file changed or a failure was reported (the
// caller redraws everything). The front database stays current.
int transfer_record();
int copy_record();
// Fills the several-database dispatch points (zor/shell/base/hooks.h);
// call it before search_install(), which wraps the closing ones.
void multi_install();
