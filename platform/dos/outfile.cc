/*
 * Writes an output file or print job so that a partial result is not mistaken for a finished one.
 * An open call looks at what the name is, picks a kind and stores in the dos_outfile what is
 * needed to undo the work; dos_out_write then only sends bytes and remembers the first failure.
 * dos_out_finish completes the output in the way of its kind, or cancels it when a write failed.
 * Finishing and cancelling both end in reset, which sets the kind back to none, so the object can
 * be opened again and its destructor has nothing left to do.
 */
#include "platform/dos/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/dos/child.h"
#include "platform/dos/file.h"
#include "platform/dos/memfs.h"
#include "platform/dos/path.h"

namespace {

enum class host_kind { none, regular, other };

// What the name is on the host, without following a final link.
host_kind kind_of(const char* name, unsigned* mode) {
  // In memory an existing name always counts as regular and the mode is left unset; set_mode skips
  // such files, so the value is not used.
  if (memfs::on()) return dos_exists(name) ? host_kind::regular : host_kind::none;
  std::string host = dos_host_path(name);
  struct stat st {};
  // A name with no host path and any failure of lstat count as none too, not only a missing file.
  if (host.empty() || ::lstat(host.c_str(), &st) != 0) return host_kind::none;
  if (!S_ISREG(st.st_mode)) return host_kind::other;
  *mode = st.st_mode & 07777;
  return host_kind::regular;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0644.
unsigned new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

int fail_with(int err) {
  dos_errno = err;
  return -1;
}

// The SIGPIPE action while a print job is open.
struct sigaction pipe_action_before {};
int print_jobs = 0;

// Only the first open job saves the old action. A second one would save the "ignore" set by the
// first, and the program's own action would be lost.
void ignore_sigpipe() {
  if (print_jobs++ > 0) return;
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, &pipe_action_before);
}

void restore_sigpipe() {
  if (print_jobs > 0 && --print_jobs == 0) ::sigaction(SIGPIPE, &pipe_action_before, nullptr);
}

// Waits for the print job's process: true when it exited with 0.
bool wait_printer(dos_outfile& out) {
  int status = 0;
  pid_t r;
  // A signal can interrupt the wait; without the retry the process would stay unreaped and the job
  // would count as failed.
  do r = ::waitpid(out.child, &status, 0);
  while (r < 0 && errno == EINTR);
  out.child = -1;
  restore_sigpipe();
  return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Tries the name with .$00 to .$99 added, so OUT.TXT becomes OUT.TXT.$00 first. Only a name
// already taken leads to the next number; another error would come back for each of them and ends
// the search.
int open_temp(dos_outfile& out) {
  for (int n = 0; n < 100; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".$%02d", n);
    out.temp = out.name + suffix;
    out.fd = dos_create_new(out.temp.c_str());
    if (out.fd >= 0) return 1;
    if (dos_errno != EEXIST) break;
  }
  out.temp.clear();
  return -1;
}

int open_in_place(dos_outfile& out) {
  std::string host = dos_host_path(out.name.c_str());
  // Without O_CREAT a link that points nowhere fails instead of making a file.
  int fd = host.empty() ? -1 : ::open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail_with(host.empty() ? ENOENT : errno);
  out.fd = fd;
  out.kind = dos_out_kind::in_place;
  return 1;
}

// The caller must have closed fd and removed the temporary file before, since their only record is
// wiped here. The name, mode and child stay as they are.
void reset(dos_outfile& out) {
  out.kind = dos_out_kind::none;
  out.fd = -1;
  out.temp.clear();
  out.kept_size = 0;
  out.created = false;
  out.failed = false;
  out.saved_errno = 0;
}

// The rights the file is to have, on the temporary file: 1 or -1.
int set_mode(const dos_outfile& out) {
  if (memfs::on() || ::fchmod(out.fd, static_cast<mode_t>(out.mode)) == 0) return 1;
  return fail_with(errno);
}

// The order matters: bytes are synced and rights set while the file still has its temporary name,
// and the rename comes last. Renaming first could leave an incomplete file under the real name
// after a crash.
int finish_replace(dos_outfile& out) {
  bool ok = dos_sync(out.fd) == 1 && set_mode(out) == 1;
  // Saved now because the close and the removal below may change dos_errno. The close always runs,
  // but its error counts only when nothing failed earlier, so the first reason is reported.
  int err = dos_errno;
  if (dos_close(out.fd) != 1 && ok) {
    ok = false;
    err = dos_errno;
  }
  out.fd = -1;
  if (ok && dos_rename(out.temp.c_str(), out.name.c_str()) != 1) {
    ok = false;
    err = dos_errno;
  }
  if (!ok) {
    (void)dos_remove(out.temp.c_str());
    return fail_with(err);
  }
  // The rename is done: the file is complete under its name even when the
  // folder's entry cannot be synced.
  (void)dos_sync_dir(out.name.c_str());
  return 1;
}

int finish_append(dos_outfile& out) {
  if (dos_sync(out.fd) != 1) {
    int err = dos_errno;
    dos_out_cancel(out);
    return fail_with(err);
  }
  return dos_close(out.fd) == 1 ? 1 : -1;
}

}  // namespace

dos_outfile::~dos_outfile() {
  if (kind != dos_out_kind::none) dos_out_cancel(*this);
}

bool dos_out_replaces(const char* name) {
  unsigned mode = 0;
  return name && kind_of(name, &mode) == host_kind::regular;
}

