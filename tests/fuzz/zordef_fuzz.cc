// Fuzzes the configuration file ZOR.DEF and the evaluator of its lines:
// the settings section (#START to #END), every kept line through
// evaluate(), both menu sections, and the lines again as command-line
// switches; and the same file as zormake reads it, with its own settings.
// Whatever the file holds, the reader and the evaluator may end
// the program only through zor_quit (a parameter error, a bad -K line),
// never crash or hang, and what they accept keeps the limits the rest of
// the program relies on: colour texts and cursor strings inside their
// slots, the separator 8 bytes, every number inside its range, a menu's
// rows as many as it says (plus its bar) and its start item inside them.
//
// Input: byte 0 chooses the environment (bits 0-1: $ZOR unset, a DOS
// folder, a host folder, empty; bit 2: the command line named a macro
// file; bit 3: the machine is a J-3100); the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "zor/console/console.h"
#include "zor/console/keyboard.h"
#include "zor/console/quit.h"
#include "tools/zormake/settings.h"
#include "zor/shell/base/config.h"

namespace {

std::string scratch;  // a private folder for the file
std::string def_path;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "zordef_fuzz: %s\n", what);
  __builtin_trap();
}

[[noreturn]] void quit_by_throw(int status) { throw zor_ended(status); }
void drop_text(std::string_view) {}
void no_sleep(int) {}

void remove_scratch() {
  std::remove(def_path.c_str());
  ::rmdir(scratch.c_str());
}

// The settings of the console and the shell as before any start-up.
void defaults(std::uint8_t env) {
  config_reset();
  MACHINE = (env & 8) ? 2 : 0;
  CR = 31;
  tabstop = 4;
  WIDTH_XL = 80;
  WIDTH_X_save = 0;
  std::strcpy(ON, "[>5l");
  std::strcpy(OFF, "[>5h");
  colour_defaults();
  static const char* const zor_dirs[] = {nullptr, "C:\\ZOR", "/usr/share/zor", ""};
  const char* dir = zor_dirs[env & 3];
  cfg.zor_set = dir != nullptr;
  cfg.env_zor_buf = dir ? dir : "";
  cfg.macro_from_command_line = env & 4;
  cfg.def_name = def_path;
}

bool within(const char* text, std::size_t room) { return std::memchr(text, '\0', room + 1) != nullptr; }

void check_settings() {
  for (int n = 0; n < 22; ++n)
    if (!within(tag(n), (n <= 12 ? TAG_LONG : TAG_SHORT) - 1)) fault("a colour text overruns its slot");
  if (!within(ON, 10) || !within(OFF, 10)) fault("a cursor string overruns its slot");
  if (cfg.separator[8] != 0) fault("the separator is not 8 bytes");
  if (cfg.V_MAX < 18 || cfg.V_MAX > 36) fault("V_MAX out of range");
  if (tabstop < 1 || tabstop > 16) fault("tabstop out of range");
  if (cfg.option_scroll_line < 1 || cfg.option_scroll_line > 50) fault("scroll lines out of range");
  if (WIDTH_XL != 80 && (WIDTH_XL < 70 || WIDTH_XL > 140)) fault("width out of range");
  if (CR == 27) fault("the line-end mark is ESC");
  if (cfg.add_count < 1 || cfg.add_count > 50) fault("add_count out of range");
  if (cfg.mark.size() > 2 || cfg.ami_no_moto_org.size() > 2 || cfg.default_index.size() > 31)
    fault("a short text is too long");
  if (cfg.command.empty() || cfg.command.back() != ' ' || cfg.command.size() > 81)
    fault("the editor command is malformed");
  for (const menu_config& m : menus) {
    if (!m.loaded) continue;
    if (m.menu_count < 1 || m.menu_item < 1) fault("a loaded menu without rows or items");
    if (m.menu_buf.size() != static_cast<std::size_t>(m.menu_count) + (m.has_bar ? 1 : 0))
      fault("a menu's rows are not as many as it says");
    if (m.menu_start > static_cast<long>(m.menu_count) * m.menu_item) fault("a menu's start item is outside it");
    if (m.site_y != m.line - m.menu_count + 1) fault("a menu's first row is not line - count + 1");
  }
}

