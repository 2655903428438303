// zormake [switches] [new database name]: creates a database and its
// indexes interactively in the terminal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/dos/textfile.h"
#include "platform/screen/bios.h"
#include "platform/screen/keydef.h"
#include "platform/sjis/sjis.h"
#include "tools/zormake/mkscreen.h"
#include "tools/zormake/zormake.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/keyboard.h"

namespace {

[[noreturn]] void end_with(int code, std::FILE* to, const std::string& sjis) {
  host_print(to, sjis);
  std::exit(code);
}

// ZOR.DEF in the directory named by ZOR (else the current one); a missing
// file is no error.
void read_def_file() {
  const char* zor = std::getenv("ZOR");
  std::string path = mk_def_path(zor ? host_to_sjis(zor) : "");
  std::string text;
  long line = 0;
  text_status st = dos_read_text(path.c_str(), text, &line);
  if (st == text_status::bad_char)
    host_print(stderr, path + ": " + std::to_string(line) +
                           "行目にShift-JISにできない文字があります。ZOR.DEFを使わずに実行します\n");
  if (st != text_status::ok) return;
  std::string bad;
  switch (mk_apply_def_text(text, mk_conf, &bad)) {
    case mk_def_status::ok: break;
    case mk_def_status::no_start:
      host_print(stderr, "ZOR.DEFに #START がありません\nその他<-1>\n");
      break;
    case mk_def_status::bad_param: end_with(1, stderr, mk_param_error_text(bad));
  }
}

// A host path given as the name ("/home/u/ADDR"): an argument that starts
// with "/" is a path, not a DOS switch, when it names something that exists
// or holds a further "/".
bool is_path(const char* arg) {
  struct stat st{};
  return arg[0] == '/' && (std::strchr(arg + 1, '/') != nullptr || ::stat(arg, &st) == 0);
}

// A second name: the message is shown and a key awaited on the terminal
// (when there is one) before the program ends.
[[noreturn]] void second_name() {
  const char* text = "ファイル名は１つしか指定できません。[ﾘﾀｰﾝ]";
  if (console_open()) {
    draw_clear_screen();
    draw_text(0, 0, text);
    getkey_org();
    console_close();
  }
  end_with(1, stderr, std::string(text) + "\n");
}

// The arguments: switches and at most one database name.
std::string read_arguments(int argc, char** argv) {
  std::string name;
  for (int i = 1; i < argc; ++i) {
    std::string arg = host_to_sjis(argv[i]);
    mk_eval_result r = is_path(argv[i]) ? MK_EVAL_NAME : mk_evaluate(arg, mk_conf);
    switch (r) {
      case MK_EVAL_OK: break;
      case MK_EVAL_HELP: end_with(0, stdout, mk_help_text());
      case MK_EVAL_BAD_PARAM: end_with(1, stderr, mk_param_error_text(arg));
      case MK_EVAL_UNKNOWN:
      case MK_EVAL_BAD_VALUE: end_with(1, stderr, mk_bad_switch_text(arg));
      case MK_EVAL_NAME:
        if (!name.empty()) second_name();
        name = arg;
        break;
    }
  }
  return name;
}

// The machine and its cursor keys, as the main program sets them up.
void set_up_machine() {
  MACHINE = mk_conf.machine;
  ROLL_CHANGE = mk_conf.roll_change ? 1 : 0;
  colour_defaults();
  console_install();
  keydef_initial();
  if (AUTO_KEYSET == 1 && MACHINE == 1) keyset(0);
  if (AUTO_KEYSET == 1 && MACHINE == 2) IBM_KEY_SET();
}

void restore_keys() {
  if (MACHINE == 2) M31_key_reset();
}

}  // namespace

int main(int argc, char** argv) {
  console_detect();
  mk_default_settings(mk_conf);
  mk_conf.machine = MACHINE;
  read_def_file();
  std::string name = read_arguments(argc, argv);
  // The screens are laid out for 80 columns (a narrower W= only shortens
  // the title bars) and 24 rows; a taller terminal gives more rows.
  if (!console_open())
    end_with(1, stderr, "zormake: 端末で実行してください。\n");
  set_up_machine();
  // A J-3100 reports its rows; kept within the heights V= allows, so that
  // no database gets more fields than the main program's form can hold.
  if (MACHINE == 2 && !mk_conf.height_given)
    mk_conf.height = std::clamp(bios10_rows_minus_one(), 18, 36);
  mk_end end = zormake_run(name);
  restore_keys();
  if (end != mk_end::fail) draw_clear_screen();
  console_close();
  if (end == mk_end::fail) end_with(1, stderr, mk_fail_text + "\n\nzormake..終了\n");
  if (end == mk_end::help) host_print(stdout, mk_help_text());
  host_print(stdout, "\nzormake..終了\n");
  return 0;
}
