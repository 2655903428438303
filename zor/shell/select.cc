// The record-selection mode: the command loop, the key table, the moves.
#include "zor/shell/select.h"

#include <cstring>

#include "engine/isam/isam.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/menu/help.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/selcmd.h"
#include "zor/shell/shell.h"

using namespace selmode;

namespace selmode {

// False without an index, so callers that go on to use rec.index need their own null test.
bool physical() { return rec.index && rec.index->index_nbr == 0; }
bool filter_on() { return hooks.filter_on && hooks.filter_on(); }
bool empty_form() { return rec.form_desc && rec.form_desc->no_data_flag; }

void notice(const char* text) {
  dsp_msg(text, 1, 0, 0);
  sh.message_shown = 1;
}

int refuse(const char* text) {
  dsp_msg(text, 1, 1, 1);
  return SEL_KEEP;
}

// The field state is refreshed even after a failed read; the caller still gets the -1.
int show_record() {
  int r = dsp_current_record();
  ff_fresh();
  return r;
}

}  // namespace selmode

namespace {

// Half-width katakana of the keys in kana-lock mode (JIS layout).
struct kana_key {
  // Only the first byte is compared, so the strings must be in a character set that gives each of
  // these one byte, as Shift-JIS does.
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

// The keys of each command: control codes, capitals and signs (the kana
// reach their letter through command_letter).
struct binding {
  // Each character is one key and the zero byte ends the list. A control code is split from a
  // following letter where that letter is a hex digit: "\x04D" would be the single code 0x4D.
  const char* keys;
  sel_command command;
};
const binding bindings[] = {
    {"\x13" "S<", SC_NEXT},        {"\x04" "D>", SC_PREV},       {"\x05" "E", SC_UP},
    {"\x18" "X", SC_DOWN},         {",R", SC_FIELD_PREV},        {".C", SC_FIELD_NEXT},
    {"\x14" "T", SC_TOP},          {"\x02" "B", SC_BOTTOM},      {"\x03", SC_PAGE_NEXT},
    {"\x12", SC_PAGE_PREV},        {"\r", SC_EDIT},              {" ", SC_SPACE},
    {"\x1c", SC_EDITOR},           {"\x01" "A", SC_APPEND},      {"\x19" "Y", SC_DELETE},
    {"\x08" "H", SC_LIST},         {"\n" "J", SC_HELP},          {"?", SC_USAGE},
    {"\x0b" "K", SC_SEARCH},       {"\x16" "V", SC_FILTER},      {"\t", SC_TAB},
    {"\x06" "F", SC_FIND},         {"@", SC_FIND_ADD},           {"\x07" "G1", SC_GO_MARK0},
    {"2", SC_GO_MARK1},            {"3", SC_GO_MARK2},           {"M4", SC_SET_MARK0},
    {"5", SC_SET_MARK1},           {"6", SC_SET_MARK2},          {"\x0c" "L", SC_BROWSE},
    {"\x0e" "N", SC_IMPORT},       {"\x17" "W", SC_WRITE},       {"\x15" "U", SC_DUP},
    {"I", SC_INDEX},               {"*", SC_CHOOSE_INDEX},       {"O", SC_OPEN},
    {"\"", SC_NEW_DB},             {"&", SC_TRANSFER},           {"#", SC_COPY},
    {"\x11" "Q\x1b", SC_QUIT},     {"\x1a" "Z", SC_SHELL},       {"\x1d/", SC_PANEL},
    {"!", SC_SINGLE},              {"\x10" "P", SC_PROVERB},     {"\\", SC_HEADER},
    {"-", SC_COUNT},               {"=", SC_MEMORY},             {"\x0f", SC_MACRO_KEY},
    {"%", SC_MACRO_FILE},          {"$", SC_MACRO_CHOOSE},       {"\x1e", SC_KEY_MACRO_SET},
    {"\x1f`", SC_KEY_MACRO_RUN},   {"|", SC_REDRAW},
};

// ---- positions

position_slot& slot(int n) { return sh.slots[(n / 2) % 5]; }

// An unset slot equals nothing, not even another unset one. The physical index compares record
// pointers, where 0 is no position; the others compare the block and the entry within it.
bool same_position(const position_slot& a, const position_slot& b) {
  if (!a.set || !b.set) return false;
  if (physical()) return a.phys == b.phys && a.phys != 0;
  return a.cur.cur_blk == b.cur.cur_blk && a.cur.cur_index == b.cur.cur_index;
}

// ---- moves with the filter off

int next_plain() {
  if (physical()) {
    int r = ifindnext(rec.db, rec.index);
    if (r == -1) return -1;
    // Past the last record the physical index wraps to the first one. It has no saved bottom to
    // test beforehand, so the end shows only in this result.
    if (r != 1) {
      if (ifindhead(rec.db, rec.index) == -1) return -1;
      show_record();
      dsp_msg("先頭ﾚｺｰﾄﾞに移動します", 1, 2, 1);
      sh.macro_status = -2;
      return 1;
    }
  } else {
    // Compares with the saved bottom slot, so it is only as fresh as the last top_bottom_write;
    // the result test below catches a stale one.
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
  // Also reached after falling back onto the last record, which is then read and shown again.
  return show_record() == -1 ? -1 : 1;
}

int prev_plain() {
  // Gives 1, not -1: a refused move is no engine failure and must not end the loop.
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

// A position is the status plus either the record pointer or the tree cursor, depending on the
// kind of index.
position_slot here() {
  position_slot p;
  if (!rec.index) return p;
  p.set = true;
  p.status = rec.index->position_status;
  if (physical()) p.phys = rec.index->phys_ptr;
  else cbgetcursor(rec.index->tree, &p.cur);
  return p;
}

// The kind of index current now decides which half of the slot is used, so the slot must have been
// saved under the same kind.
void go_back_to(const position_slot& p) {
  if (!rec.index || !p.set) return;
  if (physical()) rec.index->phys_ptr = p.phys;
  else cbsetcursor(rec.index->tree, &p.cur);
  rec.index->position_status = p.status;
}

bool at_top() { return same_position(here(), sh.slots[1]); }
bool at_bottom() { return same_position(here(), sh.slots[2]); }

// For example sss(4) saves into slot 2 and sss(5) goes back to it. The slot number wraps at five,
// so 10 would land on slot 0 again.
int sss(int n) {
  if (!rec.index) return 1;
  position_slot& s = slot(n);
  if (n % 2 == 0) s = here();
  else go_back_to(s);
  return 1;
}

// Slot 0 holds the caller's position while the index is walked to both ends, and sss(1) returns to
// it. Whatever was saved in slot 0 before is lost.
void top_bottom_write() {
  if (!rec.index) return;
  sss(0);
  if (ifindhead(rec.db, rec.index) == 1) sss(2);
  else sh.slots[1].set = false;
  // The physical index never gets a bottom, so at_bottom() is false there.
  if (!physical() && ifindtail(rec.db, rec.index) == 1) sss(4);
  else sh.slots[2].set = false;
  sss(1);
}

int top_move() {
  if (filter_on() && hooks.filter_end) return hooks.filter_end(-1);
  rec.blk_flag = 0;
  // Already at the top, the record is not read again and only the notice appears; the physical
  // index makes the jump every time.
  if (physical() || !at_top()) {
    // This puts the position back where it was, so the jump itself is still to be made below.
    top_bottom_write();
    if (ifindhead(rec.db, rec.index) == -1) return -1;
    if (show_record() == -1) return -1;
  }
  notice("先頭ﾚｺｰﾄﾞです");
  sh.macro_status = -2;
  return 1;
}

int bottom_move() {
  // Tested before the filter, so the refusal holds with the filter on too.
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
  // Set first, because the plain moves overwrite it: -2 at the first record, -3 at the last. Left
  // at 1, it means neither end was met.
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
    // Adding n keeps the remainder from going negative: from field 0 of 5, direction -1 gives (0 -
    // 1 + 5) % 5 = 4.
    rec.current_field = (rec.current_field + direction + n) % n;
    // A negative dsp_line marks a field that is not shown. If none is shown, the n steps end on
    // the field they began with.
    if (rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[rec.current_field])].dsp_line >= 0) break;
  }
}

int init_data_chk(int key) {
  if (!empty_form()) return 0;
  static const char allowed[] = "\x01\t\n\x1b" "AJQﾀﾁﾏ";
  // The range test matters: strchr would find the closing zero for key 0, and would cut 265 down
  // to a char and take it for Tab. Letters are listed as capitals only, so the key must come
  // upper-cased.
  if (key > 0 && key < 256 && std::strchr(allowed, key)) return 1;
  return -1;
}

void dsp_no_data() {
  if (empty_form()) refuse("ﾃﾞｰﾀがありません[Jｺﾏﾝﾄﾞ参照]");
}

void clear_menu() {
  if (!sh.menu_command) return;
  sh.menu_command = 0;
  const menu_config& m = menus[0];
  // With site_y 5 and menu_count 4 this passes rows 4 and 8, one row more than the menu has
  // entries.
  chg(m.site_y - 1, m.site_y + m.menu_count - 1);
}

int transform(int what) {
  if (what == 4) return hooks.transform_next ? hooks.transform_next() : 6;
  if (what != 3) return 1;
  // With one database open the single question ends the program; with more, closing all is asked
  // first and then closing this one. Refusing everything gives 8.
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
  // A Y without the close_current hook also falls through to 8.
  if (yes_no("このﾌｧｲﾙをｸﾛｰｽﾞ", 1, 0, 1) == 'Y' && hooks.close_current) return hooks.close_current();
  clear_line(1);
  return 8;
}

int command_letter(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  // The cast is needed where char is signed: a katakana byte would be negative and never equal the
  // key.
  for (const kana_key& k : kana_keys)
    if (key == static_cast<unsigned char>(k.kana[0])) return k.letter;
  return key;
}

sel_command select_command(int key) {
  key = command_letter(key);
  // Tested after the mapping, when a katakana key has already become its letter; other codes above
  // 0x7F reach no command.
  if (key <= 0 || key > 0x7F) return SC_NONE;
  for (const binding& b : bindings)
    for (const char* k = b.keys; *k; ++k)
      if (*k == key) return b.command;
  return SC_NONE;
}

namespace {

// ---- the loop

bool is_lead_byte(int key) { return key > 0 && key < 256 && sjis_is_lead(static_cast<unsigned char>(key)); }

// The commands the menu stays drawn for while they run (they ask on the
// message line, or redraw the whole screen anyway).
bool menu_stays(int key) {
  return (key > 0 && key < 128 && std::strchr("H!VKUJQ?\r", key)) || key == KEY_CTRL_Z || key == 0x1C;
}

// The menu (Esc with -M): the key chosen, upper-cased.
int menu_key() {
  // Set before the menu is drawn, so that clear_menu knows there are rows to repaint.
  sh.menu_command = 1;
  int k = hooks.menu(0);
  if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
  return k;
}

// Reads the next command key: 0 when the pass ends without a command, or
// KEY_RESIZED.
int next_command_key() {
  int key = getkey_or_resize();
  if (key == KEY_RESIZED) return key;
  if (is_lead_byte(key)) {
    drop_second_byte();
    return 0;
  }
  // Done here as well as in command_letter, because init_data_chk and menu_stays look for capitals
  // only.
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  cancel();
  if (kq.screen_resized) {  // the key is kept for after the repaint
    put_queue(key);
    return KEY_RESIZED;
  }
  return key;
}

}  // namespace

int select_field() {
  if (empty_form()) dsp_msg("新規ﾃﾞｰﾀです**ﾃﾞｰﾀがまだ作成されていません", 1, 1, 1);
  rec.now_edit = 0;
  cursor_off();
  ff_fresh();
  // The moves compare with the top and bottom slots, so these must be filled before the first key.
  top_bottom_write();
  for (;;) {
    if (kq.screen_resized) return 5;
    if (cfg.start_macro) {
      if (hooks.macro_start_set) hooks.macro_start_set(cfg.start_macro, 'S');
      // Cleared even without the hook, so the start macro is tried once and not on each pass.
      cfg.start_macro = 0;
    }
    int key = next_command_key();
    if (key == KEY_RESIZED) return 5;  // laid out again and repainted by the mode loop
    if (key == 0) continue;
    // Reached only with a real key, so a dropped double-byte character leaves the notice standing.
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
    if (key == KEY_ESC && cfg.MENU && hooks.menu) {
      key = menu_key();
      // Esc is allowed on an empty form, so the check above lets the menu open; the key chosen in
      // it needs a check of its own.
      if (init_data_chk(key) == -1) {
        dsp_no_data();
        clear_menu();
        continue;
      }
      // Clearing here makes the clear_menu after the command do nothing; for the keys that stay,
      // that later call does the repaint.
      if (!menu_stays(key)) clear_menu();
      // Esc inside the menu only closes it; passed on, it would reach the quit command.
      if (key == KEY_ESC) continue;
    }
    int r = run_command(select_command(key), key);
    if (r != SEL_KEEP) {  // the mode loop draws again (or ends)
      // Dropped without a repaint, since the caller draws again.
      sh.menu_command = 0;
      return r;
    }
    clear_menu();
  }
}
