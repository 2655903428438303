// zor_main: choosing the database, the mode loop, the end.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/child.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

// Runs the program from its arguments to its end: a database is opened, its form built, and the
// selection and list modes alternate until one of them ends the program. sh.input_buffer carries
// the chosen name from zor_open to iopen_db, and an empty buffer is what makes zor_open ask.
// build_form needs the rec.db that the choice sets. After that mode_loop passes an action code
// round: prepare and show draw what it calls for, and run_modes takes the keys and returns the
// next one.
shell_state sh;

namespace {

void clear_screen() { jprint("\x1b[2J\x1b[;H"); }

void clear_to_end(int row) {
  locate(0, row);
  jprint("\x1b[K");
}

// The title row of the database choice.
void open_title() {
  locate(0, 0);
  color(TAG3);
  jprint(rec.white.c_str());
  locate(13, 0);
  jprint("不定長型データベースZor ");
  jprint(ZOR_VERSION);
  null_color();
}

// The name prompt used when the selector cannot be started: an empty
// answer, or a drive or directory, lists its databases. -1 on Esc.
int ask_name() {
  jprint("\r\n\r\n★ﾃﾞｰﾀﾍﾞｰｽ名の指定をしてください。\r\n");
  jprint("【[ﾘﾀｰﾝ]で [*.db] 表示をします。中止は、<Esc>】");
  clear_to_end(6);
  jprint("データベース名 :");
  if (line_input(sh.input_buffer, 31, 16, 6, 0, "*.db", 1) == 27) return -1;
  std::string in = sh.input_buffer;
  // A trailing backslash byte means a directory only as a character of its own: 表 in Shift-JIS is
  // 95 5C, and its second byte is no separator.
  bool dir = in.empty() || in.back() == ':' ||
             (in.back() == '\\' && sjis_byte_kind(in, in.size() - 1) != 2);
  if (dir) {
    // B: becomes B:\, so the command lists B:\*.db; an empty answer lists *.db in the current
    // directory.
    if (!in.empty() && in.back() == ':') in += '\\';
    jprint("\r\n");
    dos_system(("dir/w " + in + "*.db").c_str());
    sh.input_buffer[0] = '\0';
  }
  return 1;
}

// Reads the selector's answer: 1 a name, -1 cancelled.
int selector_answer() {
  std::string line;
  if (!handover_read(line, 59)) zor_fatal("選択結果のファイルが読めません\n");
  ::unlink(handover_path().c_str());
  // An answer that still holds a wildcard is the cancel, not a name.
  if (line.find('*') != std::string::npos) return -1;
  std::snprintf(sh.input_buffer, sizeof sh.input_buffer, "%s", line.c_str());
  return 1;
}

void database_failed_message() {
  char text[200];
  std::snprintf(text, sizeof text, "\n\nファイル\"%s\"はオープンできません!!\n", sh.input_buffer);
  zor_stderr(text);
  // Time to read the message, since zor_open clears the screen right afterwards.
  zor_sleep(2);
}

}  // namespace

// Opens databases until one opens (or the user gives up).
void choose_database() {
  while (!rec.db) {
    // The message shows the failed name, so it comes before the buffer is emptied.
    if (sh.db_failed) database_failed_message();
    sh.input_buffer[0] = '\0';
    if (zor_open() == -1) {
      clear_screen();
      cfg.FUNC = 0;
      zor_quit(0);
    }
    clear_to_end(0);
    rec.db = iopen_db(sh.input_buffer, cfg.keycmp);
    sh.db_failed = rec.db == nullptr;
    // The check reads isam_errno, so no other engine call may come between iopen_db and it.
    if (!check_opened_database()) rec.db = nullptr;
  }
}

