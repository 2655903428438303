// The field settings panel ("/") and the single-field view ("!").
//
//   row 3   フィールド設定                  (TAG15)
//   row 4   ◆初期設定        ←           the items (TAG14), the selected one
//   row 5   ◆呼び出し                       marked "←"
//   row 6   ◆記　　憶
//   row 7   [予備n行]
//   row 8.. ■10 内　容 ▽                  one line per position: shown ■ or
//                                         hidden □, a variable field's rows,
//                                         the name; the current field in TAG15
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/layout.h"
#include "zor/record/recfile.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

constexpr int ITEMS = 3;       // 初期設定, 呼び出し, 記憶
constexpr int TITLE_ROW = 3;
constexpr int FIRST_FIELD_ROW = 8;

const char* const kItems[ITEMS] = {"◆初期設定", "◆呼び出し", "◆記　　憶"};

s_form_field& field_at(int pos) { return rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])]; }

bool shift_held() { return MACHINE == 1 ? (get_key_status() & 1) != 0 : (get_31key_status() & 3) != 0; }

struct panel_state {
  int x = 0, w = 14;
  int sel = 0;    // 0..ITEMS-1 the items, then ITEMS + position
  int first = 0;  // the first position shown
  int lines = 1;  // field lines the screen holds
};
panel_state pn;

// The layout as it was before the panel (ESC gives it back).
struct layout_copy {
  std::vector<int> arrange, lines, hidden;
  int space = 0, status = 0, current = 0;
};

layout_copy copy_layout() {
  layout_copy c;
  const s_form& f = *rec.form_desc;
  for (int k = 0; k < f.nfields; ++k) {
    c.arrange.push_back(rec.arrange[k]);
    c.lines.push_back(f.ff[static_cast<std::size_t>(k)].field_line);
    c.hidden.push_back(f.ff[static_cast<std::size_t>(k)].user_hidden);
  }
  c.space = f.space_line;
  c.status = f.dsp_status;
  c.current = rec.current_field;
  return c;
}

void put_back(const layout_copy& c) {
  s_form& f = *rec.form_desc;
  for (int k = 0; k < f.nfields; ++k) {
    rec.arrange[k] = c.arrange[static_cast<std::size_t>(k)];
    f.ff[static_cast<std::size_t>(k)].field_line = c.lines[static_cast<std::size_t>(k)];
    f.ff[static_cast<std::size_t>(k)].user_hidden = c.hidden[static_cast<std::size_t>(k)];
  }
  f.space_line = c.space;
  f.dsp_status = c.status;
  rec.current_field = c.current;
  form_layout();
}

void place_panel() {
  int longest = 0;
  for (const s_form_field& x : rec.form_desc->ff) longest = std::max(longest, x.tag_len);
  pn.w = std::max(longest + 7, 14);
  pn.x = cfg.user_column ? cfg.user_column : WIDTH_X - pn.w;
  pn.x = std::clamp(pn.x, 0, std::max(0, WIDTH_X - pn.w));
  pn.lines = std::max(1, std::min(rec.nfield, MAX_Y_SIZE - FIRST_FIELD_ROW + 1));
}

// A line of the panel: the text, and the marker (2 columns) at its end on
// the selected line; a line without a marker (the title) takes the width.
void draw_panel_line(int row, const char* colour, const std::string& text, bool selected, const char* marker) {
  std::size_t room = static_cast<std::size_t>(*marker ? pn.w - 2 : pn.w);
  std::string line = draw_fit(text, room, room);
  if (*marker) line += selected ? marker : "  ";
  draw_coloured(colour, pn.x, row, line);
}

void draw_items() {
  draw_panel_line(TITLE_ROW, TAG15, "フィールド設定", false, "");
  for (int i = 0; i < ITEMS; ++i) draw_panel_line(TITLE_ROW + 1 + i, TAG14, kItems[i], pn.sel == i, "←");
  char spare[32];
  std::snprintf(spare, sizeof spare, "[予備%d行]", rec.form_desc->space_line);
  draw_panel_line(TITLE_ROW + 1 + ITEMS, TAG14, spare, false, "  ");
}

// The selected field line in view.
void scroll_to_selection() {
  int pos = pn.sel - ITEMS;
  if (pos < 0) return;
  if (pos < pn.first) pn.first = pos;
  if (pos >= pn.first + pn.lines) pn.first = pos - pn.lines + 1;
}

void draw_panel() {
  scroll_to_selection();
  draw_items();
  for (int i = 0; i < pn.lines && pn.first + i < rec.nfield; ++i)
    field_on_off(pn.first + i, pn.sel == ITEMS + pn.first + i);
}

// ---- the changes

int shown_count() {
  int n = 0;
  for (const s_form_field& x : rec.form_desc->ff) n += x.user_hidden ? 0 : 1;
  return n;
}

void more_rows(s_form_field& x) {
  if (x.user_hidden || !x.scroll_switch || rec.form_desc->space_line <= 0) return;
  ++x.field_line;
  --rec.form_desc->space_line;
}

void fewer_rows(s_form_field& x) {
  if (x.user_hidden || !x.scroll_switch || x.field_line <= 2) return;
  --x.field_line;
  ++rec.form_desc->space_line;
}

