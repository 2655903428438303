// Editing the record text in place (the rules are in textbuf.h).
#include "zor/record/textbuf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"

// Edits the current field's text in place in the shared record buffer, where NUL ends a line and
// 0xFF ends a field, and keeps the field's window on the screen in step. insert_text and
// delete_text move the bytes; adjust_tp then shifts the pointers into the buffer and notes the
// changed range. text_refresh lays that range out again through rec.text_ptr, the table of row
// starts, and the jump_ and calc_ functions bring the cursor into view and work out its row and
// column. An edit must therefore fill the opened bytes and set the cursor before it calls
// check_down.
text_buffer_state tb;

namespace {

constexpr unsigned char END_OF_FIELD = 0xFF;

unsigned char byte(const char* p) { return static_cast<unsigned char>(*p); }
int cls(unsigned char c) { return char_tbl[c] & 7; }
bool first_byte(unsigned char c) { return cls(c) == CC_KANJI || cls(c) == CC_KANJI_UNASSIGNED; }
bool line_end(const char* p) { return *p == '\0' || byte(p) == END_OF_FIELD; }
// The ranges a Shift-JIS second byte may have; 0x7F lies between them and is not one.
bool second_byte_ok(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

s_form_field& cur() { return *rec.ff; }
// Also the bounds check for the row arrays: max_next_line is at most ROW_MAX + 1, the last index
// of pend.gone and of the old table in text_refresh.
bool shown() { return rec.ff && rec.ff->dsp_line >= 0 && rec.ff->max_next_line <= ROW_MAX + 1; }

// How the character at p is drawn at column col: its columns and bytes;
// bytes 0 when it cannot start there (it goes to the next row).
struct char_step {
  int width;
  int bytes;
};

char_step step_at(const char* p, int col) {
  unsigned char c = byte(p);
  int k = cls(c);
  // A control character takes two columns, so like a double-byte character it cannot start in the
  // last one and moves whole to the next row.
  if (k == CC_CONTROL) return col >= WIDTH_X - 1 ? char_step{0, 0} : char_step{2, 1};
  if (first_byte(c)) {
    if (col >= WIDTH_X - 1) return {0, 0};
    int b = char_bytes(p);
    return {b == 2 ? 2 : 1, b};
  }
  // With tabstop 8, a tab at column 10 runs to (10 / 8 + 1) * 8 = 16 and is 6 columns wide. The
  // stop is capped at WIDTH_X, so a tab ends its row at the latest and never runs on into the
  // next.
  if (k == CC_TAB) {
    int stop = tabstop > 0 ? tabstop : 1;
    int to = std::min(WIDTH_X, (col / stop + 1) * stop);
    return {std::max(to - col, 1), 1};
  }
  return {1, 1};
}

// The line end (NUL) of the line holding p.
char* end_of_line(char* p) {
  while (!line_end(p)) ++p;
  return p;
}

// The start of the character before p, scanning from `from` (a character
// start of the same line, before p).
char* char_before(char* from, char* p) {
  char* q = from;
  char* last = from;
  while (q < p) {
    last = q;
    q += std::max(1, char_bytes(q));
  }
  return last;
}

// The display row starts of the line starting at `start`.
void line_rows(char* start, std::vector<char*>& rows) {
  rows.clear();
  for (char* r = start; r; r = row_after(r)) rows.push_back(r);
}

// ---- the change waiting to be laid out in the current window

struct pending_change {
  bool on = false;
  char* lo = nullptr;   // first byte changed
  char* hi = nullptr;   // last byte changed (lo for a removal)
  bool gone[ROW_MAX + 2] = {};  // window rows whose start was removed
  bool before_top = false;      // a change came before the window's first row
};
// Several edits may merge here before one text_refresh. The field they belong to is not recorded,
// so text_refresh has to run before rec.ff moves to another field.
pending_change pend;

// p after n bytes were opened (dir 1) or removed (dir -1) at `at`; *gone is
// set when p pointed into the removed bytes.
char* shifted(char* p, char* at, int n, int dir, bool* gone = nullptr) {
  if (!p || p <= at) return p;
  if (dir > 0) return p + n;
  if (p >= at + n) return p - n;
  if (gone) *gone = true;
  return at;
}

void note_change(char* at, int n, int dir) {
  if (!shown()) return;
  char* hi = dir > 0 ? at + n - 1 : at;
  if (!pend.on) {
    pend = pending_change{};
    pend.on = true;
    pend.lo = at;
    pend.hi = hi;
    return;
  }
  // The range noted earlier is first brought to the addresses after this edit, then widened. A
  // change at 50 followed by 3 bytes inserted at 20 gives the range 20 to 53.
  if (dir != 0) {
    pend.lo = shifted(pend.lo, at, n, dir);
    pend.hi = shifted(pend.hi, at, n, dir);
  }
  pend.lo = std::min(pend.lo, at);
  pend.hi = std::max(pend.hi, hi);
}

// ---- drawing the window

bool hardware_scroll() { return delete_line == M98_delete_line || delete_line == M31_delete_line; }

// Draws window row r from its table entry (the table stays as it is).
void draw_row(int r) {
  // put_text is kept from leaving a different start for the next row: text_refresh compares table
  // entries while it draws and needs them unchanged.
  char* keep = rec.text_ptr[r + 1];
  if (rec.text_ptr[r]) put_text(rec.text_ptr[r], r, 1, 0);
  else kprint("", r, 0);
  rec.text_ptr[r + 1] = keep;
}

void draw_rows(int from, int to) {
  for (int r = from; r <= to; ++r) draw_row(r);
}

// The window's table from row `from` down, from the entry at `from`.
void window_fill(int from) {
  s_form_field& x = cur();
  for (int r = from; r <= x.max_line; ++r) rec.text_ptr[r + 1] = rec.text_ptr[r] ? next_row(rec.text_ptr[r]) : nullptr;
}

// The end (exclusive) of the bytes drawn on the row starting at row.
char* row_end(char* row) {
  // On the last row of a line the line end counts as part of the row, so a change to the NUL
  // itself redraws that row.
  char* next = row_after(row);
  return next ? next : end_of_line(row) + 1;
}

// The first window row when the change came before it or removed it:
// the row holding the change, with its number counted from the start.
void relocate_top() {
  s_form_field& x = cur();
  // The clamp keeps the position inside the field, at the latest on its last line end. The row
  // number is counted again from the field's start, since rows before the window may have been
  // added or lost.
  char* top = row_of(std::clamp(pend.lo, x.fdata, x.fdata + x.text_size - 1));
  rec.text_ptr[x.dsp_line] = top;
  x.line = rows_between(x.fdata, top);
}

// The first window row after a change at its very start: a character
// that had moved to this row from the end of the row before may now fit
// there, and the row then starts later (or the line ends in the row
// before, and the window starts one row earlier at the end of the text).
void recheck_top() {
  s_form_field& x = cur();
  char* top = rec.text_ptr[x.dsp_line];
  // A row that starts a line cannot be pulled back into the row before it, so only a wrapped row
  // needs the check.
  if (top == x.fdata || top[-1] == '\0') return;
  char* before = pre_ln_top(top);
  char* again = next_row(before);
  if (!again) {
    again = before;
    --x.line;
  }
  rec.text_ptr[x.dsp_line] = again;
}

void notice_full() { dsp_msg("*** テキストがいっぱいです ***", 1, 1, 1); }

void line_end_mark() {
  s_form_field& x = cur();
  if (!rec.blk_flag || *x.cp != '\0' || (MACHINE != 1 && MACHINE != 2)) return;
  locate(x.px, x.py);
  color(TAG1);
  INT21H_putc(CR);
  null_color();
}

bool in_window() {
  s_form_field& x = cur();
  char* top = rec.text_ptr[x.dsp_line];
  char* after = rec.text_ptr[x.max_next_line];
  // A null entry below the window means the text ends inside it, so the cursor then has no lower
  // limit to pass.
  return top && x.cp >= top && (!after || x.cp < after);
}

// The console's scrolling primitives act on the current field's window.
int seam_dsp_line() { return rec.ff ? rec.ff->dsp_line : 2; }
int seam_max_line() { return rec.ff ? rec.ff->max_line : 2; }
void seam_line_add(int d) {
  if (rec.ff) rec.ff->line += d;
}
void seam_redraw_from(int row) {
  if (shown()) draw_rows(std::max(row, rec.ff->dsp_line), rec.ff->max_line);
}

}  // namespace

// The pending change is dropped together with the state because its pointers refer to the text
// edited before. The region_ hooks let the console's line insertion and deletion work on whichever
// field rec.ff points to at that moment.
void text_buffer_reset() {
  tb = text_buffer_state{};
  pend = pending_change{};
  region_dsp_line = seam_dsp_line;
  region_max_line = seam_max_line;
  region_line_add = seam_line_add;
  region_redraw_from = seam_redraw_from;
}

// ---- characters and rows

int char_bytes(const char* p) {
  if (!p || byte(p) == END_OF_FIELD) return 0;
  if (first_byte(byte(p)) && p[1] != '\0' && byte(p + 1) != END_OF_FIELD) return 2;
  return 1;
}

// Returns where the next row of the same line starts, or null when the line ends in this row. A
// line exactly WIDTH_X columns wide gets one more row holding only its line end, because the full
// row is returned before the NUL is looked at; the cursor then has a place after the last
// character.
char* row_after(char* row) {
  char* p = row;
  int col = 0;
  for (;;) {
    if (line_end(p)) return nullptr;
    char_step s = step_at(p, col);
    if (s.bytes == 0) return p;
    col += s.width;
    p += s.bytes;
    if (col >= WIDTH_X) return p;
  }
}

// Null is passed through, so a chain of calls ends quietly at the end of the text.
char* next_row(char* row) {
  if (!row) return nullptr;
  if (char* r = row_after(row)) return r;
  return next_top(row);
}

int column_of(const char* row, const char* p) {
  const char* q = row;
  int col = 0;
  while (q < p && !line_end(q)) {
    char_step s = step_at(q, col);
    // A p on a second byte gives the column of the character it belongs to.
    if (s.bytes == 0 || q + s.bytes > p) break;
    col += s.width;
    q += s.bytes;
  }
  return col;
}

char* cur_top(char* at) {
  char* p = at;
  while (p > rec.ff->fdata && p[-1] != '\0') --p;
  return p;
}

char* pre_top(char* at) {
  char* t = cur_top(at);
  return t <= rec.ff->fdata ? rec.ff->fdata : cur_top(t - 1);
}

// The last row start strictly before `at`; when `at` starts a line, this is the last row of the
// line before. row_of differs in that it accepts a row starting exactly at `at`.
char* pre_ln_top(char* at) {
  if (at <= rec.ff->fdata) return rec.ff->fdata;
  char* t = cur_top(at);
  if (t == at) t = cur_top(at - 1);
  char* r = t;
  for (;;) {
    char* n = row_after(r);
    if (!n || n >= at) return r;
    r = n;
  }
}

char* row_of(char* at) {
  char* r = cur_top(at);
  for (;;) {
    char* n = row_after(r);
    if (!n || n > at) return r;
    r = n;
  }
}

// Row starts can only be found forwards from a line start, since wrapping depends on the widths
// before it. Each line is therefore laid out once and its rows are taken from the last upwards.
// Going back 4 rows from a line start over a line of 3 rows takes those 3, then the last row of
// the line before it. `moved` is smaller than n when the field's start is reached.
char* page_back(char* at, int n, int* moved) {
  int m = 0;
  char* r = at;
  std::vector<char*> rows;
  while (m < n && r > rec.ff->fdata) {
    char* start = cur_top(r);
    if (start == r) start = cur_top(r - 1);  // r starts a line: the rows of the one before
    line_rows(start, rows);
    std::size_t i = rows.size();
    while (i > 0 && rows[i - 1] >= r) --i;  // rows[i - 1] is the row before r
    while (i > 0 && m < n) {
      r = rows[--i];
      ++m;
    }
  }
  if (moved) *moved = m;
  return r;
}

char* page_forward(char* at, int n, int* moved) {
  int m = 0;
  char* r = at;
  while (m < n) {
    char* next = next_row(r);
    if (!next) break;
    r = next;
    ++m;
  }
  if (moved) *moved = m;
  return r;
}

// Both ends should be row starts; a `to` in the middle of a row counts that row as well.
int rows_between(char* from, char* to) {
  int n = 0;
  for (char* r = from; r && r < to; r = next_row(r)) ++n;
  return n;
}

// The rank by which word movement finds boundaries: blanks and line ends lowest, then signs,
// hiragana, katakana and kanji, and half-width letters and digits highest. A word starts where the
// rank rises from left to right, so hiragana following a kanji stays with its word.
int c_level(const char* at) {
  unsigned char c = byte(at);
  if (c == '\n') return 1;
  if (c <= 0x20) return 2;
  if (char_bytes(at) == 2) {
    int code = (c << 8) | byte(at + 1);
    if (code == 0x8140) return 2;
    if (code < 0x8152) return 3;
    if (code <= 0x815B) return 5;
    if (code <= 0x824E) return 3;
    if (code <= 0x829E) return 5;
    if (code <= 0x833F) return 4;
    return 5;
  }
  if (c >= '0' && c <= '9') return 6;
  if (c <= 0x40 || (c >= 0xA0 && c <= 0xDF)) return 3;
  if (c <= 0x7F) return 6;
  return 3;  // a first byte standing alone
}

// ---- bytes

int insert_text(char* at, int n) {
  if (n <= 0) return 1;
  s_form_field& x = cur();
  long used = rec.last_text - rec.buffer;
  char* room_end = rec.buffer0.data() + rec.buffer0.size();
  if (used + n + 1 >= cfg.BUFFER_AREA - rec.nfield || x.text_size + n + 1 > x.field_size ||
      rec.last_text + n + 1 >= room_end) {
    notice_full();
    return -1;
  }
  // The + 1 takes the byte at last_text along, so the end of the whole text moves too.
  std::memmove(at + n, at, static_cast<std::size_t>(rec.last_text + 1 - at));
  adjust_tp(at, n, 1);
  return 1;
}

void delete_text(char* at, int n) {
  s_form_field& x = cur();
  char* last_end = x.fdata + x.text_size - 1;  // the field's last line end stays
  // With "hello" and its line end (text_size 6), deleting 10 bytes from offset 3 is cut to 5 - 3 =
  // 2 bytes. This keeps a deletion from reaching the next field.
  n = std::min<long>(n, last_end - at);
  if (n <= 0) return;
  std::memmove(at, at + n, static_cast<std::size_t>(rec.last_text + 1 - (at + n)));
  adjust_tp(at, n, -1);
}

// Called after the bytes have moved. Each pointer into the buffer that is kept across edits has to
// be shifted here; one left out would point into the wrong text after the next insertion.
void adjust_tp(char* at, int n, int dir) {
  s_form_field& x = cur();
  int d = dir > 0 ? n : -n;
  for (s_form_field& f : rec.form_desc->ff) {  // the fields before and the current one keep fdata
    f.fdata = shifted(f.fdata, at, n, dir);
    f.cp = shifted(f.cp, at, n, dir);
  }
  for (int k = 0; k < rec.nfield; ++k) rec.field_ptr[k] = rec.form_desc->ff[static_cast<std::size_t>(k)].fdata;
  rec.field_ptr[rec.nfield] = nullptr;
  rec.last_text += d;
  x.text_size = static_cast<unsigned>(static_cast<int>(x.text_size) + d);
  note_change(at, n, dir);
  bool window = shown();
  // Compared before the loop below shifts the table, while both `at` and the row start are still
  // addresses from before the edit.
  if (window && rec.text_ptr[x.dsp_line] && at < rec.text_ptr[x.dsp_line]) pend.before_top = true;
  // Runs over the whole screen, not just this window, because the text of later fields has moved
  // in memory as well.
  for (int r = 0; r <= ROW_MAX + 1; ++r) {
    bool gone = false;
    rec.text_ptr[r] = shifted(rec.text_ptr[r], at, n, dir, &gone);
    if (gone && window && r >= x.dsp_line && r <= x.max_next_line) pend.gone[r] = true;
  }
  blk_begin = shifted(blk_begin, at, n, dir);
  blk_end = shifted(blk_end, at, n, dir);
  tb.IS_MODIFIED = 1;
  // An edit ends the run of vertical moves, so the remembered column starts again from the present
  // one.
  x.mx = x.px;
}

// For bytes overwritten without a change of length: no pointer moves, but the rows still have to
// be laid out again because widths may differ.
void text_changed(char* at, int n) {
  if (n <= 0) return;
  tb.IS_MODIFIED = 1;
  note_change(at, n, 0);
  if (shown() && rec.text_ptr[rec.ff->dsp_line] && at < rec.text_ptr[rec.ff->dsp_line]) pend.before_top = true;
}

void text_refresh() {
  if (!pend.on) return;
  pending_change done = pend;
  pend.on = false;
  if (!shown()) return;
  s_form_field& x = cur();
  // These entries were already shifted by adjust_tp, so a row that only moved in memory compares
  // equal and is not drawn again. A removed row start needs its gone flag, since it collapsed onto
  // `at` and might equal the new start by chance.
  char* old[ROW_MAX + 2];
  for (int r = x.dsp_line; r <= x.max_next_line; ++r) old[r] = rec.text_ptr[r];
  char* top = rec.text_ptr[x.dsp_line];
  if (!top || top > done.lo || done.before_top || done.gone[x.dsp_line]) relocate_top();
  else if (top == done.lo) recheck_top();
  window_fill(x.dsp_line);
  for (int r = x.dsp_line; r <= x.max_line; ++r) {
    char* now = rec.text_ptr[r];
    bool moved = now != old[r] || rec.text_ptr[r + 1] != old[r + 1] || done.gone[r] || done.gone[r + 1];
    bool touched = now && now <= done.hi && done.lo <= row_end(now);  // a byte removed at a row's end too
    if (moved || touched) draw_row(r);
  }
}

void check_down() {
  // The table must be right first, because jump_cur_cp decides from it whether the cursor is in
  // the window.
  text_refresh();
  if (shown()) jump_cur_cp();
}

// ---- typing and deleting

int type_char(const char* ch, int len) {
  if (!shown() || len < 1 || len > 2 || byte(ch) == END_OF_FIELD) return -1;
  s_form_field& x = cur();
  char* cp = x.cp;
  // At a line end even overwrite mode inserts; writing over the NUL would join the line with the
  // next.
  if (rec.INS_MODE || *cp == '\0') {
    if (insert_text(cp, len) != 1) return -1;
    std::memcpy(cp, ch, static_cast<std::size_t>(len));
  } else {
    int old = char_bytes(cp);
    // When the widths in bytes differ, the text is first opened or closed by one byte after the
    // cursor, so the following character is neither overwritten nor left with a stray second byte.
    if (len == 2 && old == 1 && insert_text(cp + 1, 1) != 1) return -1;
    if (len == 1 && old == 2) delete_text(cp + 1, 1);
    std::memcpy(cp, ch, static_cast<std::size_t>(len));
    text_changed(cp, len);
  }
  x.cp = cp + len;
  check_down();
  return 1;
}

int edit_at_cp(int b) {
  if (b < 0x20 || b > 0xFF || b == END_OF_FIELD) return -1;
  char two[2] = {static_cast<char>(b), 0};
  if (!first_byte(static_cast<unsigned char>(b))) return type_char(two, 1);
  int second = getkey();
  if (!second_byte_ok(second)) return -1;  // no double-byte character: both keys dropped
  two[1] = static_cast<char>(second);
  return type_char(two, 2);
}

void char_delete() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* cp = x.cp;
  // The field's last line end cannot be deleted. Any other line end can, which joins the two
  // lines.
  if (*cp == '\0' && byte(cp + 1) == END_OF_FIELD) return;
  int n = std::max(1, char_bytes(cp));
  // Saved before delete_text, which moves the following text over these bytes.
  del_buf(cp, 1);
  delete_text(cp, n);
  check_down();
}