void build_form() {
  // Only result 1 goes on; the other cases end the program, which is why they have no break.
  switch (mk_form_desc()) {
    case 1: break;
    case 7: zor_fatal("ﾌｧｲﾙ構造が異常です\n");
    case 8: {
      char text[160];
      std::snprintf(text, sizeof text, "項目数が %d あります。Zor が扱える項目は %d までです\n",
                    igetfldcount(rec.db), FIELD_MAX);
      zor_fatal(text);
    }
    case -2: zor_end_after(index_corrupt_text());
    default: zor_fatal("ﾒﾓﾘｰがたりません\n");
  }
  rec.form_desc->no_data_flag = 0;
  if (cfg.FUNC) {
    if (key_tool('B') != 1) zor_quit(1);
    key_tool_ran = 1;
  }
  if (cfg.add_count >= 1) cbaddbufs(cfg.add_count);
  if (MACHINE == 2) {
    locate(0, 0);
    color(TAG0);
    jprint(" ");
    M31_ATTR = M31_attribute();
    null_color();
    locate(0, 0);
    jprint(" ");
  }
}

namespace {

[[noreturn]] void engine_error_end() {
  char text[400];
  std::snprintf(text, sizeof text, "\n\nerr code = [%d]\n%s\n", isam_errno, isammsg(isam_errno));
  zor_fatal(text);
}

// The preparation of a pass by the pending action; false ends the program.
// A start in the list view (-I) goes straight to it (listing); without the
// list view in the program it starts in the selection mode.
bool prepare(int& pending, bool& listing) {
  if (take_screen_resized()) form_layout();
  for (int r = 3; r < MAX_Y_SIZE && r <= ROW_MAX; ++r) rec.text_max[r] = WIDTH_X;
  if (!hooks.ichiran) cfg.ichiran_start = 0;
  listing = false;
  if (cfg.ichiran_start) {
    if (read_head_isam(1) == -1) engine_error_end();
    dsp_sentaku(1);
    file_name_dsp();
    // The flag is read again after the calls above: if it is 0 by now, action 5 draws the
    // selection screen instead.
    listing = cfg.ichiran_start != 0;
    if (listing) return true;
    pending = 5;
  }
  // Action 3 is replaced by the result of read_head_isam: 1 shows just the record, -3 draws the
  // form with no_data_flag set, -1 ends with the engine's error.
  if (pending == 3) pending = read_head_isam(1);
  if (pending == 5 || pending == -3) {
    // The title first, so that the bar knows whether it holds the mark.
    file_name_dsp();
    if (gamen(rec.current_field, 1) == -1) return false;
  } else if (pending == -1) {
    engine_error_end();
  } else if (pending != 6 && pending != 1) {
    return false;
  }
  return true;
}

// Shows the record for the pending action; false ends the program.
bool show(int pending) {
  switch (pending) {
    case 1:
    case 6:
      if (dsp_current_record() == -1) engine_error_end();
      return true;
    case 5:
      dsp_sentaku(0);
      if (dsp_current_record() == -1) engine_error_end();
      return true;
    // This code comes only from read_head_isam in prepare; the flag set here also keeps run_modes
    // from starting in the list.
    case -3:
      rec.form_desc->no_data_flag = 1;
      dsp_sentaku(0);
      if (dsp_current_record() == -1) engine_error_end();
      return true;
    default:
      return false;
  }
}

// The inner loop between the two modes: the code that leaves it.
int run_modes() {
  // A list start counts for one call: the flag is cleared below, so later passes begin in the
  // selection mode.
  bool list = cfg.ichiran_start && !rec.form_desc->no_data_flag && hooks.ichiran;
  cfg.ichiran_start = 0;
  for (;;) {
    int code;
    if (!list) {
      sh.select = -11;
      code = select_field();
      if (code == 15) {
        list = true;
        continue;
      }
    } else {
      sh.select = 15;
      dsp_sentaku(1);
      code = hooks.ichiran ? hooks.ichiran(0) : -11;
      // 16 from the list becomes code 1, which ends mode_loop, so the form under the list need not
      // be recovered.
      if (code == 16) {
        code = 1;
      } else if (recover_dsp() == -1) {  // the list covered the form: the selection screen again
        return -1;
      } else if (code == -11) {
        list = false;
        continue;
      }
    }
    if (code == 1 || code == 3 || code == 5 || code == 6) return code;
    if (code == -1) {
      zor_stderr("ERROR(ichi0)\n");
      getkey();
      return -1;
    }
  }
}

}  // namespace

