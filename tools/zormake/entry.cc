// The field entry screen: how many fields, then each field's name,
// attribute, input method and lines, the checks, and the confirmation.
#include <cstdio>
#include <cstdlib>

#include "tools/zormake/mkscreen.h"
#include "tools/zormake/zormake.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/keycodes.h"

std::vector<mk_field> mk_fields;

namespace {

constexpr int FIRST_ROW = 5;
constexpr int NAME_COL = 4, ATTR_COL = 40, FEP_COL = 48, LINES_COL = 54;

// One number in a printf format that takes a long (%ld).
std::string format_int(const char* fmt, long n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, n);
  return buf;
}

int field_count() { return static_cast<int>(mk_fields.size()); }
int max_lines() { return mk_max_lines(mk_conf.height, field_count()); }

// The number of fields: 1 .. the limit, 0 for the help, -1 to end.
int ask_field_count() {
  int limit = mk_max_fields(mk_conf.height);
  std::string typed;
  while (true) {
    draw_text(0, 1, "起動スイッチが知りたいときは 0 を入力してください。");
    draw_text(0, 3, "フィールドの個数 :");
    int key = mk_line_edit(typed, MK_COUNT_LIMIT, 18, 3, true);
    if (key != KEY_CR && key != KEY_ESC) continue;
    if (key == KEY_ESC || typed.empty()) {
      if (mk_ask_yes("中止", 2)) return -1;
      typed.clear();
      continue;
    }
    long n = std::atol(typed.c_str());
    if (n == 0) return 0;
    if (n <= limit) return static_cast<int>(n);
    mk_message(format_int("使用ﾌｨｰﾙﾄﾞは%2ldまでです。[ﾘﾀｰﾝ]", limit), 2);
    typed.clear();
  }
}

void draw_lines(int i) {
  draw_text(LINES_COL, FIRST_ROW + i, format_int("%ld  ", mk_lines_value(mk_fields[i])));
}

void draw_field(int i) {
  const mk_field& f = mk_fields[i];
  int row = FIRST_ROW + i;
  draw_clear_row(row);
  draw_text(0, row, format_int("(%ld)", i + 1));
  draw_text(NAME_COL, row, f.name);
  draw_text(ATTR_COL, row, mk_attr_name(f.attr));
  draw_text(FEP_COL, row, mk_fep_name(f.fep));
  draw_lines(i);
}

void draw_entry_screen() {
  draw_clear_screen();
  draw_bar(0, mk_title_colour.c_str(), 6, std::string("【ＺＯＲデータベース・ファイル新規作成】") + MK_VERSION);
  draw_coloured(mk_title_colour.c_str(), 69, 0, format_int("最大<%2ld>行", max_lines()));
  draw_text(NAME_COL, 4, "ﾌｨｰﾙﾄﾞ名");
  draw_text(ATTR_COL, 4, "属性    FEP   行数");
  for (int i = 0; i < field_count(); ++i) draw_field(i);
}

struct cursor {
  int field = 0;
  mk_position pos = MK_AT_NAME;
};

// The row-2 reminder while a variable-length field is left at one line.
void update_reminder(bool& shown) {
  bool now = mk_short_variable_field(mk_fields);
  if (now && !shown) draw_text(0, 2, "不定長は2行以上に設定してください。");
  if (!now && shown) draw_clear_row(2);
  shown = now;
}

void move_field(cursor& c, int delta) {
  c.field = (c.field + delta + field_count()) % field_count();
}

// The input method's own escape sequence (on= / off=), sent through the
// console while a name is typed when fep=on asks for it.
void input_method(const std::string& seq) {
  if (mk_conf.fep_auto && !seq.empty()) INT21H_print(("\x1b" + seq).c_str());
}

// Edits the name; the key it hands on, or 0 when it was handled here.
int edit_name(cursor& c) {
  mk_field& f = mk_fields[c.field];
  input_method(mk_conf.fep_on_seq);
  int key = mk_line_edit(f.name, MK_NAME_LIMIT, NAME_COL, FIRST_ROW + c.field, false);
  input_method(mk_conf.fep_off_seq);
  if (key == KEY_CR) {
    if (!f.name.empty()) c.pos = MK_AT_ATTR;
    return 0;
  }
  return key;
}

