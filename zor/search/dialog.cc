// The search dialog, the selection mode's K and Tab, and the hooks.
#include <cstring>
#include <string>

#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/fep.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/search/internal.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/multi.h"
#include "zor/shell/select.h"

namespace {

constexpr const char* DIALOG = "7";  // the dialog's reverse video
constexpr int KIND_COUNT = 9;

// Where the text typed in the dialog ends (the error messages follow it),
// and whether an error waits for a key instead of two seconds.
int input_end = 10;
// True only while condition_tab compiles a stored text: report then uses the message line, as
// there is no typed input for the message to follow.
bool errors_wait_key = false;
// The condition database while it is open for ＤＢ検索, and whether the
// filter was on before it opened.
Db_Obj* condition_db = nullptr;
int filter_before_db = 0;

void rv(int x, int y, std::string_view text) { draw_coloured(DIALOG, x, y, text); }

// Text cut to the columns left on the row from x.
std::string fit_row(std::string_view text, int x) {
  // From a column past the row's end nothing fits, and the test keeps a negative difference from
  // becoming a huge size_t. The cut goes through sjis_cut because a double-byte character may lie
  // across the last column.
  std::size_t room = x < WIDTH_X ? static_cast<std::size_t>(WIDTH_X - x) : 0;
  return std::string(text.substr(0, sjis_cut(text, room)));
}

void blank_rows(int from, int to, const char* colour) {
  std::string white(static_cast<std::size_t>(WIDTH_X), ' ');
  for (int r = from; r <= to; ++r) draw_coloured(colour, 0, r, white);
}

// Gives an empty text when no form is loaded, the field is out of range or its tag is null.
// kensaku_spec_dsp relies on this when compiled_field returns -1.
const char* field_name(int field) {
  if (!rec.form_desc || field < 0 || field >= rec.nfield) return "";
  const char* tag = rec.form_desc->ff[static_cast<std::size_t>(field)].tag;
  return tag ? tag : "";
}

int default_field() { return rec.arrange[rec.current_field]; }

Kensaku_Form current_form() { return Kensaku_Form{rec.nfield, default_field()}; }

bool condition_exists() { return kensaku.kensaku_field_no != -1; }

// The field of a compiled simple condition (its one operand), else -1.
int compiled_field() {
  if (!condition_exists() || kensaku.kensaku_op == 'F') return -1;
  std::int16_t e = kensaku.eval_stack_buffer[0];
  if (e <= 0) return -1;
  return kensaku_operand(e)[0] - 1;
}

// Blanks row y from column x in the dialog's colour.
void blank_rows_from(int x, int y) {
  if (x >= WIDTH_X) return;
  rv(x, y, std::string(static_cast<std::size_t>(WIDTH_X - x), ' '));
}

// Shows a compile error after the typed text for two seconds and blanks the
// input (or, for a stored condition, on the message line until a key).
void report(int code, const char* message, int x, int y) {
  if (errors_wait_key) {
    dsp_msg(message, 1, -1, 1);
    return;
  }
  rv(input_end, y, fit_row(message, input_end));
  zor_sleep(2);
  blank_rows_from(x, y);
}

}  // namespace

// The copy holds the text and the compiled program, so restore_search brings a condition back
// without compiling it. The match pointers in it are copied as pointers and still need the texts
// they point into.
saved_search save_search() { return saved_search{kensaku, flt}; }

void restore_search(const saved_search& s) {
  kensaku = s.condition;
  flt = s.filter;
}

// ---- condition texts

bool has_join(const std::string& text) {
  // Steps by whole characters so that a second byte 7C is not read as "|". A single one does not
  // count: "a|b" has no join, "a||b" has.
  for (std::size_t i = 0; i + 1 < text.size(); i += sjis_char_len(text, i)) {
    if ((text[i] == '&' && text[i + 1] == '&') || (text[i] == '|' && text[i + 1] == '|')) return true;
  }
  return false;
}

