// The record-selection mode.
#include "zor/shell/select.h"

#include <cstring>

#include "engine/isam/isam.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/menu/help.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/shell.h"

namespace {

constexpr int KEEP = 0;  // the command loop goes on
constexpr int ESC = 0x1B, CRKEY = 0x0D, TAB = 0x09;

bool physical() { return rec.index && rec.index->index_nbr == 0; }
bool filter_on() { return hooks.filter_on && hooks.filter_on(); }
bool empty_form() { return rec.form_desc && rec.form_desc->no_data_flag; }

// A notice on the message line, cleared by the next command.
void notice(const char* text) {
  dsp_msg(text, 1, 0, 0);
  sh.message_shown = 1;
}

// A refused command's message: one second, then cleared.
void refuse(const char* text) { dsp_msg(text, 1, 1, 1); }

// Half-width katakana of the keys in kana-lock mode (JIS layout).
struct kana_key {
  const char* kana;
  int letter;
};
const kana_key kana_keys[] = {
    {"ﾁ", 'A'}, {"ｺ", 'B'}, {"ｿ", 'C'}, {"ｼ", 'D'}, {"ｲ", 'E'}, {"ﾊ", 'F'}, {"ｷ", 'G'},
    {"ｸ", 'H'}, {"ﾆ", 'I'}, {"ﾏ", 'J'}, {"ﾉ", 'K'}, {"ﾘ", 'L'}, {"ﾓ", 'M'}, {"ﾐ", 'N'},
    {"ﾗ", 'O'}, {"ｾ", 'P'}, {"ﾀ", 'Q'}, {"ｽ", 'R'}, {"ﾄ", 'S'}, {"ｶ", 'T'}, {"ﾅ", 'U'},
    {"ﾋ", 'V'}, {"ﾃ", 'W'}, {"ｻ", 'X'}, {"ﾝ", 'Y'}, {"ﾂ", 'Z'}, {"ｹ", '*'}, {"ﾇ", '!'},
    {"ﾒ", '/'},
};

// ---- positions

position_slot& slot(int n) { return sh.slots[(n / 2) % 5]; }

bool same_position(const position_slot& a, const position_slot& b) {
  if (!a.set || !b.set) return false;
  if (physical()) return a.phys == b.phys && a.phys != 0;
  return a.cur.cur_blk == b.cur.cur_blk && a.cur.cur_index == b.cur.cur_index;
}

position_slot here() {
  position_slot p;
  p.set = true;
  p.status = rec.index->position_status;
  if (physical()) p.phys = rec.index->phys_ptr;
  else cbgetcursor(rec.index->tree, &p.cur);
  return p;
}

int show_record() {
  int r = dsp_current_record();
  ff_fresh();
  return r;
}

// ---- moves with the filter off

int next_plain() {
  if (physical()) {
    int r = ifindnext(rec.db, rec.index);
    if (r == -1) return -1;
    if (r != 1) {
      if (ifindhead(rec.db, rec.index) == -1) return -1;
      show_record();
      dsp_msg("先頭ﾚｺｰﾄﾞに移動します", 1, 2, 1);
      sh.macro_status = -2;
      return 1;
    }
  } else {
    if (at_bottom()) {
      notice("最終ﾚｺｰﾄﾞです");
      sh.macro_status = -3;
      return 1;
    }
    int r = ifindnext(rec.db, rec.index);
    if (r == -1) return -1;
    if (r != 1) {  // the end passed unnoticed (the index changed): back onto the last
      ifindtail(rec.db, rec.index);
      notice("最終ﾚｺｰﾄﾞです");
      sh.macro_status = -3;
    }
  }
  return show_record() == -1 ? -1 : 1;
}

int prev_plain() {
  if (physical()) {
    refuse("フィジカルインデックスでは→移動はできません。^T のみ可能");
    return 1;
  }
  if (at_top()) {
    notice("先頭ﾚｺｰﾄﾞです");
    sh.macro_status = -2;
    return 1;
  }
  int r = ifindprev(rec.db, rec.index);
  if (r == -1) return -1;
  if (r != 1) {
    ifindhead(rec.db, rec.index);
    notice("先頭ﾚｺｰﾄﾞです");
    sh.macro_status = -2;
  }
  return show_record() == -1 ? -1 : 1;
}

}  // namespace

