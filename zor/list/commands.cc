// List mode's command loop and the commands that belong to the mode.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/list/internal.h"
#include "zor/list/list.h"
#include "zor/menu/help.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

constexpr int KEEP = 1000;       // the command loop goes on
constexpr int REDRAW = 0;        // redraw the list, key labels again
constexpr int REBUILD = 4;       // redraw the list
constexpr int TO_SELECT = -11;   // back to the selection mode
constexpr int END = 16;          // end the program

// Half-width katakana of the two keys only list mode uses (kana lock).
constexpr unsigned char KANA_EQUAL = 0xCE;  // ﾎ, the "=" key
constexpr unsigned char KANA_PLUS = 0xDA;   // ﾚ, the "+" key

bool physical() { return rec.index && rec.index->index_nbr == 0; }

// Shift (or Shift and Ctrl for CR with -S) held with the key last read:
// the PC-9801's key status bits, else the IBM BIOS bits (the host reports
// both from the key's modifiers).
bool modifier_held(int bits98, int bits31) {
  return MACHINE == 1 ? (get_key_status() & bits98) != 0 : (get_31key_status() & bits31) != 0;
}
bool shift_held() { return modifier_held(0x01, 0x03); }
bool shift_exec_held() { return modifier_held(0x11, 0x0F); }

int positions_result(int r) { return r == -1 ? -1 : KEEP; }

// The whole screen cleared and the list's title row drawn again, before
// the list is drawn anew (after a mode or panel that used the screen). The
// context is the list's again (edit mode leaves its own behind).
void list_screen_back() {
  rec.now_edit = 0;
  draw_clear_screen();
  for (int r = 0; r <= ROW_MAX; ++r) rec.text_max[r] = 0;
  dsp_sentaku(1);
  file_name_dsp();
}

// The page drawn again with the rows around it, after a dialog covered them.
int redraw_same() {
  clear_line(1);
  browse_recover(1);
  return positions_result(browse_same_page(ls.browse_y));
}

// A page from the index position with the rows around it.
int redraw_from_here() {
  clear_line(1);
  browse_recover(1);
  return positions_result(browse_page(1));
}

void clear_ichiran_menu() {
  if (sh.menu_command != 1) return;
  if (MACHINE == 2) {
    browse_same_page(ls.browse_y);
  } else {
    redraw_same();
  }
  sh.menu_command = 0;
}

// ---- the current record shown in the form for another mode

// The record under the cursor in the form (the selection mode's screen).
bool show_in_form() {
  sss(1);
  rec.now_edit = 0;
  return recover_dsp() != -1;
}

int hand_over(int (*fn)(int), bool form) {
  if (!fn) return KEEP;
  if (form && !show_in_form()) return -1;
  int r = fn(15);
  list_screen_back();
  return r == -1 ? -1 : REDRAW;
}

int append_command() {
  if (!hooks.append) return KEEP;
  draw_clear_screen();
  dsp_sentaku(0);
  file_name_dsp();
  gamen(rec.current_field, 1);
  int r = hooks.append(15);
  list_screen_back();
  return r == -1 ? -1 : REDRAW;
}

int copy_command() {
  if (!hooks.cur_rec_copy) return KEEP;
  if (!show_in_form()) return -1;
  int r = hooks.cur_rec_copy(1);
  list_screen_back();
  return r == -1 ? -1 : REDRAW;
}

// ---- list mode's own commands

int delete_command() {
  if (cfg.vell) return KEEP;
  int r = browse_del();
  if (r == -1) return -1;
  return r == 0 ? TO_SELECT : KEEP;  // no record left: the selection mode shows the empty form
}

int mark_command() {
  if (imarkrec(rec.db, rec.index, 0) != 1) return -1;
  list_notice("このﾚｺｰﾄﾞをマークしました");
  return KEEP;
}

int go_mark_command() {
  if (ifindmark(rec.db, rec.index, 0) == 1 && rec.index->position_status == 1) {
    paint_row(ls.browse_y, 0);
    ls.top_flag = ls.last_flag = 0;
    return positions_result(browse_page(1));
  }
  sss(1);
  return KEEP;
}

