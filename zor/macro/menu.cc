// Looking macros up, starting them by key or from the macro menu, the
// keyboard macro, and the default environment.
#include "zor/console/console.h"
#include "zor/console/keyboard.h"
#include "zor/macro/internal.h"

namespace {

// ---- the default environment: the module's own flags, messages straight
// on the screen, no waits, nothing fed anywhere.
void no_key(int) {}
void nothing() {}
int zero() { return 0; }
int minus_one() { return -1; }
int eighty() { return 80; }
int twenty_four() { return 24; }
// Answers the stop question without asking: it clears the interpret flag itself, then reports 'Y'.
int answer_yes() {
  *menv.interpret = 0;
  return 'Y';
}
void set_nothing(int) {}
std::string empty_text() { return {}; }
void no_sleep(int) {}
int no_input(char* buf, int size, int, int) {
  if (buf && size > 0) buf[0] = '\0';
  return 13;
}
int key_org() { return getkey_org(); }

void write_line(const char* text, int row) {
  locate(0, row);
  jprint("\x1b[K");
  jprint(text);
}

void default_clear_line(int row) { write_line("", row); }

// A wait of -1 holds until a key arrives; a positive wait is in seconds. With wait 0 the text
// stays on the row even if clear_row is given.
void default_dsp_msg(const char* text, int row, int wait, int clear_row) {
  write_line(text, row);
  if (wait == -1) menv.getkey();
  else if (wait > 0) menv.sleep_ms(wait * 1000);
  if (clear_row >= 0 && wait != 0) default_clear_line(clear_row);
}

// The name a record is looked up by, and the position of its body.
std::string record_name(int rec, int& body) {
  // Bit 7 is a flag on top of the mode letter, so it is masked off here; ref_macro tests it
  // separately.
  int mode = far_get(rec) & 0x7F;
  int p = rec + 1;
  std::string name;
  if (mode == 'L') {
    while (far_get(p)) name += static_cast<char>(far_get(p++));
    // p stands on the 0 that ends the name; one more byte lies between it and the body.
    body = p + 2;
    return name;
  }
  name += static_cast<char>(far_get(p));      // 0x0F
  name += static_cast<char>(far_get(p + 1));  // the key
  p += 4;                                     // 0x0F, key, 0x00, 0xFF
  while (far_get(p)) ++p;                     // the title
  // With rec 100 the 0x0F is at 101, the key at 102 and the title starts at 105. A two-byte title
  // ends with its 0 at 107, so the body is at 109.
  body = p + 2;
  return name;
}

int table_size() {
  int n = 0;
  while (n < MACRO_MAX && vector_entry(n)) ++n;
  return n;
}

int last_lookup = -1;  // the table entry the last lookup ended on

// The title of a key macro's record.
std::string record_title(int rec) { return far_string(rec + 5); }

// The next entry of the mode from i in direction dir (cyclic), or -1.
int next_of_mode(int i, int dir, int mode, int n) {
  // Step n comes back to i itself, so a lone entry of the mode is its own neighbour. With n 0 the
  // loop never runs and nothing is divided by 0.
  for (int step = 1; step <= n; ++step) {
    // % keeps the sign of a negative left side, hence the added n: from i 0 with dir -1 and n 5,
    // -1 becomes 4.
    int j = ((i + dir * step) % n + n) % n;
    // The whole byte is compared, so a record with bit 7 set is passed over.
    if (far_get(vector_entry(j)) == mode) return j;
  }
  return -1;
}

void show_menu_entry(int i) {
  int rec = vector_entry(i);
  int key = far_get(rec + 2);
  std::string text = "^O";
  // A control code is shown by its letter: key 1 gives ^A, as 1 + 64 is 65.
  if (key < 32) text += std::string("^") + static_cast<char>(key + 64);
  else text += static_cast<char>(key);
  text += " " + record_title(rec);
  menv.dsp_msg(text.c_str(), 1, 0, -1);
}

}  // namespace

macro_env menv;