void show_or_hide(int pos) {
  s_form& f = *rec.form_desc;
  s_form_field& x = field_at(pos);
  if (!x.user_hidden) {
    if (shown_count() <= 1) return;  // the last shown field stays
    if (pos == rec.current_field) pre_next_effect(1);
    x.user_hidden = 1;
    f.space_line += x.field_line + 1;
  } else if (x.scroll_switch) {
    if (f.space_line < 3) return;
    x.field_line = f.space_line - 1;
    f.space_line = 0;
    x.user_hidden = 0;
  } else {
    if (f.space_line < x.field_line + 1) return;
    f.space_line -= x.field_line + 1;
    x.user_hidden = 0;
  }
}

// The current field moved to the selected position (the fields between
// shift by one).
void move_current_to(int pos) {
  int cur = rec.current_field;
  if (pos == cur || pos == cur + 1) return;
  int field = rec.arrange[cur];
  int* a = rec.arrange;
  if (pos < cur) {
    std::copy_backward(a + pos, a + cur, a + cur + 1);
    a[pos] = field;
    rec.current_field = pos;
  } else {
    std::copy(a + cur + 1, a + pos, a + cur);
    a[pos - 1] = field;
    rec.current_field = pos - 1;
  }
}

void move_selection(int direction) {
  int count = ITEMS + rec.nfield;
  pn.sel = (pn.sel + direction + count) % count;
}

// CR: 1 (the panel ends).
int confirm() {
  if (pn.sel == 0) field_new();
  else if (pn.sel == 1) (void)call_redsp(1);
  else if (pn.sel == 2) (void)layout_store();
  return 1;
}

// One key of the panel: 1 or 0 to end with, -2 to go on.
int panel_key(int key, const layout_copy& before) {
  int pos = pn.sel - ITEMS;
  bool on_field = pos >= 0;
  switch (key) {
    case KEY_UP:
    case KEY_DOWN:
      if (shift_held()) pre_next_effect(key == KEY_UP ? -1 : 1);
      else move_selection(key == KEY_UP ? -1 : 1);
      break;
    case KEY_PAGE_UP: pre_next_effect(-1); break;
    case KEY_PAGE_DOWN: pre_next_effect(1); break;
    case KEY_LEFT:
      if (on_field) more_rows(field_at(pos));
      break;
    case KEY_RIGHT:
      if (on_field) fewer_rows(field_at(pos));
      break;
    case KEY_SPACE:
    case KEY_DELETE:
      if (on_field) show_or_hide(pos);
      break;
    case KEY_INSERT:
      if (on_field) move_current_to(pos);
      break;
    case KEY_CR: return confirm();
    case KEY_ESC:
      put_back(before);
      clear_line(1);
      return 0;
    default: return -2;
  }
  arrange_set();
  draw_panel();
  return -2;
}

}  // namespace

void field_on_off(int pos, bool selected) {
  if (pos < pn.first || pos >= pn.first + pn.lines || pos >= rec.nfield) return;
  const s_form_field& x = field_at(pos);
  std::string text = x.user_hidden ? "□" : "■";
  char rows[8];
  std::snprintf(rows, sizeof rows, "%2d ", x.field_line % 100);
  text += x.scroll_switch ? rows : "   ";
  text.append(x.tag ? x.tag : "", static_cast<std::size_t>(x.tag_len));
  const char* colour = pos == rec.current_field ? TAG15 : TAG14;
  draw_panel_line(FIRST_FIELD_ROW + pos - pn.first, colour, text, selected, "▽");
}

int re_init() {
  if (!rec.form_desc || rec.nfield <= 0) return 1;
  if (key_tool('S') == -1) return -1;
  layout_copy before = copy_layout();
  pn = panel_state{};
  place_panel();
  clear_line(1);
  draw_text(0, 1, "Ins:移動 ｽﾍﾟｰｽ:表示/非表示 ←→:行数増減 ↑↓:選択(+Shift:ｶﾚﾝﾄ移動) RET:確定");
  draw_panel();
  for (;;) {
    int r = panel_key(getkey(), before);
    if (r != -2) return r;
  }
}

int single_field() {
  s_form* f = rec.form_desc;
  if (!f || rec.nfield <= 0) return 0;
  if (sh.bikkuri_flg) {
    sh.bikkuri_flg = 0;
    field_new();
    return 1;
  }
  if (call_redsp(0) == 1) {
    sh.bikkuri_flg = 1;
    return 1;
  }
  if (f->field_futeicho_counts == 1) {
    for (int pos = 0; pos < rec.nfield; ++pos)
      if (field_at(pos).scroll_switch) rec.current_field = pos;
  }
  s_form_field& x = field_at(rec.current_field);
  if (!x.scroll_switch) {
    dsp_msg("ｶﾚﾝﾄﾌｨｰﾙﾄﾞが不定長ではありません", 1, 1, 1);
    return 0;
  }
  for (s_form_field& y : f->ff) y.user_hidden = &y == &x ? 0 : 1;
  // Every row of the form (on a screen too small for the form, the rows
  // the screen has; the rest are spare).
  int rows = f->field_total_lines + f->nfields;
  x.field_line = std::max(1, std::min(rows - 1, MAX_Y_SIZE - 3));
  f->space_line = std::max(0, rows - x.field_line - 1);
  f->dsp_status = 1;
  sh.bikkuri_flg = 1;
  arrange_set();
  return 1;
}
