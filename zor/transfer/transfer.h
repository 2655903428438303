// Copying databases and writing records out: the record-selection mode's
// U (dup_db: duplicate the current database, or append it to another),
// '"' (an empty database like the current one, opened as one more), the
// backslash (header_out: the database's structure as the head of a batch
// file) and L (browse: many records at once as text, batch records or CSV, to a
// file, the printer or the screen). The text forms are format.h's; the
// screen, printer and file output is zor/console/outsink.h's.
//
// Every command walks the current index of the current database (rec.db,
// rec.index); while the search filter is on only the records that pass it
// are copied or written (hooks.filter_test on the current record).
//
// The copy (dup_db), in the order of the current index:
//   - into a database that opens: after the question, and only when its
//     field definitions are the source's, string by string and as many;
//   - into a new one (mk_new_db: the same fields and indexes), after the
//     question, only when neither of its files exists;
//   - with the filter on, optionally moving: a source record is deleted
//     only after its copy was added to the target and committed there.
//     Records are added in groups of COPY_GROUP, each ended by the engine's
//     commit on the target; then the same records are deleted from the
//     source and the source is committed. So a failure at any point (a full
//     disk, a crash) loses no record: at worst a record is in both.
// Each field's trailing full-width blanks (81 40) are cut on the way: a
// text longer than 2 bytes whose last character before its final line end
// is "　" loses the run of "　" there and ends with a line end.
//
// Departures from the program this carries on, and why (also in
// README.md):
// - A record longer than the record buffer (-K, BUFFER_AREA − 1 bytes) is
//   neither copied nor moved, instead of being copied cut to that size
//   (and, when moving, deleted from the source whole): it stays in the
//   source, and the user is told its address in the data file and its
//   length, and at the end how many were left. With a larger -K it goes.
// - A target whose files exist but that does not open (damaged, opened by
//   another program, no rights), or opens without its index file, is
//   refused with the engine's reason; it is never made anew over the old
//   files. A target with more fields than the source is refused like one
//   whose fields differ (the engine takes only records with every field).
//   A database opened by this program, under any name, is refused.
// - The target is committed every COPY_GROUP records, so that after a
//   failure the count shown is what the target really holds.
// - The '"' command asks before it makes an empty database over existing
//   files (twice: they are emptied), where the old one made it silently.
// - After the copy the record that was current stays current (after a
//   move: the first record), where the old one left the index past its
//   last record.
// - browse writes every record to the end of the index when asked to (the
//   old one stopped after 32767, a 16-bit limit, without a word); the
//   record count is a 32-bit one.
// - browse asks before it replaces an existing file (the old one replaced
//   it silently), and a file is replaced only when the output is complete:
//   a write error (a full disk) is reported, the old file stays as it was
//   and no partial file is left. The printer's job is reported as failed
//   when lp refuses it.
// - browse reads every record whole, whatever the record buffer's size.
// - In the batch form (2) every field is written, in field order, whatever
//   the form shows: the file opens this database and appends to it, so a
//   rearranged or shortened form would put texts into the wrong fields.
//   The other forms write the fields the form shows, in its order; a field
//   that is off the screen only because the terminal is too small for the
//   form is written too.
// - The separator between records is written only when another record
//   follows it (with the filter on, the old one could write it twice after
//   the last matching record, which in the batch form made a file the
//   loader refuses).
// - A fourth form, CSV for spreadsheets (RFC 4180), beside the old CSV
//   form with its backslash escapes, which stays as it was.
// - Texts the batch form cannot carry (a value separator or record end
//   inside a text) are written as they are, as before, and counted: the
//   user is told how many records the loader would read differently.
// - Characters the host encoding cannot hold are written as 〓 and counted,
//   and the user is told (ZOR_CHARSET=SJIS writes them as they are).
// - On the screen, control characters of the texts are shown as ^X instead
//   of being sent to the console (where an escape sequence could redefine
//   keys).
// - header_out reports a write error (and takes the half-written header
//   back), and refuses an index whose key field it cannot find among the
//   fields.
#pragma once

#include "engine/isam/isam.h"

// Records added to the target between two commits of a copy (tests make
// the groups smaller).
constexpr int COPY_GROUP = 1000;
extern int copy_group_records;

// Fills the dispatch table's entries of this module.
void transfer_install();

// U: 1 done, refused or cancelled; 0 stopped by a write error; -1 an
// engine failure while reading the source (fatal for the caller).
int dup_db();
// Draws the dialog's frame (rows 1 to 11).
void dup_sub();
// A new, empty database at the full DOS path with the current database's
// field definitions and indexes; null when it cannot be made (nothing of
// it is left then).
Db_Obj* mk_new_db(const char* path);
// The '"' command: asks for the name, makes the database and opens it as
// one more. 5 when the screen changed, else 0.
int mk_new_db_command();
// \: the batch header appended to a file. 0.
int header_out();
// L: 1 cancelled, 5 finished on the screen, 6 finished into a file or the
// printer, -1 the output could not be opened.
int browse();
