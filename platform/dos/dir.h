// DOS directory search (find first / find next) over host directories.
//
// A pattern is a DOS path (Shift-JIS, drive and backslashes allowed) whose
// last component is a mask with the wildcards "*" and "?". Matching follows
// DOS: name and extension (after the last ".") are matched separately, "*"
// matching any run within its part and "?" one character (a double-byte
// character counts as one); ASCII case is ignored; "*.*" and "*" match every
// name. Entries whose host names have no Shift-JIS form are skipped.
// "." is reported for every directory except the root, ".." as well.
// Hidden (a name starting with "."), system and directory entries are
// reported only when the attribute mask asks for them, as DOS does; ordinary
// files always. The order is "." and "..", the names in byte order (ASCII
// case ignored), then the hidden ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum dos_attr : std::uint8_t {
  DOS_A_RDONLY = 0x01, DOS_A_HIDDEN = 0x02, DOS_A_SYSTEM = 0x04,
  DOS_A_VOLUME = 0x08, DOS_A_DIR = 0x10, DOS_A_ARCH = 0x20,
};

struct dos_dirent {
  std::string name;        // Shift-JIS, as the host has it (may be longer than 8.3)
  std::uint8_t attr = 0;
  std::uint32_t size = 0;  // bytes, 0xFFFFFFFF for files of 4 GiB or more
  std::uint16_t date = 0;  // DOS form: (year-1980)<<9 | month<<5 | day
  std::uint16_t time = 0;  // DOS form: hour<<11 | minute<<5 | second/2
};

// A search in progress (DOS keeps this in the disk transfer area).
struct dos_find {
  std::vector<dos_dirent> entries;
  std::size_t next = 0;
  dos_dirent found;        // the entry of the last successful call
};

// 1 with the first match in f.found; -1 when nothing matches or the
// directory cannot be read (dos_errno: ENOENT nothing, or the host's reason).
int dos_findfirst(const char* pattern, int attrs, dos_find& f);
// 1 with the next match; -1 when there is none.
int dos_findnext(dos_find& f);
// DOS wildcard match of one name (Shift-JIS) against a mask.
bool dos_match(const char* mask, const char* name);