void macro_env_defaults() {
  menv = macro_env{};
  menv.put_queue = no_key;
  menv.queue_clear = nothing;
  menv.getkey = key_org;
  menv.keyboard_key = key_org;
  menv.stop_yes_no = answer_yes;
  menv.interpret = &mac.own_interpret;
  menv.macro_interval = &mac.own_interval;
  menv.key_macro_doing = &mac.own_doing;
  menv.keyboard_macro_start = &mac.own_recording;
  menv.dsp_msg = default_dsp_msg;
  menv.clear_line = default_clear_line;
  menv.line_input = no_input;
  menv.sleep_ms = no_sleep;
  menv.restore_cursor = nothing;
  menv.question_shown = zero;
  menv.cursor_shown = zero;
  menv.px = menv.py = zero;
  menv.height = twenty_four;
  menv.width = eighty;
  menv.fep_set = set_nothing;
  menv.fep_on = menv.fep_off = nothing;
  menv.found = menv.style = zero;
  menv.set_style = set_nothing;
  menv.select_index = menv.gets = menv.indexname = menv.dbname = menv.fieldname = empty_text;
  menv.cursor_char = menv.cur_position = menv.insmode = zero;
  menv.set_insmode = set_nothing;
  menv.fieldcount = menv.indexcount = menv.status = menv.zormode = zero;
  menv.textline = minus_one;
  menv.fieldline = zero;
}

namespace {
// Fills menv during static initialisation; it stands after menv in the same file, so menv is
// already constructed by then.
struct env_init {
  env_init() { macro_env_defaults(); }
} env_init_once;
}  // namespace

void macro_msg(const std::string& text, int wait, int clear_row) {
  menv.dsp_msg(text.c_str(), 1, wait, clear_row);
}

const char* j_mode(int mode) {
  switch (mode) {
    case 'E': return "編集";
    case 'I': return "一覧";
    case 'S': return "選択";
  }
  return "";
}

// Returns 1 with found_entry and found_body set, 0 on failure, or the record's own mode letter
// when the name exists under another mode (error 17). The first record with the name decides, and
// a '*' record ends the search with error 19, whatever follows it.
int ref_macro(const std::string& name, int mode) {
  int n = table_size();
  for (int i = 0; i < n; ++i) {
    int rec = vector_entry(i);
    int m = far_get(rec) & 0x7F;
    // Set before the tests, so that dsp_macro_error can show the very record that stopped the
    // search.
    last_lookup = i;
    if (m == '*') {
      mac.macro_errno = 19;
      return 0;
    }
    int body = 0;
    if (record_name(rec, body) != name) continue;
    if (m != mode) {
      mac.macro_errno = 17;
      return m;
    }
    if (far_get(rec) & 0x80) {
      mac.macro_errno = 19;
      return 0;
    }
    mac.macro_errno = 0;
    mac.found_entry = rec;
    mac.found_body = body;
    return 1;
  }
  last_lookup = -1;
  mac.macro_errno = 18;
  return 0;
}

void dsp_macro_error() {
  if (last_lookup < 0) return;
  int rec = vector_entry(last_lookup);
  std::string text;
  if ((far_get(rec) & 0x7F) == '*') {
    text = far_string(rec + 1);
  } else {
    int body = 0;
    record_name(rec, body);
    text = far_string(body);
  }
  std::string line;
  if (last_lookup < static_cast<int>(mac.entry_lines.size()))
    line = " " + std::to_string(mac.entry_lines[static_cast<std::size_t>(last_lookup)]) + "行目";
  menv.dsp_msg(("ﾏｸﾛ定義ｴﾗｰ[" + text + "]" + line).c_str(), 1, 0, -1);
  menv.keyboard_key();
  menv.clear_line(1);
}

void not_same_mode_dsp(int mode) {
  menv.dsp_msg((std::string("実行モードがちがいます[") + j_mode(mode) + "]").c_str(), 1, 2, 1);
}

