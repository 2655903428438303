// Record display: loading the current record and drawing the form.
#include "zor/record/display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"

namespace {

constexpr unsigned char END_OF_FIELD = 0xFF;

int cls(unsigned char c) { return char_tbl[c] & 7; }
bool kanji_class(unsigned char c) { return cls(c) == CC_KANJI || cls(c) == CC_KANJI_UNASSIGNED; }

// The last byte the buffer may hold (one before its end, for a final NUL).
char* buffer_limit() { return rec.buffer0.data() + rec.buffer0.size() - 1; }

bool physical() { return rec.index && rec.index->index_nbr == 0; }

// ---- loading

// Copies one stored value into the buffer at `at` in memory form; the end.
char* store_field(char* at, const char* value, s_form_field& x) {
  std::size_t len = value ? std::strlen(value) : 0;
  x.start_fld_size = static_cast<int>(len) + 1;
  bool ends_with_lf = len > 0 && value[len - 1] == '\n';
  std::size_t need = len + (ends_with_lf ? 1 : 2);
  if (at + need > buffer_limit()) {  // cannot happen with the slack; stay inside regardless
    len = 0;
    ends_with_lf = false;
    need = 2;
  }
  if (len) std::memcpy(at, value, len);
  if (ends_with_lf) {
    at[len] = static_cast<char>(END_OF_FIELD);
  } else {
    at[len] = '\0';
    at[len + 1] = static_cast<char>(END_OF_FIELD);
  }
  x.fdata = x.cp = at;
  x.text_size = static_cast<unsigned>(need - 1);
  return at + need;
}

// Each field's counts from the memory form (after store_field, or for a
// reload of the buffer as it stands).
void measure_fields(bool reset_column) {
  s_form_field* keep = rec.ff;
  for (s_form_field& x : rec.form_desc->ff) {
    if (reset_column) x.px = 0;
    rec.ff = &x;
    x.total_line = ccount();
  }
  rec.ff = keep;
}

// Rescans the buffer as it stands (memory form): fields end at 0xFF.
void rescan_buffer() {
  char* p = rec.buffer;
  char* limit = buffer_limit();
  for (int k = 0; k < rec.nfield; ++k) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(k)];
    char* start = p;
    while (p < limit && static_cast<unsigned char>(*p) != END_OF_FIELD) ++p;
    x.fdata = x.cp = start;
    x.text_size = static_cast<unsigned>(p - start);
    rec.field_ptr[k] = start;
    if (p < limit) ++p;
  }
  rec.field_ptr[rec.nfield] = nullptr;
  rec.last_text = p;
  *p = '\0';
}

// Puts the index on a record if it is off the ends; false when the
// database has none.
bool onto_a_record() {
  int st = rec.index->position_status;
  if (st == -2 || st == -3) {
    if (physical()) ifindhead(rec.db, rec.index);
    else ifindprev(rec.db, rec.index);
  }
  return rec.index->position_status == 1;
}

void show_empty_database() {
  if (!rec.form_desc->no_data_flag) dsp_msg("登録ﾚｺｰﾄﾞ数が 0 になりました", 1, 1, 0);
  clear_all_field(0);
  clear_line(1);
  rec.form_desc->no_data_flag = 1;
}

// Steps until the position is on a record: 1, or -1.
int settle_position() {
  for (int steps = 0; steps <= 3; ++steps) {
    int st = rec.index->position_status;
    if (st == 1) return 1;
    int r = st == -2 ? ifindnext(rec.db, rec.index) : ifindprev(rec.db, rec.index);
    if (r == -1) {
      dsp_index_corrupt();
      return -1;
    }
  }
  return -1;
}

std::vector<char> raw_record;
std::vector<char*> raw_fields;

// Reads the current record into raw_record (cut at the buffer's room): 1,
// or the igetrec result.
int read_raw(int* length) {
  int len = 0;
  int r = igetreclen(rec.db, rec.index, &len);
  if (r != 1) return r;
  int room = cfg.BUFFER_AREA - 2 * rec.nfield - 1;
  rec.truncated = len >= room;
  if (rec.truncated) len = std::max(room, 0);
  raw_record.assign(static_cast<std::size_t>(len) + 1, '\0');
  raw_fields.assign(static_cast<std::size_t>(rec.nfield) + 1, nullptr);
  *length = len;
  return igetrec(rec.db, rec.index, raw_fields.data(), raw_record.data(), len + 1);
}

