/*
 * Carries out DOS-style file calls through host system calls or the in-memory layer. Calls that
 * take a name choose by memfs::on(), those that take a handle by memfs::owns(), so host handles
 * keep working while the layer is on. Reads, writes, size changes and syncs pass the counters and
 * fault budgets before that choice, so injected faults hit both sides alike. Failures are reported
 * through dos_errno; the budgets and counters are plain globals without locking.
 */
#include "platform/dos/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/memfs.h"
#include "platform/dos/path.h"

// Not cleared on success here, so it means something only right after a call that failed.
int dos_errno = 0;

namespace {

// In these budgets a negative value means no faults; otherwise it is the number of calls that may
// still pass.
long reads_left = -1;
long writes_left = -1;
long io_left = -1;
bool io_once = false;
Dos_Counts counts;

// Counts down an injected fault budget; true when this call must fail.
bool injected_failure(long& left) {
  if (left < 0) return false;
  // The budget stays at 0, so later calls fail too until dos_fail_after sets it anew.
  if (left == 0) {
    dos_errno = EIO;
    return true;
  }
  --left;
  return false;
}

// The shared budget of writes and syncs.
bool io_failure() {
  if (io_left < 0) return false;
  if (io_left == 0) {
    // With dos_fail_io_after(2, true) two operations pass, the third fails and disarms the budget,
    // and the fourth passes; with once false the budget stays at 0 and the failures go on.
    if (io_once) io_left = -1;
    dos_errno = EIO;
    return true;
  }
  --io_left;
  return false;
}

bool write_fails() {
  ++counts.writes;
  // When the write budget fails the call, the || leaves the shared budget untouched.
  return injected_failure(writes_left) || io_failure();
}

bool sync_fails() {
  ++counts.syncs;
  return io_failure();
}

// Must run straight after the failing host call, before anything else can change errno.
int fail() {
  dos_errno = errno;
  return -1;
}

int open_host(const char* name, int flags, mode_t perm) {
  std::string host = dos_host_path(name);
  if (host.empty()) {
    dos_errno = ENOENT;
    return -1;
  }
  // O_CLOEXEC keeps programs started with exec from inheriting the descriptor; perm counts only
  // when flags hold O_CREAT.
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, perm);
  return fd < 0 ? fail() : fd;
}

