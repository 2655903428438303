// init_set: the start-up steps in their order.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/child.h"
#include "platform/dos/path.h"
#include "platform/screen/ansi.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/menu/help.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"

namespace {

bool file_exists(const std::string& host) {
  struct stat st{};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dos_form(const std::string& sjis) {
  return sjis_find(sjis, '\\') != std::string::npos || (sjis.size() >= 2 && sjis[1] == ':');
}

// A file of $ZOR's directory as a host path.
std::string in_zor_dir(const char* name) {
  std::string dir = cfg.env_zor_buf;
  if (dos_form(dir)) return dos_host_path((str_env_cpy(dir) + name).c_str());
  std::string host;
  if (!sjis_to_utf8_strict(dir, host)) host = dir;
  return host + (host.back() == '/' ? "" : "/") + name;
}

// ZOR.HLP and ZOR.DEF: in $ZOR when it is set (the bare names when it is
// empty); else the current directory, then the installed share folder.
std::string find_share_file(const char* name) {
  if (cfg.zor_set) return cfg.env_zor_buf.empty() ? std::string(name) : in_zor_dir(name);
  char cwd[4096];
  std::string here = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + name : std::string(name);
  if (file_exists(here)) return here;
  std::string installed = share_dir() + name;
  return file_exists(installed) ? installed : here;
}

// Steps 2 and 3: the temporary directory and the ZOR directory.
void environment() {
  cfg.env_tmp_buf = handover_path();
  std::size_t slash = cfg.env_tmp_buf.rfind('/');
  cfg.tmp_file = slash == std::string::npos ? std::string() : cfg.env_tmp_buf.substr(0, slash + 1);
  const char* zor = std::getenv("ZOR");
  cfg.zor_set = zor != nullptr;
  cfg.env_zor_buf = zor ? host_to_sjis(zor) : std::string();
  cfg.env_hlp_buf = find_share_file("ZOR.HLP");
  cfg.env_def_buf = find_share_file("ZOR.DEF");
  cfg.def_name = cfg.env_def_buf;
}

bool ends_with_def(const std::string& s) {
  return s.size() >= 4 && sjis_equal_nocase(s.substr(s.size() - 4), ".DEF");
}

[[noreturn]] void bad_setting(const std::string& what, const char* where) {
  char text[400];
  std::snprintf(text, sizeof text, "<%s>･･%sの記述不適合\n", what.c_str(), where);
  zor_fatal(text);
}

// Step 4: the arguments taken before the configuration file; each one
// handled is blanked.
void first_pass(std::vector<std::string>& args, const std::vector<std::string>& host_args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& a = args[i];
    if (a == "--help") {
      a = "?";
    } else if (ends_with_def(a) && a[0] != '@') {
      // As given, or as a DOS name (found whatever the case of its letters).
      cfg.def_name = file_exists(host_args[i]) ? host_args[i] : dos_host_path(a.c_str());
      a.clear();
    } else if (a.size() >= 2 && a[0] == '-' && (a[1] == 'K' || a[1] == 'k')) {
      if (!buffer_switch(a)) bad_setting(a, "ｽｲｯﾁ");
      a.clear();
    } else if (a == "-f") {
      sh.fep_diagnosis = 1;
      a.clear();
    } else if (a[0] == '@') {
      if (ends_with_def(a)) a.clear();
      else cfg.macro_from_command_line = true;
    }
  }
}

// Step 8: the kept configuration lines.
void evaluate_def_lines(std::vector<std::string>& lines) {
  for (std::string& line : lines) {
    std::string shown = line;
    if (evaluate(line) != 1) bad_setting(shown, "ZOR.DEF");
  }
}

// The usage page, on standard output before the screen is taken.
[[noreturn]] void usage_and_end(int status) {
  std::string text = usage_text(::isatty(STDOUT_FILENO) != 0);
  if (text.empty()) text = "ZOR.HLPがｵｰﾌﾟﾝできません\n";
  sh.usage_shown = text;
  std::string host = sjis_to_host(text);
  std::fwrite(host.data(), 1, host.size(), stdout);
  std::fflush(stdout);
  zor_quit(status);
}

// An unknown switch is named on standard error before the usage page, so
// that a script's log says which argument was wrong.
void unknown_switch(const std::string& arg) {
  std::string host = sjis_to_host("zor: " + arg + ": 知らないスイッチです\n");
  std::fwrite(host.data(), 1, host.size(), stderr);
}

void open_named_database(const std::string& name) {
  std::snprintf(sh.input_buffer, sizeof sh.input_buffer, "%s", name.c_str());
  rec.db = iopen_db(sh.input_buffer, cfg.keycmp);
  sh.db_failed = rec.db == nullptr;
  if (!check_opened_database()) return;
  if (read_head_isam(1) == -1) zor_end_after(index_corrupt_text());
}

// Step 9: the arguments as switches, settings and the database name.
void second_pass(std::vector<std::string>& args) {
  bool named = false;
  for (std::string& a : args) {
    if (a.empty()) continue;
    std::string shown = a;
    int r = evaluate(a);
    if (cfg.Physical_Start) {
      cfg.ichiran_start = 0;
      cfg.default_index.clear();
    }
    if (r == 1) continue;
    bool asked = shown[0] == '?' || (shown.size() == 2 && shown[1] == '?');
    if (r == 13) {
      if (!asked) unknown_switch(shown);
      usage_and_end(asked ? 0 : 2);
    }
    if (r != 14) bad_setting(shown, "ｽｲｯﾁ");
    if (named) {
      char text[200];
      std::snprintf(text, sizeof text, "\nDBﾌｧｲﾙ重複指定は不可[%s]\n", shown.c_str());
      zor_fatal(text);
    }
    named = true;
    open_named_database(shown);
  }
}

// Steps 12 and 13: the width and the column settings. The list view derives
// its header positions from vertical_line each time it is entered.
void screen_settings() {
  if (WIDTH_X_save >= 70) WIDTH_X = WIDTH_X_save;
  if (WIDTH_X < cfg.user_column + 18) cfg.user_column = 0;
  for (int& v : cfg.vertical_line) v = std::clamp(v, 2, WIDTH_X - 3);
  if (cfg.vertical_line[1] > cfg.vertical_line[2]) std::swap(cfg.vertical_line[1], cfg.vertical_line[2]);
}

// Step 14: the menu sections.
void menu_sections() {
  if (!cfg.MENU) return;
  if (read_def_file("#SMENU\n") == 12 || read_def_file("#IMENU\n") == 12) zor_quit(1);
}

// The record count while an index is built.
void progress(std::int32_t count) {
  if (!sh.console_up || (cfg.count_skip && count % 10 != 0)) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%7ld", static_cast<long>(count));
  locate(0, 1);
  jprint(buf);
}

// Start-up messages on the screen while the console is open.
void screen_stderr(std::string_view sjis) {
  std::string t;
  for (char c : sjis) {
    if (c == '\n') t += "\r\n";
    else t += c;
  }
  jprint(t.c_str());
}

// Step 16: the terminal (or the harness's headless screen).
void console_up() {
  if (!sh.headless) {
    int cols = 0, rows = 0;
    if (!term_size(cols, rows)) rows = MIN_TERM_ROWS;
    rows = std::clamp(rows, MIN_TERM_ROWS, ROW_MAX);
    if (!console_open(rows)) zor_fatal("zor: 端末で起動してください\n");
    key_reader_signals();
  } else {
    if (scr_cols() != WIDTH_X) scr_init(WIDTH_X, scr_rows());
    dos_set_console_writer([](const std::string& sjis) { ansi_write(sjis); });
  }
  MAX_Y_SIZE = std::min(scr_rows(), ROW_MAX) - 2;
  set_stderr_writer(screen_stderr);
  sh.console_up = true;
  console_getkey = getkey;
  keyreader_message = [](const char* text, int wait) { dsp_msg(text, 1, wait ? -1 : 0, 0); };
}

void function_keys() {
  if ((AUTO_KEYSET == 1 && MACHINE == 1) || AUTO_KEYSET == 3) keyset(0);
  if ((AUTO_KEYSET == 1 && MACHINE == 2) || AUTO_KEYSET == 2) IBM_KEY_SET();
}

}  // namespace