// The record read, or one more try from the first (last) record.
int read_with_retry(int* length) {
  if (read_raw(length) == 1) return 1;
  int move = cfg.BACK_START && !physical() ? ifindtail(rec.db, rec.index) : ifindhead(rec.db, rec.index);
  if (move == 1 && read_raw(length) == 1) return 1;
  zor_stderrf("igetrec_error!!\n %X %X %d %d", *length, isam_errno, move, cberrcode);
  return -1;
}

// The engine's copy into the buffer in memory form.
void build_buffer(int length) {
  char* at = rec.buffer;
  for (int k = 0; k < rec.nfield; ++k) {
    const char* value = raw_fields[static_cast<std::size_t>(k)];
    // A field the cut read left out is an empty value.
    at = store_field(at, value ? value : "\n", rec.form_desc->ff[static_cast<std::size_t>(k)]);
    rec.field_ptr[k] = rec.form_desc->ff[static_cast<std::size_t>(k)].fdata;
  }
  rec.field_ptr[rec.nfield] = nullptr;
  rec.last_text = at;
  *at = '\0';
  rec.record_length = length;
}

}  // namespace

bool load_values(const std::vector<std::string>& values) {
  if (!rec.form_desc || values.size() != static_cast<std::size_t>(rec.nfield)) return false;
  long length = 0;
  for (const std::string& v : values) length += static_cast<long>(v.size()) + 1;
  if (length >= cfg.BUFFER_AREA - 2 * rec.nfield - 1) return false;
  char* at = rec.buffer;
  for (int k = 0; k < rec.nfield; ++k) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(k)];
    at = store_field(at, values[static_cast<std::size_t>(k)].c_str(), x);
    rec.field_ptr[k] = x.fdata;
  }
  rec.field_ptr[rec.nfield] = nullptr;
  rec.last_text = at;
  *at = '\0';
  rec.record_length = static_cast<int>(length);
  rec.truncated = 0;
  measure_fields(true);
  return true;
}

int load_current_record() {
  for (char*& p : rec.text_ptr) p = nullptr;
  if (rec.now_edit == -10) {
    rescan_buffer();
    measure_fields(true);
    return 1;
  }
  if (!onto_a_record()) return 0;
  rec.form_desc->no_data_flag = 0;
  if (settle_position() != 1) return -1;
  int length = 0;
  if (read_with_retry(&length) != 1) return -1;
  build_buffer(length);
  measure_fields(false);
  return 1;
}

// ---- drawing

void dsp_field_indicator(s_form_field& x) {
  int row = x.dsp_line - 1;
  if (x.total_line > x.field_line) {
    locate(0, row);
    color(TAG9);
    if (!x.triangle) jprint("▼");
    x.triangle = 1;
  } else if (x.triangle) {
    locate(0, row);
    color(TAG8);
    jprint(cfg.ami_no_moto_org.c_str());
    x.triangle = 0;
  }
  color(TAG9);
  locate(x.tag_len >= 13 ? x.tag_len + 4 : 16, row);
  char buf[48];
  std::snprintf(buf, sizeof buf, "[%4d]", x.total_line % 10000);
  jprint(buf);
  if (physical()) {
    std::snprintf(buf, sizeof buf, "\x1b[1C  %08lX", static_cast<unsigned long>(rec.index->phys_ptr));
    jprint(buf);
  }
  null_color();
}

namespace {

void draw_fields() {
  bool edit_context = rec.now_edit != 0 && rec.now_edit != -10;
  s_form_field* keep = rec.ff;
  for (int pos = 0; pos < rec.nfield; ++pos) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])];
    if (x.dsp_line < 0) continue;
    rec.ff = &x;
    if (edit_context) {
      dsp_field_page(rec.text_ptr[x.dsp_line], x.dsp_line);
    } else {
      x.line = 0;
      dsp_field_page(x.fdata, x.dsp_line);
    }
    if (x.scroll_switch) dsp_field_indicator(x);
  }
  rec.ff = keep;
}

}  // namespace

