// Edit mode: the key loop, the leave question, registration.
#include "zor/record/edit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/menu/help.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/select.h"

edit_state ed;

namespace {

constexpr int KEEP = 0;  // the key loop goes on
constexpr int ESC = 0x1B;

bool empty_database() { return rec.form_desc && rec.form_desc->no_data_flag; }
bool physical() { return rec.index && rec.index->index_nbr == 0; }
bool filter_on() { return hooks.filter_on && hooks.filter_on(); }

// The modifiers of the key just read (the host reports them in both the
// PC-9801's and the IBM BIOS's bits): Shift, and GRPH (the PC-9801's
// graphics key; Alt on this host; Ctrl with Shift on the J-3100 kind).
bool shift_held() { return MACHINE == 1 ? (get_key_status() & 1) != 0 : (get_31key_status() & 3) != 0; }
bool grph_held() {
  if (MACHINE == 1) return (get_key_status() & 8) != 0;
  int s = get_31key_status();
  return MACHINE == 2 ? (s & 4) && (s & 3) : (s & 8) != 0;
}

void clear_block() {
  rec.blk_flag = 0;
  blk_begin = blk_end = nullptr;
}

// The tag-row marks of the current field when it is variable-length.
void field_marks() {
  s_form_field* x = rec.ff;
  if (!x || !x->scroll_switch || x->dsp_line < 0) return;
  x->total_line = ccount();
  dsp_field_indicator(*x);
}

void show_record() {
  rec.now_edit = 0;
  dsp_current_record();
  ff_fresh();
}

// ---- positions

struct saved_position {
  Tree_Cursor cur{};
  std::int32_t phys = 0;
  int status = -2;
};

saved_position save_position() {
  saved_position p;
  if (!rec.index) return p;
  p.status = rec.index->position_status;
  p.phys = rec.index->phys_ptr;
  if (rec.index->tree) cbgetcursor(rec.index->tree, &p.cur);
  return p;
}

void restore_position(const saved_position& p) {
  if (!rec.index) return;
  if (rec.index->tree) cbsetcursor(rec.index->tree, &p.cur);
  rec.index->phys_ptr = p.phys;
  rec.index->position_status = p.status;
}

// A record's pair in the index (its key and address), to find it again
// exactly after other records came and went.
struct index_pair {
  std::string key;
  Item item = 0;
  bool known = false;
};

index_pair current_pair() {
  index_pair p;
  Index_Obj* ix = rec.index;
  if (ix->index_nbr == 0) {
    p.item = ix->phys_ptr;
    p.known = ix->position_status == 1 && p.item != 0;
    return p;
  }
  int len = 0;
  if (cbcurr(ix->tree, &p.item) != 1 || cbkeylen(ix->tree, &len) != 1 || len < 0) return p;
  p.key.assign(static_cast<std::size_t>(len) + 1, '\0');
  if (cbkey(ix->tree, p.key.data(), len + 1) != 1) return p;
  p.key.resize(static_cast<std::size_t>(len));
  p.known = true;
  return p;
}

bool go_to(const index_pair& p) {
  Index_Obj* ix = rec.index;
  if (!p.known) return false;
  if (ix->index_nbr == 0) {
    ix->phys_ptr = p.item;
    ix->position_status = 1;
    return true;
  }
  Item item = p.item;
  if (cbfinditem(ix->tree, p.key.data(), static_cast<int>(p.key.size()), &item) != 2) return false;
  ix->position_status = 1;
  return true;
}

// ---- the record as the engine stores it

}  // namespace

std::vector<std::string> field_values() {
  std::vector<std::string> values;
  for (int k = 0; k < rec.nfield; ++k) {
    const s_form_field& f = rec.form_desc->ff[static_cast<std::size_t>(k)];
    std::string v(f.fdata, f.text_size);
    if (v.empty()) v = std::string(1, '\0');
    std::replace(v.begin(), v.end(), '\0', '\n');
    values.push_back(std::move(v));
  }
  return values;
}

