// DOS file calls on the host.
//
// Handles are the host's file descriptors; names are DOS names in Shift-JIS
// (drive, backslashes, any case), turned into host paths by dos_host_path()
// of path.h. Every call reports failure as a return value (-1, or false) and
// leaves the reason in dos_errno (an errno value); nothing here throws.
// Files are always binary: no byte is translated on the way in or out.
//
// For tests the layer can be told to fail reads or writes after a number of
// successful ones (dos_fail_after), the way a full disk or a bad sector would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum dos_mode { DOS_READ = 0, DOS_WRITE = 1, DOS_RDWR = 2 };
enum dos_whence { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

extern int dos_errno;

// Opens an existing file; -1 when it does not exist or cannot be opened.
[[nodiscard]] int dos_open(const char* name, dos_mode mode);
// Creates the file (emptying it when it exists), open read/write.
[[nodiscard]] int dos_create(const char* name);
// Creates the file only when it does not exist yet (no link is followed),
// open read/write with owner-only permissions: for temporary files.
[[nodiscard]] int dos_create_new(const char* name);
// Reads up to n bytes; the count read (0 at the end), or -1.
[[nodiscard]] long dos_read(int fd, void* buf, std::size_t n);
// Writes n bytes; the count written (short only when the disk is full), or -1.
[[nodiscard]] long dos_write(int fd, const void* buf, std::size_t n);
// Moves the file position; the new offset, or -1 (also past 2 GiB).
[[nodiscard]] std::int32_t dos_seek(int fd, std::int32_t offset, dos_whence whence);
// Size of the open file in bytes, or -1.
[[nodiscard]] std::int32_t dos_filesize(int fd);
// Cuts or extends the open file to size bytes; 1 or -1.
int dos_chsize(int fd, std::int32_t size);
// 1 or -1.
int dos_close(int fd);
int dos_remove(const char* name);
int dos_rename(const char* from, const char* to);
bool dos_exists(const char* name);

// Reads or writes exactly n bytes at the offset: 1 when all of them moved, else -1.
int dos_pread(int fd, std::int32_t offset, void* buf, std::size_t n);
int dos_pwrite(int fd, std::int32_t offset, const void* buf, std::size_t n);

// Fault injection for tests: after `reads` more successful reads (or `writes`
// more writes) every further one fails with EIO; -1 means never.
void dos_fail_after(long reads, long writes);
