// The search filter: the indicator, testing the current record, the
// filtered moves of the record-selection mode, and the hooks.
#include "zor/search/filter.h"

#include <cstring>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/search/condition.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"
#include "zor/search/internal.h"

filter_state flt;

namespace {

// The current record as the engine stores it, read for testing.
std::vector<char> stored_bytes;
std::vector<char*> stored_fields;

bool physical() { return rec.index && rec.index->index_nbr == 0; }

// A notice on the message line, cleared by the next command.
void notice(const char* text) {
  dsp_msg(text, 1, 0, 0);
  sh.message_shown = 1;
}

int isam_step(int direction) {
  return direction > 0 ? ifindnext(rec.db, rec.index) : ifindprev(rec.db, rec.index);
}

}  // namespace

// ---- reading and testing

int read_stored_record() {
  int len = 0;
  if (igetreclen(rec.db, rec.index, &len) != 1 || len < 0) return -1;
  stored_bytes.assign(static_cast<std::size_t>(len) + 1, '\0');
  stored_fields.assign(static_cast<std::size_t>(rec.nfield) + 1, nullptr);
  return igetrec(rec.db, rec.index, stored_fields.data(), stored_bytes.data(), len + 1) == 1 ? 1 : -1;
}

const char* const* stored_record_fields() { return stored_fields.data(); }

// 1 passes, 0 fails, -1 ESC, -2 the record could not be read. The record is
// tested where the engine holds it, without a copy.
int test_current(int esc_check) {
  if (kensaku.kensaku_field_no == -1) return 0;
  const char* bytes = nullptr;
  int len = 0;
  if (ipeekrec(rec.db, rec.index, &bytes, &len) != 1) return -2;
  return str_condition(std::string_view(bytes, static_cast<std::size_t>(len)), rec.nfield, esc_check);
}

int filter_test(int esc_check) {
  int r = test_current(esc_check);
  return r == -2 ? 0 : r;
}

// Places the span of the last test (on the stored record) on the record
// view's buffer, which must hold the same record: the offset inside the
// field is the same in both forms.
void place_highlight() {
  rec.blk_flag = 0;
  int f = kensaku.blk_field;
  if (!kensaku.blk_flag || f < 0 || f >= rec.nfield) return;
  std::ptrdiff_t offset = kensaku.blk_offset;
  std::ptrdiff_t length = kensaku.blk_length;
  if (load_current_record() != 1) return;
  const s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(f)];
  if (offset < 0 || length < 0 || offset + length > static_cast<std::ptrdiff_t>(x.text_size)) return;
  blk_begin = x.fdata + offset;
  blk_end = blk_begin + length;
  rec.blk_flag = 1;
}

int filter_mark() {
  rec.blk_flag = 0;
  int r = test_current(0);
  if (r == 1) place_highlight();
  return r == -2 ? 0 : r;
}

namespace {

// What a scan's visitor keeps of the record it stopped on.
struct scan_state {
  int esc_check = 0;
  int verdict = 0;  // str_condition's result on the last record tested
};

// Tests a record where the engine holds it; a pass or ESC stops the scan.
bool scan_visit(void* ctx, const char* bytes, int len) {
  auto* scan = static_cast<scan_state*>(ctx);
  scan->verdict = str_condition(std::string_view(bytes, static_cast<std::size_t>(len)), rec.nfield, scan->esc_check);
  return scan->verdict != 0;
}

// Steps (+1 / -1) from the current record until one passes: 1, -1, -2,
// -3, -5 (ESC: the index on the record being tested).
int scan_on(int direction, int esc_check) {
  scan_state scan{esc_check, 0};
  int r = ivisitrecs(rec.db, rec.index, direction, scan_visit, &scan);
  if (r == -1) return -1;
  if (r != 1) return direction > 0 ? -3 : -2;
  return scan.verdict == 1 ? 1 : -5;
}

}  // namespace

int filter_step(int direction, int esc_check) {
  if (!flt.kensaku_flg) {
    int r = isam_step(direction);
    if (r == -1) return -1;
    return r == 1 ? 1 : direction > 0 ? -3 : -2;
  }
  return scan_on(direction, esc_check);
}

// ---- the indicator

std::string kensaku_core_text() {
  const std::string& t = kensaku.kensaku_buffer;
  if (kensaku.kensaku_op == 'F') return t;
  if (!t.empty() && t[0] == '[') {
    std::size_t close = sjis_find(t, ']');
    if (close == std::string::npos) return t;
    std::string out = t.substr(1, close - 1) + ":";
    if (kensaku.kensaku_op == '*') return out;
    std::size_t rest = close + 1;
    if (rest < t.size() && t[rest] == '%') rest = std::min(t.size(), rest + 2);
    return out + t.substr(rest);
  }
  if (!t.empty() && t[0] == '%') return t.substr(std::min<std::size_t>(2, t.size()));
  return t;
}

namespace {

// Writes the condition in TAG2 from the cursor, cut at column `room`.
void write_core(int room) {
  color(TAG2);
  std::string text = kensaku_core_text();
  if (room < 0) room = 0;
  jprint(text.substr(0, sjis_cut(text, static_cast<std::size_t>(room))).c_str());
  null_color();
}

}  // namespace

