// Fuzzes the help file ZOR.HLP: every section read from it, every line as
// it would be sent to the screen, and the usage page for standard output.
// Whatever the file holds, each line of a section fits the line limit
// (2 x WIDTH_X - 1 bytes) without ending inside a double-byte character, a
// section stops at its "\end" line, and a file without ESC bytes of its own
// sends the screen no escape sequence other than a colour (ESC [ digits and
// ';' m), so that a colour escape cannot be made into another command.
//
// Input: byte 0 chooses the screen width (40 to 140 columns); the rest is
// the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/quit.h"
#include "zor/menu/help.h"
#include "zor/shell/base/config.h"

namespace {

std::string scratch;
std::string hlp_path;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "zorhlp_fuzz: %s\n", what);
  __builtin_trap();
}

void drop_text(std::string_view) {}

void remove_scratch() {
  std::remove(hlp_path.c_str());
  ::rmdir(scratch.c_str());
}

// Every ESC in the text begins a colour: ESC [ digits and ';' then m.
bool only_colours(std::string_view text) {
  for (std::size_t i = text.find('\x1b'); i != std::string_view::npos; i = text.find('\x1b', i + 1)) {
    if (i + 1 >= text.size() || text[i + 1] != '[') return false;
    std::size_t m = text.find_first_not_of("0123456789;", i + 2);
    if (m == std::string_view::npos || text[m] != 'm') return false;
  }
  return true;
}

void check_section(int section, bool file_has_esc) {
  std::vector<std::string> lines;
  if (!help_section(section, lines)) return;
  const std::size_t limit = static_cast<std::size_t>(2 * WIDTH_X - 1);
  for (const std::string& line : lines) {
    if (line.size() > limit) fault("a help line is longer than the limit");
    if (sjis_cut(line, line.size()) != line.size()) fault("a help line ends inside a double-byte character");
    if (line.rfind("\\end", 0) == 0) fault("a section runs past its \\end line");
    bool with_end = true;
    std::string shown = help_render(line, with_end);
    if (!file_has_esc && !only_colours(shown)) fault("a help line sends an escape sequence other than a colour");
    if (!with_end && line.find('\\') == std::string::npos) fault("a line without escapes lost its line end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char shm[] = "/dev/shm/zorhlp_fuzz.XXXXXX";
  char tmp[] = "/tmp/zorhlp_fuzz.XXXXXX";
  char* dir = ::mkdtemp(shm);
  if (!dir) dir = ::mkdtemp(tmp);
  if (!dir) std::abort();
  scratch = dir;
  hlp_path = scratch + "/ZOR.HLP";
  std::atexit(remove_scratch);
  set_stderr_writer(drop_text);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    std::ofstream out(hlp_path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  WIDTH_X = 40 + data[0] % 101;
  cfg.env_hlp_buf = hlp_path;
  // UTF-8 files are decoded to Shift-JIS, so the ESC bytes of the file are
  // the ones the lines can hold.
  const bool has_esc = file.find('\x1b') != std::string_view::npos;
  for (int section = 0; section <= 4; ++section) check_section(section, has_esc);
  std::vector<std::string> none;
  if (help_section(-1, none) || help_section(5, none)) fault("a section outside 0..4 was read");
  std::string plain = usage_text(false);
  if (!has_esc && plain.find('\x1b') != std::string::npos) fault("the plain usage page holds an ESC");
  std::string coloured = usage_text(true);
  if (plain.empty() != coloured.empty()) fault("the usage page is there in one form only");
  return 0;
}