int find_command() {
  if (!hooks.find) return KEEP;
  int r = hooks.find(15);
  if (r == -1) return -1;
  if (r != 1) {
    sss(1);
    return redraw_same();
  }
  ls.top_flag = ls.last_flag = 0;
  return redraw_from_here();
}

// Turns the filter on or off and shows it on the title row.
void filter_to(int on) {
  hooks.filter_set(on);
  if (hooks.dsp_kensaku) hooks.dsp_kensaku(on);
  if (!on) top_bottom_write();
}

int search_command() {
  if (!hooks.kensaku_input) return KEEP;
  int rows = 0;
  int r = hooks.kensaku_input(&rows);
  if (r != 1) {  // cancelled, or the condition database chosen (kept for the selection mode)
    sss(1);
    return redraw_same();
  }
  if (hooks.filter_set) filter_to(1);
  if (ifindhead(rec.db, rec.index) == -1) return -1;
  sss(0);
  top_bottom_write();
  ls.top_flag = 1;
  ls.last_flag = 0;
  return redraw_from_here();
}

int filter_switch_command() {
  if (!hooks.condition_exists || !hooks.condition_exists() || !hooks.filter_set) return KEEP;
  filter_to(list_filter_on() ? 0 : 1);
  ls.last_flag = ls.top_flag = -1;
  sss(1);
  return redraw_from_here();
}

int index_command() {
  if (!hooks.select_index) return KEEP;
  int r = hooks.select_index(1);
  if (r == -1) return -1;
  if (r != 5 || physical()) {
    sss(1);
    return redraw_same();
  }
  if (ifindtail(rec.db, rec.index) == -1) return -1;
  sss(4);
  clear_line(1);
  browse_recover(1);
  return positions_result(top());
}

int help_command() {
  int r = help(2);
  if (r == -1) return -1;
  if (r == 10) return KEEP;
  list_screen_back();
  return REDRAW;
}

// Another database became current: its list, or the selection mode when
// it cannot have one.
int other_database() {
  if (physical() || !rec.form_desc || rec.form_desc->no_data_flag) return TO_SELECT;
  list_screen_back();
  return REBUILD;
}

int tab_command() {
  if (!hooks.transform_next) return KEEP;
  if (hooks.transform_next() == 6) return KEEP;
  return other_database();
}

int quit_command() {
  int r = transform(3);
  if (r == 5) return END;
  if (r == 8) return KEEP;
  return other_database();
}

int panel_command() {
  if (!hooks.re_init) return KEEP;
  if (hooks.re_init() == -1) return -1;
  list_screen_back();
  return REDRAW;
}

int back_command() {
  sss(1);
  if (list_filter_on() && hooks.filter_mark) hooks.filter_mark();  // the match marked for the form
  return TO_SELECT;
}

// Z asks for one command line, Ctrl-Z starts the command interpreter.
int shell_command(int key) {
  if (child_process(key) != 1) return KEEP;
  list_screen_back();
  return REDRAW;
}

int macro_key_command() {
  if (!hooks.macro_start_set) return KEEP;
  int k = getkey();
  hooks.macro_start_set(k, 'I');
  return KEEP;
}

template <typename... A>
int later(int (*fn)(A...), A... a) {
  if (fn) fn(a...);
  return KEEP;
}

// The letter of a control code for the commands that have one; other keys
// unchanged.
int control_letter(int key) {
  static const char letters[] = "ABCDEFGHJKRSTVWXY";
  for (const char* l = letters; *l; ++l)
    if (key == key_ctrl(*l)) return *l;
  return key;
}

int vertical_key(int letter) {
  switch (letter) {
    case 'E': return shift_held() ? vertical_key('R') : positions_result(up());
    case 'X': return shift_held() ? vertical_key('C') : positions_result(down());
    case 'R': return positions_result(ls.browse_y != 0 ? page_top() : prev_page());
    case 'C': return positions_result(ls.browse_y == ls.max_line ? next_page() : page_bottom());
    case 'T': return positions_result(top());
    case 'B': return positions_result(bottom());
    default: return KEEP;
  }
}