bool at_top() { return same_position(here(), sh.slots[1]); }
bool at_bottom() { return same_position(here(), sh.slots[2]); }

int sss(int n) {
  if (!rec.index) return 1;
  position_slot& s = slot(n);
  if (n % 2 == 0) {
    s = here();
    return 1;
  }
  if (!s.set) return 1;
  if (physical()) rec.index->phys_ptr = s.phys;
  else cbsetcursor(rec.index->tree, &s.cur);
  rec.index->position_status = s.status;
  return 1;
}

void top_bottom_write() {
  if (!rec.index) return;
  sss(0);
  if (ifindhead(rec.db, rec.index) == 1) sss(2);
  else sh.slots[1].set = false;
  if (!physical() && ifindtail(rec.db, rec.index) == 1) sss(4);
  else sh.slots[2].set = false;
  sss(1);
}

int top_move() {
  if (filter_on() && hooks.filter_end) return hooks.filter_end(-1);
  rec.blk_flag = 0;
  if (physical() || !at_top()) {
    top_bottom_write();
    if (ifindhead(rec.db, rec.index) == -1) return -1;
    if (show_record() == -1) return -1;
  }
  notice("先頭ﾚｺｰﾄﾞです");
  sh.macro_status = -2;
  return 1;
}

int bottom_move() {
  if (physical()) {
    refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは終端へのジャンプはできません");
    return 0;
  }
  if (filter_on() && hooks.filter_end) return hooks.filter_end(1);
  rec.blk_flag = 0;
  if (!at_bottom()) {
    top_bottom_write();
    if (ifindtail(rec.db, rec.index) == -1) return -1;
    if (show_record() == -1) return -1;
  }
  notice("最終ﾚｺｰﾄﾞです");
  sh.macro_status = -3;
  return 1;
}

int fld_next() {
  sh.macro_status = 1;
  if (filter_on() && hooks.filter_move) return hooks.filter_move(1);
  return next_plain();
}

int fld_prev() {
  sh.macro_status = 1;
  if (filter_on() && hooks.filter_move) return hooks.filter_move(-1);
  return prev_plain();
}

void pre_next_effect(int direction) {
  int n = rec.nfield;
  if (n <= 0) return;
  for (int step = 0; step < n; ++step) {
    rec.current_field = (rec.current_field + direction + n) % n;
    if (rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[rec.current_field])].dsp_line >= 0) break;
  }
}

int init_data_chk(int key) {
  if (!empty_form()) return 0;
  static const int allowed[] = {0x01, TAB, 0x0A, ESC, 'A', 'J', 'Q'};
  for (int k : allowed)
    if (key == k) return 1;
  int letter = command_letter(key);
  if (letter != key && (letter == 'Q' || letter == 'A' || letter == 'J')) return 1;
  return -1;
}

void dsp_no_data() {
  if (empty_form()) refuse("ﾃﾞｰﾀがありません[Jｺﾏﾝﾄﾞ参照]");
}

int transform(int what) {
  if (what != 3) return hooks.transform_next ? hooks.transform_next() : 6;
  if (databases_open() <= 1) {
    if (yes_no("Zorを終了", 1, 0, 1) == 'Y') return 5;
    clear_line(1);
    return 8;
  }
  if (yes_no("全てのﾌｧｲﾙをｸﾛｰｽﾞ", 1, 0, 1) == 'Y') {
    if (hooks.close_all) hooks.close_all();
    return 5;
  }
  clear_line(1);
  if (yes_no("このﾌｧｲﾙをｸﾛｰｽﾞ", 1, 0, 1) == 'Y' && hooks.close_current) return hooks.close_current();
  clear_line(1);
  return 8;
}

int command_letter(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  for (const kana_key& k : kana_keys)
    if (key == static_cast<unsigned char>(k.kana[0])) return k.letter;
  return key;
}

