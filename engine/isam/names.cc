// Full DOS file names of databases: drive, directory, 8.3 name, upper case.
//
// A name is split into drive ("X:"), directory (up to the last backslash),
// base name (up to the first dot, at most 8 bytes) and extension (from the
// last dot, the dot included, at most 4 bytes). A relative directory is put
// after the current directory of the drive, with leading ".\" dropped and
// leading "..\" going up one level. Scanning is Shift-JIS aware: a trail byte
// 0x5C is never a separator and a trail byte is never upper-cased. (The
// older engine form once upper-cased trail bytes too, which created a file
// under another name than the one given, e.g. 顧飢 for 顧客; both forms now
// keep them.)

#include <cstring>
#include <string>
#include <string_view>

#include "engine/isam/internal.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t max_dir = 64;
constexpr std::size_t max_base = 8;
constexpr std::size_t max_ext = 4;

// The first or last byte of s equal to c that is no second byte of a
// double-byte character.
std::size_t find_char(std::string_view s, char c, bool last) {
  return last ? sjis_rfind(s, c) : sjis_find(s, c);
}

// The directory of a drive as "\DIR\SUB\" ("\" at the root).
bool current_dir(int drive, std::string& dir) {
  std::string cur;
  if (!dos_current_dir(drive, cur)) return false;
  dir = "\\" + cur;
  if (!cur.empty()) dir += "\\";
  return true;
}

// Resolves a directory as given (possibly relative) into "\...\".
bool full_dir(int drive, std::string given, std::string& dir) {
  if (!given.empty() && given[0] == '\\') {
    dir = dos_dir_slash(given);
    return true;
  }
  if (!current_dir(drive, dir)) return false;
  if (!given.empty()) given = dos_dir_slash(given);
  for (;;) {
    if (given.compare(0, 2, ".\\") == 0) {
      given.erase(0, 2);
    } else if (given.compare(0, 3, "..\\") == 0) {
      if (dir.size() <= 1) return false;  // nothing left to go up from
      std::size_t cut = find_char(std::string_view(dir).substr(0, dir.size() - 1), '\\', true);
      dir.erase(cut + 1);
      given.erase(0, 3);
    } else {
      break;
    }
  }
  dir += given;
  return true;
}

bool append(std::string& out, const std::string& part, int size) {
  if (out.size() + part.size() + 1 > static_cast<std::size_t>(size)) return false;
  out += part;
  return true;
}

char* build(const std::string& full, char* buf, int size) {
  if (!buf || size <= 0 || full.size() + 1 > static_cast<std::size_t>(size)) return nullptr;
  std::memcpy(buf, full.c_str(), full.size() + 1);
  return buf;
}

// The full name as a string; false when it cannot be built within size.
bool full_name(const char* name, int size, std::string& out) {
  if (!name) return false;
  std::string s = name;
  for (char& c : s)
    if (c == '/') c = '\\';

  int drive;
  std::string drive_text;
  std::size_t colon = find_char(s, ':', false);
  if (colon != npos) {
    char letter = s[0];
    if (colon != 1 || !((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
      return false;
    drive = (letter & ~0x20) - 'A';
    drive_text = s.substr(0, 2);
    s.erase(0, 2);
  } else {
    drive = dos_current_drive();
    drive_text = std::string(1, static_cast<char>('A' + drive)) + ":";
  }

  std::size_t slash = find_char(s, '\\', true);
  std::string dir_given = slash == npos ? "" : s.substr(0, slash + 1);
  std::string last = slash == npos ? s : s.substr(slash + 1);
  if (last == "." || last == "..") {
    dir_given += last;
    last.clear();
  }
  if (dir_given.size() > max_dir) return false;

  std::size_t first_dot = find_char(last, '.', false);
  std::size_t last_dot = find_char(last, '.', true);
  std::string base = last.substr(0, first_dot);
  std::string ext = last_dot == npos ? "" : last.substr(last_dot);
  if (ext == ".") ext.clear();
  if (base.size() > max_base || ext.size() > max_ext) return false;

  std::string dir;
  if (!full_dir(drive, dir_given, dir)) return false;
  out.clear();
  if (!append(out, drive_text, size) || !append(out, dir, size) || !append(out, base, size) ||
      !append(out, ext, size))
    return false;
  sjis_upper(out);
  return true;
}

char* with_extension(const char* name, char* buf, int size, const char* ext) {
  std::string full;
  if (!full_name(name, size, full)) return nullptr;
  std::size_t slash = find_char(full, '\\', true);
  std::size_t dot = find_char(full, '.', true);
  if (dot != npos && (slash == npos || dot > slash)) full.erase(dot);
  full += ext;
  return build(full, buf, size);
}

}  // namespace

char* abs_filename(const char* name, char* buf, int size) {
  std::string full;
  if (!full_name(name, size, full)) return nullptr;
  return build(full, buf, size);
}

char* I_mkdata_filename(const char* name, char* buf, int size) {
  return with_extension(name, buf, size, ".DB");
}

char* I_mkindex_filename(const char* name, char* buf, int size) {
  return with_extension(name, buf, size, ".IDX");
}
