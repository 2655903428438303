// DOS names on the host file system.
//
// The programs compute DOS names (drive letter, backslashes, upper case,
// Shift-JIS bytes). dos_host_path() turns one into the host path (UTF-8) that
// the file calls open. Drive letters map to host directories: C: is the host
// root unless ZOR_DRIVE_C names another directory; ZOR_DRIVE_A .. ZOR_DRIVE_Z
// map the others. Each component of the path is resolved case-insensitively
// against what exists, so ADDR.DB finds addr.db; a component that does not
// exist yet keeps the name as given (that is how new files are created).
#pragma once

#include <string>

// The host path for a DOS name; empty when the name cannot be mapped (an
// unmapped drive, or bytes that are not Shift-JIS).
std::string dos_host_path(const char* dos_name);

// The current drive, 0 for A: ... 25 for Z:, found by mapping the host's
// working directory back through the drive table (C: when no other fits).
int dos_current_drive();
// The current directory of a drive in DOS form, as DOS reports it: without
// the drive, without a leading or trailing backslash ("" at the root),
// Shift-JIS. False when the drive is not mapped.
bool dos_current_dir(int drive, std::string& dir);
// The host directory that stands for a drive ("/" for C: by default); empty
// when the drive is not mapped.
std::string dos_drive_root(int drive);
