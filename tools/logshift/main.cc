// logshift -d <log> <output>: the converter of NIFTY-Serve logs into the
// PC-VAN form that vanlog reads. The real converter is an outside program;
// this stand-in writes the log to the output unchanged, so that a log that
// is already in PC-VAN form runs through vanlog's NIFTY path.
//
// The output is a new file (an existing file or link of that name is left
// alone and is an error), readable by its owner only. Exit code 0 on
// success, 1 on error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int fail(const char* what, const char* name) {
  std::fprintf(stderr, "logshift: %s: %s: %s\n", what, name, std::strerror(errno));
  return 1;
}

bool write_all(int fd, const char* p, ssize_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, static_cast<size_t>(n));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= put;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "-d") != 0) {
    std::fprintf(stderr, "usage: logshift -d <log> <output>\n");
    return 1;
  }
  int in = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("cannot open", argv[2]);
  int out = ::open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return fail("cannot create", argv[3]);
  char buf[65536];
  ssize_t got;
  while ((got = ::read(in, buf, sizeof buf)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read", argv[2]);
    if (!write_all(out, buf, got)) return fail("cannot write", argv[3]);
  }
  ::close(in);
  if (::close(out) != 0) return fail("cannot write", argv[3]);
  return 0;
}
