/*
 * Gives DOS-style directory searches over host directories. dos_findfirst splits the pattern into
 * directory and mask, reads the whole directory, builds an entry for each name, keeps those that
 * pass the attribute and mask tests, sorts them, and lets dos_findnext hand out the first. The
 * dos_find holds the finished list and a position, so files made or removed later do not disturb a
 * running search. Names are compared in Shift-JIS, character by character, because the second byte
 * of a double-byte character can look like an ASCII letter or a backslash.
 */
#include "platform/dos/dir.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Glob match of one part ("*" any run, "?" one character), ASCII case ignored.
bool match_part(std::string_view mask, std::string_view name) {
  if (mask.empty()) return name.empty();
  if (mask[0] == '*') {
    std::string_view rest = mask.substr(1);
    // Tries the rest of the mask at every character border, including the empty tail at the end,
    // so "*" can also stand for nothing. For "*b" against "ab" it tries "ab" and then "b".
    for (std::size_t i = 0;; i += sjis_char_len(name, i)) {
      if (match_part(rest, name.substr(i))) return true;
      if (i >= name.size()) return false;
    }
  }
  if (name.empty()) return false;
  std::size_t ml = sjis_char_len(mask, 0), nl = sjis_char_len(name, 0);
  // "?" uses up one byte of the mask but a whole character of the name, be it one byte or two.
  if (mask[0] == '?') return match_part(mask.substr(1), name.substr(nl));
  if (ml != nl) return false;
  // Double-byte characters must agree exactly; folding case on their second byte would make
  // different characters equal.
  if (ml == 2 ? mask.substr(0, 2) != name.substr(0, 2) : upper(mask[0]) != upper(name[0]))
    return false;
  return match_part(mask.substr(ml), name.substr(nl));
}

