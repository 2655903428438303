/*
 * Loads a file's bytes unchanged into a string.
 */
#include "tools/vanlog/hostfile.h"

#include <fcntl.h>
#include <unistd.h>

bool host_read_file(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buf[65536];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(got));
  ::close(fd);
  // read() gives 0 at the end and -1 on error, when bytes may hold a part.
  return got == 0;
}
