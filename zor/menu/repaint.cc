/*
 * Restores screen rows from the record form's state rather than from a saved copy of the screen.
 * chg sorts each row of a range into title, message, tag, bar, text or blank and passes it to the
 * matching helper, while recover_dsp clears everything and redraws the whole form. The helpers
 * that draw a field point rec.ff at it for the display calls and then put the old value back, so
 * the current field is the same after a repaint.
 */
#include "zor/menu/repaint.h"


#include "zor/console/console.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"

namespace {

bool filter_on() { return hooks.filter_on && hooks.filter_on(); }

void mode_marks() {
  if (hooks.dsp_kensaku) hooks.dsp_kensaku(filter_on() ? 1 : 0);
  if (rec.now_edit == 1) dsp_edit_append();
  else if (rec.now_edit == 0) dsp_sentaku(0);
}

void clear_row(int r) {
  locate(0, r);
  null_color();
  jprint("\x1b[K");
}

// The shown field whose tag row or text rows hold row r, and the bar row.
s_form_field* field_at(int r, bool& tag_row, int& bar_row) {
  tag_row = false;
  bar_row = -1;
  s_form_field* hit = nullptr;
  if (!rec.form_desc) return nullptr;
  for (int pos = 0; pos < rec.nfield; ++pos) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])];
    if (x.dsp_line < 0) continue;
    // Each shown field overwrites this, so it ends as the row under the last shown field in
    // arrange order; a hit therefore must not end the loop early. With dsp_line 5 and
    // max_next_line 8, row 4 is the tag row and rows 5 to 7 are text.
    bar_row = x.max_next_line;
    if (r == x.dsp_line - 1) {
      tag_row = true;
      hit = &x;
    } else if (r >= x.dsp_line && r < x.max_next_line) {
      hit = &x;
    }
  }
  return hit;
}

void repaint_tag_row(s_form_field& x) {
  s_form_field* keep = rec.ff;
  rec.ff = &x;
  dsp_pre_tag();
  dsp_tag(&x == keep);
  rec.ff = keep;
  if (x.scroll_switch) {
    x.triangle = 0;
    dsp_field_indicator(x);
  }
}

void repaint_text_row(s_form_field& x, int r) {
  clear_row(r);
  rec.text_max[r] = 0;
  s_form_field* keep = rec.ff;
  rec.ff = &x;
  // Kept across put_text so that drawing this one row leaves the next row's start pointer as it
  // was; chg reads that pointer when it goes on to row r + 1.
  char* after = rec.text_ptr[r + 1];
  if (rec.text_ptr[r]) put_text(rec.text_ptr[r], r, 1, 0);
  rec.text_ptr[r + 1] = after;
  rec.ff = keep;
}

}  // namespace

void chg(int r1, int r2) {
  // Rows outside 0..ROW_MAX are skipped, so a caller may pass a range that overhangs the screen.
  for (int r = r1; r <= r2 && r <= ROW_MAX; ++r) {
    if (r < 0) continue;
    if (r == 0) {
      clear_row(0);
      file_name_dsp();
      mode_marks();
      continue;
    }
    if (r == 1) {
      clear_line(1);
      continue;
    }
    bool tag_row = false;
    int bar_row = -1;
    s_form_field* x = field_at(r, tag_row, bar_row);
    if (x && tag_row) repaint_tag_row(*x);
    else if (r == bar_row) form_bar(r);
    else if (x) repaint_text_row(*x, r);
    else clear_row(r);
  }
}

int recover_dsp() {
  jprint("\x1b[2J\x1b[;H");
  file_name_dsp();
  mode_marks();
  gamen(rec.current_field, 1);
  for (int r = 0; r <= ROW_MAX; ++r) rec.text_max[r] = 0;
  // Without data the row pointers are dropped, so a later chg leaves those text rows blank instead
  // of drawing from old pointers.
  if (rec.form_desc && rec.form_desc->no_data_flag)
    for (char*& p : rec.text_ptr) p = nullptr;
  return dsp_current_record();
}

void INT21H_cprint(const char* c1, const char* c2, const char* text) {
  color(c1);
  jprint(text);
  if (c2 && *c2) color(c2);
  else null_color();
}

void INT21H_nprint(int n) {
  for (int i = 0; i < n; ++i) jprint("\r\n");
}