void back_delete() {
  if (!shown() || cur().cp <= cur().fdata) return;
  cursor_left();
  char_delete();
}

int line_insert(bool stay) {
  if (!shown()) return -1;
  s_form_field& x = cur();
  char* cp = x.cp;
  if (insert_text(cp, 1) != 1) return -1;
  *cp = '\0';
  if (!stay) x.cp = cp + 1;
  check_down();
  return 1;
}

void right_delete() {
  if (!shown()) return;
  s_form_field& x = cur();
  // The line end itself stays, so at the end of a line nothing happens.
  int n = static_cast<int>(end_of_line(x.cp) - x.cp);
  if (n <= 0) return;
  dup_to_buffer(x.cp, n);
  check_down();
}

void line_delete() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* row = rec.text_ptr[x.py];
  if (!row) return;
  char* next = next_row(row);
  // Deletes a display row, not a whole line: a wrapped line loses only this row. On the line's
  // last row the range runs to the next line's start and takes the line end with it; on the
  // field's last row the line end stays.
  char* end = next ? next : end_of_line(row);
  int n = static_cast<int>(end - row);
  x.cp = row;
  x.px = 0;
  if (n > 0) dup_to_buffer(row, n);
  check_down();
}

void dup_to_buffer(char* at, int n) {
  if (n <= 0) return;
  // The copy is limited to LINE_BUF_MAX bytes while all n are deleted. The length is kept in
  // dup_len because the text may hold NUL line ends, so the terminator does not mark its end.
  std::size_t keep = static_cast<std::size_t>(std::min(n, LINE_BUF_MAX));
  if (dup_buffer) {
    std::memcpy(dup_buffer, at, keep);
    dup_buffer[keep] = '\0';
    tb.dup_len = keep;
  }
  delete_text(at, n);
}

