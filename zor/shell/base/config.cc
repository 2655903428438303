// The configuration's defaults, and reading ZOR.DEF.
#include "zor/shell/base/config.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dos/child.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "zor/console/quit.h"
#include "zor/shell/base/hooks.h"

// Holds the global settings and fills part of them from the text of ZOR.DEF. def_file_lines turns
// the file into Shift-JIS lines for two separate passes: read_def_lines collects the setting lines
// for evaluate() and takes the first buffer size itself, while read_def_file finds one menu
// section and stores it in menus. Both passes read the file named by cfg.def_name afresh, so that
// name must be set before either runs; neither needs the other to have run.
shell_config cfg;
menu_config menus[2];
shell_hooks hooks;

// The hooks and the console's own variables are not touched; a caller that changed them has to
// restore them itself.
void config_reset() {
  cfg = shell_config{};
  menus[0] = menu_config{};
  menus[1] = menu_config{};
}

// Without a hook the answer is 1, not 0.
int databases_open() { return hooks.open_count ? hooks.open_count() : 1; }

// Replaces the last part of the program's directory: "/usr/bin" gives "/usr/share/zor/" and "/bin"
// gives "/share/zor/". A path without a slash gives "./share/zor/".
std::string share_dir() {
  std::string bin = dos_self_dir();
  std::size_t slash = bin.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string(".") : bin.substr(0, slash);
  return prefix + "/share/zor/";
}

