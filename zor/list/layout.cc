// List mode's screen: the rows, the row layouts, the header.
#include <algorithm>
#include <string_view>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/list/list.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/shell/base/config.h"
#include "zor/shell/select.h"

list_state ls;

namespace {

s_form_field& field_at(int pos) {
  return rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])];
}

int shown_fields() {
  int n = 0;
  for (int pos = 0; pos < rec.nfield; ++pos)
    if (field_at(pos).dsp_line >= 0) ++n;
  return n;
}

// The arrangement position of the shown neighbour (step +1 / -1) of the
// current field, which stays current.
int neighbour(int step) {
  int keep = rec.current_field;
  // pre_next_effect moves rec.current_field itself, hence the save and restore around it.
  pre_next_effect(step);
  int pos = rec.current_field;
  rec.current_field = keep;
  return pos;
}

// The stored value of the field at arrangement position pos ("" for none).
const char* value_at(int pos) {
  std::size_t k = static_cast<std::size_t>(rec.arrange[pos]);
  return k < ls.fields.size() && ls.fields[k] ? ls.fields[k] : "";
}

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The row made exactly WIDTH_X columns (bars set too close together give
// columns of no width).
void fit_row(std::string& row) {
  std::size_t w = static_cast<std::size_t>(WIDTH_X);
  if (row.size() > w) row.resize(sjis_cut(row, w));
  if (row.size() < w) row.append(w - row.size(), ' ');
}

}  // namespace

int current_type() {
  if (!rec.form_desc) return 3;
  // Tested before the first/last cases, since a lone shown field could otherwise match one of
  // them.
  if (cfg.IS_FLAT == 1 || shown_fields() <= 1) return 3;
  if (rec.current_field == rec.form_desc->top_field) return 0;
  if (rec.current_field == rec.form_desc->last_field) return 1;
  return 2;
}

void vertical_check() {
  const int W = WIDTH_X;
  const int* v = cfg.vertical_line;
  ls.clm0 = std::min(std::max(v[0], 16), W - 14);
  ls.clm1 = std::max(std::min(W - 14, W + 1 - v[0]), 18);
  ls.clm2 = std::min(std::max(v[1], 16), W - 32);
  ls.clm3 = std::max(std::min(v[2], W - 16), 32);
  // Keeps 16 columns, a two-column mark and a 14-column name, between the two headers: bars at 40
  // and 45 give clm2 40 and clm3 56.
  if (ls.clm2 > 16) ls.clm3 = std::max(ls.clm3, ls.clm2 + 16);
}

void list_lines() {
  s_form* f = rec.form_desc;
  int start = 3, rows = 0;
  if (f && rec.nfield > 0) {
    start = std::max(field_at(f->top_field).dsp_line, 2);
    for (int pos = 0; pos < rec.nfield; ++pos) rows += field_at(pos).field_proto_line;
  }
  ls.START_LINE = start;
  // Counts one row between neighbouring fields: two one-row fields from row 3 give 3 + 2 + 2 - 2 =
  // 5, so three list rows.
  ls.LAST_LINE = start + rows + rec.nfield - 2;
  ls.LAST_LINE = std::min(ls.LAST_LINE, std::min(MAX_Y_SIZE, ROW_MAX) - 1);
  // Leaves at least one row, even for a form without fields, where the sum falls below START_LINE.
  ls.LAST_LINE = std::max(ls.LAST_LINE, ls.START_LINE);
  ls.SCROL_LINE = ls.LAST_LINE - ls.START_LINE + 1;
  ls.shown.assign(static_cast<std::size_t>(ls.SCROL_LINE), list_row{});
}

std::size_t browse_move(std::string& row, const char* text, int width) {
  std::string_view s(text ? text : "");
  std::size_t i = 0;
  int col = 0;
  while (col < width && i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      // Counting the final line end as used leaves no rest for a text that fitted.
      if (i + 1 >= s.size()) {  // the value's final line end: the text ends
        i = s.size();
        break;
      }
      row += '/';
    } else if (sjis_char_len(s, i) == 2) {
      if (col + 2 > width) break;  // a blank where the character does not fit
      row.append(s.substr(i, 2));
      ++col;
      ++i;
    } else if (is_lead(c)) {
      row += '?';
    } else if (c < 0x20) {
      row += '^';
      // In the last column only "^" is written, yet the byte still counts as used, so its letter
      // does not come back in the rest.
      if (col + 1 < width) {
        row += static_cast<char>(c + 0x40);
        ++col;
      }
    } else {
      row += static_cast<char>(c);
    }
    ++col;
    ++i;
  }
  if (col < width) row.append(static_cast<std::size_t>(width - col), ' ');
  return i;
}

