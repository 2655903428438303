/*
 * Fills the function tables that tie the macro module to the rest of the program. Through hooks
 * the shell starts, records and replays macros; through macro_hooks the key reader calls
 * macro_step and macro_record_key; through menv the macro module acts on the screen and reads the
 * program's state. The small functions here are adapters that look up rec, cfg, sh and kq at the
 * moment of the call. Only the list view's wrapper keeps state of its own, in in_list and
 * list_view.
 */
#include "zor/macro/install.h"

#include <ctime>
#include <string>

#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/macro/macro.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"

namespace {

// The list view runs inside hooks.ichiran, which macro_install wraps to
// know when it runs (the shell's macro hooks carry no mode letter).
int in_list = 0;
int (*list_view)(int) = nullptr;
int list_view_marked(int flag) {
  struct mark {  // also undone when the program ends inside the list view
    // A count rather than a flag: if the list view were entered again from inside itself, the
    // inner return would leave the mark of the outer one standing.
    mark() { ++in_list; }
    ~mark() { --in_list; }
  } m;
  return list_view(flag);
}

// The mode letter of the running mode: edit mode, the list view, else the
// selection mode.
int mode_letter() { return rec.now_edit == 1 ? 'E' : in_list ? 'I' : 'S'; }

// The configured macro file, handed over until the store is built.
void take_file_name() {
  if (!mac.kmacro) mac.macro_file_name = cfg.macro_file_name;
}

// ---- the shell's dispatch points (their results keep the mode's loop going)

int on_read_macro(const char*) {
  // The hook's argument is ignored. The name comes from cfg, so it has to be in place before
  // read_macro, which takes no argument.
  take_file_name();
  read_macro();
  return 0;
}

// The hook passes the key first, macro_start_set takes the mode first, so the two change places
// here.
int on_start(int key, int mode) {
  take_file_name();
  macro_start_set(mode, key);
  return 0;
}

int on_prompt() {
  take_file_name();
  read_macro();
  char name[62] = {};
  dsp_msg("ﾏｸﾛ･ﾌｧｲﾙ名>", 1, 0, -1);
  // Column 11 is the first cell after the prompt: eight half-width characters, one kanji of two
  // cells and the '>'.
  line_input(name, 61, 11, 1, 0, nullptr, 0);
  clear_line(1);
  // An empty answer leaves the loaded macros as they are; the prompt is already cleared by then.
  if (!name[0]) return 0;
  char full[I_NAME_BUF] = {};
  if (!abs_filename(name, full, sizeof full)) {
    dsp_msg("パス名が無効です", 1, 1, 1);
    zor_macro(name);
  } else {
    zor_macro(full);
  }
  return 0;
}

int on_menu() {
  take_file_name();
  sel_macro(mode_letter());
  return 0;
}

int on_record() {
  // No recording starts while kq.interpret is set, the flag the macro module shares through
  // menv.interpret.
  if (kq.interpret) return 0;
  take_file_name();
  read_macro();
  keyboard_macro_set(mode_letter());
  return 0;
}

int on_replay() {
  take_file_name();
  read_macro();
  // Here 'K' takes the place of the mode and the running mode's letter that of the key.
  if (mac.usable_keyboard_macro) macro_start_set('K', mode_letter());
  return 0;
}

// The result is passed on to the shell: with 0 the child is not started.
int on_before_child() { return macro_before_child(); }
int on_after_child() {
  macro_after_child();
  return 1;
}

void on_end() {
  if (macro_release()) quit_message("EMS 1ﾍﾟｰｼﾞを解放しました");
}

// ---- the key reader

void put_cursor_back() {
  if (rec.now_edit != 1 || !rec.ff) return;
  locate(rec.ff->px, rec.ff->py);
  cursor_on();
}

void queue_clear_now() { queue_clear(); }
int raw_key() { return getkey_org(); }
int ask_stop() { return stop_yes_no(); }
void message(const char* text, int row, int wait, int clear_row) { dsp_msg(text, row, wait, clear_row); }
void clear_row(int row) { clear_line(row); }
int input_line(char* buf, int size, int x, int y) { return line_input(buf, size, x, y, 0, nullptr, 0); }
void sleep_ms(int ms) {
  // Split because tv_nsec must stay below one second: 1500 ms gives 1 s and 500000000 ns. A signal
  // can end the sleep early; the rest is not made up.
  struct timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}
int question_on_line() { return msg_status; }
int cursor_is_shown() { return cursor_status; }

// ---- the program's state

const s_form_field* field() { return rec.ff; }
int px() { return field() ? field()->px + 1 : 0; }
int py() { return field() ? field()->py + field()->line - field()->dsp_line + 1 : 0; }
int v_max() { return cfg.V_MAX; }
int width() { return WIDTH_X; }
void fep_set(int v) { ime.FEP = v; }
void fep_on_now() { fep_on(); }
void fep_off_now() { fep_off(); }
int style() { return cfg.Amoeba; }
void set_style(int v) { cfg.Amoeba = v; }
int ins_mode() { return rec.INS_MODE; }
// In edit mode the insert indicator of the status line follows at once
// (the cursor goes back to the text), not only at the next key.
void set_ins_mode(int v) {
  // Stored before the test below, so the mode also changes outside edit mode; only the drawing is
  // skipped there.
  rec.INS_MODE = v;
  if (rec.now_edit != 1 || !rec.ff) return;
  locate(32, 0);
  color(TAG3);
  // Both labels are four cells wide, so either one fully covers the other.
  jprint(v ? "挿入" : "上書");
  null_color();
  put_cursor_back();
}
int status() { return sh.macro_status; }
int found() { return sh.macro_found_flag; }
std::string highlighted_index() { return sh.select_index_name; }
int zormode() { return rec.now_edit == 1 ? 1 : 0; }
int fieldcount() { return rec.nfield; }
int textline() { return field() && field()->scroll_switch ? field()->total_line : -1; }
int fieldline() { return field() ? field()->field_line : 0; }

std::string indexname() { return rec.index ? rec.index->index_name : std::string(); }
std::string dbname() { return rec.db ? rec.db->data_filename : std::string(); }
// The tag is taken by its length, so it need not end in NUL.
std::string fieldname() { return field() && field()->tag ? std::string(field()->tag, static_cast<std::size_t>(field()->tag_len)) : std::string(); }

int indexcount() {
  if (!rec.db) return 0;
  char** names = igetindexnames(rec.db);
  int n = 0;
  while (names && names[n]) ++n;
  return n;
}

// The current field's text from the cursor (from the start of the field in
// the selection mode): its lines joined by CR, as they would be typed.
std::string text_from_cursor() {
  const s_form_field* f = field();
  if (!f || !f->fdata) return {};
  const char* p = rec.now_edit == 1 && f->cp ? f->cp : f->fdata;
  std::string s;
  // In the field's text NUL ends a line and 0xFF ends the whole, so the loop relies on that 0xFF.
  // "AB", NUL, "C", NUL, NUL, 0xFF first becomes "AB\rC\r\r"; the next line drops the trailing CRs
  // and leaves "AB\rC".
  for (; *p != '\xFF'; ++p) s += *p ? *p : '\r';
  while (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

int char_at_cursor() {
  std::string s = text_from_cursor();
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  // A Shift-JIS lead byte is joined with its second byte: 0x82 0xA0 gives 0x82A0. Half-width
  // katakana (0xA1 to 0xDF) lie between the two ranges and stay single, as does a lead byte with
  // nothing after it.
  if (s.size() > 1 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)))
    return c << 8 | static_cast<unsigned char>(s[1]);
  return c;
}

// Gives -2 at the start of the field or without one, -3 when only empty lines follow the cursor,
// else 1. The start is tested first, so an empty field gives -2, and so does every call outside
// edit mode.
int cur_position() {
  const s_form_field* f = field();
  if (!f || !f->fdata) return -2;
  const char* p = rec.now_edit == 1 && f->cp ? f->cp : f->fdata;
  if (p == f->fdata) return -2;
  return text_from_cursor().empty() ? -3 : 1;
}

}  // namespace