// A stack with the newest character in front; the oldest ones are dropped once their bytes exceed
// DEL_BUF_MAX. A string taken off stays valid only until the next one is taken, as it lives in one
// static variable.
const std::string* del_buf(const char* at, int push) {
  static std::string taken;
  if (!push) {
    if (tb.c_buf.empty()) return nullptr;
    taken = std::move(tb.c_buf.front());
    tb.c_buf.erase(tb.c_buf.begin());
    tb.g_buf_size -= static_cast<int>(taken.size());
    return &taken;
  }
  std::string ch(at, static_cast<std::size_t>(std::max(1, char_bytes(at))));
  tb.g_buf_size += static_cast<int>(ch.size());
  tb.c_buf.insert(tb.c_buf.begin(), std::move(ch));
  while (tb.g_buf_size > DEL_BUF_MAX) {
    tb.g_buf_size -= static_cast<int>(tb.c_buf.back().size());
    tb.c_buf.pop_back();
  }
  return &tb.c_buf.front();
}

int char_restore() {
  if (!shown()) return 0;
  const std::string* ch = del_buf(nullptr, 0);
  if (!ch) return 0;
  std::string keep = *ch;
  s_form_field& x = cur();
  char* cp = x.cp;
  if (insert_text(cp, static_cast<int>(keep.size())) != 1) {
    tb.c_buf.insert(tb.c_buf.begin(), keep);  // not lost: the next Ctrl-U tries again
    tb.g_buf_size += static_cast<int>(keep.size());
    return -1;
  }
  std::memcpy(cp, keep.data(), keep.size());
  // The cursor stays before the restored character, so repeated calls rebuild the text in order:
  // after deleting a, b, c forwards, c comes back first, then b before it, then a.
  x.cp = cp;
  check_down();
  return 1;
}

