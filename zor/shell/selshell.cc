// The record-selection mode's own commands that are more than a call:
// the delete with its question, the command shell, counting, memory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/isam/isam.h"
#include "platform/dos/child.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/selcmd.h"

using namespace selmode;

namespace {

// A deletion that failed (in the engine, or at its commit, which rolls it
// back): the reason on the message line, then the end of the program.
[[noreturn]] void delete_failed() {
  int err = isam_errno;
  if (err == I_ERR_BTREE) {
    char text[64];
    std::snprintf(text, sizeof text, "err= %d con= %d", cberrcode, cbconcode);
    dsp_msg(text, 1, -1, 0);
    dsp_msg("[*.idx] ﾌｧｲﾙ を確認してください", 1, 2, 0);
  } else {
    dsp_msg("削除できませんでした", 1, 2, 0);
  }
  char text[300];
  std::snprintf(text, sizeof text, "\n削除できませんでした\nerror code = [%d] %s\n", err, isammsg(err));
  zor_fatal(text);
}

// After a deletion with the filter on: a current record that does not pass
// makes the mode go on to the next one that does. True when that happened.
bool moved_to_a_match() {
  if (!filter_on() || !hooks.filter_test || rec.index->position_status != 1) return false;
  if (hooks.filter_test(0) == 1) return false;
  if (fld_next() == -1) zor_fatal("L1196**\n");
  return true;
}

std::string interpreter() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/sh";
}

// The interactive interpreter, after the text that says how to come back.
void run_interpreter() {
  dos_spawn("/bin/sh", {"-c", "printf '\\n%s\\n' \"$1\"; exec \"$2\"", "zor",
                        "EXITでZorにかえってきてくださいね。", host_to_sjis(interpreter())});
}

// One command through the interpreter; on a terminal the user then presses
// a key there, with the command's output still in view.
void run_one(const std::string& command) {
  std::string script = "\"$1\" -c \"$2\"";
  if (!sh.headless)
    script += "; printf '\\n%s' \"$3\"; if [ -t 0 ]; then s=$(stty -g); "
              "stty -icanon -echo min 1 time 0; dd bs=1 count=1 >/dev/null 2>&1; stty \"$s\"; fi";
  dos_spawn("/bin/sh", {"-c", script, "zor", host_to_sjis(interpreter()), command,
                        "★なにかキーを押してください"});
}

// Z: the command line asked for on the message line; empty after Esc.
std::string ask_command() {
  clear_line(1);
  locate(0, 1);
  jprint("ＤＯＳコマンド:");
  char buf[66] = {};
  int k = line_input(buf, sizeof buf, 15, 1, 0, "", 1);
  clear_line(1);
  return k == KEY_ESC ? std::string() : std::string(buf);
}

}  // namespace

int yyy() {
  if (yes_no("このﾚｺｰﾄﾞを消去します。いいですか？", 1, 0, 0) != 'Y') {
    clear_line(1);
    return 1;
  }
  if (no_permission()) {
    clear_line(1);
    return 1;
  }
  if (idelrec(rec.db, rec.index, nullptr, 0) != 1 || icommit_db(rec.db) != 1) delete_failed();
  dsp_msg("データが消滅しました", 1, 1, 1);
  if (moved_to_a_match()) return 1;
  int r = dsp_current_record();
  ff_fresh();
  return r;
}

int child_process(int key) {
  std::string command;
  if (key != KEY_CTRL_Z) {
    command = ask_command();
    if (command.empty()) return 0;
  }
  if (hooks.before_child && !hooks.before_child()) return 0;
  jprint("\x1b[2J\x1b[;H");
  cursor_on();
  if (command.empty()) {
    jprint("EXITでZorにかえってきてくださいね。\n\r");
    run_interpreter();
  } else {
    run_one(command);
  }
  cursor_off();
  if (hooks.after_child) hooks.after_child();
  return 1;  // the screen was cleared: it is drawn again whatever the macro store says
}

long count_records() {
  dsp_msg("ﾚｺｰﾄﾞをかぞえています・・", 1, 0, 0);
  term_render();
  position_slot keep = here();
  long n = 0;
  int r = ifindhead(rec.db, rec.index);
  while (r == 1) {
    ++n;
    r = ifindnext(rec.db, rec.index);
  }
  go_back_to(keep);
  char text[160];
  if (r == -1)
    std::snprintf(text, sizeof text, " %s", isammsg(isam_errno));
  else
    std::snprintf(text, sizeof text, "%7ld ﾚｺｰﾄﾞ ﾃｷｽﾄ領域%2dKﾊﾞｲﾄ", n, cfg.BUFFER_AREA / 1023);
  jprint(text);
  getkey();
  clear_line(1);
  return r == -1 ? -1 : n;
}

void memory_report() {
  long used = rec.last_text && rec.buffer ? static_cast<long>(rec.last_text - rec.buffer) : 0;
  long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  long long heap = pages > 0 && page > 0 ? static_cast<long long>(pages) * page : 0;
  char text[200];
  std::snprintf(text, sizeof text, "ｶﾚﾝﾄﾚｺｰﾄﾞは[%5ld]ﾊﾞｲﾄ使用中 残り[%ld]ﾊﾞｲﾄ ﾋｰﾌﾟﾒﾓﾘｰは残り[%lld]ﾊﾞｲﾄ",
                used, cfg.BUFFER_AREA - used, heap);
  dsp_msg(text, 1, -1, 1);
}