namespace {

// ---- commands

void field_change(int direction) {
  dsp_tag(0);
  pre_next_effect(direction);
  ff_fresh();
  dsp_tag(1);
}

int go_mark(int mark) {
  if (physical()) {
    refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、ﾏｰｸはできません");
    return KEEP;
  }
  int r = ifindmark(rec.db, rec.index, mark);
  if (r == -1) return KEEP;  // no mark set
  if (r == -2 || r == -3) {
    (r == -2 ? ifindnext : ifindprev)(rec.db, rec.index);
    scr_bell();
  }
  return show_record() == -1 ? -1 : KEEP;
}

int set_mark(int mark) {
  if (physical()) {
    refuse("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、ﾏｰｸはできません");
    return KEEP;
  }
  if (imarkrec(rec.db, rec.index, mark) == 1) notice("このﾚｺｰﾄﾞをﾏｰｸしました");
  return KEEP;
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
  return r == 10 ? KEEP : 5;
}

int quit_command() {
  int r = transform(3);
  if (r == 5) {
    jprint("\x1b[2J\x1b[;H");
    return 1;
  }
  if (r == 8) return KEEP;
  if (rec.form_desc) rec.form_desc->no_data_flag = 0;
  return 5;
}

// A command of a later subsystem: its result, or nothing while its module
// is not there.
template <typename F, typename... A>
int later(F* fn, A... a) {
  if (!fn) return KEEP;
  int r = fn(a...);
  return r == 1 || r == 3 || r == 5 || r == 6 || r == 15 || r == -1 ? r : KEEP;
}

int physical_refusal(const char* text) {
  refuse(text);
  return KEEP;
}

int edit_command() {
  if (cfg.vell) return hooks.ichiran && !physical() ? 15 : KEEP;
  if (physical()) return physical_refusal("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは編集できません。");
  if (!hooks.edit) return KEEP;
  int r = hooks.edit(-11);
  dsp_sentaku(0);
  key_tool('S');
  return r == 1 || r == 3 || r == 5 || r == 6 || r == -1 ? r : KEEP;
}

int list_command() {
  if (!hooks.ichiran) return KEEP;
  if (physical()) return physical_refusal("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、一覧モ－ドは使用できません");
  return 15;
}

int find_command(int add) {
  if (!hooks.find) return KEEP;
  if (physical()) {
    dsp_msg("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは検索できません", 1, 1, 1);
    return 5;
  }
  return later(hooks.find, add);
}

// Commands of the control codes (and the other bytes that are no letter).
int control_command(int key) {
  switch (key) {
    case 0x03: return later(hooks.field_page, 1);
    case 0x12: return later(hooks.field_page, -1);
    case CRKEY: return edit_command();
    case 0x1C: return cfg.vell ? KEEP : later(hooks.editor_input, -11);
    case TAB:
      if (hooks.condition_tab) {
        if (int r = hooks.condition_tab()) return r;
      }
      if (hooks.transform_next) {
        int r = hooks.transform_next();
        if (r == 100) {
          file_name_dsp();
          gamen(rec.current_field, 1);
          return 6;
        }
        return r == 6 ? KEEP : 5;
      }
      return KEEP;
    case 0x0F: {
      if (!hooks.macro_start_set) return KEEP;
      ex_put(0, 0x0F);
      int k = getkey();
      locate(3, 1);
      INT21H_putc(k < 0x20 ? '^' : k);
      if (k < 0x20) INT21H_putc(k + '@');
      return later(hooks.macro_start_set, k, static_cast<int>('S'));
    }
    case 0x1E: return later(hooks.keyboard_macro_set);
    case 0x1F: return later(hooks.keyboard_macro_replay);
    case 0x1D: return later(hooks.re_init);
    case ESC: return quit_command();
    default: return KEEP;
  }
}

int letter_command(int letter) {
  bool amoeba = cfg.Amoeba != 0;
  switch (letter) {
    case 'S': case '<': return (amoeba ? fld_prev() : fld_next()) == -1 ? -1 : KEEP;
    case 'D': case '>': return (amoeba ? fld_next() : fld_prev()) == -1 ? -1 : KEEP;
    case 'E':
      if (rec.ff && rec.ff->scroll_switch && hooks.field_scroll) return later(hooks.field_scroll, -1);
      field_change(-1);
      return KEEP;
    case 'X':
      if (rec.ff && rec.ff->scroll_switch && hooks.field_scroll) return later(hooks.field_scroll, 1);
      field_change(1);
      return KEEP;
    case ',': case 'R': field_change(-1); return KEEP;
    case '.': case 'C': field_change(1); return KEEP;
    case 'T': return top_move() == -1 ? -1 : KEEP;
    case 'B': return bottom_move() == -1 ? -1 : KEEP;
    case 'A': return cfg.vell ? KEEP : later(hooks.append, -11);
    case 'Y': return cfg.vell ? KEEP : later(hooks.yyy);
    case 'H': return list_command();
    case 'J': return help_command(false);
    case '?': return help_command(true);
    case 'K': return later(hooks.kensaku_command);
    case 'V':
      if (hooks.kensaku_switch) hooks.kensaku_switch();
      return KEEP;
    case 'F': return find_command(0);
    case '@': return find_command(1);
    case 'G': case '1': return go_mark(0);
    case '2': return go_mark(1);
    case '3': return go_mark(2);
    case 'M': case '4': return set_mark(0);
    case '5': return set_mark(1);
    case '6': return set_mark(2);
    case 'L': return later(hooks.browse);
    case 'N': return later(hooks.get_outdata, -7);
    case 'W': return later(hooks.cur_rec_copy, 1);
    case 'U': return cfg.vell ? KEEP : later(hooks.dup_db);
    case 'I': return later(hooks.iii);
    case '*': return later(hooks.select_index);
    case 'O': return later(hooks.multi_open, 0);
    case '"': return later(hooks.mk_new_db);
    case '&': return later(hooks.transfer_record);
    case '#': return later(hooks.copy_record);
    case 'Q': return quit_command();
    case '/': return later(hooks.re_init);
    case '!': return later(hooks.single_field);
    case 'P': {
      if (!hooks.display_quote || cfg.proverb.empty()) return KEEP;
      int lines = 0;
      hooks.display_quote(&lines);
      chg(2, lines + 2);
      return KEEP;
    }
    case '\\': return later(hooks.header_out);
    case '%': return later(hooks.zor_macro_prompt);
    case '$': return later(hooks.sel_macro);
    case '`': return later(hooks.keyboard_macro_replay);
    case '|': chg(0, 20); return KEEP;
    // The mode's own commands that come with its issue: Z (command shell),
    // Space (external editor), "-" (count), "=" (memory).
    case ' ':
      if (cfg.vell || kq.interpret || cfg.SHIFT_SPACE_EXEC) return KEEP;
      return later(hooks.editor_input, -11);
    default: return KEEP;
  }
}

int dispatch(int key) {
  // Control codes whose letter is a different command.
  switch (key) {
    case 0x03: case 0x12: case CRKEY: case 0x1C: case TAB: case 0x0F: case 0x1E: case 0x1F:
    case 0x1D: case ESC:
      return control_command(key);
    default: break;
  }
  if (key >= 1 && key <= 26) return letter_command(key + '@');
  return letter_command(command_letter(key));
}

// The menu (Esc with -M): the key chosen, -1 for none.
int menu_key() {
  if (!hooks.menu) return ESC;
  sh.menu_command = 1;
  int k = hooks.menu(0);
  return command_letter(k);
}

}  // namespace