void do_field_cls() {
  if (!shown()) return;
  s_form_field& x = cur();
  // Everything but the last line end goes, and neither the character stack nor the line buffer
  // receives a copy.
  int n = static_cast<int>(x.text_size) - 1;
  if (n > 0) delete_text(x.fdata, n);
  x.cp = x.fdata;
  check_down();
}

// ---- the cursor

void cursor_left() {
  if (!shown()) return;
  s_form_field& x = cur();
  if (x.cp <= x.fdata) return;
  char* row = rec.text_ptr[x.py];
  if (row && row < x.cp) {
    x.cp = char_before(row, x.cp);
  } else if (x.cp[-1] == '\0') {
    x.cp -= 1;
  } else {
    // The cursor starts a wrapped row, so the character before it is looked for from the previous
    // row's start, taken from the table or, when that row is above the window, computed.
    char* from = x.py > x.dsp_line && rec.text_ptr[x.py - 1] ? rec.text_ptr[x.py - 1] : pre_ln_top(x.cp);
    x.cp = char_before(from, x.cp);
  }
  jump_cur_cp2();
  line_end_mark();
}

void cursor_right() {
  if (!shown()) return;
  s_form_field& x = cur();
  if (*x.cp == '\0' && byte(x.cp + 1) == END_OF_FIELD) return;
  x.cp += std::max(1, char_bytes(x.cp));
  jump_cur_cp2();
  line_end_mark();
}