namespace {

// Adds the new record and deletes the one shown, as one group: 1, or -1
// with nothing left of it.
int add_and_delete(const char* const* values) {
  index_pair old_pair = current_pair();
  if (!old_pair.known) {
    isam_errno = I_ERR_NO_CURRENT;
    return -1;
  }
  if (iaddrec(rec.db, rec.index, values, rec.nfield) != 1) return -1;
  index_pair new_pair = current_pair();
  if (go_to(old_pair) && idelrec(rec.db, rec.index, nullptr, 0) == 1 && go_to(new_pair)) return 1;
  int err = isam_errno ? static_cast<int>(isam_errno) : static_cast<int>(I_ERR_BTREE);
  // Without an I/O failure the engine keeps the group: the added record
  // goes again, so that the next commit cannot store a half change.
  if (err != I_ERR_IO && go_to(new_pair)) (void)idelrec(rec.db, rec.index, nullptr, 0);
  isam_errno = static_cast<std::int16_t>(err);
  return -1;
}

// Rewrites the record shown in place: 1 or -1.
int modify_in_place(const char* const* values) {
  int len = 0;
  if (igetreclen(rec.db, rec.index, &len) != 1 || len < 0) return -1;
  std::vector<char> old(static_cast<std::size_t>(len) + 1, '\0');
  std::vector<char*> old_values(static_cast<std::size_t>(rec.nfield) + 1, nullptr);
  if (igetrec(rec.db, rec.index, old_values.data(), old.data(), len + 1) != 1) return -1;
  for (char*& v : old_values)
    if (!v) v = old.data() + len;  // a field the stored record lacks: empty
  old_values[static_cast<std::size_t>(rec.nfield)] = nullptr;
  return imodrec(rec.db, rec.index, old_values.data(), values, rec.nfield);
}

// After an in-place rewrite: the cursor on the record in its new place.
void find_again(const char* const* values) {
  for (s_form_field& f : rec.form_desc->ff) f.start_fld_size = -1;
  if (physical()) return;
  std::vector<char> buf(static_cast<std::size_t>(I_MAX_RECLEN) + 1);
  if (ifindrec(rec.db, rec.index, values, buf.data(), static_cast<int>(buf.size())) != 2 &&
      rec.index->position_status != 1)
    ifindhead(rec.db, rec.index);
}

void write_failed(int err) {
  std::string text = "データの書き込みに失敗しました!! ";
  text += isammsg(err);
  fep_off();
  dsp_msg(text.c_str(), 1, -1, 1);
}

// A record read cut at the buffer's size goes back only when the user
// says so.
bool cut_record_confirmed(int type) {
  if (!rec.truncated || rec.edit_mode == 1 || type == 1) return true;
  fep_off();
  int a = yes_no("読み込めなかった部分を捨てて登録", 1, 0, 1);
  clear_line(1);
  return a == 'Y';
}

// The change r (1 done) committed: 1; otherwise -1 with the position put
// back and isam_errno kept.
int committed(int r, const saved_position& before) {
  if (r == 1 && icommit_db(rec.db) != 1) r = -1;
  if (r == 1) return 1;
  int err = isam_errno;
  // A failure that did not roll the group back itself may have left part
  // of the change in it (a record stored, one of its keys not): drop the
  // group, so that the next commit cannot store a half change.
  if (err != I_ERR_IO) (void)irollback_db(rec.db);
  restore_position(before);
  isam_errno = static_cast<std::int16_t>(err);
  return -1;
}

}  // namespace

void edit_redraw() {
  // The empty-form flag of a new record's database must not make it draw
  // the empty form.
  int empty = rec.form_desc->no_data_flag;
  rec.form_desc->no_data_flag = 0;
  rec.now_edit = 1;
  recover_dsp();
  rec.form_desc->no_data_flag = empty;
}

int replace_record(const char* const* values) {
  if (no_permission()) return 0;
  saved_position before = save_position();
  return committed(add_and_delete(values), before);
}

int add_new_record(const char* const* values) {
  if (no_permission()) return 0;
  saved_position before = save_position();
  return committed(iaddrec(rec.db, rec.index, values, rec.nfield), before);
}

