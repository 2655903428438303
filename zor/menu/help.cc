/*
 * Shows pages of the help file. help_section picks the raw lines of one section, and help_render
 * turns the escapes of a single line into terminal sequences. Two callers use that pair: help
 * draws the page on the console, and usage_text builds section 4 as a string without touching the
 * screen.
 */
#include "zor/menu/help.h"

#include <algorithm>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/keytool.h"

namespace {

// The position is the section number, so the order and the 0 to 4 check in help_section must
// change together.
const char* const headers[5] = {"#SENTAKU", "#HENSHU", "#ICHIRAN", "#NODATA", "#USAGE"};

std::string usage_title() {
  return std::string("不定長型データベース Zor ") + ZOR_VERSION;
}

// Removes ESC [ ... m sequences (for a standard output that is no terminal).
std::string without_colours(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t m = s.find('m', i);
      if (m != std::string::npos) {
        // The loop's own ++i then steps past the "m". An ESC [ with no "m" after it is copied
        // unchanged.
        i = m;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

bool help_section(int section, std::vector<std::string>& out) {
  if (section < 0 || section > 4) return false;
  std::vector<std::string> lines;
  if (!def_file_lines(cfg.env_hlp_buf, lines)) return false;
  out.clear();
  // The lower bound of 1 is applied before the cast, since a negative value would become a huge
  // size_t.
  std::size_t limit = static_cast<std::size_t>(std::max(2 * WIDTH_X - 1, 1));
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != headers[section]) ++i;
  // Steps over the header line. If the header was not found, i is already past the end, so the
  // result is true with no lines.
  for (++i; i < lines.size(); ++i) {
    if (lines[i].rfind("\\end", 0) == 0) break;
    out.push_back(lines[i].substr(0, sjis_cut(lines[i], limit)));
  }
  return true;
}

std::string help_render(const std::string& line, bool& with_end) {
  std::string out;
  with_end = true;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t n = sjis_char_len(line, i);
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (n == 1 && (b < 0x20 || b == 0x7F) && b != '\t') {
      out += ' ';  // the file's own control bytes never reach the console
      ++i;
      continue;
    }
    if (n != 1 || line[i] != '\\' || i + 1 >= line.size()) {
      out.append(line, i, n);
      i += n;
      continue;
    }
    char next = line[i + 1];
    if (next == 'e') {
      with_end = false;
      return out;
    }
    if (next != 'c') {
      // Only the backslash is consumed, and the next character is examined afresh: two backslashes
      // followed by "e" show one backslash, then end the line.
      out += '\\';
      ++i;
      continue;
    }
    std::size_t open = i + 2;
    std::size_t close = open < line.size() && line[open] == '"' ? line.find('"', open + 1) : std::string::npos;
    if (close == std::string::npos) {
      with_end = false;
      return out;
    }
    // For \c"33;7" at i = 0, open is 2 and close is 7, giving the four bytes 33;7, and reading
    // resumes at 8.
    std::string attr = line.substr(open + 1, close - open - 1);
    // Only attribute numbers reach the console: the file cannot send other
    // sequences through it.
    if (attr.find_first_not_of("0123456789;") == std::string::npos) out += "\x1b[" + attr + "m";
    i = close + 1;
  }
  return out;
}

void help_print(const std::string& line) {
  bool with_end = true;
  std::string text = help_render(line, with_end);
  jprint(text.c_str());
  null_color();
  if (with_end) jprint("\r\n");
}

int help(int section) {
  if (section >= 0 && section <= 2 && key_tool('H') < 0) return -1;
  std::vector<std::string> lines;
  if (!help_section(section, lines)) {
    dsp_msg("ZOR.HLPがｵｰﾌﾟﾝできません", 1, 1, 1);
    return 10;
  }
  jprint("\x1b[2J\x1b[;H");
  for (int r = 0; r <= ROW_MAX; ++r) rec.text_max[r] = 0;
  if (section == 4) {
    jprint(usage_title().c_str());
    jprint("\r\n");
  }
  for (const std::string& line : lines) help_print(line);
  // The usage page returns without waiting for a key. Sections 0 to 2 wait, then leave the page on
  // the screen for the caller to replace.
  if (section == 4) return 1;
  getkey();
  if (section == 3) {
    jprint("\x1b[2J\x1b[;H");
    dsp_sentaku(0);
    file_name_dsp();
    gamen(rec.current_field, 1);
  }
  return 1;
}

std::string usage_text(bool colours) {
  std::vector<std::string> lines;
  if (!help_section(4, lines)) return {};
  std::string out = usage_title() + "\n";
  for (const std::string& line : lines) {
    bool with_end = true;
    std::string text = help_render(line, with_end);
    // Added before the line end, so a colour left open in one line does not run into the next.
    if (colours) text += "\x1b[m";
    out += colours ? text : without_colours(text);
    if (with_end) out += "\n";
  }
  return out;
}
