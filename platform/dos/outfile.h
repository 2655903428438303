// Output that a program writes from its start to its end (a list, an
// export, a header appended to a file, a print job), kept from ever being
// taken for complete when it is not.
//
//   - A new file, or one that replaces an existing regular file, is written
//     under a temporary name beside it (the name + ".$nn", made new with
//     owner-only rights and never through a link). Only when every byte is
//     written and on stable storage does it take its name, with the rights
//     the old file had (a new file: 0666 less the umask). Until then the
//     old file is untouched; after a failure or a cancel nothing of the new
//     one is left.
//   - An append to a file remembers the size the file had; after a failure
//     or a cancel the file is cut back to it (a file the append created is
//     removed).
//   - A name that exists but is no regular file (a device such as NUL or a
//     terminal, a FIFO, a symbolic link) is written in place: nothing can
//     be put back there, so a failure is only reported.
//   - The printer (PRN) is a pipe to the host's `lp` program, looked for
//     beside the program and along PATH (none: the printer cannot be
//     opened, ENOENT). The job counts as printed when lp has read
//     everything and exited with 0. While the pipe is open SIGPIPE is
//     ignored, so that a printer program that dies makes a write fail
//     instead of ending the program. lp's own output goes to /dev/null.
//
// Every call reports failure as -1 with the reason in dos_errno; after the
// first failed write every later write fails too, and finishing fails. A
// dos_outfile that is dropped without dos_out_finish is cancelled.
// Names are DOS names (file.h); bytes are written as given (the caller
// encodes text, e.g. with text_encode of platform/sjis).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class dos_out_kind { none, replace, in_place, append, printer };

struct dos_outfile {
  dos_outfile() = default;
  dos_outfile(const dos_outfile&) = delete;
  dos_outfile& operator=(const dos_outfile&) = delete;
  ~dos_outfile();

  dos_out_kind kind = dos_out_kind::none;
  int fd = -1;
  std::string name;            // the DOS name written to
  std::string temp;            // replace: the temporary file's DOS name
  std::int32_t kept_size = 0;  // append: the size the file had
  bool created = false;        // append: the file did not exist before
  unsigned mode = 0;           // replace: the rights the file gets
  int child = -1;              // printer: the lp process
  bool failed = false;         // a write failed
  int saved_errno = 0;         // dos_errno of the first failure
};

// True when the name is an existing regular file that dos_out_create
// would replace (a device, a FIFO or a link is written in place instead).
bool dos_out_replaces(const char* name);
// Opens for writing the whole file anew (see above): 1 or -1.
int dos_out_create(dos_outfile& out, const char* name);
// Opens for appending to the file (made when it does not exist): 1 or -1.
int dos_out_append(dos_outfile& out, const char* name);
// Starts a print job: 1 or -1 (ENOENT: no lp program).
int dos_out_printer(dos_outfile& out);
// Writes the bytes: 1, or -1 (then and from now on).
int dos_out_write(dos_outfile& out, std::string_view bytes);
// Completes the output: 1 when every byte reached its place (the file
// renamed into place and synced, the append synced, lp done), else -1 and
// nothing is left claimed (as after dos_out_cancel).
int dos_out_finish(dos_outfile& out);
// Gives the output up: the temporary file removed, an append cut back, a
// print job stopped.
void dos_out_cancel(dos_outfile& out);
