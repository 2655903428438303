// The hand-over between the main program and the file selector it starts:
// the file "$$$.TMP" in the temporary directory, which the selector writes
// with the chosen path and the main program reads and removes, and the
// start of the selector with the settings block in its environment.
//
// Directories named in the environment (TMP, TEMP, HOME) may be host paths
// ("/tmp") or DOS paths ("C:\TMP", "C:\USERS\表"); a DOS path gets a final
// backslash unless it ends in one (the second byte 0x5C of a double-byte
// character, as in 表 95 5C, does not count) and goes through the drive
// table (dos_dir_slash and dos_dir_file of platform/dos/path.h). Both
// programs compute the file's name with handover_path(), so they always
// agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A directory value from the environment as a host directory ending in "/"
// (empty when the value is empty); false when a DOS path lies on a drive
// that is not mapped.
[[nodiscard]] bool env_dir_host(std::string_view value, std::string& host);

// "$$$.TMP" in the directory named by TMP (else TEMP); the current
// directory when neither is set; empty when the directory is on a drive
// that is not mapped (so that nothing is written elsewhere).
std::string handover_path();
// The hand-over file's first line, at most max bytes (never half a
// double-byte character); false when it cannot be read.
[[nodiscard]] bool handover_read(std::string& line, std::size_t max);
// Writes the path (no line end) as a new file, owner-only, replacing an
// old one of this user and following no link; 0, or the errno of the
// failure (the file is then not left behind).
int handover_write(std::string_view path);
// Starts "zorfile.exe" with the pattern and waits, with the settings block
// in the environment for it; the exit code, or -1 when it could not be
// started.
int run_zorfile(const char* pattern);