void cursor_up() {
  if (!shown()) return;
  s_form_field& x = cur();
  if (!x.scroll_switch && x.py == x.dsp_line) return;
  // Keeps the column aimed at over shorter rows: from column 20 through a row of 5 columns, px
  // becomes 5 but mx stays 20, and the next long row is entered at 20 again. Sideways moves reset
  // mx in calc_px.
  x.mx = std::max(x.mx, x.px);
  if (x.py == x.dsp_line) {
    if (scrl_down() == 0) return;
    calc_cp(x.dsp_line);
  } else {
    calc_cp(x.py - 1);
  }
}

void cursor_down() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* row = rec.text_ptr[x.py];
  if (!row || !next_row(row)) return;
  if (!x.scroll_switch && x.py == x.max_line) return;
  x.mx = std::max(x.mx, x.px);
  if (x.py == x.max_line) {
    if (scrl_up(x.dsp_line) == 0) return;
    calc_cp(x.max_line);
  } else {
    calc_cp(x.py + 1);
  }
}

void cursor_row_start() {
  if (!shown() || !rec.text_ptr[cur().py]) return;
  cur().cp = rec.text_ptr[cur().py];
  calc_px();
}

void cursor_row_end() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* row = rec.text_ptr[x.py];
  if (!row) return;
  char* next = row_after(row);
  // On a wrapped row the place after the last character already belongs to the next row, so the
  // cursor stops on that character.
  x.cp = next ? char_before(row, next) : end_of_line(row);
  calc_px();
}