void macro_install() {
  hooks.read_macro = on_read_macro;
  hooks.macro_start_set = on_start;
  hooks.zor_macro_prompt = on_prompt;
  hooks.sel_macro = on_menu;
  hooks.keyboard_macro_set = on_record;
  hooks.keyboard_macro_replay = on_replay;
  hooks.ems_release = on_end;
  hooks.before_child = on_before_child;
  in_list = 0;
  // A second call must not wrap the wrapper: list_view would then point to list_view_marked, which
  // would call itself without end. If another handler was installed in between, that one is
  // wrapped.
  if (hooks.ichiran && hooks.ichiran != list_view_marked) {
    list_view = hooks.ichiran;
    hooks.ichiran = list_view_marked;
  }
  hooks.after_child = on_after_child;
  macro_hooks.step = macro_step;
  macro_hooks.record = macro_record_key;
  macro_hooks.stopped = put_cursor_back;

  // Comes before the assignments below, so that they replace the defaults and not the other way
  // round.
  macro_env_defaults();
  menv.put_queue = put_queue;
  menv.queue_clear = queue_clear_now;
  menv.getkey = getkey;
  menv.keyboard_key = raw_key;
  menv.stop_yes_no = ask_stop;
  // These four are addresses, not copies: the key reader and the macro module work on the same
  // fields of kq.
  menv.interpret = &kq.interpret;
  menv.macro_interval = &kq.macro_interval;
  menv.key_macro_doing = &kq.key_macro_doing;
  menv.keyboard_macro_start = &kq.keyboard_macro_start;
  menv.dsp_msg = message;
  menv.clear_line = clear_row;
  menv.line_input = input_line;
  menv.sleep_ms = sleep_ms;
  menv.restore_cursor = put_cursor_back;
  menv.question_shown = question_on_line;
  menv.cursor_shown = cursor_is_shown;
  menv.px = px;
  menv.py = py;
  menv.height = v_max;
  menv.width = width;
  menv.fep_set = fep_set;
  menv.fep_on = fep_on_now;
  menv.fep_off = fep_off_now;
  menv.style = style;
  menv.set_style = set_style;
  menv.cursor_char = char_at_cursor;
  menv.cur_position = cur_position;
  menv.gets = text_from_cursor;
  menv.insmode = ins_mode;
  menv.set_insmode = set_ins_mode;
  menv.indexname = indexname;
  menv.fieldcount = fieldcount;
  menv.indexcount = indexcount;
  menv.status = status;
  menv.found = found;
  menv.select_index = highlighted_index;
  menv.zormode = zormode;
  menv.dbname = dbname;
  menv.fieldname = fieldname;
  menv.textline = textline;
  menv.fieldline = fieldline;
}