int select_field() {
  if (empty_form()) dsp_msg("新規ﾃﾞｰﾀです**ﾃﾞｰﾀがまだ作成されていません", 1, 1, 1);
  rec.now_edit = 0;
  cursor_off();
  ff_fresh();
  top_bottom_write();
  for (;;) {
    if (kq.screen_resized) return 5;
    if (cfg.start_macro) {
      if (hooks.macro_start_set) hooks.macro_start_set(cfg.start_macro, 'S');
      cfg.start_macro = 0;
    }
    int key = getkey_or_resize();
    if (key == KEY_RESIZED) return 5;  // laid out again and repainted by the mode loop
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    cancel();
    if (kq.screen_resized) {  // the key is kept for after the repaint
      put_queue(key);
      return 5;
    }
    if (sh.message_shown) {
      clear_line(1);
      sh.message_shown = 0;
    }
    rec.now_edit = 0;
    sh.menu_command = 0;
    if (init_data_chk(key) == -1) {
      dsp_no_data();
      continue;
    }
    if (key == ESC && cfg.MENU && hooks.menu) {
      key = menu_key();
      if (init_data_chk(key) == -1) {
        dsp_no_data();
        continue;
      }
      if (key == ESC) continue;
    }
    int r = dispatch(key);
    if (r != KEEP) return r;
  }
}