int dsp_current_record() {
  if (!rec.form_desc || !rec.db || !rec.index) return -1;
  if (rec.now_edit != 1 && rec.now_edit != 4) {
    int r = load_current_record();
    if (r == 0) {
      show_empty_database();
      return 1;
    }
    if (r < 0) return -1;
    if (rec.now_edit == 15) return 1;
  }
  if (rec.form_desc->no_data_flag) clear_all_field(0);
  draw_fields();
  ff_fresh();
  if (rec.truncated) dsp_msg("ﾊﾞｯﾌｧ領域まで読み込みました。", 1, 1, 1);
  return 1;
}

// ---- the empty form

namespace {

// The next serial number: the last record of "$BANGO" read as a decimal
// number (leading zeros allowed) plus one; 1 when it has no record.
long next_serial(int field) {
  Index_Obj* bango = ihandle(rec.db, "$BANGO");
  if (!bango || ifindtail(rec.db, bango) != 1) return 1;
  int len = 0;
  if (igetreclen(rec.db, bango, &len) != 1 || len < 0) return 1;
  std::vector<char> buf(static_cast<std::size_t>(len) + 1);
  std::vector<char*> fields(static_cast<std::size_t>(rec.nfield) + 1, nullptr);
  if (igetrec(rec.db, bango, fields.data(), buf.data(), len + 1) != 1) return 1;
  const char* v = fields[static_cast<std::size_t>(field)];
  long n = 0;
  for (; v && *v >= '0' && *v <= '9' && n < 100000000L; ++v) n = n * 10 + (*v - '0');
  return n + 1;
}

}  // namespace

void clear_all_field(int flag) {
  char* walk = rec.buffer;
  s_form_field* keep = rec.ff;
  for (int k = 0; k < rec.nfield; ++k) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(k)];
    x.fdata = x.cp = walk;
    if (flag == 1 && x.renban && x.dsp_line >= 0) {
      char digits[24];
      int n = std::snprintf(digits, sizeof digits, "%05ld", next_serial(k));
      std::memcpy(walk, digits, static_cast<std::size_t>(n));
      walk += n;
      x.text_size = static_cast<unsigned>(n + 1);
    } else {
      x.text_size = 1;
    }
    walk[0] = '\0';
    walk[1] = static_cast<char>(END_OF_FIELD);
    walk += 2;
    x.total_line = x.scroll_switch ? 1 : 0;
    x.start_fld_size = -1;
    rec.field_ptr[k] = x.fdata;
  }
  rec.field_ptr[rec.nfield] = nullptr;
  rec.last_text = walk;
  *walk = '\0';
  for (int pos = 0; pos < rec.nfield; ++pos) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])];
    if (x.dsp_line < 0) continue;
    rec.ff = &x;
    rec.text_ptr[x.dsp_line] = x.fdata;
    x.line = 0;
    x.px = 0;
    x.py = x.dsp_line;
    rec.text_ptr[x.dsp_line + 1] = nullptr;
    if (x.scroll_switch) {
      locate(0, x.dsp_line - 1);
      color(TAG8);
      jprint(rec.ami.c_str());
      null_color();
      x.triangle = 0;
      dsp_tag(pos == rec.current_field);
    }
    for (int r = x.dsp_line; r < x.max_next_line; ++r) {
      locate(0, r);
      color(TAG0);
      jprint(rec.white.c_str());
      rec.text_max[r] = WIDTH_X;
    }
    null_color();
    dsp_field_page(x.fdata, x.dsp_line);
  }
  rec.ff = keep;
  ff_fresh();
}

// ---- text rows

char* next_top(char* address) {
  if (!address) return nullptr;
  char* limit = buffer_limit();
  char* p = address;
  while (p < limit && *p != '\0' && static_cast<unsigned char>(*p) != END_OF_FIELD) ++p;
  if (p >= limit || static_cast<unsigned char>(*p) == END_OF_FIELD) return nullptr;
  ++p;
  if (p >= limit || static_cast<unsigned char>(*p) == END_OF_FIELD) return nullptr;
  return p;
}

