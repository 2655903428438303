// DOS file calls on the host.
//
// Handles are the host's file descriptors; names are DOS names in Shift-JIS
// (drive, backslashes, any case), turned into host paths by dos_host_path()
// of path.h. Every call reports failure as a return value (-1, or false) and
// leaves the reason in dos_errno (an errno value); nothing here throws.
// Files are always binary: no byte is translated on the way in or out.
//
// Durability: a write is in the host's cache when the call returns; only
// dos_sync makes a file's bytes survive a power cut, and only dos_sync_dir
// makes a creation, removal or rename in a folder survive one.
//
// Locks: dos_flock is the host's advisory flock. It belongs to the open
// file (the handle), not to the process: closing another handle of the same
// file does not drop it, and a second handle of the same file in the same
// program conflicts with it like another program would.
//
// The in-memory layer (tests and fuzzers): dos_memfs(true) moves every call
// of this header onto files kept in memory, with no disk I/O. Names are
// matched with ASCII case folded and '/' taken as '\'; there are no
// folders to make (a folder is the part of a name up to its last '\').
// Handles are numbers from 1,000,000 on, never the host's; a call given a
// handle below that range (standard output, a file opened before the layer
// was turned on) goes on to the host. Directory search (dir.h) and child
// programs still see the disk. dos_memfs_limit sets the size of the disk:
// a write or size change that would make the files hold more bytes
// together fails with ENOSPC and changes nothing, as on a full disk. The layer keeps, for each
// file, what has been synced apart from the writes made since, so that it
// can play a power cut:
//   - dos_memfs_cut_after(n): after n more writes and syncs the power goes:
//     that write or sync and every later change (write, sync, create,
//     remove, rename, size change) fails with EIO and changes nothing, as
//     if the machine had stopped; reads still see the cache.
//   - dos_memfs_restart(seed, tear): the machine comes back. Each file
//     holds what was synced, and of the writes and size changes made since
//     its last sync each one is kept or lost (chosen by seed); with tear a
//     kept write may also land only in part. Creations, removals and renames
//     not made durable by dos_sync_dir are undone. Every handle is closed.
// Fault injection works on the disk and in memory alike: dos_fail_after for
// reads and writes, dos_fail_io_after for the k-th write or sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// Opens the file read/write, making it empty when it does not exist; an
// existing file is left as it is (for callers that lock before they cut).
[[nodiscard]] int dos_open_always(const char* name);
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
[[nodiscard]] int dos_pread(int fd, std::int32_t offset, void* buf, std::size_t n);
[[nodiscard]] int dos_pwrite(int fd, std::int32_t offset, const void* buf, std::size_t n);

// ---- durability ----
// The file's bytes and size reach stable storage (fsync); 1 or -1.
[[nodiscard]] int dos_sync(int fd);
// The entries of the folder that holds `name` (the file need not exist any
// more) reach stable storage: creations, removals, renames; 1 or -1.
[[nodiscard]] int dos_sync_dir(const char* name);

// ---- advisory locks ----
enum dos_lock { DOS_LOCK_SHARED = 0, DOS_LOCK_EXCLUSIVE = 1, DOS_UNLOCK = 2 };
// Takes, converts or drops the handle's lock without waiting: 1 done, 0 when
// another handle holds a conflicting lock, -1 on an error.
[[nodiscard]] int dos_flock(int fd, dos_lock how);

// ---- fault injection (tests) ----
// After `reads` more successful reads (or `writes` more writes) every further
// one fails with EIO; -1 means never.
void dos_fail_after(long reads, long writes);
// After `ops` more successful writes and syncs (counted together; size
// changes count as writes) the next one fails with EIO, and with once false
// every later one too; -1 turns it off.
void dos_fail_io_after(long ops, bool once);
// Reads, writes and syncs made so far (also the failed ones), for tests that
// try a fault at every step of a workload; read_bytes is what the reads
// asked for.
struct Dos_Counts {
  long reads = 0, writes = 0, syncs = 0;
  long long read_bytes = 0;
};
Dos_Counts dos_counts();

// ---- the in-memory layer (see the top of this header) ----
// Turns it on (starting with no files) or off (dropping every file).
void dos_memfs(bool on);
bool dos_memfs_on();
// The most bytes the files may hold together (-1, the default: no limit).
void dos_memfs_limit(std::int64_t bytes);
// Power cut after n more writes and syncs (-1: none planned).
void dos_memfs_cut_after(long n);
// Cuts the power now.
void dos_memfs_cut();
bool dos_memfs_powered_off();
// The machine comes back after a power cut (also without one: then only
// what was not synced is lost or torn).
void dos_memfs_restart(unsigned seed, bool tear);
// A file's current bytes, for tests; false when it does not exist.
bool dos_memfs_read(const char* name, std::string& out);
// Puts a whole file in place, synced and with its folder entry durable.
void dos_memfs_write(const char* name, std::string_view bytes);