// zormake's reading of the file: whatever it takes keeps its limits, and
// every word of the file is a setting, a name, or refused.
void check_zormake(std::string_view text) {
  mk_settings s;
  mk_default_settings(s);
  std::string bad;
  mk_def_status st = mk_apply_def_text(text, s, &bad);
  if (st == mk_def_status::bad_param && bad.empty()) fault("zormake refused a line without naming it");
  if (s.machine < 0 || s.machine > 2) fault("zormake: machine out of range");
  if (s.width != 80 && (s.width < 70 || s.width > 140)) fault("zormake: width out of range");
  if (s.height_given && (s.height < 18 || s.height > 36)) fault("zormake: screen lines out of range");
  for (int n = 0; n < 22; ++n)
    if (s.tags[n].size() > (n <= 12 ? 56u : 9u)) fault("zormake: a colour string is too long");
  // Each line again as a command-line word, over these settings.
  std::size_t pos = 0;
  for (int k = 0; k < 64 && pos < text.size(); ++k) {
    std::size_t nl = text.find('\n', pos);
    std::string_view word = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (word.empty()) continue;
    mk_eval_result r = mk_evaluate(word, s);
    if (r == MK_EVAL_BAD_PARAM && mk_param_error_text(word).empty()) fault("zormake: an empty parameter error");
    if (r == MK_EVAL_UNKNOWN && mk_bad_switch_text(word).empty()) fault("zormake: an empty switch error");
  }
  for (int n = 0; n < 22; ++n)
    if (s.tags[n].size() > (n <= 12 ? 56u : 9u)) fault("zormake: a colour string is too long");
  if (s.width != 80 && (s.width < 70 || s.width > 140)) fault("zormake: width out of range");
}

// Runs one step of the start-up; false when it ended the program.
template <class F>
bool step(F f) {
  try {
    f();
    return true;
  } catch (const zor_ended&) {
    (void)take_quit_messages();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the host has a tmpfs: emptying a file on the disk
  // costs a flush at each close.
  char shm[] = "/dev/shm/zordef_fuzz.XXXXXX";
  char tmp[] = "/tmp/zordef_fuzz.XXXXXX";
  char* dir = ::mkdtemp(shm);
  if (!dir) dir = ::mkdtemp(tmp);
  if (!dir) std::abort();
  scratch = dir;
  def_path = scratch + "/ZOR.DEF";
  std::atexit(remove_scratch);
  set_quit_handler(quit_by_throw);
  set_stderr_writer(drop_text);
  set_sleep(no_sleep);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  {
    std::ofstream out(def_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  check_zormake(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  defaults(data[0]);
  std::vector<std::string> lines;
  bool read = false;
  if (!step([&] { read = read_def_lines(lines); })) return 0;
  if (!read) return 0;  // no #START: the program ends
  std::vector<std::string> args = lines;
  for (std::string& line : lines) {
    int r = 1;
    if (!step([&] { r = evaluate(line); })) break;
    if (r != 0 && r != 1 && r != 13 && r != 14) fault("evaluate gave an unknown result");
  }
  for (const char* header : {"#SMENU\n", "#IMENU\n"}) {
    int r = 1;
    if (!step([&] { r = read_def_file(header); })) break;
    if (r != 1 && r != 12) fault("read_def_file gave an unknown result");
  }
  check_settings();
  // The same lines as switches on the command line, over these settings.
  for (std::string& a : args) {
    if (a.empty()) continue;
    if (!step([&] { (void)evaluate(a); })) break;
  }
  check_settings();
  return 0;
}