std::string complex_condition(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = sjis_char_len(text, i);
    if (text[i] == '[' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j < text.size() && text[j] == ']') {
        out += text.substr(i, j + 1 - i);
        // Writes out the default operator after a bare field number: "[3]資料" becomes "[3]%$資料",
        // while "[3]%=x" stays as it is. Without digits or the closing "]" the bracket is copied
        // like other text.
        if (j + 1 >= text.size() || text[j + 1] != '%') out += "%$";
        i = j + 1;
        continue;
      }
    }
    out += text.substr(i, n);
    i += n;
  }
  return out;
}

std::string simple_condition(char kind, const std::string& text, int field, int current) {
  std::string out;
  // The number can be left out for the current field, as the compiler fills that in. Field 2 with
  // 0 current, kind = and abc give "[3]%=abc"; field 0 gives "%=abc".
  if (field != current) out = "[" + std::to_string(field + 1) + "]";
  out += '%';
  out += kind;
  return out + text;
}

// ---- drawing

void complex(int row) {
  for (int i = 0; i < 10; ++i) {
    locate(0, row + i);
    color(TAG2);
    jprint(fit_row(kensaku_complex_help[i], 0).c_str());
    null_color();
  }
}

void kensaku_spec_dsp(int flag) {
  const char* none = "なし";
  std::string kind = flag ? conv_op(kensaku.kensaku_op) : none;
  std::string field = flag ? (kensaku.kensaku_op == 'F' ? "" : field_name(compiled_field())) : none;
  rv(0, 2, fit_row("検  索  条  件 ：" + kind, 0));
  rv(0, 3, fit_row("検 索フィールド：" + field, 0));
  rv(0, 4, "検 索 文 字 列 ：");
  if (!flag) {
    rv(17, 4, none);
    return;
  }
  locate(17, 4);
  color(TAG2);
  std::string core = kensaku_core_text();
  jprint(fit_row(core, 17).c_str());
  null_color();
}

int dsp_ken(int row) {
  int i = 0;
  for (;;) {
    rv(10, row, ken[i]);
    locate(10, row);
    int k = getkey();
    // Adding one less than the count steps back without going negative: from 0, (0 + 8) % 9 = 8,
    // the last kind.
    if (k == KEY_UP) i = (i + KIND_COUNT - 1) % KIND_COUNT;
    else if (k == KEY_DOWN || k == KEY_SPACE) i = (i + 1) % KIND_COUNT;
    else if (k == KEY_CR) return kenc[i];
    else if (k == KEY_ESC) return 0;
  }
}

// Returns the chosen field, or -1 for ESC or a form without fields, because 0 is itself a field. A
// start out of range begins at the first field.
int dsp_ken2(int row, int start) {
  int n = rec.nfield;
  if (n <= 0) return -1;
  int f = start >= 0 && start < n ? start : 0;
  for (;;) {
    rv(12, row, fit_row(std::string(field_name(f)) + std::string(13, ' '), 12));
    locate(12, row);
    int k = getkey();
    if (k == KEY_UP) f = (f + n - 1) % n;
    else if (k == KEY_DOWN || k == KEY_SPACE) f = (f + 1) % n;
    else if (k == KEY_CR) return f;
    else if (k == KEY_ESC) return -1;
  }
}

namespace {

void draw_frame(int h, int a, bool exists) {
  blank_rows(1, h - 1, DIALOG);
  draw_coloured(TAG2, 0, 1, "【検索文字列の入力】");
  if (exists) kensaku_spec_dsp(flt.kensaku_flg);
  draw_coloured(TAG3, 0, a + 3, "検索条件");
  rv(8, a + 3, "：");
  rv(25, a + 3, "（ﾘﾀｰﾝで決定 ↑↓で選択 ESCでｷｬﾝｾﾙ）");
  rv(0, a + 4, fit_row(std::string("検索ﾌｨｰﾙﾄﾞ：") + field_name(default_field()), 0));
  rv(0, a + 5, "検索文字：");
}

// The text for the condition; false when the dialog is cancelled.
bool read_text(char kind, int row, bool exists, std::string& text) {
  text.clear();
  if (kind == '*') return true;
  std::string buf(static_cast<std::size_t>(WIDTH_X - 10 + 1), '\0');
  int k = line_input(buf.data(), static_cast<int>(buf.size()), 10, row, 0, "", 0);
  if (k == KEY_ESC) return false;
  text = buf.c_str();
  if (!text.empty()) return true;
  // An empty input takes the text in dup_buffer again if a condition exists; for a complex
  // condition, or with nothing to repeat, it cancels the dialog.
  if (exists && kind != 'F' && dup_buffer && dup_buffer[0]) {
    text = dup_buffer;
    return true;
  }
  return false;
}

int cancel(const saved_search& before) {
  fep_off();
  restore_search(before);
  return 0;
}

}  // namespace

