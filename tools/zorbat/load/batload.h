// The batch loader: carries out one batch definition file (see
// tools/zorbat/batfile.h) against the storage engine.
//
// A run creates or opens one database, makes or chooses indexes, then either
// checks every record (pass 1) and, unless testing, adds them all (pass 2),
// or lists the records of the current index into a text file.
//
// The file is read in pieces: the commands are kept whole (the text up to
// the first #APPEND line after #START), the records pass through a window
// that holds the record being cut and a piece of the file, so the memory a
// load needs does not grow with the file. Pass 2 reads the file again and
// checks that its commands are still the ones pass 1 read (error 17); a
// file that cannot be read twice (a pipe) is kept whole instead. A
// record found in pass 1 to be longer than the limit before its end is in
// the window is refused with error 40 and its size so far ("以上").
//
// Progress: on a terminal, the field lengths (pass 1) and the count (pass
// 2) are drawn for the first record and then at most ten times a second, and
// the last record's state is always drawn when a pass ends. When standard
// error is not a terminal (a log file) the messages are written without
// escape sequences or backspaces and each pass writes one closing line
// ("ﾁｪｯｸ[n]レコード目終了", "追加[n]レコード目終了") instead of a line per
// record.
//
// Departures from the program this carries on, each for a fault: an
// #APPEND followed by no record at all (not even an opening quote before
// the end mark) is error 51 as the format says, not an empty load; a byte
// that is not text, or a bad character of a UTF-8 file, found in the records
// stops pass 1 like any other broken record (the database made by #CREATE
// stays, empty).
//
// Invariants: no record is added unless every record of the file passed
// pass 1; progress and errors go to standard error and confirmations are
// read from standard input (its end counts as the answer "no" or Return);
// every exit closes the database, the definition file and the output file;
// the exit code is 0 only after a complete run.
#pragma once

#include "tools/zorbat/batfile.h"

// Runs the file of opt (its name already in Shift-JIS). The exit code.
int bat_run(const bat_options& opt);
// The title line, ended by a line end.
const char* bat_title();
