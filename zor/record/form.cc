// The form descriptor: field names to screen rows, and the first index.
#include "zor/record/form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/quit.h"
#include "zor/record/display.h"
#include "zor/record/fielddef.h"
#include "zor/record/frame.h"
#include "zor/record/layout.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"

record_state rec;

namespace {

// Room after BUFFER_AREA for the end marks a loaded record may need (one
// 0xFF per field, a line feed and a NUL for each field a cut read left out,
// the final NUL).
constexpr std::size_t BUFFER_SLACK = 4 * FIELD_MAX + 16;

bool field_allows_ime() { return !rec.ff || !rec.ff->fep_attribute_off; }

}  // namespace

void record_alloc() {
  std::size_t size = static_cast<std::size_t>(cfg.BUFFER_AREA > 0 ? cfg.BUFFER_AREA : BUFFER_DEFAULT);
  try {
    rec.buffer0.assign(size + BUFFER_SLACK, '\0');
    rec.white.assign(static_cast<std::size_t>(WIDTH_X), ' ');
    rec.dsp_buffer.reserve(static_cast<std::size_t>(4 * WIDTH_X + 64));
  } catch (const std::bad_alloc&) {
    zor_memory_fault(size);
  }
  rec.buffer = rec.buffer0.data() + 1;
  rec.last_text = rec.buffer;
  for (int r = 0; r <= ROW_MAX; ++r) rec.text_max[r] = WIDTH_X;
  fep_field_allows = field_allows_ime;
  text_buffer_reset();
}

void record_reset() {
  rec = record_state{};
  text_buffer_reset();
}

void ff_fresh() {
  if (!rec.form_desc || rec.form_desc->ff.empty()) {
    rec.ff = nullptr;
    return;
  }
  int pos = std::clamp(rec.current_field, 0, rec.nfield - 1);
  rec.ff = &rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])];
}

int tag_plus_len(int column) {
  if (!rec.ff) return 0;
  int end = 4 + rec.ff->tag_len;
  return column > end ? column - end : 0;
}

// ---- layout

namespace {

// Rows from 3 down in display order, each field at its defined size.
void place_fields(s_form& f) {
  int r = 3;
  f.field_total_lines = 0;
  for (int pos = 0; pos < f.nfields; ++pos) {
    s_form_field& x = f.ff[static_cast<std::size_t>(rec.arrange[pos])];
    x.field_line = x.field_proto_line = x.defined_line;
    x.dsp_line = r;
    x.max_next_line = r + x.field_line;
    x.max_line = x.max_next_line - 1;
    x.field_size = x.scroll_switch ? static_cast<unsigned>(cfg.BUFFER_AREA)
                                   : static_cast<unsigned>(x.field_line * WIDTH_X);
    f.field_total_lines += x.field_line;
    r += x.field_line + 1;
  }
}

// The extra rows e of the first variable-length field L, and the fields
// after it moved down by e.
void enlarge_first_variable(s_form& f) {
  if (f.nfields == 0) return;
  s_form_field& last = f.ff[static_cast<std::size_t>(rec.arrange[f.nfields - 1])];
  int value = cfg.arrange_line;
  int pos_l = -1;
  for (int pos = 0; pos < f.nfields && pos_l < 0; ++pos)
    if (f.ff[static_cast<std::size_t>(rec.arrange[pos])].scroll_switch) pos_l = pos;
  if (pos_l < 0) return;
  if (value == 500 && last.max_next_line >= MAX_Y_SIZE) return;
  int e = value == 500 ? MAX_Y_SIZE - last.max_next_line : value;
  s_form_field& l = f.ff[static_cast<std::size_t>(rec.arrange[pos_l])];
  if (value != 500 && (l.field_line + e <= 0 || value > 30)) return;
  l.field_line += e;
  l.field_proto_line += e;
  l.max_line += e;
  l.max_next_line += e;
  for (int pos = pos_l + 1; pos < f.nfields; ++pos) {
    s_form_field& x = f.ff[static_cast<std::size_t>(rec.arrange[pos])];
    x.dsp_line += e;
    x.max_line += e;
    x.max_next_line += e;
    if (!x.scroll_switch) x.field_size = static_cast<unsigned>(x.field_line * WIDTH_X);
  }
  f.field_total_lines += e;
}

}  // namespace