int dos_out_create(dos_outfile& out, const char* name) {
  if (out.kind != dos_out_kind::none) dos_out_cancel(out);
  reset(out);
  out.name = name ? name : "";
  unsigned mode = 0;
  switch (kind_of(out.name.c_str(), &mode)) {
    case host_kind::other: return open_in_place(out);
    case host_kind::regular: out.mode = mode; break;
    case host_kind::none: out.mode = new_file_mode(); break;
  }
  if (open_temp(out) != 1) return -1;
  // Set only once the temporary file exists. After a failed open the kind is still none, so
  // writing gives EBADF and there is nothing to cancel.
  out.kind = dos_out_kind::replace;
  return 1;
}

int dos_out_append(dos_outfile& out, const char* name) {
  if (out.kind != dos_out_kind::none) dos_out_cancel(out);
  reset(out);
  out.name = name ? name : "";
  unsigned mode = 0;
  host_kind k = kind_of(out.name.c_str(), &mode);
  if (k == host_kind::other) return open_in_place(out);
  if (k == host_kind::none) {
    out.fd = dos_create(out.name.c_str());
    out.created = true;
  } else {
    out.fd = dos_open(out.name.c_str(), DOS_RDWR);
  }
  if (out.fd < 0) return -1;
  // One call does two things: it puts the position at the end for the writes and returns the size
  // that a cancel cuts back to.
  std::int32_t size = dos_seek(out.fd, 0, DOS_SEEK_END);
  if (size < 0) {
    int err = dos_errno;
    (void)dos_close(out.fd);
    if (out.created) (void)dos_remove(out.name.c_str());
    reset(out);
    return fail_with(err);
  }
  out.kept_size = size;
  out.kind = dos_out_kind::append;
  return 1;
}

int dos_out_printer(dos_outfile& out) {
  if (out.kind != dos_out_kind::none) dos_out_cancel(out);
  reset(out);
  out.name = "PRN";
  std::string lp = dos_find_program("lp");
  if (lp.empty()) return fail_with(ENOENT);
  int fds[2];
  // Close-on-exec keeps the write end out of lp. If lp held a copy, it would never see the end of
  // its input and dos_out_finish would wait forever.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail_with(errno);
  ignore_sigpipe();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    restore_sigpipe();
    return fail_with(err);
  }
  // The child gets the pipe as its standard input. Ignored signals stay ignored across exec, so
  // SIGPIPE is set back for lp. If exec fails, the exit code 127 makes dos_out_finish report the
  // job as failed.
  if (pid == 0) {
    ::dup2(fds[0], 0);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::signal(SIGPIPE, SIG_DFL);
    char* argv[] = {const_cast<char*>(lp.c_str()), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(fds[0]);
  out.fd = fds[1];
  out.child = pid;
  out.kind = dos_out_kind::printer;
  return 1;
}

int dos_out_write(dos_outfile& out, std::string_view bytes) {
  if (out.kind == dos_out_kind::none) return fail_with(EBADF);
  if (out.failed) return fail_with(out.saved_errno);
  // A write may take only a part: of 10 bytes with 6 taken, the next round sends the last 4. A
  // result of 0 is treated as a full disk, as repeating it could loop forever.
  while (!bytes.empty()) {
    long put = dos_write(out.fd, bytes.data(), bytes.size());
    if (put <= 0) {
      out.failed = true;
      out.saved_errno = put == 0 ? ENOSPC : dos_errno;
      return fail_with(out.saved_errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 1;
}

int dos_out_finish(dos_outfile& out) {
  if (out.kind == dos_out_kind::none) return fail_with(EBADF);
  if (out.failed) {
    int err = out.saved_errno;
    dos_out_cancel(out);
    return fail_with(err);
  }
  int r = -1;
  switch (out.kind) {
    case dos_out_kind::replace: r = finish_replace(out); break;
    case dos_out_kind::append: r = finish_append(out); break;
    case dos_out_kind::in_place: r = dos_close(out.fd) == 1 ? 1 : -1; break;
    case dos_out_kind::printer:
      // The close must come before the wait, because it is what tells lp that the input is over.
      // wait_printer stands first in the next condition so that the process is reaped even when
      // the close failed.
      r = ::close(out.fd) == 0 ? 1 : -1;
      if (!wait_printer(out) && r == 1) r = fail_with(EIO);
      break;
    case dos_out_kind::none: break;
  }
  reset(out);
  return r;
}

// The calls made here can change dos_errno, so callers that report an error save it first and set
// it again afterwards.
void dos_out_cancel(dos_outfile& out) {
  switch (out.kind) {
    case dos_out_kind::replace:
      if (out.fd >= 0) (void)dos_close(out.fd);
      if (!out.temp.empty()) (void)dos_remove(out.temp.c_str());
      break;
    case dos_out_kind::append:
      if (out.created) {
        (void)dos_close(out.fd);
        (void)dos_remove(out.name.c_str());
      } else {
        (void)dos_chsize(out.fd, out.kept_size);
        (void)dos_close(out.fd);
      }
      break;
    case dos_out_kind::in_place: (void)dos_close(out.fd); break;
    case dos_out_kind::printer:
      ::close(out.fd);
      // Stopping lp before the wait means a cancel does not have to sit through the rest of the
      // job.
      if (out.child > 0) ::kill(out.child, SIGTERM);
      (void)wait_printer(out);
      break;
    case dos_out_kind::none: break;
  }
  reset(out);
}