void draw_first() {
  int pending = 5;
  bool listing = false;
  if (!prepare(pending, listing) || (!listing && !show(pending))) zor_quit(1);
}

void mode_loop(bool drawn) {
  int pending = 5;
  for (bool first = true;; first = false) {
    if (!(first && drawn)) {
      bool listing = false;
      if (!prepare(pending, listing)) zor_quit(1);
      if (!listing && !show(pending)) zor_quit(1);
    }
    int code = run_modes();
    // 5 builds the whole form again in prepare, so the old screen goes first; 3 and 6 leave it
    // standing.
    if (code == 1 || code == 5 || code == -1) clear_screen();
    if (code == 1) return;
    if (code == -1) zor_quit(1);
    pending = code;
  }
}

int zor_open() {
  clear_screen();
  // A name already in the buffer skips the selector. Listing a directory in ask_name leaves the
  // buffer empty, so the loop asks again.
  while (!sh.input_buffer[0]) {
    open_title();
    int code = run_zorfile("*.db");
    cursor_off();
    if (code < 0) {
      if (ask_name() == -1) return -1;
      continue;
    }
    if (code == 0) {
      if (selector_answer() == -1) return -1;
    } else if (code == 1) {
      return -1;
    } else if (ask_name() == -1) {  // a selector that failed: ask instead of starting it again
      return -1;
    }
    if (MACHINE == 1) clear_screen();
  }
  null_color();
  for (int r : {11, 0, 1, 2, 3}) clear_to_end(r);
  return 1;
}

namespace {

// The data file's name with its extension replaced: A.DB gives A.IDX.
std::string index_file_of(const Db_Obj* db) {
  std::string name = db->data_filename;
  std::size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".IDX";
}

}  // namespace

bool check_opened_database() {
  if (!rec.db) {
    // A database in use ends the program; after another failure false makes choose_database ask
    // for a name again.
    if (isam_errno == I_ERR_DB_IN_USE) {
      char text[300];
      std::snprintf(text, sizeof text, "\n\nファイル\"%s\"はオープンできません!!\n%s\n", sh.input_buffer,
                    I_IN_USE_NOTE);
      zor_fatal(text);
    }
    return false;
  }
  // iopen_db can return a database and still leave an error when the index did not open. That is
  // accepted only with Physical_Start; otherwise the program ends here with a hint at -p.
  if (isam_errno == I_ERR_NONE || cfg.Physical_Start) return true;
  char text[600];
  std::snprintf(text, sizeof text,
                "\r\nｲﾝﾃﾞｯｸｽﾌｧｲﾙ[%s]が開けません(%s)。\r\n"
                "-p ﾊﾟﾗﾒｰﾀで起動すれば、ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽで開くことができます。\r\n"
                "\nerror code = [%d ]\r\n",
                index_file_of(rec.db).c_str(), isammsg(isam_errno), isam_errno);
  zor_fatal(text);
}

void zor_main(int argc, char** argv) {
  set_quit_handler(shell_quit);
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (init_set(args) != 3) zor_quit(1);
    clear_screen();
    choose_database();
    build_form();
    mode_loop(false);
    // The position is saved before zor_quit. With history -2 an open database must be committed as
    // well, and a failure of either is fatal.
    if (history_write() != 1 || (cfg.history == -2 && rec.db && icommit_db(rec.db) != 1))
      zor_fatal("位置を保存できません\n");
  } catch (const std::bad_alloc&) {
    zor_memory_fault(0);
  }
  zor_quit(0);
}