void dsp_kensaku_core() { write_core(WIDTH_X); }

void dsp_kensaku(int on) {
  if (on == 1) {
    draw_coloured(TAG4, 6, 0, "検");
    draw_clear_row(1);
    locate(0, 1);
    std::string head = std::string("《") + (str_kensaku(kensaku.kensaku_op) ? str_kensaku(kensaku.kensaku_op) : "") + "》";
    jprint(head.c_str());
    write_core(WIDTH_X - static_cast<int>(head.size()));
    flt.now_status = 1;
  } else if (on == 2 || on == 3) {
    int status = on == 2 ? 3 : 2;  // 3: "↓" shown, 2: "↑"
    if (flt.now_status == status) return;
    draw_coloured(TAG3, 6, 0, on == 2 ? "↓" : "↑");
    flt.now_status = status;
  } else if (flt.now_status) {
    draw_text(6, 0, "  ");
    draw_clear_row(1);
    flt.now_status = 0;
  }
}

void filter_set(int on) {
  flt.kensaku_flg = on && kensaku.kensaku_field_no != -1 ? 1 : 0;
  flt.KENSAKU_TERM = 0;
  flt.KENSAKU_ALREADY_DSP = 0;
}

void kensaku_switch() {
  if (kensaku.kensaku_field_no == -1) return;
  filter_set(!flt.kensaku_flg);
  rec.blk_flag = 0;
  dsp_kensaku(flt.kensaku_flg ? 1 : 0);
  if (!flt.kensaku_flg) top_bottom_write();
}

// ---- the selection mode's moves

namespace {

int show_record() {
  int r = dsp_current_record();
  ff_fresh();
  return r;
}

// Shows the record that just passed, its match highlighted.
int show_match() {
  place_highlight();
  return show_record();
}

}  // namespace

int filter_move(int direction) {
  bool forward = direction > 0;
  int bit = forward ? 2 : 1;
  const char* end_text = forward ? "最終ﾚｺｰﾄﾞです" : "先頭ﾚｺｰﾄﾞです";
  int end_status = forward ? -3 : -2;
  if (!forward && physical()) {
    dsp_msg("フィジカルインデックスでは→移動はできません。^T のみ可能", 1, 1, 1);
    return 1;
  }
  if (!flt.KENSAKU_ALREADY_DSP) sss(0);
  for (;;) {
    if ((flt.KENSAKU_TERM & bit) && (forward ? at_bottom() : at_top())) {
      dsp_kensaku(1);
      notice(end_text);
      sh.macro_status = end_status;
      sss(0);
      return show_record() == -1 ? -1 : 1;
    }
    int r = isam_step(direction);
    if (r == -1) return -1;
    if (r != 1) {
      sss(1);
      sh.macro_status = end_status;
      if (flt.KENSAKU_ALREADY_DSP) {
        notice(end_text);
        flt.KENSAKU_TERM |= bit;
        sss(forward ? 4 : 2);
      } else {
        notice("該当ﾚｺｰﾄﾞはありません");
      }
      return show_record() == -1 ? -1 : 1;
    }
    dsp_kensaku(forward ? 2 : 3);
    int t = test_current(1);
    if (t == -2) return -1;
    if (t == -1) {
      notice("検索を中止しました");
      sss(1);
      return show_record() == -1 ? -1 : 1;
    }
    if (t == 1) {
      flt.KENSAKU_ALREADY_DSP = 1;
      sss(0);
      return show_match() == -1 ? -1 : 1;
    }
  }
}

int filter_end(int direction) {
  bool first = direction < 0;
  rec.blk_flag = 0;
  sss(0);
  int r = first ? ifindhead(rec.db, rec.index) : ifindtail(rec.db, rec.index);
  if (r == -1) return -1;
  int t = 0;
  if (r == 1) {
    dsp_kensaku(first ? 2 : 3);
    t = test_current(1);
    if (t == -2) return -1;
    if (t == 0) {
      int s = scan_on(first ? 1 : -1, 1);
      if (s == -1) return -1;
      t = s == 1 ? 1 : s == -5 ? -1 : 0;
    }
  }
  if (t != 1) {
    sss(1);
    notice(t == -1 ? "検索を中止しました" : "該当ﾚｺｰﾄﾞはありません");
    return show_record() == -1 ? -1 : 1;
  }
  sss(first ? 2 : 4);
  flt.KENSAKU_TERM |= first ? 1 : 2;
  flt.KENSAKU_ALREADY_DSP = 1;
  sss(0);
  if (show_match() == -1) return -1;
  dsp_kensaku(1);
  notice(first ? "先頭ﾚｺｰﾄﾞです" : "最終ﾚｺｰﾄﾞです");
  sh.macro_status = first ? -2 : -3;
  return 1;
}

// ---- the key poll of long scans

int filter_poll() {
  int k = kb_hit();
  if (k == 0) return -1;
  if (k != KEY_ESC) put_queue(k);  // kept for the next command
  return k;
}