int modify(int type) {
  if (no_permission()) return 0;
  if (!cut_record_confirmed(type)) return 0;
  std::vector<std::string> values = field_values();
  std::vector<const char*> ptrs;
  for (const std::string& v : values) ptrs.push_back(v.c_str());
  ptrs.push_back(nullptr);
  saved_position before = save_position();
  int r;
  if (rec.edit_mode == 1) r = iaddrec(rec.db, rec.index, ptrs.data(), rec.nfield);
  else if (type == 1) r = iaddrec(rec.db, nullptr, ptrs.data(), rec.nfield);
  else if (type == 2) r = add_and_delete(ptrs.data());
  else r = modify_in_place(ptrs.data());
  if (committed(r, before) != 1) return -1;
  if (rec.edit_mode == 1) rec.form_desc->no_data_flag = 0;
  if (rec.edit_mode != 1 && type == 0) find_again(ptrs.data());
  return 1;
}

int toroku_jikkou(int flag) {
  if (tb.IS_MODIFIED) {
    int r = modify(flag ? 2 : 0);
    if (r == 0) return 0;
    if (r != 1) {
      write_failed(isam_errno);
      return -1;
    }
    dsp_msg("登録しました", 1, 1, 1);
    tb.IS_MODIFIED = 0;
    rec.truncated = 0;
  }
  if (physical() && rec.index->position_status != 1 && ifindhead(rec.db, rec.index) != 1) return -1;
  top_bottom_write();
  rec.now_edit = 0;
  clear_block();
  ed.editor_used = false;
  return 1;
}

int replace(int fep_first) {
  if (!tb.IS_MODIFIED) return 'Y';
  (void)fep_first;  // the input method goes off before every question
  fep_off();
  for (;;) {
    clear_line(1);
    locate(0, 1);
    jprint("修正データを放棄しますか(");
    color(TAG10);
    jprint("Y");
    null_color();
    jprint("[ret]) 登録(");
    color(TAG10);
    jprint("T");
    null_color();
    jprint(") 編集継続[space/esc]:");
    locate(61, 1);
    cursor_on();
    int k = getkey();
    cursor_off();
    if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
    if (k == '\r') k = 'Y';
    if (k == ' ') k = ESC;
    if (k == 'Y' || k == 'T') {
      INT21H_putc(k);
      return k;
    }
    if (k == ESC) {
      clear_line(1);
      return ESC;
    }
  }
}

int trans_record(int (*move)(), int flag) {
  if (empty_database()) return KEEP;
  bool changed = tb.IS_MODIFIED != 0;
  int a = replace(1);
  if (a == ESC) return KEEP;
  if (a == 'T' && toroku_jikkou(flag) != 1) return KEEP;  // not registered: the text stays
  clear_line(1);
  clear_block();
  rec.edit_mode = 0;
  tb.IS_MODIFIED = 0;
  ed.editor_used = false;
  if (a == 'Y' && changed) show_record();  // what was discarded is not shown any more
  rec.now_edit = 0;
  if (move() == -1) return -1;
  if (filter_on() && hooks.dsp_kensaku) hooks.dsp_kensaku(1);
  rec.now_edit = 1;
  ff_fresh();
  cursor_home_all();
  return KEEP;
}

