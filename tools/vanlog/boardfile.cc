/*
 * Turns a board file into a table and answers which database a board's messages go to. Reading
 * takes the first candidate path that can be read, decodes it to Shift-JIS and hands it to the
 * parser, which stops at the first bad line. Lookup then needs only the filled table. The
 * environment variable ZOR serves both the search for the file and the default database.
 */
#include "tools/vanlog/boardfile.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/vanlog/hostfile.h"

namespace {

const char K_OTHER[] = "その他";

// The text before the last backslash (slashes count as backslashes).
std::string directory_of(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  std::size_t last = path.rfind('\\');
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

bool dos_dir_exists(const std::string& dos_dir) {
  std::string host = dos_host_path(dos_dir.c_str());
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A database whose directory is more than one level deep must find it.
bool check_dir(const std::string& db, std::string* detail) {
  // "C:\DATA\MSG" gives "C:\DATA", which holds a backslash and must exist; "C:\MSG" gives "C:" and
  // passes unchecked.
  std::string dir = directory_of(db);
  if (sjis_find(dir, '\\') == std::string::npos && dir.find('/') == std::string::npos) return true;
  if (dos_dir_exists(dir)) return true;
  if (detail) *detail = dir;
  return false;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string vl_zor_dir() {
  const char* zor = std::getenv("ZOR");
  if (!zor || !*zor) return {};
  std::string dir = host_to_sjis(zor);
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

vl_board_status vl_parse_board_text(std::string_view text, vl_board_table& table, std::string* detail) {
  // Entries of an earlier call are dropped; after an error the table holds those before the bad
  // line.
  table = vl_board_table{};
  bool have_other = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (line.empty() || line[0] == ';' || line[0] == '\x1A') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return vl_board_status::no_equal;
    // Tested before adding, so entry 100 is accepted and entry 101 refused; "その他" entries count
    // too.
    if (table.boards.size() >= VL_MAX_BOARDS) return vl_board_status::too_many;
    vl_board b{std::string(line.substr(0, eq)), std::string(trim_blanks(line.substr(eq + 1)))};
    if (!b.db.empty() && !check_dir(b.db, detail)) return vl_board_status::no_dir;
    if (b.name == K_OTHER) {
      if (b.db.empty()) return vl_board_status::no_other;
      table.other = b.db;
      have_other = true;
    }
    table.boards.push_back(std::move(b));
  }
  if (!have_other) table.other = vl_zor_dir() + "SONOTA";
  return vl_board_status::ok;
}

vl_board_status vl_read_board_file(const std::string& name, vl_board_table& table, std::string* detail) {
  std::vector<std::string> tries{name};
  if (name.find(':') == std::string::npos) {
    const char* zor = std::getenv("ZOR");
    // With ZOR "/zor", "conf/b.txt" is tried as itself, then "/zor/conf/b.txt", then "b.txt".
    if (zor && *zor) tries.push_back(std::string(zor) + "/" + name);
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) tries.push_back(name.substr(slash + 1));
  }
  for (const std::string& path : tries) {
    std::string raw;
    if (!host_read_file(path, raw)) continue;
    std::string sjis;
    long bad_line = 0;
    if (!text_decode(raw, sjis, &bad_line)) {
      if (detail) *detail = std::to_string(bad_line);
      return vl_board_status::bad_char;
    }
    // The first readable file settles the result: an error in it does not lead to the next path.
    return vl_parse_board_text(sjis, table, detail);
  }
  return vl_board_status::cannot_open;
}

const std::string& vl_board_db(const vl_board_table& table, std::string_view board) {
  // Of duplicate names the first entry wins. The returned reference points into the table, so it
  // must not outlive it.
  for (const vl_board& b : table.boards)
    if (b.name == board && b.name != K_OTHER) return b.db;
  return table.other;
}
