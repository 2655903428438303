// The layout arithmetic and the layout record of the index file.
#include "zor/record/layout.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/coding.h"
#include "engine/isam/isam.h"
#include "platform/dos/path.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"

namespace {

// Turns the order (rec.arrange), the row counts and the user_hidden flags of the current form into
// screen rows, and keeps that layout in block 0 of the index file. arrange_set assigns the rows,
// layout_fit_screen drops what the screen cannot hold, and top_last_set then finds the first and
// last shown positions. layout_store writes what layout_encode packs; call_redsp reads it back
// through layout_decode, which checks the whole record before it touches the form and ends in
// arrange_set. Positions index rec.arrange, field numbers index ff, and the two differ once fields
// are reordered.
s_form_field& at_pos(s_form& f, int pos) { return f.ff[static_cast<std::size_t>(rec.arrange[pos])]; }

bool shown(const s_form_field& x) { return x.dsp_line >= 0; }

// Signature 8 bytes, current position 2, spare rows 2, then three 16-bit words per field: 20
// fields take 132 bytes.
std::size_t record_size(int nfields) { return 12 + 6 * static_cast<std::size_t>(nfields); }

std::int16_t word(const std::string& b, std::size_t at) {
  // The signed cast brings a stored 0xFFFF back as -1, the row of a hidden field that layout_read
  // tests for.
  return static_cast<std::int16_t>(get16(reinterpret_cast<const unsigned char*>(b.data() + at)));
}

void put_word(std::string& b, std::size_t at, int v) {
  put16(reinterpret_cast<unsigned char*>(b.data() + at), static_cast<std::uint16_t>(v));
}

// The current field on a shown field (the first shown one otherwise).
void current_on_a_shown_field(s_form& f) {
  // Needs top_last_set to have run, since it falls back on top_field. When no field is shown that
  // is 0, and the current field then stays unshown.
  if (f.nfields == 0) return;
  int pos = std::clamp(rec.current_field, 0, f.nfields - 1);
  if (!shown(at_pos(f, pos))) pos = f.top_field;
  rec.current_field = pos;
}

}  // namespace

// Fields past the screen's last form row are not shown, from the first one
// that does not fit on (so the form never has a gap); they are counted for
// the bar line's note.
void layout_fit_screen(s_form& f) {
  // f has to be the current form: at_pos goes through rec.arrange and top_last_set works on
  // rec.form_desc.
  f.hidden_fields = 0;
  for (int pos = 0; pos < f.nfields; ++pos) {
    s_form_field& x = at_pos(f, pos);
    if (x.user_hidden) {
      x.dsp_line = -1;
      continue;
    }
    // max_next_line is the row the bar would take, so it may equal MAX_Y_SIZE. With 24 terminal
    // rows (MAX_Y_SIZE 22) and one-row fields, position 9 ends at 22 and is shown; position 10
    // would end at 24, so it and all later ones are dropped. The ROW_MAX test keeps rows inside
    // the row tables.
    if (f.hidden_fields || x.max_next_line > MAX_Y_SIZE || x.max_next_line > ROW_MAX - 1) {
      x.dsp_line = -1;
      ++f.hidden_fields;
    }
  }
  top_last_set();
  current_on_a_shown_field(f);
}

void top_last_set() {
  s_form* f = rec.form_desc;
  if (!f) return;
  // top and last are positions, highest is a field number. With arrange {2,0,1} and position 0
  // hidden they become 1, 2 and 1.
  int top = -1, last = -1, highest = -1;
  for (int pos = 0; pos < f->nfields; ++pos) {
    if (!shown(at_pos(*f, pos))) continue;
    if (top < 0) top = pos;
    last = pos;
    highest = std::max(highest, rec.arrange[pos]);
  }
  f->top_field = std::max(top, 0);
  f->last_field = std::max(last, 0);
  rec.true_last_field = highest < 0 ? f->nfields - 1 : highest;
}