void dsp_field_page(char* address, int row) {
  s_form_field* x = rec.ff;
  if (!x) return;
  while (row < x->max_next_line && row <= ROW_MAX) {
    if (!address) {
      kprint("", row, 0);
      rec.text_ptr[row] = nullptr;
      rec.text_ptr[row + 1] = nullptr;
      ++row;
      continue;
    }
    int used = put_text(address, row, 0, 0);
    if (used <= 0) break;
    row += used;
    address = row <= ROW_MAX ? rec.text_ptr[row] : nullptr;
  }
}

namespace {

// The block's bounds in order, or null when none is marked.
void block_bounds(const char*& lo, const char*& hi) {
  lo = hi = nullptr;
  if (!rec.blk_flag || !blk_begin || !blk_end) return;
  lo = std::min<const char*>(blk_begin, blk_end);
  hi = std::max<const char*>(blk_begin, blk_end);
}

// Composes and writes the rows of one text line.
struct line_painter {
  int row;
  int rows_left;
  bool cont;
  bool first_row = true;
  int col;
  bool in_block = false;
  const char* lo = nullptr;
  const char* hi = nullptr;

  void escape(const char* text) {
    rec.dsp_buffer += text;
    rec.dsp_esc_len += static_cast<int>(std::strlen(text));
  }
  void block_edge(const char* p) {
    if (!lo) return;
    bool inside = p >= lo && p < hi;
    if (inside == in_block) return;
    in_block = inside;
    if (inside) {
      escape("\x1b[");
      escape(TAG13);
      escape("m");
    } else {
      escape("\x1b[m\x1b[");
      escape(TAG0);
      escape("m");
    }
  }
  void write_row() {
    if (first_row && cont) kprint2(rec.dsp_buffer.c_str(), row, 0);
    else kprint(rec.dsp_buffer.c_str(), row, 0);
    first_row = false;
    rec.dsp_buffer.clear();
    rec.dsp_esc_len = 0;
    in_block = false;  // a row starts in TAG0; block_edge() marks it again
    ++row;
    --rows_left;
    col = 0;
  }
  void put(char c, int width) {
    rec.dsp_buffer += c;
    col += width;
  }
};

}  // namespace

int put_text(char* address, int row, int n, int cont) {
  s_form_field* x = rec.ff;
  if (!address || !x || row > ROW_MAX) return 0;
  if (n == 0) n = x->max_next_line - row;
  if (n <= 0) return 0;
  line_painter lp{row, n, cont == 1, true, cont == 1 ? x->px : 0};
  block_bounds(lp.lo, lp.hi);
  if (!cont) rec.text_ptr[row] = address;
  rec.dsp_buffer.clear();
  rec.dsp_esc_len = 0;
  char* limit = buffer_limit();
  char* p = address;
  int start_row = row;
  for (;;) {
    lp.block_edge(p);
    unsigned char c = p < limit ? static_cast<unsigned char>(*p) : END_OF_FIELD;
    if (c == 0 || c == END_OF_FIELD) {
      if ((MACHINE == 1 || MACHINE == 2) && lp.col < WIDTH_X) lp.put(static_cast<char>(CR), 1);
      lp.write_row();
      if (cont) return lp.row - start_row;
      // The row after holds the next line (also below the rows allowed, so
      // that the entry after a window says whether more text follows).
      if (lp.row <= ROW_MAX + 1) rec.text_ptr[lp.row] = c == END_OF_FIELD ? nullptr : next_top(address);
      return lp.row - start_row;
    }
    int k = cls(c);
    if (k == CC_CONTROL || kanji_class(c)) {
      if (lp.col >= WIDTH_X - 1) {
        lp.put(' ', 1);  // the mark or character starts the next row
      } else if (k == CC_CONTROL) {
        lp.put('^', 1);
        lp.put(static_cast<char>(c + 64), 1);
        ++p;
      } else if (p + 1 < limit && p[1] != '\0' && static_cast<unsigned char>(p[1]) != END_OF_FIELD) {
        lp.put(static_cast<char>(c), 1);
        lp.put(p[1], 1);
        p += 2;
      } else {
        lp.put('?', 1);  // a first byte without its second: shown, never joined
        ++p;
      }
    } else if (k == CC_TAB) {
      int stop = tabstop > 0 ? tabstop : 1;
      int to = std::min(WIDTH_X, (lp.col / stop + 1) * stop);
      while (lp.col < to) lp.put(' ', 1);
      ++p;
    } else {
      lp.put(static_cast<char>(c), 1);
      ++p;
    }
    if (lp.col >= WIDTH_X) {
      lp.write_row();
      if (lp.row <= ROW_MAX + 1) rec.text_ptr[lp.row] = p;
      if (lp.rows_left <= 0) return lp.row - start_row;
    }
  }
}