void word_right() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* p = x.cp;
  int before = c_level(p);
  // Moves until the rank rises or a line end is reached. In 漢字かな漢字 the ranks are 5 5 4 4 5 5, so
  // from the first character the stop is at the fifth.
  for (;;) {
    if (*p == '\0' && byte(p + 1) == END_OF_FIELD) break;
    p += std::max(1, char_bytes(p));
    if (*p == '\0') break;
    int now = c_level(p);
    if (now > before) break;
    before = now;
  }
  x.cp = p;
  jump_cur_cp();
}

void word_left() {
  if (!shown()) return;
  s_form_field& x = cur();
  if (x.cp <= x.fdata) return;
  // The character starts of the cursor's line up to the cursor.
  std::vector<char*> starts;
  for (char* q = cur_top(x.cp); q < x.cp; q += std::max(1, char_bytes(q))) starts.push_back(q);
  auto step_left = [&](char* p) -> char* {
    if (!starts.empty() && starts.back() < p) {
      char* q = starts.back();
      starts.pop_back();
      return q;
    }
    return p > x.fdata ? p - 1 : p;  // onto the line end before the line
  };
  char* p = step_left(x.cp);
  int level = c_level(p);
  while (p > x.fdata && *p != '\0') {
    char* right = p;
    p = step_left(p);
    int now = c_level(p);
    // The rank fell, so the character to the right was the start of the word; from the end of
    // 漢字かな漢字 this stops at the fifth character, as word_right does.
    if (now < level) {
      p = right;
      break;
    }
    level = now;
  }
  x.cp = p;
  jump_cur_cp();
}

