/*
 * Works out the hand-over file's path from the environment anew on each read and write, so TMP and
 * TEMP must not change between the two. Writing removes an old file of this user and then insists
 * on creating a new one. An unmapped drive gives an empty path, on which both the read and the
 * write fail.
 */
#include "zor/console/handover.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/child.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"
#include "zor/console/settings.h"

namespace {

bool dos_form(std::string_view sjis) {
  // sjis_find() passes over a 0x5C that is the second byte of a pair, so the host name 表 does not
  // count as a DOS path.
  return sjis_find(sjis, '\\') != std::string_view::npos || (sjis.size() >= 2 && sjis[1] == ':');
}

}  // namespace

bool env_dir_host(std::string_view value, std::string& host) {
  host.clear();
  if (value.empty()) return true;
  std::string sjis = host_to_sjis(value);
  if (!dos_form(sjis)) {
    // Built from value and not from its Shift-JIS form, so the bytes of a host name stay
    // unchanged.
    host = std::string(value) + (value.back() == '/' ? "" : "/");
    return true;
  }
  host = dos_host_path(dos_dir_slash(sjis).c_str());
  if (host.empty()) return false;
  if (host.back() != '/') host += '/';
  return true;
}

std::string handover_path() {
  const char* v = std::getenv("TMP");
  if (!v) v = std::getenv("TEMP");
  return dos_dir_file(host_to_sjis(v ? v : ""), "$$$.TMP");
}

bool handover_read(std::string& line, std::size_t max) {
  int fd = ::open(handover_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 0) return false;
  std::string text(buf, static_cast<std::size_t>(n));
  std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  line = text.substr(0, sjis_cut(text, max));
  return true;
}

int handover_write(std::string_view path) {
  std::string host = handover_path();
  struct stat st{};
  // Another user's file is left alone, and O_EXCL below then fails with EEXIST.
  if (::lstat(host.c_str(), &st) == 0 && st.st_uid == ::getuid()) ::unlink(host.c_str());
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  bool ok = ::write(fd, path.data(), path.size()) == static_cast<ssize_t>(path.size());
  int err = ok ? 0 : (errno ? errno : EIO);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(host.c_str());
  return err;
}

int run_zorfile(const char* pattern) {
  settings_export();
  int code = dos_spawn("zorfile.exe", {pattern ? pattern : "*.*"});
  settings_unexport();
  return code;
}