void form_layout() {
  s_form* f = rec.form_desc;
  if (!f) return;
  if (layout_custom(*f)) {  // the user's layout keeps its rows and order
    arrange_set();
    return;
  }
  place_fields(*f);
  enlarge_first_variable(*f);
  layout_fit_screen(*f);
  for (int r = 0; r <= ROW_MAX + 1; ++r) rec.text_ptr[r] = nullptr;
  for (int r = 0; r <= ROW_MAX; ++r) rec.text_max[r] = WIDTH_X;
  for (s_form_field& x : f->ff) x.line = 0;
  ff_fresh();
}

// ---- building the descriptor

namespace {

bool every_name_has_two_commas(char** names, int count) {
  for (int k = 0; k < count; ++k) {
    field_def d;
    if (!names[k] || !field_def_parse(names[k], d)) return false;
  }
  return true;
}

// Copies the names into the descriptor's block and fills each field's
// entry from its definition.
void take_names(s_form& f, char** names) {
  std::size_t total = 1;
  for (int k = 0; k < f.nfields; ++k) total += std::strlen(names[k]) + 1;
  f.names.assign(total, '\0');
  char* at = f.names.data();
  for (int k = 0; k < f.nfields; ++k) {
    field_def d;
    (void)field_def_parse(names[k], d);
    std::size_t len = std::strlen(names[k]);
    std::memcpy(at, names[k], len);
    at[d.name.size()] = '\0';  // the tag ends at the first comma
    s_form_field& x = f.ff[static_cast<std::size_t>(k)];
    x.tag = at;
    x.tag_len = static_cast<int>(d.name.size());
    x.defined_line = static_cast<int>(std::clamp(d.lines, 0L, static_cast<long>(ROW_MAX)));
    int attr = d.attribute < 0 ? 0 : d.attribute;
    x.scroll_switch = (attr & FIELD_VARIABLE) ? 1 : 0;
    x.renban = (attr & FIELD_SERIAL) ? 1 : 0;
    x.fep_attribute_off = (attr & FIELD_IME_OFF) ? 1 : 0;
    if (x.scroll_switch) ++f.field_futeicho_counts;
    rec.arrange[k] = k;
    at += len + 1;
  }
}

}  // namespace

int mk_form_desc() {
  char** names = igetfldnames(rec.db);
  int count = igetfldcount(rec.db);
  if (names == I_BAD_NAMES || !names || count <= 0) return -1;
  if (!every_name_has_two_commas(names, count)) return 7;
  if (count > FIELD_MAX) return 8;
  auto f = std::make_unique<s_form>();
  f->nfields = count;
  f->ff.resize(static_cast<std::size_t>(count));
  f->db = rec.db;
  f->last_field = count - 1;
  if (cfg.init_field >= count || cfg.init_field < 0) cfg.init_field = 0;
  rec.current_field = cfg.init_field;
  f->cur_field = rec.current_field;
  rec.nfield = count;
  rec.true_last_field = count - 1;
  rec.form_desc = f.get();
  rec.form_desc_p[rec.form_no] = std::move(f);
  take_names(*rec.form_desc, names);
  int r = read_head_isam(1);
  rec.form_desc->index = rec.index;
  if (r == -1) return -2;
  form_layout();
  return 1;
}

void free_form_desc() {
  if (rec.form_desc_p[rec.form_no].get() == rec.form_desc) rec.form_desc_p[rec.form_no].reset();
  rec.form_desc = nullptr;
  rec.ff = nullptr;
}

// ---- the first index