void arrange_set() {
  s_form* f = rec.form_desc;
  if (!f) return;
  // Row 2 is the first tag row, so text starts at 3, and each field takes one row more than its
  // text for the next tag. Fields of 2, 5 and 1 rows start at 3, 6 and 12.
  int r = 3;
  for (int pos = 0; pos < f->nfields; ++pos) {
    s_form_field& x = at_pos(*f, pos);
    x.line = 0;
    if (x.user_hidden) {
      x.dsp_line = -1;
      continue;
    }
    x.dsp_line = r;
    x.max_next_line = r + x.field_line;
    x.max_line = x.max_next_line - 1;
    // A fixed field's capacity follows its rows: 2 rows of 80 columns hold 160 bytes. A variable
    // one keeps its size.
    if (!x.scroll_switch) x.field_size = static_cast<unsigned>(x.field_line * WIDTH_X);
    r += x.field_line + 1;
  }
  layout_fit_screen(*f);
  for (int row = 0; row <= ROW_MAX + 1; ++row) rec.text_ptr[row] = nullptr;
  // Rows count as written over their full width, because the old layout may have left text
  // anywhere in them.
  for (int row = 0; row <= ROW_MAX; ++row) rec.text_max[row] = WIDTH_X;
  // Last, because layout_fit_screen may have moved current_field.
  ff_fresh();
}

bool layout_custom(const s_form& f) {
  if (f.dsp_status || f.space_line) return true;
  for (int k = 0; k < f.nfields; ++k) {
    const s_form_field& x = f.ff[static_cast<std::size_t>(k)];
    // field_proto_line includes the automatic enlargement, so a form that was only enlarged does
    // not count as custom.
    if (rec.arrange[k] != k || x.user_hidden || x.field_line != x.field_proto_line) return true;
  }
  return false;
}

void field_new() {
  s_form* f = rec.form_desc;
  if (!f) return;
  // Taken before arrange is reset. Afterwards position and field number are equal, so the same
  // field stays current: arrange {2,0,1} at position 1 gives field 0.
  int field = rec.arrange[std::clamp(rec.current_field, 0, std::max(0, f->nfields - 1))];
  for (int k = 0; k < f->nfields; ++k) {
    s_form_field& x = f->ff[static_cast<std::size_t>(k)];
    x.user_hidden = 0;
    x.field_line = x.field_proto_line;
    rec.arrange[k] = k;
  }
  f->space_line = 0;
  f->dsp_status = 0;
  rec.current_field = field;
  form_layout();
}

// ---- the record

std::string layout_encode() {
  s_form& f = *rec.form_desc;
  std::string b(record_size(f.nfields), '\0');
  std::memcpy(b.data(), LAYOUT_SIGNATURE, 8);
  put_word(b, 8, rec.current_field);
  put_word(b, 10, f.space_line);
  // The row each shown field has in the form's own arithmetic, also when
  // the terminal is too small to show it now.
  std::vector<int> row(static_cast<std::size_t>(f.nfields), -1);
  int r = 3;
  for (int pos = 0; pos < f.nfields; ++pos) {
    const s_form_field& x = at_pos(f, pos);
    if (x.user_hidden) continue;
    row[static_cast<std::size_t>(rec.arrange[pos])] = r;
    r += x.field_line + 1;
  }
  for (int i = 0; i < f.nfields; ++i) {
    std::size_t at = 12 + 6 * static_cast<std::size_t>(i);
    // The first word belongs to position i, the next two to field number i. Fields of 2 and 5 rows
    // in order {1,0} store row 9 for field 0 and row 3 for field 1.
    put_word(b, at, rec.arrange[i]);
    put_word(b, at + 2, f.ff[static_cast<std::size_t>(i)].field_line);
    put_word(b, at + 4, row[static_cast<std::size_t>(i)]);
  }
  return b;
}

namespace {

struct stored_layout {
  int current = 0;
  std::vector<int> arrange, lines;
  std::vector<bool> visible;
};

// The record read for this form; false when it does not fit the database.
bool layout_read(const std::string& b, const s_form& f, stored_layout& s) {
  int n = f.nfields;
  s.current = word(b, 8);
  if (s.current < 0 || s.current >= n || word(b, 10) < 0) return false;
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  bool any_shown = false;
  for (int i = 0; i < n; ++i) {
    std::size_t at = 12 + 6 * static_cast<std::size_t>(i);
    int a = word(b, at), lines = word(b, at + 2);
    if (a < 0 || a >= n || seen[static_cast<std::size_t>(a)]) return false;
    seen[static_cast<std::size_t>(a)] = true;
    const s_form_field& x = f.ff[static_cast<std::size_t>(i)];
    // A variable field may have any height from 1 to ROW_MAX; a fixed one must match its
    // definition, as its capacity depends on it.
    if (x.scroll_switch ? lines < 1 || lines > ROW_MAX : lines != x.defined_line) return false;
    // The stored row only tells shown from hidden; arrange_set works out the real rows again.
    bool visible = word(b, at + 4) != -1;
    any_shown |= visible;
    s.arrange.push_back(a);
    s.lines.push_back(lines);
    s.visible.push_back(visible);
  }
  return any_shown;
}

}  // namespace