namespace {

// ---- the keys

void field_move(int direction) {
  fep_off();
  field_marks();
  dsp_tag(0);
  pre_next_effect(direction);
  ff_fresh();
  dsp_tag(1);
}

void type_tab() {
  if (!cfg.space_flag) {
    type_char("\t", 1);
    return;
  }
  int stop = tabstop > 0 ? tabstop : 1;
  for (int n = stop - rec.ff->px % stop; n > 0; --n)
    if (type_char(" ", 1) != 1) break;
}

void cr_key() {
  s_form_field& x = *rec.ff;
  if (!x.scroll_switch && x.py == x.max_line) {
    field_move(1);
    return;
  }
  bool end_of_text = *x.cp == '\0' && static_cast<unsigned char>(x.cp[1]) == 0xFF;
  if (rec.INS_MODE || (end_of_text && x.px != 0)) {
    line_insert(false);
    return;
  }
  if (char* next = next_top(x.cp)) {
    x.cp = next;
    jump_cur_cp();
  }
}

void external_editor() {
  if (!hooks.editor_input) return;
  fep_off();
  hooks.editor_input(-10);
  rec.now_edit = -10;
  if (rec.form_desc) rec.form_desc->no_data_flag = 0;
  recover_dsp();
  rec.now_edit = 1;
  key_tool('E');
  ed.editor_used = true;
  cursor_home_all();
}

void add_as_new() {
  if (!tb.IS_MODIFIED) return;
  fep_off();
  int a = yes_no("修正データを追加登録", 1, 0, 1);
  clear_line(1);
  if (a != 'Y') return;
  int r = modify(1);
  if (r == -1) write_failed(isam_errno);
  else if (r == 1) dsp_msg("データ追加完了", 1, 1, 1);
  top_bottom_write();
}

int register_key(int from) {
  if (toroku_jikkou(ed.editor_used ? 1 : 0) != 1) return KEEP;
  fep_off();
  if (rec.edit_mode == 1) return -2;
  if (from == -11) show_record();
  return 1;
}

int leave_key(int from) {
  int a = replace(0);
  if (a == ESC) return KEEP;
  if (a == 'T') return register_key(from);
  if (empty_database()) {
    clear_line(1);
    return -1;
  }
  clear_line(1);
  clear_block();
  tb.IS_MODIFIED = 0;
  ed.editor_used = false;
  if (from == -11) show_record();
  rec.edit_mode = 0;
  return 1;
}

int help_key() {
  fep_off();
  if (help(1) == -1) return -1;
  edit_redraw();
  key_tool('E');
  return KEEP;
}

void repeat_find() {
  if (ed.find_replace_flag == 'F' && hooks.exec_find) hooks.exec_find();
  else if (ed.find_replace_flag == 'A' && hooks.exec_replace) hooks.exec_replace();
}

// Ctrl-K, Ctrl-Q, Ctrl-O: the prefix shown at (0, 1), then the next key.
void prefix_key(int prefix) {
  fep_off();
  ex_put(0, prefix);
  int k = getkey();
  if (k < 0x20) {
    ex_put(2, k);
  } else {
    locate(2, 1);
    INT21H_putc(k);
    int c = char_tbl[k & 0xFF] & 7;
    if (c == CC_KANJI || c == CC_KANJI_UNASSIGNED) INT21H_putc(getkey());  // its second byte
  }
  if (prefix == 0x0B && hooks.block_command) hooks.block_command(k);
  else if (prefix == 0x11 && hooks.quick_command) hooks.quick_command(k);
  else if (prefix == 0x0F && hooks.macro_start_set) hooks.macro_start_set(k, 'E');
  locate(0, 1);
  null_color();
  jprint("    ");
}

int leave_to(int (*move)()) { return trans_record(move, ed.editor_used ? 1 : 0); }

// One key: KEEP, or the loop's result.
int edit_key(int key, int from) {
  bool shift = shift_held();
  bool grph = grph_held();
  bool amoeba = cfg.Amoeba != 0;
  if (key > 0x20 && key <= 0xFF) {
    edit_at_cp(key);
    return KEEP;
  }
  if (key > 0 && key < 0x20 && (char_tbl[key] & CC_SPECIAL)) {  // Ctrl-K, Ctrl-O, Ctrl-Q
    prefix_key(key);
    return KEEP;
  }
  switch (key) {
    case 0x13:
      if (grph) return leave_to(amoeba ? fld_prev : fld_next);
      if (shift) cursor_row_start();
      else cursor_left();
      return KEEP;
    case 0x04:
      if (grph) return leave_to(amoeba ? fld_next : fld_prev);
      if (shift) cursor_row_end();
      else cursor_right();
      return KEEP;
    case 0x05:
      if (grph && MACHINE != 2) return leave_to(top_move);
      if (shift) field_move(-1);
      else cursor_up();
      return KEEP;
    case 0x18:
      if (grph && MACHINE != 2) return leave_to(bottom_move);
      if (shift) field_move(1);
      else cursor_down();
      return KEEP;
    case 0x17: field_move(-1); return KEEP;
    case 0x1A: field_move(1); return KEEP;
    case 0x01: word_left(); return KEEP;
    case 0x06: word_right(); return KEEP;
    case 0x03: ctrl_c(); cancel(); return KEEP;
    case 0x12: ctrl_r(); cancel(); return KEEP;
    case '\r': cr_key(); return KEEP;
    case 0x0E: line_insert(true); return KEEP;
    case 0x08: back_delete(); return KEEP;
    case 0x07: char_delete(); return KEEP;
    case 0x19: line_delete(); return KEEP;
    case 0x15: char_restore(); return KEEP;
    case '\t': type_tab(); return KEEP;
    case ' ':
      if (shift && !kq.interpret) external_editor();
      else type_char(" ", 1);
      return KEEP;
    case 0x1C: external_editor(); return KEEP;
    case 0x02: add_as_new(); return KEEP;
    case 0x14: return cfg.ctrl_t_break ? KEEP : register_key(from);
    case ESC: return leave_key(from);
    case 0x16:
      if (hooks.kensaku_switch) hooks.kensaku_switch();
      return KEEP;
    case 0x0A: return help_key();
    case 0x0C: repeat_find(); return KEEP;
    case 0x10:
      if (hooks.sel_macro) hooks.sel_macro();
      return KEEP;
    case 0x1F:
      if (hooks.keyboard_macro_replay) hooks.keyboard_macro_replay();
      return KEEP;
    case 0x1E:
      if (!kq.interpret && hooks.keyboard_macro_set) hooks.keyboard_macro_set();
      return KEEP;
    default: return KEEP;
  }
}

// The terminal's rows changed: the form laid out again, the text kept.
void relayout() {
  (void)take_screen_resized();
  form_layout();
  jprint("\x1b[2J");
  file_name_dsp();
  gamen(rec.current_field, 1);
  s_form_field* keep = rec.ff;
  for (s_form_field& x : rec.form_desc->ff) {
    if (x.dsp_line < 0) continue;
    rec.ff = &x;
    char* cp = x.cp;
    window_show(x.fdata, 0);
    x.cp = cp >= x.fdata && cp < x.fdata + x.text_size ? cp : x.fdata;
    jump_cur_cp();
    if (x.scroll_switch) {
      x.triangle = 0;
      field_marks();
    }
  }
  rec.ff = keep;
  ff_fresh();
}

// One pass: the status line, the cursor, a key and its command.
int edit_pass(int from) {
  rec.now_edit = 1;
  if (kq.screen_resized) relayout();
  dsp_edit_append();
  s_form_field& x = *rec.ff;
  locate(x.px, x.py);
  fep_on();
  cursor_on();
  int key = getkey_or_resize();
  cursor_off();
  if (key == KEY_RESIZED) return KEEP;
  int r = edit_key(key, from);
  if (r == KEEP && rec.ff) indicator(rec.ff->py + rec.ff->line - rec.ff->dsp_line + 1, rec.ff->px + 1, 0);
  return r;
}

int edit_hook(int from) {
  int r = edit(from);
  return r == -1 && !empty_database() ? -1 : KEEP;
}

int append_hook(int from) {
  int field = rec.current_field;
  append(from);
  rec.current_field = field;
  ff_fresh();
  return 5;
}

}  // namespace