int count_rows(const char* line) {
  int rows = 0;
  for (char* r = const_cast<char*>(line); r; r = row_after(r)) ++rows;
  return rows;
}

namespace {

// Writes a composed row from column x in TAG0 and blanks what the row held
// beyond it before; the row's width is remembered.
void print_row(const char* text, int x, int row, int extra) {
  if (row < 0 || row > ROW_MAX) return;
  locate(x, row);
  color(TAG0);
  int width = x + INT21H_withCR_print(text) - rec.dsp_esc_len;
  int blank = std::min(rec.text_max[row] + extra - width, WIDTH_X - std::max(width, 0));
  if (blank > 0) {
    color(TAG0);
    jprint(rec.white.substr(0, static_cast<std::size_t>(blank)).c_str());
  }
  rec.text_max[row] = width;
  null_color();
}

}  // namespace

void kprint(const char* text, int row, int extra) { print_row(text, 0, row, extra); }

void kprint2(const char* text, int row, int extra) {
  if (rec.ff) print_row(text, rec.ff->px, row, extra);
}

// ---- message and status lines

void dsp_msg(const char* text, int row, int seconds, int clear_row) {
  locate(0, row);
  null_color();
  jprint("\x1b[K");
  jprint(text);
  if (seconds < 0) getkey();
  else if (seconds > 0) {
    term_render();  // the message is seen during the pause
    zor_sleep(seconds);
  }
  if (clear_row > 0) clear_line(clear_row);
}

void clear_line(int row) {
  locate(0, row);
  null_color();
  jprint("\x1b[K");
  if (row >= 0 && row <= ROW_MAX) rec.text_max[row] = 0;
  if (hooks.filter_on && hooks.filter_on() && hooks.dsp_kensaku) hooks.dsp_kensaku(1);
}

void dsp_edit_append() {
  locate(0, 0);
  color(TAG3);
  jprint(rec.edit_mode == 1 ? "追 加" : "編 集");
  jprint("   Fld:   Lin:     Col:    ");
  jprint(rec.INS_MODE ? "挿入" : "上書");
  null_color();
  // The status line ends a column before the title it covers: blank what is
  // left of the title, up to the program mark (37) or the file's name.
  for (int col = 35; col < std::min(37, file_name_column); ++col) jprint(" ");
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", (rec.arrange[rec.current_field] + 1) % 100);
  locate(12, 0);
  jprint(buf);
  if (rec.ff) indicator(rec.ff->py + rec.ff->line - rec.ff->dsp_line + 1, rec.ff->px + 1, 0);
}

std::string index_corrupt_text() {
  std::string t;
  if (isam_errno == 12 || isam_errno == 9 || isam_errno == 7) {
    std::string index = rec.index ? rec.index->index_name : std::string();
    std::string data = rec.db ? rec.db->data_filename : std::string();
    std::size_t dot = data.rfind('.');
    if (dot != std::string::npos) data.resize(dot);
    t += "\r\nこのｲﾝﾃﾞｯｸｽ[" + index + "]は壊れています。-p ﾊﾟﾗﾒｰﾀで起動するか、\r\nこのｲﾝﾃﾞｯｸｽﾌｧｲﾙ[" + data +
         ".idx]を削除してから再起動させたうえで、\r\nＩコマンドの(4)ｲﾝﾃﾞｯｸｽ初期化　を実行してください。\r\n";
  }
  char code[48];
  std::snprintf(code, sizeof code, "\nerror code = [%d ]\r\n", isam_errno);
  t += code;
  return t;
}

void dsp_index_corrupt() { zor_stderr(index_corrupt_text()); }

void mk_ami() {
  int n = std::min(WIDTH_X / 2 - 2, 38);
  if (AUTO_KEYSET == 2) --n;  // the keyboard setting of -NI starts it one character later
  rec.ami.clear();
  for (int i = 0; i < std::max(n, 0); ++i) rec.ami += cfg.ami_no_moto_org;
}
