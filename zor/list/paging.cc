// List mode's records and pages: reading, the filtered steps, building a
// page forward or backward, the one-row moves that scroll it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/list/internal.h"
#include "zor/list/list.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

Db_Obj* db() { return rec.db; }
Index_Obj* ix() { return rec.index; }
int field_count() { return rec.db ? rec.db->field_count : 0; }

void indicator(int n) {
  if (hooks.dsp_kensaku) hooks.dsp_kensaku(n);
}

// The console's scrolling region pointed at the list rows for one call
// (the primitives keep a field's scroll position too: not here).
class list_region {
 public:
  list_region()
      : dsp_(region_dsp_line), max_(region_max_line), add_(region_line_add), redraw_(region_redraw_from) {
    region_dsp_line = [] { return ls.START_LINE; };
    region_max_line = [] { return ls.LAST_LINE; };
    region_line_add = [](int) {};
    region_redraw_from = [](int) {};
  }
  ~list_region() {
    region_dsp_line = dsp_;
    region_max_line = max_;
    region_line_add = add_;
    region_redraw_from = redraw_;
  }
  list_region(const list_region&) = delete;
  list_region& operator=(const list_region&) = delete;

 private:
  int (*dsp_)();
  int (*max_)();
  void (*add_)(int);
  void (*redraw_)(int);
};

list_row blank_image() { return {std::string(static_cast<std::size_t>(WIDTH_X), ' '), {}}; }

// "登録データなし": no record can be reached.
int no_record() {
  dsp_msg("登録データなし", 1, 3, 0);
  draw_clear_screen();
  return -1;
}

}  // namespace

// ---- shared helpers

bool list_filter_on() { return hooks.filter_on && hooks.filter_on(); }

int list_passes(int esc_check) {
  if (!list_filter_on() || !hooks.filter_test) return 1;
  return hooks.filter_test(esc_check);
}

void list_filter_off() {
  if (!list_filter_on() || !hooks.filter_set) return;
  hooks.filter_set(0);
  indicator(0);
  top_bottom_write();
}

void list_notice(const char* text) {
  dsp_msg(text, 1, 0, 0);
  sh.message_shown = 1;
}

bool fast_lines() { return MACHINE != 0 && INT29H && !W_text; }

void browse_cursor(int r) {
  ls.browse_y = r;
  paint_row(r, 1);
  if (r >= 0 && r < ls.SCROL_LINE) ls.next_p = ls.shown[static_cast<std::size_t>(r)].rest;
}

void repaint_rows(int r) {
  for (int y = std::max(r, 0); y < ls.SCROL_LINE; ++y) paint_row(y, 0);
}

void list_insert_top() {
  ls.shown.insert(ls.shown.begin(), blank_image());
  ls.shown.pop_back();
  if (fast_lines()) {
    list_region region;
    insert_line(ls.START_LINE);
  } else {
    repaint_rows(1);
  }
}

void list_delete_row(int r) {
  if (r < 0 || r >= ls.SCROL_LINE) return;
  ls.shown.erase(ls.shown.begin() + r);
  ls.shown.push_back(blank_image());
  if (fast_lines()) {
    list_region region;
    delete_line(ls.START_LINE + r);
  } else {
    repaint_rows(r);
  }
}

int read_here() {
  int len = 0;
  if (igetreclen(db(), ix(), &len) != 1 || len < 0) return -1;
  std::size_t need = static_cast<std::size_t>(len) + 2;
  if (ls.record.size() < need) ls.record.resize(need);
  ls.fields.assign(static_cast<std::size_t>(field_count()) + 1, nullptr);
  if (igetrec(db(), ix(), ls.fields.data(), ls.record.data(), static_cast<int>(ls.record.size())) != 1) return -1;
  return 1;
}

int seek_passing(int forward) {
  int status = ix()->position_status;
  if (status != 1) {
    // Off an end: only the records on the asked side count.
    if ((forward && status == -3) || (!forward && status == -2)) return 0;
    int r = forward ? ifindnext(db(), ix()) : ifindprev(db(), ix());
    if (r != 1) return r == -1 ? -1 : 0;
  }
  int t = list_passes(0);
  if (t != 1) {
    int r = forward ? ifindnext2(0) : ifindprev2(0);
    if (r != 1) return r == -1 ? -1 : 0;
  }
  return read_here() == 1 ? 1 : -1;
}

// ---- records

namespace {

// Steps onto a record from before the first / past the last: 1, or -1
// when the index holds none (after the notice).
int on_record() {
  for (int steps = 0; ix()->position_status != 1; ++steps) {
    if (steps >= 2) return no_record();
    int r = ix()->position_status == -3 ? ifindprev(db(), ix()) : ifindnext(db(), ix());
    if (r != 1) return no_record();
  }
  return 1;
}

// One step (+1 / -1), through the filter when it is on.
int step2(int direction, int esc_check) {
  if (list_filter_on() && hooks.filter_step) return hooks.filter_step(direction, esc_check);
  return direction > 0 ? ifindnext(db(), ix()) : ifindprev(db(), ix());
}

}  // namespace