// The host folder that holds the file's entry.
std::string host_dir(const char* name) {
  std::string host = dos_host_path(name);
  std::size_t slash = host.rfind('/');
  // Host path A.DAT gives ".", /A.DAT gives "/", and /d/A.DAT gives "/d".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

void dos_fail_after(long reads, long writes) {
  reads_left = reads;
  writes_left = writes;
}

void dos_fail_io_after(long ops, bool once) {
  io_left = ops;
  io_once = once;
}

Dos_Counts dos_counts() { return counts; }

int dos_open(const char* name, dos_mode mode) {
  if (memfs::on()) return memfs::open(name, mode);
  int flags = mode == DOS_READ ? O_RDONLY : mode == DOS_WRITE ? O_WRONLY : O_RDWR;
  return open_host(name, flags, 0);
}

int dos_create(const char* name) {
  if (memfs::on()) return memfs::create(name, false, true);
  return open_host(name, O_RDWR | O_CREAT | O_TRUNC, 0666);
}

int dos_create_new(const char* name) {
  if (memfs::on()) return memfs::create(name, true, true);
  return open_host(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

int dos_open_always(const char* name) {
  if (memfs::on()) return memfs::create(name, false, false);
  return open_host(name, O_RDWR | O_CREAT, 0666);
}

long dos_read(int fd, void* buf, std::size_t n) {
  ++counts.reads;
  counts.read_bytes += static_cast<long long>(n);
  if (injected_failure(reads_left)) return -1;
  if (memfs::owns(fd)) return memfs::read(fd, buf, n);
  ssize_t got = ::read(fd, buf, n);
  return got < 0 ? fail() : static_cast<long>(got);
}

long dos_write(int fd, const void* buf, std::size_t n) {
  if (write_fails()) return -1;
  if (memfs::owns(fd)) return memfs::write(fd, buf, n);
  ssize_t put = ::write(fd, buf, n);
  return put < 0 ? fail() : static_cast<long>(put);
}

std::int32_t dos_seek(int fd, std::int32_t offset, dos_whence whence) {
  if (memfs::owns(fd)) return memfs::seek(fd, offset, whence);
  int w = whence == DOS_SEEK_SET ? SEEK_SET : whence == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(fd, offset, w);
  if (at < 0) return fail();
  if (at > INT32_MAX) {
    dos_errno = EFBIG;
    return -1;
  }
  return static_cast<std::int32_t>(at);
}

std::int32_t dos_filesize(int fd) {
  if (memfs::owns(fd)) return memfs::size(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail();
  if (st.st_size > INT32_MAX) {
    dos_errno = EFBIG;
    return -1;
  }
  return static_cast<std::int32_t>(st.st_size);
}

int dos_chsize(int fd, std::int32_t size) {
  // Rejected before write_fails, so a bad size uses up no budget and is not counted.
  if (size < 0) {
    dos_errno = EINVAL;
    return -1;
  }
  if (write_fails()) return -1;
  if (memfs::owns(fd)) return memfs::chsize(fd, size);
  return ::ftruncate(fd, size) == 0 ? 1 : fail();
}

int dos_close(int fd) {
  if (memfs::owns(fd)) return memfs::close(fd);
  return ::close(fd) == 0 ? 1 : fail();
}

int dos_remove(const char* name) {
  if (memfs::on()) return memfs::remove(name);
  std::string host = dos_host_path(name);
  return !host.empty() && ::unlink(host.c_str()) == 0 ? 1 : fail();
}

int dos_rename(const char* from, const char* to) {
  if (memfs::on()) return memfs::rename(from, to);
  std::string a = dos_host_path(from);
  std::string b = dos_host_path(to);
  return !a.empty() && !b.empty() && ::rename(a.c_str(), b.c_str()) == 0 ? 1 : fail();
}

bool dos_exists(const char* name) {
  if (memfs::on()) return memfs::exists(name);
  std::string host = dos_host_path(name);
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

int dos_pread(int fd, std::int32_t offset, void* buf, std::size_t n) {
  if (offset < 0) {
    dos_errno = EINVAL;
    return -1;
  }
  ++counts.reads;
  counts.read_bytes += static_cast<long long>(n);
  if (injected_failure(reads_left)) return -1;
  if (memfs::owns(fd)) return memfs::pread(fd, offset, buf, n);
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  // The host may move fewer bytes than asked: for n = 10 and a first read of 4, the next asks for
  // 6 at offset + 4. The whole loop counts as one read against the budget.
  while (done < n) {
    ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail();
    // Reaching the end before n bytes is an error here, unlike in dos_read; buf may already hold
    // the bytes read so far.
    if (got == 0) {
      dos_errno = EIO;  // short file
      return -1;
    }
    done += static_cast<std::size_t>(got);
  }
  return 1;
}

int dos_pwrite(int fd, std::int32_t offset, const void* buf, std::size_t n) {
  // The sum is taken in 64 bits so that it does not wrap at 32: offset 2147483640 with n = 7 ends
  // exactly at the limit and passes, while n = 8 fails with EFBIG.
  if (offset < 0 || static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(n) > INT32_MAX) {
    dos_errno = offset < 0 ? EINVAL : EFBIG;
    return -1;
  }
  if (write_fails()) return -1;
  if (memfs::owns(fd)) return memfs::pwrite(fd, offset, buf, n);
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset) + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return fail();
    done += static_cast<std::size_t>(put);
  }
  return 1;
}

int dos_sync(int fd) {
  if (sync_fails()) return -1;
  if (memfs::owns(fd)) return memfs::sync(fd);
  return ::fsync(fd) == 0 ? 1 : fail();
}

int dos_sync_dir(const char* name) {
  if (sync_fails()) return -1;
  if (memfs::on()) return memfs::sync_dir(name);
  int fd = ::open(host_dir(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail();
  int r = ::fsync(fd);
  // Saved because close may overwrite errno before the reason for a failed fsync reaches
  // dos_errno.
  int err = errno;
  ::close(fd);
  if (r == 0) return 1;
  dos_errno = err;
  return -1;
}

int dos_flock(int fd, dos_lock how) {
  if (memfs::owns(fd)) return memfs::flock(fd, how);
  int op = how == DOS_LOCK_SHARED ? LOCK_SH : how == DOS_LOCK_EXCLUSIVE ? LOCK_EX : LOCK_UN;
  for (;;) {
    // LOCK_NB makes a conflict come back at once as EWOULDBLOCK, which is an answer (0) and not an
    // error, so dos_errno is left alone.
    if (::flock(fd, op | LOCK_NB) == 0) return 1;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return 0;
    return fail();
  }
}
