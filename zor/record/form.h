// The form descriptor of a database, the record buffer, and the first
// index a database opens with.
//
// A database has no schema beyond its field names, and each name carries
// how its field is shown (zor/record/fielddef.h: "住所,03,1"). At every open
// the program builds from them a form: one s_form_field per field with its
// tag, its screen rows and its capacity, laid out from row 2 down:
//
//   row 0   title and status line        row 1   message line
//   row 2   tag row of field 0           rows 3.. its text (field_line rows)
//   next    tag row of field 1 ...       after the last: the bar line
//
// Record text in memory (rec.buffer): the fields one after another in field
// order; every line of a field ends with NUL, and the byte 0xFF after the
// last line's NUL ends the field (an empty field is 00 FF). fdata points at
// a field's first byte, text_size counts its bytes up to (not including) the
// 0xFF, last_text points at the NUL after the last field. On disk a field is
// one NUL-terminated value whose lines each end with a line feed.
// field_ptr[k] points at field k in the buffer (memory form) once a record
// is loaded; field_ptr[nfield] is null.
//
// Invariants kept by every call here:
// - nfield <= FIELD_MAX; arrange holds a permutation of 0..nfield-1;
// - a shown field has 2 <= dsp_line - 1 and max_next_line = dsp_line +
//   field_line <= MAX_Y_SIZE; a field that does not fit on the screen is not
//   shown (dsp_line -1) and counted in hidden_fields;
// - every pointer into the buffer stays within rec.buffer0 (the buffer is
//   allocated once with room beyond BUFFER_AREA for the end marks).
//
// Decisions of this build (also in README.md):
// - A form takes up to 32 fields (FIELD_MAX), as many as the batch loader
//   makes; a database with more is refused naming the limit. (The tables of
//   the original held 17.) The saved layout record for up to 20 fields is
//   unchanged by this.
// - On the host the terminal's rows play the part of the BIOS row count of
//   the IBM-BIOS machines on every machine kind: MAX_Y_SIZE is rows - 2 (the
//   last row is the function-key row), and the automatic enlargement of the
//   first variable-length field (Y= 500) fills the rows the terminal has.
//   A form still taller than the screen shows the fields that fit; the others
//   are not shown (the bar line says how many) until the terminal grows or
//   the layout is changed.
//
// State (rec): owned by zor/record. The modes change current_field, ff (by
// ff_fresh), now_edit, blk_flag and the record text through the calls of the
// record modules; the shell sets db and calls mk_form_desc after an open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/isam/isam.h"

constexpr int FIELD_MAX = 32;       // fields a form takes
constexpr int ROW_MAX = 100;        // screen rows the tables hold
constexpr int BUFFER_DEFAULT = 25600;

struct s_form_field {
  const char* tag = nullptr;    // the name, cut at its first comma
  int tag_len = 0;
  char* fdata = nullptr;        // start of the field's text in the buffer
  char* cp = nullptr;           // the editing cursor in the text
  int px = 0, py = 0;           // cursor column and screen row
  int mx = 0, my = 0;           // saved cursor (editor)
  int line = 0;                 // first text row shown (scroll position)
  int scroll_switch = 0;        // attribute bit 1: variable length
  int renban = 0;               // attribute bit 2: serial number
  int fep_attribute_off = 0;    // attribute bit 4: input method off
  int field_line = 0;           // screen rows (after the layout rules)
  int field_proto_line = 0;     // rows as defined (plus the same enlargement)
  int defined_line = 0;         // rows as the name says
  int dsp_line = -1;            // first text row; -1 not shown
  int max_line = 0;             // last row (max_next_line - 1)
  int max_next_line = 0;        // dsp_line + field_line
  unsigned field_size = 0;      // capacity in bytes
  unsigned text_size = 0;       // bytes up to the end-of-field byte
  int total_line = 0;           // display rows of the text (variable length)
  int start_fld_size = -1;      // stored value size as read, NUL included
  int triangle = 0;             // the "▼" mark is shown
  int user_hidden = 0;          // hidden by the layout (panel, single-field view, stored layout)
};

struct s_form {
  int nfields = 0;
  int cur_field = 0;            // saved current field while another database is current
  int top_field = 0;
  int last_field = 0;
  Db_Obj* db = nullptr;
  Index_Obj* index = nullptr;
  std::vector<s_form_field> ff;
  int dsp_status = 0;           // a saved or single-field layout is active
  int field_total_lines = 0;
  int field_futeicho_counts = 0;
  int no_data_flag = 0;         // the database has no record: the form is empty
  std::vector<char> names;      // the block of all names
  int hidden_fields = 0;        // fields that do not fit on the screen
  int space_line = 0;           // spare rows of the layout (zor/record/layout.h)
};

struct record_state {
  Db_Obj* db = nullptr;               // the current database
  Index_Obj* index = nullptr;         // its current index
  s_form* form_desc = nullptr;        // the current form
  s_form_field* ff = nullptr;         // the current field's entry
  std::unique_ptr<s_form> form_desc_p[4];
  int form_no = 0;
  int nfield = 0;
  int true_last_field = 0;
  int current_field = 0;              // position in arrange
  int arrange[FIELD_MAX + 1] = {};
  char* field_ptr[FIELD_MAX + 1] = {};
  int record_length = 0;
  char* last_text = nullptr;
  std::vector<char> buffer0;          // BUFFER_AREA bytes and room for end marks
  char* buffer = nullptr;             // buffer0 + 1
  char* text_ptr[ROW_MAX + 2] = {};   // per row: the text shown from its start (null: none)
  int text_max[ROW_MAX + 1] = {};     // per row: columns written last time
  std::string dsp_buffer;             // the row being composed
  int dsp_esc_len = 0;                // escape bytes in it
  int now_edit = 0;                   // 0 select, 1 edit, 4 help, -10 reload, 15 load only
  int blk_flag = 0;                   // the block between blk_begin and blk_end is highlighted
  std::string ami;                    // the hatching line
  std::string white;                  // WIDTH_X blanks
  int truncated = 0;                  // the last read was cut at the buffer's size
  int edit_mode = 0;                  // 1 append, 0 edit (status line)
  int INS_MODE = 1;                   // 1 insert, 0 overwrite
};
extern record_state rec;

// Allocates the record buffer (cfg.BUFFER_AREA bytes) and the row tables;
// ends the program when memory is short.
void record_alloc();
// Everything back to the state before a start (for tests).
void record_reset();

// Builds the form of rec.db: 1; -1 no field names (or memory); 7 a name
// without two commas; 8 more fields than FIELD_MAX.
int mk_form_desc();
void free_form_desc();
// Lays the shown fields out again on the current screen (after a resize):
// the rows of mk_form_desc's rules from the defined lines.
void form_layout();
// Chooses and positions the first index (1: do not redraw the title):
// 1 on the first record, -3 the index is empty, -1 no index names or the
// first search failed. Ends the program when the chosen index cannot be
// opened.
int read_head_isam(int flag);
void ff_fresh();
int tag_plus_len(int column);
// The rows of the current field's text (variable-length fields; 0 for fixed
// ones); line feeds in the text become NUL.
int ccount();
// The saved position of -G (block 0 of the index file at offset 240):
// written back at the end when the index is a user index on a record.
// 1 written or nothing to do, -1 the write failed.
int history_write();