int get_record() {
  if (on_record() == -1) return -1;
  if (read_here() != 1) {
    dsp_msg("データがみつかりません\r\n", 1, 0, 0);
    return -1;
  }
  return 1;
}

int ifindnext2(int esc_check) { return step2(1, esc_check); }
int ifindprev2(int esc_check) { return step2(-1, esc_check); }

// ---- pages

namespace {

// The rows below the last drawn one blanked, the cursor placed: on the
// first row (at _yobi1) or the last (at _yobi2, where the index stands).
int finish_page(int first_row) {
  for (int r = ls.max_line + 1; r < ls.SCROL_LINE; ++r) blank_row(r);
  if (first_row) {
    sss(7);
    browse_cursor(0);
  } else {
    sss(9);
    browse_cursor(ls.max_line);
  }
  sss(0);
  return 1;
}

int normal_browse_page(int first_row) {
  ls.max_line = -1;
  if (get_record() == -1) return -1;
  sss(6);
  int r = 0;
  for (;; ++r) {
    browse_line(r, 0);
    sss(8);
    if (r == ls.SCROL_LINE - 1) break;
    int s = ifindnext(db(), ix());
    if (s == -1) return -1;
    if (s != 1) {
      ls.last_flag = 1;
      break;
    }
    if (read_here() != 1) return -1;
  }
  ls.max_line = r;
  return finish_page(first_row);
}

// The last page of the unfiltered list (after a filter that keeps none).
int unfiltered_last_page() {
  if (ifindtail(db(), ix()) == -1) return -1;
  sss(4);
  sss(0);
  ls.last_flag = 1;
  ls.top_flag = 0;
  return browse_back(0, 10);
}

int kensaku_browse_page(int first_row) {
  for (int r = 0; r < ls.SCROL_LINE; ++r) blank_row(r);
  ls.max_line = -1;
  indicator(2);
  if (on_record() == -1) return -1;
  int rows = 0;
  int s = list_passes(1);  // the current record itself, then the next passing ones
  if (s == 0) s = ifindnext2(1);
  else if (s == -1) s = -5;
  while (s == 1) {
    if (read_here() != 1) return -1;
    browse_line(rows, 0);
    if (rows == 0) sss(6);
    sss(8);
    if (++rows == ls.SCROL_LINE) break;
    s = ifindnext2(1);
  }
  if (s == -1) return -1;
  bool cut = s == -5;
  if (rows == 0) {
    list_filter_off();
    if (cut) return normal_browse_page(first_row);
    dsp_msg("該当ﾚｺｰﾄﾞはありません (何かキーを押してください)", 1, -1, 1);
    return unfiltered_last_page();
  }
  if (cut) ls.last_flag = -10;
  else if (s != 1) ls.last_flag = 1;
  ls.max_line = rows - 1;
  indicator(1);
  return finish_page(first_row);
}

}  // namespace

int browse_page(int first_row) {
  return list_filter_on() ? kensaku_browse_page(first_row) : normal_browse_page(first_row);
}

int browse_same_page(int r) {
  int last = ls.max_line >= 0 ? ls.max_line : ls.SCROL_LINE - 1;
  sss(7);
  if (get_record() == -1) return -1;
  int row = 0;
  for (;; ++row) {
    browse_line(row, 0);
    sss(8);
    if (row <= r) sss(0);
    if (row == last) break;
    int s = ifindnext2(0);
    if (s == -1) return -1;
    if (s != 1) break;
    if (read_here() != 1) return -1;
  }
  ls.max_line = row;
  for (int y = row + 1; y < ls.SCROL_LINE; ++y) blank_row(y);
  sss(1);
  browse_cursor(std::min(std::max(r, 0), ls.max_line));
  return 1;
}

int browse_back(int a, int mode) {
  std::vector<list_row> got;  // newest first
  auto take = [&] {
    got.emplace_back();
    got.back().text = browse_row(got.back().rest);
    if (got.size() == 1) sss(8);
    sss(6);
  };
  if (get_record() == -1) return -1;
  if (list_passes(0) == 1) take();
  bool begin = false;
  while (static_cast<int>(got.size()) < ls.SCROL_LINE) {
    int r = ifindprev2(0);
    if (r == -1) return -1;
    if (r != 1) {
      begin = true;
      break;
    }
    if (read_here() != 1) return -1;
    take();
  }
  if (got.empty() || (begin && mode == 0)) {
    if (ifindhead(db(), ix()) == -1) return -1;
    ls.top_flag = 1;
    int r = browse_page(a);
    if (r == 1 && !got.empty()) list_notice("先頭ﾍﾟｰｼﾞです");
    return r;
  }
  int n = static_cast<int>(got.size());
  for (int y = 0; y < n; ++y) ls.shown[static_cast<std::size_t>(y)] = got[static_cast<std::size_t>(n - 1 - y)];
  ls.max_line = n - 1;
  repaint_rows(0);
  if (begin) {
    ls.top_flag = 1;
    if (mode == 1) list_notice("先頭ﾍﾟｰｼﾞです");
    if (mode == 10) a = 0;
  }
  return finish_page(a);
}