// Splits at the last "." (not a leading one).
void split_ext(std::string_view s, std::string_view& base, std::string_view& ext) {
  // "a.tar.gz" splits into "a.tar" and "gz", while ".profile" is all base.
  std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    base = s;
    ext = {};
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

std::uint16_t dos_date(const std::tm& t) {
  // The year has 7 bits counted from 1980, hence the clamp to 0..127. 5 March 2024 packs as 44 <<
  // 9 | 3 << 5 | 5 = 22629.
  int year = std::clamp(t.tm_year + 1900 - 1980, 0, 127);
  return static_cast<std::uint16_t>(year << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

std::uint16_t dos_time(const std::tm& t) {
  // Seconds are kept in steps of two to fit 5 bits: 13:45:30 packs as 13 << 11 | 45 << 5 | 15 =
  // 28079.
  return static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

// The entry for a host name, false when it has no Shift-JIS form.
bool make_entry(const std::string& dir, const std::string& host_name, dos_dirent& e) {
  std::string sjis;
  if (!utf8_to_sjis(host_name, sjis)) return false;
  struct stat st{};
  std::string full = dir + "/" + host_name;
  // A link whose target is gone fails stat but passes lstat, so it is still listed, with the
  // system attribute.
  if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) return false;
  e.name = sjis;
  e.attr = 0;
  if (S_ISDIR(st.st_mode)) e.attr |= DOS_A_DIR;
  else if (S_ISREG(st.st_mode)) e.attr |= DOS_A_ARCH;
  else e.attr |= DOS_A_SYSTEM;
  if (host_name[0] == '.' && host_name != "." && host_name != "..") e.attr |= DOS_A_HIDDEN;
  if (!(st.st_mode & S_IWUSR)) e.attr |= DOS_A_RDONLY;
  // The size field has 32 bits, so larger files show the highest value instead of wrapping round.
  e.size = S_ISDIR(st.st_mode) ? 0
           : st.st_size >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
  std::tm t{};
  ::localtime_r(&st.st_mtime, &t);
  e.date = dos_date(t);
  e.time = dos_time(t);
  return true;
}

bool wanted(const dos_dirent& e, int attrs) {
  // Hidden, system and directory entries must be asked for in attrs; the read-only and archive
  // bits do not keep an entry out.
  std::uint8_t special = e.attr & (DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_DIR);
  return (special & ~attrs) == 0;
}

// "." and ".." first, then the names in byte order (ASCII case ignored),
// hidden names (the host's dot files) after the others.
bool name_less(const dos_dirent& a, const dos_dirent& b) {
  auto rank = [](const dos_dirent& e) {
    return e.name == "." ? 0 : e.name == ".." ? 1 : (e.attr & DOS_A_HIDDEN) ? 3 : 2;
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) {
                                        // Compared as unsigned, so bytes from 0x80 up sort after
                                        // ASCII.
                                        return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
                                      });
}

}  // namespace

bool dos_match(const char* mask_c, const char* name_c) {
  std::string_view mask = mask_c ? mask_c : "", name = name_c ? name_c : "";
  if (mask == "*" || mask == "*.*") return true;
  // Matched whole, since splitting ".." at its last dot would leave the base ".".
  if (name == "." || name == "..") return mask.empty() ? false : match_part(mask, name);
  std::string_view mb, me, nb, ne;
  split_ext(mask, mb, me);
  split_ext(name, nb, ne);
  // An extension of "*" also accepts a name that has none: "a*.*" matches both "abc" and "abc.db".
  // A mask without a dot has an empty extension, so "a*" matches "abc" but not "abc.db".
  if (me == "*" && mask.find('.') != std::string_view::npos) return match_part(mb, nb);
  return match_part(mb, nb) && match_part(me, ne);
}

int dos_findfirst(const char* pattern_c, int attrs, dos_find& f) {
  f = dos_find{};
  std::string pattern = pattern_c ? pattern_c : "";
  std::size_t cut = std::string::npos;
  // A backslash that is the second byte of a double-byte character is text.
  for (std::size_t i = 0, last = std::string::npos; i <= pattern.size(); ++i) {
    // The loop runs one step past the text so that the last separator found can be stored as the
    // cut.
    if (i == pattern.size()) {
      cut = last;
      break;
    }
    if (sjis_char_len(pattern, i) == 2) {
      ++i;
      continue;
    }
    char c = pattern[i];
    if (c == '\\' || c == '/' || c == ':') last = i;
  }
  // The separator stays with the directory part, so "A:*.db" gives "A:" and "*.db" and the drive
  // remains readable.
  std::string dir_part = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (mask.empty()) mask = "*.*";
  std::string host = dos_host_path(dir_part.c_str());
  if (host.empty()) {
    dos_errno = ENOENT;
    return -1;
  }
  DIR* d = ::opendir(host.c_str());
  if (!d) {
    dos_errno = errno;
    return -1;
  }
  bool has_drive = dir_part.size() >= 2 && dir_part[1] == ':';
  int drive = has_drive ? upper(dir_part[0]) - 'A' : dos_current_drive();
  auto trim = [](std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  };
  // Both paths lose their trailing slashes before the comparison. At a drive's root the host's "."
  // and ".." are left out.
  bool root = trim(host) == trim(dos_drive_root(drive));
  while (struct dirent* de = ::readdir(d)) {
    std::string n = de->d_name;
    if (root && (n == "." || n == "..")) continue;
    dos_dirent e;
    if (!make_entry(host, n, e) || !wanted(e, attrs) || !dos_match(mask.c_str(), e.name.c_str()))
      continue;
    f.entries.push_back(std::move(e));
  }
  ::closedir(d);
  // readdir gives names in no fixed order, so the list is sorted before the first one is handed
  // out.
  std::sort(f.entries.begin(), f.entries.end(), name_less);
  return dos_findnext(f);
}

int dos_findnext(dos_find& f) {
  // The position stays put at the end, so further calls keep failing the same way. An empty list
  // ends here too, which is how dos_findfirst reports that nothing matched.
  if (f.next >= f.entries.size()) {
    dos_errno = ENOENT;
    return -1;
  }
  f.found = f.entries[f.next++];
  return 1;
}