std::string browse_row(std::string& rest) {
  const int W = WIDTH_X;
  const int* v = cfg.vertical_line;
  std::string row;
  const char* cur = value_at(rec.current_field);
  std::size_t used = 0;
  // The widths and bars of each layout add up to W: in layout 2, with W 80 and bars 19 and 60, 18
  // + 40 + 18 and four bars. Bars set too close give a width of zero or less, for which
  // browse_move adds nothing; fit_row then corrects the length.
  switch (ls.dsp_type) {
    case 0:
      used = browse_move(row, cur, v[0]);
      row += '|';
      browse_move(row, value_at(neighbour(1)), W - v[0] - 2);
      row += '|';
      break;
    case 1:
      row += '|';
      browse_move(row, value_at(neighbour(-1)), W - v[0] - 2);
      row += '|';
      used = browse_move(row, cur, v[0]);
      break;
    case 2:
      row += '|';
      browse_move(row, value_at(neighbour(-1)), v[1] - 1);
      row += '|';
      used = browse_move(row, cur, v[2] - v[1] - 1);
      row += '|';
      browse_move(row, value_at(neighbour(1)), W - v[2] - 2);
      row += '|';
      break;
    default:
      used = browse_move(row, cur, W);
      break;
  }
  fit_row(row);
  rest = cur + used;
  // A text that exactly fills its column leaves just its final line end, which is nothing more to
  // show.
  if (rest == "\n") rest.clear();
  return row;
}

void paint_row(int r, int highlight) {
  if (r < 0 || r >= ls.SCROL_LINE) return;
  draw_coloured(highlight ? TAG12 : TAG0, 0, ls.START_LINE + r, ls.shown[static_cast<std::size_t>(r)].text);
}

void browse_line(int r, int highlight) {
  if (r < 0 || r >= ls.SCROL_LINE) return;
  list_row& row = ls.shown[static_cast<std::size_t>(r)];
  row.text = browse_row(row.rest);
  // Only this path sets next_p; paint_row with highlight leaves it as it was.
  if (highlight) ls.next_p = row.rest;
  paint_row(r, highlight);
}

void blank_row(int r) {
  if (r < 0 || r >= ls.SCROL_LINE) return;
  ls.shown[static_cast<std::size_t>(r)] = {std::string(static_cast<std::size_t>(WIDTH_X), ' '), {}};
  paint_row(r, 0);
}

namespace {

// One field name of the header at column x (limit: the column the name
// must not reach when it is moved right; -1 none).
void header_name(int pos, int x, int limit, const char* colour) {
  s_form_field& f = field_at(pos);
  std::string_view name(f.tag ? f.tag : "");
  std::size_t max = 14;
  int at = x;
  if (x & 2) {
    ++at;
    // A name moved right from x 2 covers columns 3 to 16, so with the limit at 16 it may have to
    // give up its last column.
    if (x + 14 == limit && name.size() > 13 && sjis_byte_kind(name, 13) == 1) max = 13;
  }
  int row = ls.START_LINE - 1;
  if (!f.scroll_switch) draw_coloured(TAG9, at - 2, row, cfg.mark);
  draw_coloured(colour, at, row, draw_fit(name, max, max));
}

void browse_field_header() {
  int cur = rec.current_field;
  switch (ls.dsp_type) {
    case 0:
      header_name(cur, 2, ls.clm0, TAG6);
      header_name(neighbour(1), ls.clm0 + 2, -1, TAG7);
      break;
    case 1:
      header_name(cur, ls.clm1, -1, TAG6);
      header_name(neighbour(-1), 2, ls.clm1 - 2, TAG7);
      break;
    case 2:
      header_name(cur, ls.clm2 + 2, ls.clm3, TAG6);
      header_name(neighbour(1), ls.clm3 + 2, -1, TAG7);
      header_name(neighbour(-1), 2, ls.clm2, TAG7);
      break;
    default:
      header_name(cur, 4, -1, TAG6);
      break;
  }
}

}  // namespace

void browse_header() {
  if (!rec.form_desc || rec.nfield == 0) return;
  // The bar goes first because the names are drawn over it.
  dsp_bar_line(ls.START_LINE - 1);
  browse_field_header();
}

void browse_recover(int flag) {
  dsp_sentaku(1);
  if (flag) dsp_bar_line(ls.LAST_LINE + 1);
  file_name_dsp();
  browse_header();
}
