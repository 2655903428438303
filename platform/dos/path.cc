/*
 * Turns DOS names into host paths and back by treating each drive letter as a host directory and
 * comparing paths as text. dos_host_path does the main work: it settles devices, picks the drive,
 * starts a relative name from the part of the working directory below that drive, then adds the
 * components one by one, matching them against what is on disk. Nothing is cached: the
 * environment, the working directory and the directory entries are read again when needed. The
 * path helpers return an empty string for a failure or for nothing found.
 */
#include "platform/dos/path.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/sjis/sjis.h"

namespace {

// Bytes outside a-z pass unchanged, so the bytes of multibyte UTF-8 characters are compared
// exactly.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

std::string working_dir() {
  char buf[PATH_MAX];
  // An empty result is rejected by below() for every mapped root, so a failed getcwd looks like a
  // working directory outside all drives.
  if (!::getcwd(buf, sizeof buf)) return {};
  return buf;
}

// An absolute host directory without trailing slashes ("/" stays "/"); the
// real path when the directory exists, so that it matches getcwd().
std::string normalise_dir(std::string dir) {
  if (dir.empty()) return {};
  if (dir[0] != '/') {
    std::string cwd = working_dir();
    if (cwd.empty()) return {};
    dir = cwd + "/" + dir;
  }
  char real[PATH_MAX];
  // realpath fails for a directory that does not exist; dir then keeps its text, which is why a
  // relative value was made absolute first.
  if (::realpath(dir.c_str(), real)) dir = real;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// True when path is root or lies below it; *rest gets the part below.
bool below(const std::string& root, const std::string& path, std::string* rest) {
  // The general case expects a '/' right after root, which does not fit a root that is itself the
  // slash.
  if (root == "/") {
    if (path.empty() || path[0] != '/') return false;
    *rest = path.substr(1);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest->clear();
    return true;
  }
  // Keeps /data from holding /database: the prefix matches, but path[5] is 'b'.
  if (path[root.size()] != '/') return false;
  *rest = path.substr(root.size() + 1);
  return true;
}

std::vector<std::string> split_host(const std::string& rel) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    // Empty parts are skipped, so "a//b/" gives just "a" and "b".
    if (end > start) parts.push_back(rel.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Splits a Shift-JIS path at "\" and "/", never at a trail byte.
std::vector<std::string> split_dos(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // Both bytes are copied before the separator test, so the 5C of 95 5C joins cur. This relies
    // on sjis_char_len giving 2 only when a second byte is present.
    if (sjis_char_len(path, i) == 2) {
      cur += path[i];
      cur += path[++i];
      continue;
    }
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += path[i];
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool has_drive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  char c = ascii_upper(name[0]);
  return c >= 'A' && c <= 'Z';
}

std::string join(const std::string& root, const std::vector<std::string>& parts) {
  // The root "/" becomes an empty prefix so that {"tmp"} gives "/tmp" and not "//tmp"; with no
  // parts the last line restores "/".
  std::string path = root == "/" ? "" : root;
  for (const std::string& p : parts) path += "/" + p;
  return path.empty() ? "/" : path;
}

// The name of the entry of dir that equals name ignoring ASCII case: name
// itself when it exists, else the smallest such entry, else empty.
std::string find_entry(const std::string& dir, const std::string& name) {
  struct stat st;
  std::string exact = dir == "/" ? "/" + name : dir + "/" + name;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  if (::lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    // readdir promises no order, so taking the smallest match makes the choice repeatable: of
    // Addr.db and addr.db, Addr.db wins because 'A' sorts before 'a'. The assignment copies the
    // text, which the next readdir may overwrite.
    if (same_ignoring_ascii_case(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

// The last component of a DOS name up to its first dot.
std::string device_stem(std::string_view name) {
  std::vector<std::string> parts = split_dos(has_drive(name) ? name.substr(2) : name);
  if (parts.empty()) return {};
  std::string last = parts.back();
  return last.substr(0, last.find('.'));
}

}  // namespace

std::string dos_drive_root(int drive) {
  if (drive < 0 || drive > 25) return {};
  std::string var = "ZOR_DRIVE_";
  var += static_cast<char>('A' + drive);
  const char* value = std::getenv(var.c_str());
  // A variable set to an empty value counts as unset, so C: still falls back to the host root.
  if (value && *value) return normalise_dir(value);
  return drive == 2 ? "/" : "";
}

int dos_current_drive() {
  std::string cwd = working_dir();
  int best = 2;
  std::size_t best_len = 0;
  bool found = false;
  std::string rest;
  for (int i = 0; i < 26; ++i) {
    int d = (i + 2) % 26;  // C: first, so that it wins a tie
    std::string root = dos_drive_root(d);
    if (root.empty() || !below(root, cwd, &rest)) continue;
    // Drive directories may nest: with C: at / and D: at /srv/d, the working directory /srv/d/x
    // fits both, and D: wins with length 6 against 1.
    if (!found || root.size() > best_len) {
      best = d;
      best_len = root.size();
      found = true;
    }
  }
  return best;
}

bool dos_current_dir(int drive, std::string& dir) {
  std::string root = dos_drive_root(drive);
  if (root.empty()) return false;
  std::string rest;
  if (!below(root, working_dir(), &rest)) {
    // This happens when dos_current_drive fell back to C: although C: does not hold the working
    // directory; there is then no DOS form to report.
    if (drive == dos_current_drive()) return false;
    dir.clear();
    return true;
  }
  for (char& c : rest)
    if (c == '/') c = '\\';
  dir = host_to_sjis(rest);
  return true;
}

dos_device_kind dos_device(const char* dos_name) {
  std::string stem = device_stem(dos_name ? dos_name : "");
  if (same_ignoring_ascii_case(stem, "NUL")) return dos_device_kind::nul;
  if (same_ignoring_ascii_case(stem, "CON")) return dos_device_kind::con;
  if (same_ignoring_ascii_case(stem, "PRN")) return dos_device_kind::prn;
  return dos_device_kind::none;
}

std::string dos_host_path(const char* dos_name) {
  std::string_view name = dos_name ? dos_name : "";
  // Devices come before the drive lookup, so Q:\NUL gives /dev/null even when Q: is not mapped.
  switch (dos_device(dos_name)) {
    case dos_device_kind::nul: return "/dev/null";
    case dos_device_kind::con: return "/dev/tty";
    case dos_device_kind::prn: return {};
    case dos_device_kind::none: break;
  }
  int drive = has_drive(name) ? ascii_upper(name[0]) - 'A' : dos_current_drive();
  if (has_drive(name)) name.remove_prefix(2);
  std::string root = dos_drive_root(drive);
  if (root.empty()) return {};

  std::vector<std::string> parts;
  bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
  std::string rest;
  // If the working directory lies outside the drive, parts stays empty and the name starts at the
  // drive's root.
  if (!absolute && below(root, working_dir(), &rest)) parts = split_host(rest);

  bool exists = true;  // while the directory so far exists, resolve names in it
  for (const std::string& comp : split_dos(name)) {
    if (comp == ".") continue;
    if (comp == "..") {
      // Works on the list of names alone, without asking the file system; an empty list stays
      // empty.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    std::string host;
    if (!sjis_to_utf8_strict(comp, host)) return {};
    if (exists) {
      // The directory searched is built from the spellings found so far: DATA first becomes Data,
      // and ADDR.DB is then sought in Data.
      std::string found = find_entry(join(root, parts), host);
      if (found.empty())
        exists = false;
      else
        host = found;
    }
    parts.push_back(host);
  }
  return join(root, parts);
}

std::string dos_dir_slash(std::string_view dos_dir) {
  std::string dir(dos_dir);
  bool ends_in_backslash = !dir.empty() && dir.back() == '\\' && sjis_byte_kind(dir, dir.size() - 1) != 2;
  if (!ends_in_backslash) dir += '\\';
  return dir;
}

std::string dos_dir_file(const std::string& dir, const std::string& name) {
  if (dir.empty()) return dos_host_path(name.c_str());
  // A 0x5C second byte (a host name holding 表) is no backslash.
  bool dos_form = sjis_find(dir, '\\') != std::string::npos || has_drive(dir);
  if (!dos_form) {
    std::string host, hdir;
    if (!sjis_to_utf8_strict(name, host) || !sjis_to_utf8_strict(dir, hdir)) return {};
    while (hdir.size() > 1 && hdir.back() == '/') hdir.pop_back();
    // Only the file name is matched ignoring case; the directory keeps its spelling. With no
    // match, or no such directory, the name is used as given.
    std::string found = find_entry(hdir, host);
    return hdir + (hdir == "/" ? "" : "/") + (found.empty() ? host : found);
  }
  // The backslash goes in before the mapping, so "D:" and "X" make "D:\X" at the drive's root, not
  // the relative "D:X".
  return dos_host_path((dos_dir_slash(dir) + name).c_str());
}