// Expects the cursor inside the window. A cursor exactly at a row start belongs to that row, not
// to the end of the one before.
void calc_py() {
  if (!shown()) return;
  s_form_field& x = cur();
  int r = x.dsp_line;
  for (int k = x.dsp_line + 1; k <= x.max_line; ++k) {
    char* p = rec.text_ptr[k];
    if (!p || p > x.cp) break;
    r = k;
  }
  x.py = r;
  calc_px();
}

void calc_px() {
  s_form_field& x = cur();
  char* row = rec.text_ptr[x.py];
  int col = 0;
  if (row) {
    char* q = row;
    while (q < x.cp && !line_end(q)) {
      char_step s = step_at(q, col);
      if (s.bytes == 0) break;
      if (q + s.bytes > x.cp) {  // the cursor was on a second byte
        x.cp = q;
        break;
      }
      col += s.width;
      q += s.bytes;
    }
  }
  x.px = x.mx = col;
}

void calc_cp(int row) {
  if (!shown()) return;
  s_form_field& x = cur();
  row = std::clamp(row, x.dsp_line, x.max_line);
  while (row > x.dsp_line && !rec.text_ptr[row]) --row;
  char* start = rec.text_ptr[row];
  if (!start) return;
  int aim = std::max(x.px, x.mx);
  char* next = row_after(start);
  char* q = start;
  int col = 0;
  char* best = start;
  int best_col = 0;
  // Stops at the last character starting at or before the aimed column: with double-byte
  // characters at 0, 2, 4 and 6, an aim of 5 gives 4. The test against `next` keeps the cursor off
  // the next row's start.
  while (col <= aim) {
    best = q;
    best_col = col;
    if (line_end(q)) break;
    char_step s = step_at(q, col);
    if (s.bytes == 0 || (next && q + s.bytes >= next)) break;
    col += s.width;
    q += s.bytes;
  }
  x.cp = best;
  x.px = best_col;
  x.py = row;
}

void jump_cur_cp() {
  if (!shown()) return;
  if (blk_begin && blk_end && blk_begin > blk_end) std::swap(blk_begin, blk_end);
  s_form_field& x = cur();
  char* top = rec.text_ptr[x.dsp_line];
  char* after = rec.text_ptr[x.max_next_line];
  if (!top) {
    window_show(x.fdata, 0);
  } else if (x.cp < top) {
    char* r = row_of(x.cp);
    int d = rows_between(r, top);
    if (d <= x.field_line - 2) {
      for (int i = 0; i < d; ++i) scrl_down();
    } else {
      int m = 0;
      char* t = page_back(r, x.field_line / 2, &m);
      window_show(t, x.line - d - m);
    }
  } else if (after && x.cp >= after) {
    // The cursor's row, walked to from the row after the window (typing
    // that wraps onto a new row must not walk its whole line each time).
    char* r = after;
    int d = 1;
    for (char* n = next_row(r); n && n <= x.cp; n = next_row(r)) {
      r = n;
      ++d;
    }
    if (d <= x.field_line - 2) {
      for (int i = 0; i < d; ++i) scrl_up(x.dsp_line);
    } else {
      int m = 0;
      char* t = page_back(r, x.field_line / 2, &m);
      // The row after the window has number x.line + field_line and counts as d = 1, hence the -
      // 1.
      window_show(t, x.line + x.field_line + d - 1 - m);
    }
  }
  calc_py();
}

// For moves of one character: a single scroll is tried first, and the full search runs only when
// that does not bring the cursor into the window.
void jump_cur_cp2() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* top = rec.text_ptr[x.dsp_line];
  char* after = rec.text_ptr[x.max_next_line];
  if (top && x.cp < top) scrl_down();
  else if (after && x.cp >= after) scrl_up(x.dsp_line);
  if (in_window()) calc_py();
  else jump_cur_cp();
}