bool def_file_lines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string sjis;
  long bad_line = 0;
  if (!text_decode(raw, sjis, &bad_line)) {
    zor_stderrf("%s: %ld 行目の文字はシフトJISにありません\n", host_to_sjis(path).c_str(), bad_line);
    return false;
  }
  // Cleared only after the text has decoded, so a failed read leaves the caller's vector as it
  // was.
  lines.clear();
  std::size_t at = 0;
  while (at < sjis.size()) {
    std::size_t end = sjis.find('\n', at);
    // A last line without a line end still counts; a line end at the very end of the text adds no
    // empty line.
    if (end == std::string::npos) end = sjis.size();
    lines.push_back(sjis.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

namespace {

bool is_comment(const std::string& line) {
  return line.empty() || line[0] == ';' || line[0] == ' ' || line[0] == '\t';
}

// Callers drop comment lines first, so the line does not begin with a blank and the result has at
// least one byte. Their tests of s[0] rely on that.
std::string cut_at_blank(const std::string& line) {
  std::size_t end = line.find_first_of(" \t");
  return end == std::string::npos ? line : line.substr(0, end);
}

bool equals_header(const std::string& line, const char* header) {
  return sjis_equal_nocase(line, header);
}

}  // namespace

bool read_def_lines(std::vector<std::string>& kept) {
  std::vector<std::string> lines;
  if (!def_file_lines(cfg.def_name, lines)) {
    zor_stderrf("\n%sがありませんので規定値で実行します\n", host_to_sjis(cfg.def_name).c_str());
    zor_sleep(2);
    return true;
  }
  std::size_t i = 0;
  while (i < lines.size() && !equals_header(lines[i], "#START")) ++i;
  if (i == lines.size()) {
    zor_stderrf("ZOR.DEFに %s がありません", "#START\n");
    return false;
  }
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The end mark is matched as a prefix, while the start mark has to be the whole line.
    if (sjis_starts_nocase(line, "#END")) break;
    if (is_comment(line)) continue;
    std::string s = cut_at_blank(line);
    // Only the first -K is used up here. Once BUFFER_AREA is set, a later one is kept like other
    // settings, and evaluate() accepts it without effect.
    if (cfg.BUFFER_AREA == 0 && s.size() >= 2 && s[0] == '-' && (s[1] == 'K' || s[1] == 'k')) {
      if (!buffer_switch(s)) zor_fatal("<" + s + ">･･ZOR.DEFの記述不適合\n");
      continue;
    }
    if (s[0] == '@' && cfg.macro_from_command_line) continue;
    kept.push_back(s);
  }
  return true;
}

namespace {

int menu_fault(const std::string& line) {
  zor_stderrf("<%s>･･ZOR.DEF の記述不適合\n", line.c_str());
  return 12;
}

// "menu=[m+s+p]*i*c".
bool parse_menu_line(const std::string& line, menu_config& m) {
  // For "menu=[2+12+1]*6*2" the marks are found at 5, 7, 10, 12 and 15, which gives margin 2, size
  // 12, gap 1, 6 items and 2 rows. Each search starts behind the mark before it, so marks out of
  // order fail.
  std::size_t open = line.find('[');
  std::size_t plus1 = line.find('+', open);
  std::size_t plus2 = plus1 == std::string::npos ? plus1 : line.find('+', plus1 + 1);
  std::size_t close = plus2 == std::string::npos ? plus2 : line.find("]*", plus2 + 1);
  std::size_t star = close == std::string::npos ? close : line.find('*', close + 2);
  if (open == std::string::npos || plus1 == std::string::npos || plus2 == std::string::npos ||
      close == std::string::npos || star == std::string::npos)
    return false;
  m.menu_margin = std::atoi(line.c_str() + open + 1);
  m.menu_size = std::atoi(line.c_str() + plus1 + 1);
  m.menu_sepa = std::atoi(line.substr(plus2 + 1, close - plus2 - 1).c_str());
  m.menu_item = std::atoi(line.c_str() + close + 2);
  m.menu_count = std::atoi(line.c_str() + star + 1);
  return m.menu_count > 0 && m.menu_item > 0 && m.menu_count <= MENU_LIMIT && m.menu_item <= MENU_LIMIT;
}

}  // namespace

int read_def_file(const char* header) {
  int id = std::string(header).rfind("#IMENU", 0) == 0 ? 1 : 0;
  std::string head(header);
  if (!head.empty() && head.back() == '\n') head.pop_back();
  std::vector<std::string> lines;
  if (!def_file_lines(cfg.def_name, lines)) return 1;
  std::size_t i = 0;
  while (i < lines.size() && !equals_header(lines[i], head.c_str())) ++i;
  if (i == lines.size()) {
    zor_stderrf("ZOR.DEFに %s がありません", header);
    return 12;
  }
  // Filled apart from menus and copied there once complete, so a malformed section leaves the
  // stored entry alone.
  menu_config m;
  std::string bar;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (sjis_starts_nocase(line, "#END")) break;
    if (is_comment(line)) continue;
    std::string s = cut_at_blank(line);
    if (sjis_starts_nocase(s, "start=")) {
      m.menu_start = std::atoi(s.c_str() + 6);
    } else if (sjis_starts_nocase(s, "line=")) {
      m.line = std::atoi(s.c_str() + 5);
    } else if (sjis_starts_nocase(s, "bar=") && !m.has_bar) {
      // The bar text is the next line taken whole, leading blanks included; moving i on keeps it
      // from being read as a setting.
      if (i + 1 < lines.size()) bar = lines[++i];
      m.has_bar = true;
    } else if (sjis_starts_nocase(s, "menu=")) {
      // menu= finishes the section, so start=, line= and bar= count only when they stand before
      // it. A section already loaded keeps its first contents.
      if (menus[id].loaded) return 1;
      if (!parse_menu_line(s, m)) return menu_fault(line);
      // parse_menu_line has limited both factors to 255, so the product is at most 65025 and
      // cannot overflow.
      if (m.menu_count * m.menu_item < m.menu_start) return menu_fault(line);
      m.site_y = m.line - m.menu_count + 1;
      // Rows are taken raw, without the comment test, since a row may begin with blanks. Rows past
      // the end of the file become blank ones, so menu_buf holds menu_count rows in any case.
      for (int r = 0; r < m.menu_count; ++r)
        m.menu_buf.push_back(i + 1 < lines.size() ? lines[++i] + "\n" : std::string("\n"));
      if (m.has_bar) m.menu_buf.push_back(bar);
      m.loaded = 1;
      menus[id] = m;
      return 1;
    } else {
      // An unknown line, or a second bar=, ends the section without a message; the result is still
      // 1.
      break;
    }
  }
  return 1;
}
