// The commands of the record-selection mode (the key table is select.cc's).
#include "zor/shell/selcmd.h"

#include "engine/isam/isam.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/menu/help.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"

using namespace selmode;

namespace {

// The record shown again, as a command's result.
int shown_again() { return show_record() == -1 ? -1 : SEL_KEEP; }

// The result of a command of another module, as the mode loop takes it:
// re-read the index, redraw all or the record, or an error; anything else
// (done, cancelled, nothing to redraw) keeps this mode's loop going.
int code_of(int r) { return r == 3 || r == 5 || r == 6 || r == -1 ? r : SEL_KEEP; }

template <typename F, typename... A>
int later(F* fn, A... a) {
  return fn ? code_of(fn(a...)) : SEL_KEEP;
}

// Shift (or another modifier) held with the key just read: the PC-9801's
// key status bits, else the IBM BIOS bits (the host reports both from the
// key's modifiers).
bool modifier_held(int bits98, int bits31) {
  return MACHINE == 1 ? (get_key_status() & bits98) != 0 : (get_31key_status() & bits31) != 0;
}
bool shift_held() { return modifier_held(0x01, 0x03); }
bool shift_or_ctrl_held() { return modifier_held(0x11, 0x0F); }

// ---- moves and fields

int move(int (*step)()) { return step() == -1 ? -1 : SEL_KEEP; }

int field_change(int direction) {
  dsp_tag(0);
  pre_next_effect(direction);
  ff_fresh();
  dsp_tag(1);
  return SEL_KEEP;
}

// E and X: the text of a variable-length field scrolls, unless Shift is
// held; elsewhere the previous / next field.
int scroll_or_field(int direction) {
  if (rec.ff && rec.ff->scroll_switch && !shift_held()) return later(hooks.field_scroll, direction);
  return field_change(direction);
}

int go_mark(int mark) {
  if (physical()) return refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、ﾏｰｸはできません");
  int r = ifindmark(rec.db, rec.index, mark);
  if (r == -1) return SEL_KEEP;  // no mark set
  if (r == -2 || r == -3) {      // the marked record is gone and nothing follows it
    (r == -2 ? ifindnext : ifindprev)(rec.db, rec.index);
    scr_bell();
  }
  return shown_again();
}

int set_mark(int mark) {
  if (physical()) return refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、ﾏｰｸはできません");
  if (imarkrec(rec.db, rec.index, mark) == 1) notice("このﾚｺｰﾄﾞをﾏｰｸしました");
  return SEL_KEEP;
}

// ---- editing and the other modes

int list_command() {
  if (!hooks.ichiran) return SEL_KEEP;
  if (physical()) return refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、一覧モ－ドは使用できません");
  return 15;
}

int editor_command() {
  if (cfg.vell || !hooks.editor_input) return SEL_KEEP;
  hooks.editor_input(-11);
  return 5;
}

int edit_command() {
  if (cfg.vell) return list_command();
  if (shift_or_ctrl_held()) return editor_command();
  if (physical()) return refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは編集できません。");
  if (!hooks.edit) return SEL_KEEP;
  int r = hooks.edit(-11);
  dsp_sentaku(0);
  if (key_tool('S') == -1) return -1;
  return r == -1 ? -1 : SEL_KEEP;
}

int space_command() {
  if (cfg.vell || kq.interpret) return SEL_KEEP;
  if (cfg.SHIFT_SPACE_EXEC && !shift_or_ctrl_held()) return SEL_KEEP;
  return editor_command();
}

int append_command() {
  if (cfg.vell || !hooks.append) return SEL_KEEP;
  int field = rec.current_field;
  int r = hooks.append(-11);
  rec.current_field = field;
  ff_fresh();
  top_bottom_write();
  if (r == 5 || r == -1) return r;  // the mode loop draws the frame, the record and the labels
  dsp_sentaku(0);
  if (gamen(rec.current_field, 1) == -1) return -1;  // tags, bar and the key tool's "S"
  return shown_again();
}

int delete_command() {
  if (cfg.vell) return SEL_KEEP;
  yyy();
  top_bottom_write();
  return SEL_KEEP;
}

int help_command(bool usage) {
  int r = 1;
  if (usage) {
    r = help(4);
    if (r != 10) getkey();
  } else {
    if (empty_form()) r = help(3);
    if (r != 10) r = help(0);
  }
  return r == 10 ? SEL_KEEP : 5;
}

int quit_command() {
  int r = transform(3);
  if (r == 5) {
    jprint("\x1b[2J\x1b[;H");
    return 1;
  }
  if (r == 8) return SEL_KEEP;
  if (rec.form_desc) rec.form_desc->no_data_flag = 0;
  return 5;
}

// ---- search, find, import

int filter_command() {
  if (!hooks.kensaku_switch) return SEL_KEEP;
  hooks.kensaku_switch();
  if (!filter_on()) top_bottom_write();
  return SEL_KEEP;
}

int tab_command() {
  if (hooks.condition_tab) {
    if (int r = hooks.condition_tab()) return r;
  }
  int r = transform(4);
  if (r == 6) return SEL_KEEP;
  if (r == 100) {
    file_name_dsp();
    if (gamen(rec.current_field, 1) == -1) return -1;
    return 6;
  }
  return 5;
}

int find_command(int add) {
  if (!hooks.find) return SEL_KEEP;
  if (physical()) {
    dsp_msg("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは検索できません", 1, 1, 1);
    clear_menu();
    return recover_dsp() == -1 ? -1 : SEL_KEEP;
  }
  int r = hooks.find(add);
  if (r == -1) return -1;
  if (add == 0 && r == 0) {  // nothing typed or found: the dialog's rows back
    chg(1, 2 * (rec.index ? rec.index->field_count : 0) + 5);
    return SEL_KEEP;
  }
  if (add == 1 && r == 9 && hooks.edit) {  // a record was added: edit it
    if (hooks.edit(-11) == -1) return -1;
    dsp_sentaku(0);
  }
  return recover_dsp() == -1 ? -1 : SEL_KEEP;
}

int import_command() {
  if (cfg.vell || !hooks.get_outdata) return SEL_KEEP;
  int r = hooks.get_outdata(-7);
  const char* text = nullptr;
  if (r == 1) text = "新規ﾚｺｰﾄﾞを登録しました";
  else if (r == -4 || r == -5) text = "追加登録に失敗しました";
  else if (r == -3) text = "ﾃﾞｰﾀの読み込みに失敗しました";
  else if (r == -2) text = "セパレーターの数が足りませんでした";
  if (r == 1) top_bottom_write();
  if (text) dsp_msg(text, 1, 2, 1);
  return shown_again();
}

// ---- output, copies, databases

int browse_command() {
  if (!hooks.browse) return SEL_KEEP;
  int r = hooks.browse();
  return r == 5 || r == 6 ? r : SEL_KEEP;
}

int write_command() {
  if (!hooks.cur_rec_copy) return SEL_KEEP;
  return hooks.cur_rec_copy(1) == 1 ? 6 : SEL_KEEP;
}

int dup_command() {
  if (cfg.vell || !hooks.dup_db) return SEL_KEEP;
  return hooks.dup_db() == -1 ? -1 : 5;
}

// & and #: only with exactly two databases open.
int front_to_back(int (*fn)()) {
  if (cfg.vell || databases_open() != 2) return SEL_KEEP;
  return later(fn);
}

int panel_command() {
  if (!hooks.re_init) return SEL_KEEP;
  if (hooks.re_init() == -1) zor_quit(1);
  return 5;
}

int single_command() {
  if (!hooks.single_field) return SEL_KEEP;
  return hooks.single_field() == -1 ? -1 : 5;
}

int proverb_command() {
  if (!hooks.display_quote || cfg.proverb.empty()) return SEL_KEEP;
  int lines = 0;
  hooks.display_quote(&lines);
  chg(2, lines + 2);
  return SEL_KEEP;
}

int shell_command(int key) { return child_process(key) == 1 ? 5 : SEL_KEEP; }

// Ctrl-O: "^O" and the next key on the message line, then its macro.
int macro_key_command() {
  if (!hooks.macro_start_set) return SEL_KEEP;
  ex_put(0, KEY_CTRL_O);
  int k = getkey();
  locate(3, 1);
  if (k < 0x20) {
    INT21H_putc('^');
    INT21H_putc(k + '@');
  } else {
    INT21H_putc(k);
  }
  return later(hooks.macro_start_set, k, static_cast<int>('S'));
}

}  // namespace