void cursor_home_all() {
  if (!rec.form_desc) return;
  s_form_field* keep = rec.ff;
  for (s_form_field& x : rec.form_desc->ff) {
    if (x.dsp_line < 0) continue;
    // calc_py works on rec.ff, so each field is made current in turn and the real one put back
    // afterwards.
    rec.ff = &x;
    x.cp = rec.text_ptr[x.dsp_line] ? rec.text_ptr[x.dsp_line] : x.fdata;
    calc_py();
  }
  rec.ff = keep;
  ff_fresh();
}

// ---- the window

void scrn_up(int row) {
  s_form_field& x = cur();
  row = std::clamp(row, x.dsp_line, x.max_line);
  // The table is shifted before delete_line, so that a redraw through seam_redraw_from finds the
  // new row starts. x.line is not set here; seam_line_add is the hook for that.
  for (int r = row; r <= x.max_line; ++r) rec.text_ptr[r] = rec.text_ptr[r + 1];
  rec.text_ptr[x.max_next_line] = next_row(rec.text_ptr[x.max_line]);
  if (hardware_scroll())
    for (int r = row; r < x.max_line; ++r) rec.text_max[r] = rec.text_max[r + 1];
  rec.text_max[x.max_line] = WIDTH_X;
  delete_line(row);
}

void scrn_down() {
  s_form_field& x = cur();
  // Needs a window that does not already start at the field's start, which scrl_down checks before
  // calling.
  char* before = pre_ln_top(rec.text_ptr[x.dsp_line]);
  for (int r = x.max_next_line; r > x.dsp_line; --r) rec.text_ptr[r] = rec.text_ptr[r - 1];
  rec.text_ptr[x.dsp_line] = before;
  if (hardware_scroll())
    for (int r = x.max_line; r > x.dsp_line; --r) rec.text_max[r] = rec.text_max[r - 1];
  rec.text_max[x.dsp_line] = WIDTH_X;
  insert_line(x.dsp_line);
}

int scrl_up(int row) {
  if (!shown()) return 0;
  s_form_field& x = cur();
  if (!rec.text_ptr[x.max_next_line]) return 0;
  scrn_up(row);
  if (hardware_scroll()) draw_row(x.max_line);
  return 1;
}

int scrl_down() {
  if (!shown()) return 0;
  s_form_field& x = cur();
  char* top = rec.text_ptr[x.dsp_line];
  if (!top || top <= x.fdata || x.line <= 0) return 0;
  scrn_down();
  if (hardware_scroll()) draw_row(x.dsp_line);
  else draw_rows(x.dsp_line, x.max_line);
  return 1;
}

// The caller must pass the row number that belongs to `top`; it is not checked against the text.
// The cursor is not moved, so calc_py has to follow once it lies in the new window.
void window_show(char* top, int line) {
  if (!shown()) return;
  s_form_field& x = cur();
  x.line = std::max(line, 0);
  rec.text_ptr[x.dsp_line] = top ? top : x.fdata;
  window_fill(x.dsp_line);
  draw_rows(x.dsp_line, x.max_line);
}

void ctrl_c() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* next = rec.text_ptr[x.max_next_line];
  if (!next) return;
  // Pages do not overlap: the row below the window becomes the first one. When nothing follows the
  // window, the cursor stays too.
  window_show(next, x.line + x.field_line);
  x.cp = next;
  calc_py();
}

void ctrl_r() {
  if (!shown()) return;
  s_form_field& x = cur();
  char* top = rec.text_ptr[x.dsp_line];
  if (!top || top <= x.fdata || x.line <= 0) {
    if (top != x.fdata || x.line != 0) window_show(x.fdata, 0);
    x.cp = x.fdata;
    calc_py();
    return;
  }
  int m = 0;
  char* t = page_back(top, x.field_line, &m);
  window_show(t, x.line - m);
  x.cp = t;
  calc_py();
}

int field_scroll_rows(int direction) {
  if (!shown()) return 0;
  // Scrolls at least one row even for a setting of 0 or less, and stops early at either end of the
  // text. The cursor's position is not updated here.
  for (int i = 0; i < std::max(cfg.option_scroll_line, 1); ++i) {
    int r = direction > 0 ? scrl_up(rec.ff->dsp_line) : scrl_down();
    if (r == 0) break;
  }
  return 0;
}

int field_page_move(int direction) {
  if (direction > 0) ctrl_c();
  else ctrl_r();
  return 0;
}