int letter_command(int letter) {
  switch (letter) {
    case 'E': case 'X': case 'R': case 'C': case 'T': case 'B': return vertical_key(letter);
    case 'D': field_right(); return KEEP;
    case 'S': field_left(); return KEEP;
    case '=': field_flat(); return KEEP;
    case '+': bar_adjust(); return KEEP;
    case ' ': little_peek(); return KEEP;
    case '\\': return cfg.vell ? KEEP : hand_over(hooks.editor_input, true);
    case 'A': return cfg.vell ? KEEP : append_command();
    case 'Y': return delete_command();
    case 'W': return copy_command();
    case 'M': return mark_command();
    case 'G': return go_mark_command();
    case 'F': return find_command();
    case 'K': return search_command();
    case 'V': return filter_switch_command();
    case 'I': return index_command();
    case 'J': return help_command();
    case 'Q': return quit_command();
    case '/': return panel_command();
    case 'H': return back_command();
    case 'Z': return shell_command('Z');
    case '$': return later(hooks.sel_macro);
    case '`': return later(hooks.keyboard_macro_replay);
    default: return KEEP;
  }
}

int enter_command() {
  if (cfg.vell) return back_command();
  if (cfg.SHIFT_SPACE_EXEC && shift_exec_held()) return hand_over(hooks.editor_input, true);
  return hand_over(hooks.edit, true);
}

int dispatch(int key) {
  switch (key) {
    case KEY_CR: return enter_command();
    case KEY_TAB: return tab_command();
    case KEY_ESC: return quit_command();
    case 0x1C: return cfg.vell ? KEEP : hand_over(hooks.editor_input, true);
    case 0x1D: return panel_command();
    case KEY_CTRL_O: return macro_key_command();
    case KEY_CTRL_Z: return shell_command(KEY_CTRL_Z);
    case 0x1E: return later(hooks.keyboard_macro_set);
    case 0x1F: return later(hooks.keyboard_macro_replay);
    default: break;
  }
  if (key == KANA_EQUAL) return letter_command('=');
  if (key == KANA_PLUS) return letter_command('+');
  int letter = control_letter(key);
  if (letter == key) letter = command_letter(key);
  return letter_command(letter);
}

// The list menu (Esc with -M): the key chosen.
int menu_key() {
  sh.menu_command = 1;
  int k = hooks.menu(1);
  if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
  if (k <= 0 || k > 0xFF || !std::strchr("+\\LABFGHIJKTUVYZ/\r", k)) clear_ichiran_menu();
  return k;
}

// After a resize: the form laid out again, the whole list drawn anew.
int resized() {
  take_screen_resized();
  form_layout();
  list_screen_back();
  return REDRAW;
}

}  // namespace

int ichiran_branch() {
  for (;;) {
    rec.blk_flag = 0;
    if (cfg.start_macro) {
      if (hooks.macro_start_set) hooks.macro_start_set(cfg.start_macro, 'I');
      cfg.start_macro = 0;
    }
    int key = getkey_or_resize();
    if (key == KEY_RESIZED || kq.screen_resized) {
      if (key != KEY_RESIZED) put_queue(key);
      return resized();
    }
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (sh.message_shown) {
      clear_line(1);
      sh.message_shown = 0;
    }
    sh.menu_command = 0;
    if (key == KEY_ESC && cfg.MENU && hooks.menu) {
      key = menu_key();
      if (key == KEY_ESC || key <= 0) continue;
    }
    int r = dispatch(key);
    if (r != KEEP) return r;
    clear_ichiran_menu();
  }
}