// Returns 1 with a compiled condition, 0 when cancelled with the earlier state restored, and -1
// when the condition is to come from the condition database. rows receives the last row drawn
// over, for the caller's repaint; it is set before the first return and raised when the help is
// drawn.
int kensaku_input(int* rows) {
  saved_search before = save_search();
  bool exists = condition_exists();
  // With a condition present, three more rows show it, so a moves the input rows down from 3..5 to
  // 6..8.
  int h = exists ? 10 : 7, a = exists ? 3 : 0;
  int last_row = h - 1;
  if (rows) *rows = last_row;
  draw_frame(h, a, exists);
  int kind = dsp_ken(a + 3);
  if (!kind) return cancel(before);
  if (kind == 'D') {
    flt.vell_kensaku = 1;
    return -1;
  }
  rv(0, a + 3, "検索条件");
  int field = default_field();
  if (kind == 'F') {
    blank_rows_from(12, a + 4);
    rv(12, a + 4, fit_row(std::string("[ｶﾚﾝﾄ･ﾌｨｰﾙﾄﾞ=]") + field_name(field), 12));
  } else {
    draw_coloured(TAG3, 0, a + 4, "検索ﾌｨｰﾙﾄﾞ");
    field = dsp_ken2(a + 4, field);
    if (field < 0) return cancel(before);
    rv(0, a + 4, "検索ﾌｨｰﾙﾄﾞ");
  }
  if (kind != '*') draw_coloured(TAG3, 0, a + 5, "検索文字");
  if (kind == 'F') {
    blank_rows(h, h + 9, TAG2);
    complex(h);
    last_row = h + 9;
    if (rows) *rows = last_row;
  } else if (!rec.form_desc->ff[static_cast<std::size_t>(field)].fep_attribute_off) {
    fep_on();
  }
  for (;;) {
    std::string text;
    if (!read_text(static_cast<char>(kind), a + 5, exists, text)) return cancel(before);
    fep_off();
    input_end = 10 + static_cast<int>(text.size());
    // The compiler would accept a single test here, but the complex kind asks for a join, so the
    // user types again.
    if (kind == 'F' && !has_join(text)) {
      rv(input_end, a + 5, fit_row("...&& || がありません", input_end));
      zor_sleep(2);
      blank_rows_from(10, a + 5);
      continue;
    }
    kensaku.kensaku_buffer = kind == 'F' ? complex_condition(text)
                                         : simple_condition(static_cast<char>(kind), text, field, default_field());
    kensaku.kensaku_op = static_cast<char>(kind);
    if (kensaku_joken_check(10, a + 5, current_form())) {
      flt.tmp_field = field;
      return 1;
    }
    if (kind == '*') return cancel(before);  // nothing to type again
  }
}

// ---- the selection mode

