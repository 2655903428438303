// The batch loader: carries out one batch definition file (see
// tools/zorbat/batfile.h) against the storage engine.
//
// A run creates or opens one database, makes or chooses indexes, then either
// checks every record (pass 1) and, unless testing, adds them all (pass 2),
// or lists the records of the current index into a text file.
//
// Invariants: no record is added unless every record of the file passed
// pass 1; progress and errors go to standard error and confirmations are
// read from standard input (its end counts as the answer "no" or Return);
// every exit closes the database and the output file; the exit code is 0
// only after a complete run.
#pragma once

#include "tools/zorbat/batfile.h"

// Runs the file of opt (its name already in Shift-JIS). The exit code.
int bat_run(const bat_options& opt);
// The title line, ended by a line end.
const char* bat_title();