int ichiran(int flag) {
  if (!rec.form_desc || rec.nfield == 0 || rec.form_desc->no_data_flag || physical()) return TO_SELECT;
  for (;;) {
    ls.last_flag = ls.top_flag = ls.browse_y = 0;
    ls.dsp_type = current_type();
    vertical_check();
    list_lines();
    if (flag == 0) {
      dsp_bar_line(ls.LAST_LINE + 1);
      if (key_tool('I') == -1) return -1;
      flag = 1;
    }
    browse_header();
    if (browse_page(1) == -1) return -1;
    int r = ichiran_branch();
    if (r == REDRAW) {
      flag = 0;
      continue;
    }
    if (r == REBUILD) continue;
    return r;
  }
}

// ---- list mode's own commands

namespace {

int shown_field_count() {
  int n = 0;
  for (int pos = 0; pos < rec.nfield; ++pos)
    if (rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])].dsp_line >= 0) ++n;
  return n;
}

void layout_changed() {
  ls.dsp_type = current_type();
  browse_header();
  browse_same_page(ls.browse_y);
}

void field_move(int step) {
  if (shown_field_count() <= 1) {
    list_notice("ただいま単一ﾌｨｰﾙﾄﾞです");
    return;
  }
  paint_row(ls.browse_y, 0);
  pre_next_effect(step);
  ff_fresh();
  layout_changed();
}

// The current field's column: its first column and width.
void current_column(int& x, int& width) {
  const int W = WIDTH_X;
  const int* v = cfg.vertical_line;
  switch (ls.dsp_type) {
    case 0: x = 0; width = v[0]; break;
    case 1: x = W - v[0]; width = v[0]; break;
    case 2: x = v[1] + 1; width = v[2] - v[1] - 1; break;
    default: x = 0; width = W; break;
  }
  width = std::max(width, 0);
}

}  // namespace

void field_right() { field_move(1); }
void field_left() { field_move(-1); }

void field_flat() {
  cfg.IS_FLAT = cfg.IS_FLAT ? 0 : 1;
  layout_changed();
}

void little_peek() {
  if (ls.next_p.empty()) return;
  int x = 0, width = 0;
  current_column(x, width);
  std::string part;
  std::size_t used = browse_move(part, ls.next_p.c_str(), width);
  draw_coloured(TAG12, x, ls.START_LINE + ls.browse_y, part);
  ls.next_p.erase(0, used);
  if (ls.next_p == "\n") ls.next_p.clear();
}

namespace {

void show_plus(int at, int old) {
  if (old >= 0) draw_text(old, 1, " ");
  draw_text(at, 1, "+");
}

}  // namespace

void bar_adjust() {
  if (ls.dsp_type == 3) {
    list_notice("単一ﾌｨｰﾙﾄﾞなので実行できません");
    return;
  }
  const int W = WIDTH_X;
  int* v = cfg.vertical_line;
  clear_line(1);
  int bar = ls.dsp_type == 2 ? 1 : 0;  // 1 or 2 in the middle layout
  int pos = ls.dsp_type == 0 ? v[0] : ls.dsp_type == 1 ? W - v[0] - 1 : v[1];
  show_plus(pos, -1);
  for (;;) {
    int key = getkey();
    int old = pos;
    if (key == KEY_CTRL_D) {
      int limit = W - 3;
      if (bar == 1) limit = std::min(limit, v[2] - 2);
      if (pos < limit) ++pos;
    } else if (key == KEY_CTRL_S) {
      int low = 2;
      if (bar == 2) low = std::max(low, v[1] + 2);
      if (pos > low) --pos;
    } else if ((key == '+' || key == KANA_PLUS) && ls.dsp_type == 2) {
      bar = bar == 1 ? 2 : 1;
      pos = v[bar];
    } else if (key == KEY_CR) {
      if (bar == 2) v[2] = pos;
      else if (bar == 1) v[1] = pos;
      else if (ls.dsp_type == 0) v[0] = pos;
      else v[0] = W - pos - 1;
      vertical_check();
      clear_line(1);
      paint_row(ls.browse_y, 0);
      layout_changed();
      return;
    } else if (key == KEY_ESC) {
      clear_line(1);
      return;
    }
    if (pos != old) show_plus(pos, old);
  }
}

void list_reset() { ls = list_state{}; }

void list_install() { hooks.ichiran = ichiran; }
