// The file selector: shows the files of a directory in columns, lets the
// user walk through directories (or type a path and mask) and hands the
// chosen full DOS path back in the file "$$$.TMP" of the TMP / TEMP
// directory (handover_path() of zor/console/handover.h).
//
// It runs on whatever console is set up (the host terminal, or the headless
// screen of the tests). The settings of the program that started it (the
// block "/mel'coru/" of zor/console/console.h, in the environment variable
// ZOR_SETTINGS) give its colours and cursor handling and a page of 6 list
// lines; alone it uses its own defaults and pages of 20 lines (more on a
// terminal of more than 25 rows).
//
// Departures from the DOS selector, for a host where paths are longer and
// HOME is a host folder: the path field (Tab) shows 65 columns but scrolls,
// and holds up to 255 bytes, so a longer path is never cut (a cut path
// would have sent Tab then Return to a parent folder); HOME may be written
// in DOS form like TMP, and a HOME whose last character has the second
// byte 0x5C (表) gets its final backslash.
#pragma once

#include <string>

// Exit codes.
enum { ZORFILE_CHOSEN = 0, ZORFILE_CANCELLED = 1 };

// Runs the selector with the start argument (path and mask, Shift-JIS;
// "*.*" when empty); the exit code.
int zorfile_run(const std::string& start);

// The text completed to a drive, a directory (ending in a backslash) and an
// upper-cased mask, as the selector reads it: no drive -> the current
// drive; no leading backslash -> the drive's current directory in front;
// a final backslash -> the mask "*.*". "." and ".." components are resolved.
// False when the drive is not mapped.
bool zorfile_complete(const std::string& text, std::string& dir, std::string& mask);

// A host path as a DOS path (the drive whose directory holds it); false
// when no drive does or the name has no Shift-JIS form.
bool zorfile_host_to_dos(const std::string& host, std::string& dos);
