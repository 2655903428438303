// The form's layout as the user arranges it: the order of the fields,
// which are shown, how many rows each variable-length field has, the spare
// rows, and the layout kept in the database's index file.
//
// A layout is held in the form itself: rec.arrange (the field at each
// position), each field's field_line and user_hidden, and the form's
// space_line (rows given up by hidden or shrunk fields, that other fields
// can take). One sum never changes while the user rearranges:
//
//   sum over the shown fields of (field_line + 1)  +  space_line
//       = field_total_lines + nfields of the defined layout
//
// (hiding a field gives its rows and its tag row to the spares, showing one
// takes them back, a variable-length field grows by one spare row or gives
// one back).
//
// The stored layout: block 0 of the index file (which the B-tree leaves to
// the application from byte 26 on), at byte 256, little-endian words:
//
//   offset    size  content
//   0         8     "mel'coru" (a reader compares the first four bytes)
//   8         2     current field (position in arrange)
//   10        2     space_line
//   12 + 6i   2     arrange[i]
//   14 + 6i   2     field_line of field i
//   16 + 6i   2     -1 when field i is hidden, else its first text row
//
// for i from 0 to nfields - 1: 12 + 6 x nfields bytes (132 for 20 fields;
// the DOS program reads 132). The 10-byte last-position record at 240
// (form.h, history_write) lies before it.
//
// Decisions of this build (also in README.md):
// - The layout is written through the B-tree's block-0 call (cbputkey)
//   while the database stays open, under its lock, and committed like any
//   other change (the journal keeps block 0 until the commit); the DOS
//   program closed the database and wrote the index file directly. The
//   bytes and their offset are the same. A block too small to hold the
//   record after byte 256 is refused with a message (never written into
//   the next block).
// - A stored layout that does not fit the database (another field count,
//   a fixed-length field whose rows changed, an order that is no
//   permutation, no field shown) is not applied: the form keeps its layout
//   and a note says so.
// - The defined layout of this host enlarges the first variable-length
//   field to the terminal's rows (Y=500); a stored layout keeps its own
//   rows, and the spare rows follow the screen the form has now.
// - After a resize of the terminal a layout the user made is kept (the
//   rows of its fields, their order); only the defined layout is laid out
//   anew for the new size.
#pragma once

#include <string>

#include "zor/record/form.h"

constexpr int LAYOUT_OFFSET = 256;
constexpr char LAYOUT_SIGNATURE[] = "mel'coru";

// Rows of the shown fields in arrange order from row 3 (each field's
// dsp_line, max_line, max_next_line; hidden fields -1; fields past the
// screen's last row not shown and counted in hidden_fields); then
// top_last_set. The row tables are reset (the caller redraws).
void arrange_set();
// The fields of f that do not fit on the screen are not shown (from the
// first one on), counted in hidden_fields; top_last_set; the current field
// moved onto a shown one.
void layout_fit_screen(s_form& f);
// top_field / last_field: first and last position holding a shown field;
// rec.true_last_field: the highest shown field number.
void top_last_set();
// Back to the defined layout: every field shown at its defined rows, the
// defined order, no spare rows, no stored layout active.
void field_new();
// True when the form's layout is not the defined one (a stored or
// single-field layout, hidden fields, another order or other rows).
bool layout_custom(const s_form& f);

// ---- the stored layout record

// The record of the current form's layout (12 + 6 x nfields bytes).
std::string layout_encode();
// The record applied to the current form when it fits: 1; 0 when the
// bytes are no layout (no signature); -1 when it does not fit this
// database (the form is left as it was).
int layout_decode(const std::string& bytes);

// Applies the stored layout: 1 applied (dsp_status 1); 0 none stored ("登録
// されていません" for a second with flag 1; dsp_status cleared); -1 one is
// stored that does not fit (with its note). The caller redraws.
int call_redsp(int flag);
// Stores the current layout in the index file after asking "記憶させますか?":
// 1 stored, 0 not asked for or refused (with its message), -1 the write
// failed (with its message).
int layout_store();
// The block size of the current database's index file (0 when none is open).
int layout_block_size();