// ---- one-row moves

namespace {

// The record in ls.fields (the index on it) comes in above the page's
// first row.
int scroll_down() {
  list_row row;
  row.text = browse_row(row.rest);
  sss(6);
  sss(0);
  if (ls.max_line >= ls.SCROL_LINE - 1) {  // full: the last row drops off
    sss(9);
    int s = ifindprev2(0);
    if (s == -1) return -1;
    sss(8);
    ls.last_flag = 0;
  } else if (++ls.max_line == ls.SCROL_LINE - 1) {
    ls.last_flag = 0;
  }
  list_insert_top();
  ls.shown[0] = row;
  sss(1);
  browse_cursor(0);
  return 1;
}

// The record in ls.fields (the index on it) comes in below the last row.
int scroll_up() {
  list_row row;
  row.text = browse_row(row.rest);
  sss(8);
  sss(0);
  if (ls.max_line < ls.SCROL_LINE - 1) {  // room below: the page grows
    ++ls.max_line;
    if (ls.max_line == ls.SCROL_LINE - 1) ls.last_flag = 0;
    ls.shown[static_cast<std::size_t>(ls.max_line)] = row;
  } else {
    sss(7);
    int s = ifindnext2(0);
    if (s == -1) return -1;
    sss(6);
    ls.top_flag = 0;
    list_delete_row(0);
    ls.shown[static_cast<std::size_t>(ls.max_line)] = row;
  }
  sss(1);
  browse_cursor(ls.max_line);
  return 1;
}

}  // namespace

namespace {

// One record up (-1) or down (+1): inside the page the cursor moves, at its
// edge the page scrolls by a row, at the index's end the cursor stays.
int move_one(int direction) {
  bool down = direction > 0;
  int& end_flag = down ? ls.last_flag : ls.top_flag;
  int edge_row = down ? ls.max_line : 0;
  const char* end_text = down ? "最終ﾚｺｰﾄﾞです" : "先頭ﾚｺｰﾄﾞです";
  sh.macro_status = 1;
  sss(0);
  if (end_flag == 1 && ls.browse_y == edge_row) {
    list_notice(end_text);
    sh.macro_status = down ? -3 : -2;
    return 1;
  }
  bool filtered = list_filter_on();
  if (filtered) indicator(down ? 2 : 3);
  paint_row(ls.browse_y, 0);
  int r = step2(direction, 1);
  if (r == -1) return -1;
  int result = 1;
  if (r == 1 && ls.browse_y != edge_row) {
    sss(0);
    browse_cursor(ls.browse_y + direction);
  } else if (r == 1) {
    if (read_here() != 1) return -1;
    result = down ? scroll_up() : scroll_down();
  } else {
    sss(1);  // ESC, or no record beyond: the cursor stays
    browse_cursor(ls.browse_y);
    if (r != -5) {
      end_flag = 1;
      list_notice(end_text);
      sh.macro_status = down ? -3 : -2;
    }
  }
  if (filtered) indicator(1);
  return result;
}

}  // namespace

int up() { return move_one(-1); }
int down() { return move_one(1); }

int next_page() {
  if (ls.last_flag == 1) {
    list_notice("最終ﾍﾟｰｼﾞです");
    return 1;
  }
  ls.top_flag = 0;
  paint_row(ls.browse_y, 0);
  sss(9);
  return browse_page(0);
}

int prev_page() {
  if (ls.top_flag == 1) {
    list_notice("先頭ﾍﾟｰｼﾞです");
    return 1;
  }
  ls.last_flag = 0;
  paint_row(ls.browse_y, 0);
  sss(7);
  return browse_back(1, 0);
}

int top() {
  if (ifindhead(db(), ix()) == -1) return -1;
  sss(2);
  sss(0);
  ls.top_flag = 1;
  ls.last_flag = 0;
  dsp_msg("先頭ﾍﾟｰｼﾞです", 1, 0, 0);
  sh.macro_status = -2;
  int r = browse_page(1);
  clear_line(1);
  return r;
}

int bottom() {
  if (ifindtail(db(), ix()) == -1) return -1;
  sss(4);
  sss(0);
  list_notice("最終ﾍﾟｰｼﾞです");
  sh.macro_status = -3;
  ls.last_flag = 1;
  ls.top_flag = 0;
  return browse_back(0, 10);
}

int page_top() {
  paint_row(ls.browse_y, 0);
  sss(7);
  sss(0);
  browse_cursor(0);
  return 1;
}

int page_bottom() {
  paint_row(ls.browse_y, 0);
  sss(9);
  sss(0);
  browse_cursor(std::max(ls.max_line, 0));
  return 1;
}