std::string str_env_cpy(const std::string& dir) {
  if (dir.empty()) return dir;
  bool ends = dir.back() == '\\' && sjis_byte_kind(dir, dir.size() - 1) != 2;
  return ends ? dir : dir + "\\";
}

int init_set(const std::vector<std::string>& host_args) {
  iprogress(progress);
  environment();
  std::vector<std::string> args;
  for (const std::string& a : host_args) args.push_back(host_to_sjis(a));
  first_pass(args, host_args);
  std::vector<std::string> lines;
  if (!read_def_lines(lines)) zor_quit(1);
  if (cfg.BUFFER_AREA == 0) cfg.BUFFER_AREA = BUFFER_DEFAULT;
  console_detect();
  evaluate_def_lines(lines);
  second_pass(args);
  cfg.tmp_file += "ZOR.TMP";
  cfg.editor_command = cfg.command + cfg.tmp_file + (cfg.command2.empty() ? "" : " " + cfg.command2);
  screen_settings();
  menu_sections();
  ctrol_B();
  mk_ami();
  console_install();
  ime.fep_id = ime.FEP == 1 ? fep_get_id() : -1;
  if (ime.fep_id == -1) ime.FEP = 0;
  record_alloc();
  if (!sh.headless) std::signal(SIGINT, SIG_IGN);
  console_up();
  function_keys();
  cursor_off();
  set_mode(0);
  if (sh.fep_diagnosis) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "fep=%d\r\n", ime.fep_id);
    jprint(buf);
    getkey();
  }
  return 3;
}
