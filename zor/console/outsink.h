// Where the output commands write text: the screen, the printer or a file.
//
// Text is Shift-JIS with LF line ends, given in whole characters (a piece
// never ends inside a double-byte character).
//   - screen (CON): written through the console at the cursor, each LF as
//     CR LF. Control bytes other than LF and TAB are shown as "^" and a
//     letter (ESC as ^[, DEL as ^?), as the record view shows them, so that
//     text from a record can never reach the console driver as an escape
//     sequence (which could move the cursor, clear the screen or redefine
//     keys).
//   - printer (PRN) and files: in the host's text encoding (text_encode of
//     platform/sjis: UTF-8 under a UTF-8 locale, Shift-JIS with
//     ZOR_CHARSET=SJIS), through platform/dos/outfile.h, so that a file
//     replaced or appended to is complete or as it was, and the print job
//     is done or reported. A character that the host encoding cannot hold
//     is written as the geta mark 〓 and counted in `unmapped`, so that the
//     caller can say so; nothing else is changed.
// Bytes are collected and written in large pieces; a failed write is kept
// (failed), every later piece is dropped, and finishing reports it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/outfile.h"

enum class out_target { screen, printer, file };

struct out_sink {
  out_target target = out_target::screen;
  dos_outfile file;          // printer and files
  std::string pending;       // bytes in the host encoding not written yet
  long unmapped = 0;         // characters written as 〓
  bool failed = false;       // a write failed (dos_errno in file.saved_errno)
};

// The console at its cursor: 1.
int sink_screen(out_sink& s);
// A print job: 1, or -1 when the printer cannot be opened.
int sink_printer(out_sink& s);
// A file written anew (replacing one that exists when it is complete) or
// appended to: 1, or -1 when it cannot be opened (dos_errno).
int sink_file(out_sink& s, const char* name, bool append);
// Adds text; false once a write has failed.
bool sink_put(out_sink& s, std::string_view sjis);
// Writes what is pending and completes the output: 1, or -1 after any
// failure (a file is then left as it was, see outfile.h).
int sink_finish(out_sink& s);
// Gives the output up (nothing is left claimed).
void sink_cancel(out_sink& s);

// The text as the screen shows it: LF as CR LF, other control bytes as ^X.
std::string sink_screen_text(std::string_view sjis);
// The text in the host's encoding; unmapped counts the characters written
// as 〓.
std::string sink_host_text(std::string_view sjis, long& unmapped);
