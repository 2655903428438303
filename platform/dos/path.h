// DOS names on the host file system.
//
// The programs compute DOS names (drive letter, backslashes, upper case,
// Shift-JIS bytes). dos_host_path() turns one into the host path (UTF-8) that
// the file calls open. Drive letters map to host directories: C: is the host
// root unless ZOR_DRIVE_C names another directory; ZOR_DRIVE_A .. ZOR_DRIVE_Z
// map the others (read from the environment at every call, so a program or a
// test may change them while it runs). Each component of the path is resolved
// case-insensitively (ASCII letters) against what exists, so ADDR.DB finds
// addr.db; a component that does not exist yet keeps the name as given (that
// is how new files are created), and so does every component after it.
//
// Invariants:
// - A mapped path never leaves its drive's host directory through "..": as
//   on DOS, ".." at the root of a drive stays at the root.
// - A trail byte of a double-byte character is never taken for a separator
//   (0x5C is a valid second byte in Shift-JIS).
// - The device names NUL and CON (with any extension, in any directory, as on
//   DOS) stand for /dev/null and the controlling terminal /dev/tty. PRN has no
//   host path (dos_host_path gives ""); dos_device() tells callers which
//   device a name is, so that a caller may serve PRN itself.
#pragma once

#include <string>
#include <string_view>

// The host path for a DOS name; empty when the name cannot be mapped (an
// unmapped drive, a device without a host path, or bytes that are not
// Shift-JIS). A name without a drive or a leading backslash is relative to the
// current directory of its drive.
std::string dos_host_path(const char* dos_name);

// The current drive, 0 for A: ... 25 for Z:, found by mapping the host's
// working directory back through the drive table: the drive whose directory
// holds the working directory most closely (C: when no other fits).
int dos_current_drive();
// The current directory of a drive in DOS form, as DOS reports it: without
// the drive, without a leading or trailing backslash ("" at the root),
// Shift-JIS. A drive whose directory holds the host's working directory has
// that as its current directory; any other mapped drive is at its root.
// False when the drive is not mapped (or the working directory of the current
// drive lies outside its host directory).
bool dos_current_dir(int drive, std::string& dir);
// The host directory that stands for a drive ("/" for C: by default), without
// a trailing slash except for "/"; empty when the drive is not mapped.
std::string dos_drive_root(int drive);

// Devices that a DOS name may stand for.
enum class dos_device_kind { none, nul, con, prn };
// Which device the last component of a DOS name is (NUL, CON, PRN, any case,
// with or without an extension).
dos_device_kind dos_device(const char* dos_name);

// A DOS directory with its final backslash ensured: one is added unless the
// text ends in a backslash of its own (the second byte 0x5C of a double-byte
// character, as in 表 95 5C, does not count).
std::string dos_dir_slash(std::string_view dos_dir);

// The host path of a file in a directory that an environment variable
// names (TMP, ZOR): `dir` is the variable's value as Shift-JIS. A value in
// DOS form (a drive or a backslash) gets a backslash unless it ends in one
// (a second byte 0x5C does not count) and is mapped through the drive table;
// any other value is a host directory and is used as it is. An empty value
// stands for the current directory. Empty when the result cannot be mapped.
std::string dos_dir_file(const std::string& dir, const std::string& name);