// A key at the attribute or input-method position; the key it hands on, or 0.
int edit_choice(cursor& c) {
  mk_field& f = mk_fields[c.field];
  int row = FIRST_ROW + c.field;
  bool attr = c.pos == MK_AT_ATTR;
  locate(attr ? ATTR_COL : FEP_COL, row);
  cursor_on();
  int key = mk_getkey();
  if (key == KEY_SPACE) {
    if (attr) {
      f.attr = f.attr == '0' ? '1' : f.attr == '1' ? '2' : '0';
      draw_text(ATTR_COL, row, mk_attr_name(f.attr));
    } else {
      f.fep = f.fep == '0' ? '1' : '0';
      draw_text(FEP_COL, row, mk_fep_name(f.fep));
    }
    return 0;
  }
  if (key == KEY_CR || key == KEY_CTRL_D) {
    c.pos = attr ? MK_AT_FEP : MK_AT_LINES;
    return 0;
  }
  if (key == KEY_CTRL_S) {
    c.pos = attr ? MK_AT_NAME : MK_AT_ATTR;
    return 0;
  }
  return key;
}

// A key at the lines: digits; empty keeps the old value, 0 asks again.
int edit_lines(cursor& c) {
  mk_field& f = mk_fields[c.field];
  std::string typed;
  int key = mk_line_edit(typed, MK_LINES_LIMIT, LINES_COL, FIRST_ROW + c.field, true);
  if (!typed.empty()) {
    long n = std::atol(typed.c_str());
    if (n == 0) {
      draw_lines(c.field);
      return 0;
    }
    f.lines = std::to_string(n);
  }
  draw_lines(c.field);
  if (key == KEY_CTRL_S) {
    c.pos = MK_AT_FEP;
    return 0;
  }
  if (key == KEY_CR) {
    move_field(c, 1);
    c.pos = MK_AT_NAME;
    return 0;
  }
  return key;
}

// Edits until ESC (true) or until the user ends zormake (false).
bool edit_fields(cursor& c) {
  bool reminder = false;
  while (true) {
    update_reminder(reminder);
    int key = c.pos == MK_AT_NAME    ? edit_name(c)
              : c.pos == MK_AT_LINES ? edit_lines(c)
                                     : edit_choice(c);
    if (key == KEY_CTRL_E) move_field(c, -1);
    if (key == KEY_CTRL_X) move_field(c, 1);
    if (key == KEY_ESC) return true;
    if (key == KEY_CTRL_C && (c.pos == MK_AT_ATTR || c.pos == MK_AT_FEP)) {
      if (mk_ask_yes("zormakeを終了", 1)) return false;
      draw_text(0, 1, "記入が終了すれば ESCキーをおしてください。");
    }
  }
}

void show_totals() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "計<%2ld>行/最大<%2d>行", mk_total_lines(mk_fields), max_lines());
  draw_coloured(mk_title_colour.c_str(), 60, 0, buf);
}

// The definitions as they will be stored, one row per field.
void show_definitions() {
  draw_clear_rows(4, FIRST_ROW + field_count());
  draw_coloured(mk_title_colour.c_str(), 0, 4, "(No.) ﾌｨｰﾙﾄﾞ名              固有行    属性    FEP");
  for (int i = 0; i < field_count(); ++i) {
    const mk_field& f = mk_fields[i];
    int row = FIRST_ROW + i;
    draw_text(0, row, format_int("(%ld) ", i + 1));
    draw_text(6, row, "\"" + f.name + "\"");
    draw_text(30, row, format_int("%02ld", mk_lines_value(f)));
    draw_text(38, row, std::string(mk_attr_name(f.attr)) + "  " + (f.fep == '0' ? "ｵﾝ" : "ｵﾌ"));
  }
}

}  // namespace

mk_step mk_field_entry() {
  int n = ask_field_count();
  if (n < 0) return mk_step::quit;
  if (n == 0) return mk_step::help;
  mk_fields.assign(n, mk_field{});
  draw_entry_screen();
  draw_text(0, 1, "記入が終了すれば ESCキーをおしてください。");
  cursor c;
  while (true) {
    if (!edit_fields(c)) return mk_step::quit;
    show_totals();
    mk_fault fault = mk_check_fields(mk_fields, max_lines());
    if (fault.message) {
      mk_message(fault.message, 2);
      if (fault.field >= 0) c = cursor{fault.field, fault.position};
      continue;
    }
    if (!mk_ask_yes("これで登録", 1)) continue;
    show_definitions();
    if (mk_ask_yes("つぎの内容で登録されます、実行", 1)) return mk_step::go;
    if (mk_ask_yes("zormakeを終了", 1)) return mk_step::quit;
    draw_entry_screen();
  }
}