// Returns 1 when applied, 0 when there is no record or it is too short, -1 when it does not match
// the fields. In the last two cases the form is unchanged.
int layout_decode(const std::string& b) {
  s_form* f = rec.form_desc;
  if (!f || b.size() < record_size(f->nfields) || b.compare(0, 4, LAYOUT_SIGNATURE, 4) != 0) return 0;
  stored_layout s;
  if (!layout_read(b, *f, s)) return -1;
  int used = 0;
  for (int i = 0; i < f->nfields; ++i) {
    s_form_field& x = f->ff[static_cast<std::size_t>(i)];
    rec.arrange[i] = s.arrange[static_cast<std::size_t>(i)];
    x.field_line = s.lines[static_cast<std::size_t>(i)];
    x.user_hidden = s.visible[static_cast<std::size_t>(i)] ? 0 : 1;
    if (!x.user_hidden) used += x.field_line + 1;
  }
  // The spare rows are what the defined layout of this screen leaves over.
  f->space_line = std::max(0, f->field_total_lines + f->nfields - used);
  rec.current_field = s.current;
  arrange_set();
  return 1;
}

// ---- the index file

int layout_block_size() {
  if (!rec.db || !rec.db->desc_tree) return 0;
  unsigned char b[2];
  // The block's first two bytes hold its size. A failed read gives 0, which block_holds_layout
  // takes as too small.
  if (cbgetkey(rec.db->desc_tree, b, 2, 0, 0) != 1) return 0;
  return get16(b);
}

namespace {

bool block_holds_layout() {
  return rec.form_desc &&
         layout_block_size() >= LAYOUT_OFFSET + static_cast<int>(record_size(rec.form_desc->nfields));
}

bool index_file_writable() {
  if (!rec.db || !rec.db->desc_tree || rec.db->read_only || rec.db->index_filename.empty()) return false;
  std::string host = dos_host_path(rec.db->index_filename.c_str());
  return !host.empty() && ::access(host.c_str(), W_OK) == 0;
}

}  // namespace

int call_redsp(int flag) {
  s_form* f = rec.form_desc;
  if (!f) return 0;
  std::string b(record_size(f->nfields), '\0');
  // Stays 0 when the block is too small or the read fails, so both are treated like a layout that
  // was never stored.
  int r = 0;
  if (block_holds_layout() &&
      cbgetkey(rec.db->desc_tree, b.data(), static_cast<int>(b.size()), 0, LAYOUT_OFFSET) == 1)
    r = layout_decode(b);
  if (r == 1) {
    f->dsp_status = 1;
    return 1;
  }
  f->dsp_status = 0;
  if (r == 0 && flag == 1) dsp_msg("登録されていません", 1, 1, 1);
  if (r == -1) dsp_msg("記憶されたﾚｲｱｳﾄはﾌｨｰﾙﾄﾞの構成が違うので使いません", 1, 2, 1);
  return r;
}

// Returns 1 when stored, 0 when declined or not possible, -1 when the write or the commit failed.
// The size check comes before layout_encode's record is written, so it cannot run past the block.
int layout_store() {
  s_form* f = rec.form_desc;
  if (!f) return 0;
  int a = yes_no("記憶させますか?", 1, 0, 0);
  clear_line(1);
  if (a != 'Y') return 0;
  if (!index_file_writable()) {
    dsp_msg("ｲﾝﾃﾞｯｸｽﾌｧｲﾙがありません", 1, 2, 1);
    f->dsp_status = 0;
    return 0;
  }
  if (!block_holds_layout()) {
    dsp_msg("ｲﾝﾃﾞｯｸｽﾌｧｲﾙのﾌﾞﾛｯｸが小さいので記憶できません", 1, 2, 1);
    return 0;
  }
  if (no_permission()) return 0;
  std::string b = layout_encode();
  // A failed write leaves the engine's group failed: the commit rolls
  // block 0 back from the journal.
  bool ok = cbputkey(rec.db->desc_tree, b.data(), static_cast<int>(b.size()), 0, LAYOUT_OFFSET) == 1;
  if (icommit_db(rec.db) != 1) ok = false;
  if (!ok) {
    dsp_msg("ﾗｲﾄｴﾗｰ", 1, 1, 1);
    return -1;
  }
  dsp_msg("記憶しました", 1, 1, 1);
  return 1;
}