namespace {

bool condition_db_current() { return condition_db && rec.db == condition_db; }

void forget_condition_db() {
  condition_db = nullptr;
  flt.vell_kensaku = 0;
}

int open_condition_db(int rows) {
  if (condition_db_current()) {
    chg(1, rows);
    dsp_msg("検索条件を画面上に選択してTABキーを押して下さい", 1, 3, 0);
    return 0;
  }
  filter_before_db = flt.kensaku_flg;
  // Saved first, then switched off, so that the condition database opens unfiltered; a failed
  // opening puts the state back.
  flt.kensaku_flg = 0;
  if (multi_open(2) == 1) {
    condition_db = rec.db;
    return 0;
  }
  flt.kensaku_flg = filter_before_db;
  forget_condition_db();
  chg(1, rows);
  return 0;
}

// The first line of the stored text (a NUL or a line feed ends it).
std::string first_line(const char* value) {
  if (!value) return {};
  std::size_t n = std::strcspn(value, "\n");
  return std::string(value, n);
}

int close_current_database() {
  // Done before closing, while rec.db still tells which database is current; otherwise
  // condition_db would keep pointing at a closed one.
  if (condition_db_current()) forget_condition_db();
  return current_close();
}

}  // namespace

int kensaku_command() {
  int rows = 0;
  int r = kensaku_input(&rows);
  if (r == -1) return open_condition_db(rows);
  if (r == 0) {
    chg(1, rows);
    return 0;
  }
  flt.kensaku_flg = 0;
  top_bottom_write();
  filter_mark();
  if (recover_dsp() == -1) return -1;
  kensaku_switch();
  return 0;
}

int condition_tab() {
  if (!flt.vell_kensaku) return 0;
  if (!condition_db_current()) {
    forget_condition_db();
    return 0;
  }
  std::string text;
  // The condition text is the third field. If it cannot be read the text stays empty, which the
  // compiler refuses with error 21.
  if (rec.nfield >= 3 && read_stored_record() == 1) text = first_line(stored_record_fields()[2]);
  saved_search before = save_search();
  // A failed compilation must bring back the filter as it was before the condition database
  // opened, not the state used inside it.
  before.filter.kensaku_flg = filter_before_db;
  before.filter.vell_kensaku = 0;
  // The record has to be read before this. Compiling comes after it, because current_form() reads
  // rec as the closing leaves it.
  close_current_database();
  // 'D' is not 'F', so the text compiles as simple and its own operator replaces the 'D': "[3]%=x"
  // ends as '='.
  kensaku.kensaku_op = has_join(text) ? 'F' : 'D';
  kensaku.kensaku_buffer = text;
  // dup_buffer needs 3 * WIDTH_X bytes and one for the NUL; a longer text is not copied, but is
  // still compiled.
  if (dup_buffer && text.size() <= static_cast<std::size_t>(3 * WIDTH_X)) {
    std::memcpy(dup_buffer, text.c_str(), text.size() + 1);
  }
  errors_wait_key = true;
  int ok = kensaku_joken_check(0, 1, current_form());
  errors_wait_key = false;
  if (!ok) {
    // The condition and filter return, but the condition database stays closed, so the result is 5
    // as on success.
    restore_search(before);
    return 5;
  }
  filter_set(1);
  return 5;
}

void search_install() {
  kensaku = Kensaku_State{};
  flt = filter_state{};
  condition_db = nullptr;
  filter_before_db = 0;
  errors_wait_key = false;
  kensaku_report = report;
  kensaku_poll = filter_poll;
  hooks.kensaku_input = kensaku_input;
  hooks.kensaku_command = kensaku_command;
  hooks.kensaku_switch = kensaku_switch;
  hooks.dsp_kensaku = dsp_kensaku;
  hooks.kensaku_spec_dsp = kensaku_spec_dsp;
  hooks.filter_on = [] { return flt.kensaku_flg; };
  hooks.filter_set = filter_set;
  hooks.condition_exists = [] { return condition_exists() ? 1 : 0; };
  hooks.filter_test = filter_test;
  hooks.filter_step = filter_step;
  hooks.filter_mark = filter_mark;
  hooks.filter_move = filter_move;
  hooks.filter_end = filter_end;
  hooks.condition_tab = condition_tab;
  // The several-database entries that the condition database needs.
  hooks.open_count = form_count;
  hooks.close_all = [] {
    close_others();
    forget_condition_db();
    return 1;
  };
  // The wrapper, not current_close itself, so that closing the condition database also clears its
  // pointer.
  hooks.close_current = close_current_database;
}