int edit(int from) {
  if (cfg.vell || !rec.form_desc || !rec.ff) return 1;
  if (key_tool('E') == -1) return -1;
  tb.IS_MODIFIED = 0;
  ed.editor_used = false;
  rec.now_edit = 1;
  cursor_home_all();
  for (;;) {
    int r = edit_pass(from);
    if (r != KEEP) {
      fep_off();
      return r;
    }
  }
}

int append(int from) {
  if (cfg.vell || !rec.form_desc) return 1;
  int r;
  do {
    rec.edit_mode = 1;
    clear_all_field(1);
    rec.current_field = std::clamp(rec.form_desc->top_field, 0, rec.nfield - 1);
    ff_fresh();
    if (rec.ff->dsp_line < 0 || rec.ff->renban) {
      pre_next_effect(1);
      ff_fresh();
    }
    gamen(rec.current_field, 0);
    r = edit(from);
  } while (r == -2);
  rec.edit_mode = 0;
  if (empty_database()) {
    ff_fresh();
    dsp_msg("なにか文字を入れて＾Ｔで登録してみてください。", rec.ff ? rec.ff->dsp_line : 3, 2, 0);
    clear_all_field(0);
  }
  return 1;
}

void edit_install() {
  ed = edit_state{};
  hooks.edit = edit_hook;
  hooks.append = append_hook;
  hooks.field_scroll = field_scroll_rows;
  hooks.field_page = field_page_move;
}