namespace {

constexpr int HISTORY_OFFSET = 240;
constexpr int HISTORY_SIZE = 10;

std::int16_t get16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
std::int32_t get32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}
void put16(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put32(unsigned char* p, std::int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}

// Whether the block holds the saved position's bytes at all (a file with
// small blocks has no room for it: then there is no saved position).
bool block_holds_history(Index_Obj* ix) {
  return ix && ix->tree && cbbufsize() >= HISTORY_OFFSET + HISTORY_SIZE;
}

// The cursor read from the file points at a live entry of this index: its
// pair is found again from the root, and the cursor is put on it.
bool take_saved_cursor(Index_Obj* ix, const Tree_Cursor& saved) {
  Tree_Cursor before{};
  cbgetcursor(ix->tree, &before);
  cbsetcursor(ix->tree, &saved);
  Item item = 0;
  int len = 0;
  bool ok = cbcurr(ix->tree, &item) == 1 && cbkeylen(ix->tree, &len) == 1 && len >= 1 && len < 4096;
  std::string key;
  if (ok) {
    key.assign(static_cast<std::size_t>(len) + 1, '\0');
    ok = cbkey(ix->tree, key.data(), len + 1) == 1;
    key.resize(static_cast<std::size_t>(len));
  }
  ok = ok && static_cast<unsigned char>(key[0]) == (ix->index_nbr & 0xFF) && item > 0;
  Item found = item;
  ok = ok && cbfinditem(ix->tree, key.data(), len, &found) == 2;
  if (!ok) {
    cbsetcursor(ix->tree, &before);
    return false;
  }
  ix->position_status = 1;
  return true;
}

// The -G rule: 1 when the saved position was taken.
int saved_position(Index_Obj* ix) {
  if (cfg.history == 1) {
    cfg.history = -1;
    return 0;
  }
  if (cfg.history == -1) cfg.history = -2;
  if (cfg.history != -2 || ix->index_nbr <= 0 || !block_holds_history(ix)) return 0;
  unsigned char b[HISTORY_SIZE];
  if (cbgetkey(ix->tree, b, HISTORY_SIZE, 0, HISTORY_OFFSET) != 1) {
    char text[160];
    std::snprintf(text, sizeof text, "%s\n", cberrmsg(cberrcode));
    zor_fatal(text);
  }
  if (get16(b) != ix->index_nbr || b[2] == 0 || b[4] == 0) return 0;
  Tree_Cursor c{get16(b + 2), get32(b + 4), get16(b + 8)};
  return take_saved_cursor(ix, c) ? 1 : 0;
}

const char* choose_index(char** names) {
  if (!cfg.default_index.empty()) {
    if (const char* n = match_namelist(cfg.default_index.c_str(), names)) return n;
  }
  if (cfg.Physical_Start) return I_PHYSICAL;
  if (names[1] && sjis_equal_nocase(names[0], I_PHYSICAL)) return names[1];
  return names[0];
}

}  // namespace

int read_head_isam(int flag) {
  char** names = igetindexnames(rec.db);
  if (!names || !names[0]) return -1;
  std::string name = choose_index(names);
  Index_Obj* ix = ihandle(rec.db, name.c_str());
  if (!ix) {
    char text[200];
    std::snprintf(text, sizeof text, "[%s]のｲﾝﾃﾞｯｸｽ異常\n", rec.db->data_filename.c_str());
    zor_fatal(text);
  }
  rec.index = ix;
  (void)igetdesc(rec.db, ix);
  if (saved_position(ix)) {
    if (flag != 1) file_name_dsp();
    return 1;
  }
  if (ix->index_nbr == 0) {
    cfg.BACK_START = 0;
    cfg.ichiran_start = 0;
  }
  int r = cfg.BACK_START ? ifindtail(rec.db, ix) : ifindhead(rec.db, ix);
  if (r == -1) {
    zor_stderr("corrupt319\n");
    dsp_index_corrupt();
    return -1;
  }
  if (r != 1) {
    cfg.ichiran_start = 0;
    return -3;
  }
  if (flag != 1) file_name_dsp();
  return 1;
}

int history_write() {
  Index_Obj* ix = rec.index;
  if (cfg.history != -2 || !rec.db || !ix || ix->index_nbr <= 0 || ix->position_status != 1 ||
      !block_holds_history(ix))
    return 1;
  Tree_Cursor c{};
  cbgetcursor(ix->tree, &c);
  unsigned char b[HISTORY_SIZE];
  put16(b, ix->index_nbr);
  put16(b + 2, c.cur_status);
  put32(b + 4, c.cur_blk);
  put16(b + 8, c.cur_index);
  return cbputkey(ix->tree, b, HISTORY_SIZE, 0, HISTORY_OFFSET) == 1 ? 1 : -1;
}

// ---- text measure

// Rows as put_text draws them: a line of w columns takes ceil(w / WIDTH_X)
// rows (control characters and tabs counted at their drawn width, a
// double-byte character that would start in the last column moved down).

int ccount() {
  s_form_field* x = rec.ff;
  if (!x || !x->fdata) return 0;
  int rows = 0;
  char* p = x->fdata;
  char* end = x->fdata + x->text_size;
  while (p < end) {
    int col = 0;
    while (p < end && *p != '\n' && *p != '\0') {
      unsigned char c = static_cast<unsigned char>(*p);
      bool kanji = (char_tbl[c] & 7) == CC_KANJI || (char_tbl[c] & 7) == CC_KANJI_UNASSIGNED;
      int w = CHAR_SIZE(c, col % WIDTH_X);
      if (kanji && p + 1 < end && p[1] != '\0' && p[1] != '\n') {
        ++p;
        ++w;
      }
      col += w;
      ++p;
    }
    if (p < end) *p++ = '\0';
    if (x->scroll_switch) rows += col == 0 ? 1 : (col + WIDTH_X - 1) / WIDTH_X;
  }
  return x->scroll_switch ? rows : 0;
}