int macro_start_set(int mode, int key) {
  read_macro();
  if (mode == 'K') {
    // The usable flag is 0 while a recording is open, so an unfinished one cannot be replayed.
    if (!mac.kmacro || !mac.usable_keyboard_macro) {
      menv.clear_line(1);
      return 0;
    }
    // For 'K' the key argument carries a mode, compared with the one stored in the recording's
    // first byte.
    int recorded = far_get(mac.keyboard_macro_code);
    if (recorded != key) {
      not_same_mode_dsp(recorded);
      return 1;
    }
    if (!macro_open_frame(mac.keyboard_macro_code + 1)) return 0;
    *menv.key_macro_doing = 1;  // a replay may rewrite and delete
    return 1;
  }
  *menv.key_macro_doing = 0;
  if (!mac.fmacro) {
    menv.clear_line(1);
    return 0;
  }
  // Builds the same two-byte name that record_name returns for a key macro.
  int r = ref_macro(std::string{'\x0F', static_cast<char>(key)}, mode);
  if (r != 1) {
    if (mac.macro_errno == 17) not_same_mode_dsp(r);
    else if (mac.macro_errno == 19) dsp_macro_error();
    else menv.clear_line(1);
    return 0;
  }
  return macro_open_frame(mac.found_body) ? 1 : 0;
}

int sel_macro(int mode) {
  read_macro();
  int n = mac.fmacro ? table_size() : 0;
  // The menu reopens on the entry last shown for this mode, provided the index still fits the
  // table.
  int start = mac.keep_mode == mode && mac.keep_vector < n ? mac.keep_vector : 0;
  mac.keep_mode = mode;
  int i = n && far_get(vector_entry(start)) == mode ? start : n ? next_of_mode(start, 1, mode, n) : -1;
  if (i < 0) {
    menv.dsp_msg("登録ﾏｸﾛがありません", 1, 1, 1);
    mac.keep_mode = 0;
    return 0;
  }
  for (;;) {
    show_menu_entry(i);
    int key = menv.getkey();
    // The result cannot be -1 here: entry i has the mode, so the search finds at least i again.
    if (key == 24) i = next_of_mode(i, 1, mode, n);
    else if (key == 5) i = next_of_mode(i, -1, mode, n);
    else if (key == 8 || key == 27) {
      mac.keep_vector = i;
      menv.clear_line(1);
      return 0;
    } else if (key == 13) {
      mac.keep_vector = i;
      *menv.key_macro_doing = 0;
      menv.clear_line(1);
      int body = 0;
      record_name(vector_entry(i), body);
      return macro_open_frame(body) ? 1 : 0;
    }
  }
}

void keyboard_macro_set(int mode) {
  if (!mac.kmacro) return;
  if (!*menv.keyboard_macro_start) {
    menv.dsp_msg("ﾏｸﾛ", 1, 0, -1);
    *menv.keyboard_macro_start = 1;
    far_put(mac.keyboard_macro_code, mode);
    mac.record_pos = mac.keyboard_macro_code + 1;
    mac.usable_keyboard_macro = 0;
    return;
  }
  *menv.keyboard_macro_start = 0;
  menv.dsp_msg("ﾏｸﾛ OK", 1, 1, 1);
  // From code 500, three recorded keys leave record_pos at 504; it steps back to 503, the 0 goes
  // there and freep becomes 504. Without the test an empty recording would put the 0 over its mode
  // byte.
  if (mac.record_pos > mac.keyboard_macro_code + 1) --mac.record_pos;  // the key that ended it
  far_put(mac.record_pos, 0);
  mac.freep = mac.record_pos + 1;
  mac.usable_keyboard_macro = 1;
}

// A key of 0 is not stored, since 0 marks the end of the recording.
void macro_record_key(int key) {
  if (!*menv.keyboard_macro_start || key == 0) return;
  // The last byte stays free for the closing 0 that keyboard_macro_set writes.
  if (mac.record_pos < mac.FAR_BUF_MAX - 1) {
    far_put(mac.record_pos++, key & 0xFF);
    return;
  }
  // On overflow the recording is dropped: the usable flag is still 0, and the next
  // keyboard_macro_set starts afresh.
  menv.dsp_msg("stack over!!", 1, 1, 1);
  *menv.keyboard_macro_start = 0;
}