int run_command(sel_command command, int key) {
  bool amoeba = cfg.Amoeba != 0;
  switch (command) {
    case SC_NEXT: return move(amoeba ? fld_prev : fld_next);
    case SC_PREV: return move(amoeba ? fld_next : fld_prev);
    case SC_UP: return scroll_or_field(-1);
    case SC_DOWN: return scroll_or_field(1);
    case SC_FIELD_PREV: return field_change(-1);
    case SC_FIELD_NEXT: return field_change(1);
    case SC_TOP: return move(top_move);
    case SC_BOTTOM: return move(bottom_move);
    case SC_PAGE_NEXT: return later(hooks.field_page, 1);
    case SC_PAGE_PREV: return later(hooks.field_page, -1);
    case SC_EDIT: return edit_command();
    case SC_SPACE: return space_command();
    case SC_EDITOR: return editor_command();
    case SC_APPEND: return append_command();
    case SC_DELETE: return delete_command();
    case SC_LIST: return list_command();
    case SC_HELP: return help_command(false);
    case SC_USAGE: return help_command(true);
    case SC_SEARCH: return later(hooks.kensaku_command);
    case SC_FILTER: return filter_command();
    case SC_TAB: return tab_command();
    case SC_FIND: return find_command(0);
    case SC_FIND_ADD: return find_command(cfg.vell ? 0 : 1);
    case SC_GO_MARK0: return go_mark(0);
    case SC_GO_MARK1: return go_mark(1);
    case SC_GO_MARK2: return go_mark(2);
    case SC_SET_MARK0: return set_mark(0);
    case SC_SET_MARK1: return set_mark(1);
    case SC_SET_MARK2: return set_mark(2);
    case SC_BROWSE: return browse_command();
    case SC_IMPORT: return import_command();
    case SC_WRITE: return write_command();
    case SC_DUP: return dup_command();
    case SC_INDEX: return later(hooks.iii);
    case SC_CHOOSE_INDEX: return later(hooks.select_index, 0);
    case SC_OPEN: return later(hooks.multi_open, 0);
    case SC_NEW_DB: return cfg.vell ? SEL_KEEP : later(hooks.mk_new_db);
    case SC_TRANSFER: return front_to_back(hooks.transfer_record);
    case SC_COPY: return front_to_back(hooks.copy_record);
    case SC_QUIT: return quit_command();
    case SC_SHELL: return shell_command(key);
    case SC_PANEL: return panel_command();
    case SC_SINGLE: return single_command();
    case SC_PROVERB: return proverb_command();
    case SC_HEADER: return later(hooks.header_out);
    case SC_COUNT: count_records(); return SEL_KEEP;
    case SC_MEMORY: memory_report(); return SEL_KEEP;
    case SC_MACRO_KEY: return macro_key_command();
    case SC_MACRO_FILE: return later(hooks.zor_macro_prompt);
    case SC_MACRO_CHOOSE: return later(hooks.sel_macro);
    case SC_KEY_MACRO_SET: return later(hooks.keyboard_macro_set);
    case SC_KEY_MACRO_RUN: return later(hooks.keyboard_macro_replay);
    case SC_REDRAW: chg(0, 20); return SEL_KEEP;
    case SC_NONE: return SEL_KEEP;
  }
  return SEL_KEEP;
}
