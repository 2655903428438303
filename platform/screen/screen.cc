/*
 * Holds the grid of cells, the cursor and the drawing attribute in the one state S, which
 * scr_init() replaces as a whole. The put and clear calls clip to the grid, let break_pair() blank
 * a half character they would strand, store the cells and then touch() the row. scr_scroll()
 * copies cells without that care and has repair_row() mend both window edges afterwards. A
 * renderer can compare the generation, repaint the rows marked dirty and call scr_clean().
 */
#include "platform/screen/screen.h"

#include <algorithm>

#include "platform/sjis/cp932.h"

namespace {

struct screen_state {
  int cols = 80, rows = 25;
  std::vector<scr_cell> cells = std::vector<scr_cell>(80 * 25);
  std::vector<bool> dirty = std::vector<bool>(25, true);
  int cx = 0, cy = 0;
  bool wrap_pending = false;  // the last column was written: the next character wraps
  bool shown = true;
  std::uint16_t shape = 0x0607;
  scr_attr attr;
  int bells = 0;
  std::uint64_t generation = 0;
};

screen_state S;

bool inside(int x, int y) { return x >= 0 && y >= 0 && x < S.cols && y < S.rows; }
// Row by row: on 80 columns (5, 2) is index 165. Nothing is checked here, so the position must
// already lie inside.
scr_cell& cell(int x, int y) { return S.cells[static_cast<std::size_t>(y * S.cols + x)]; }
void touch(int y) {
  S.dirty[static_cast<std::size_t>(y)] = true;
  ++S.generation;
}

// Blanks the other half of a double-byte character that (x, y) belongs to,
// so that writing one cell never leaves half a character behind.
void break_pair(int x, int y) {
  // Has to run before the cell is written, since it reads the old kind. The other half keeps its
  // own attribute, and (x, y) itself is left to the caller.
  scr_cell& c = cell(x, y);
  if (c.kind == SCR_LEAD && x + 1 < S.cols) {
    scr_cell& r = cell(x + 1, y);
    r = scr_cell{' ', 0, SCR_SINGLE, r.attr};
  } else if (c.kind == SCR_TRAIL && x > 0) {
    scr_cell& l = cell(x - 1, y);
    l = scr_cell{' ', 0, SCR_SINGLE, l.attr};
  }
}

// Makes a row hold no half character at its edges after a partial move.
void repair_row(int y, int left, int right) {
  // A trail that arrived at the left edge has its lead outside the window, perhaps on another row,
  // so it is blanked even beside a lead. The last check then sees no trail there and blanks that
  // lead too.
  if (left > 0 && cell(left, y).kind == SCR_TRAIL) cell(left, y) = scr_cell{' ', 0, SCR_SINGLE, cell(left, y).attr};
  if (cell(right, y).kind == SCR_LEAD && (right + 1 >= S.cols || cell(right + 1, y).kind != SCR_TRAIL))
    cell(right, y) = scr_cell{' ', 0, SCR_SINGLE, cell(right, y).attr};
  if (right + 1 < S.cols && cell(right + 1, y).kind == SCR_TRAIL && cell(right, y).kind != SCR_LEAD)
    cell(right + 1, y) = scr_cell{' ', 0, SCR_SINGLE, cell(right + 1, y).attr};
  if (left > 0 && cell(left - 1, y).kind == SCR_LEAD && cell(left, y).kind != SCR_TRAIL)
    cell(left - 1, y) = scr_cell{' ', 0, SCR_SINGLE, cell(left - 1, y).attr};
}

}  // namespace

void scr_init(int cols, int rows) {
  S = screen_state{};
  S.cols = std::clamp(cols, 1, 255);
  S.rows = std::clamp(rows, 1, 100);
  S.cells.assign(static_cast<std::size_t>(S.cols * S.rows), scr_cell{});
  S.dirty.assign(static_cast<std::size_t>(S.rows), true);
}

int scr_cols() { return S.cols; }
int scr_rows() { return S.rows; }
const scr_cell& scr_at(int x, int y) { return cell(x, y); }

void scr_put_single(int x, int y, std::uint8_t b, scr_attr a) {
  if (!inside(x, y)) return;
  break_pair(x, y);
  cell(x, y) = scr_cell{b, 0, SCR_SINGLE, a};
  touch(y);
}

void scr_put_double(int x, int y, std::uint8_t lead, std::uint8_t trail, scr_attr a) {
  if (!inside(x, y) || x + 1 >= S.cols) return;
  break_pair(x, y);
  // Each column can cut a different pair: writing at columns 1 and 2 over pairs at 0-1 and 2-3
  // blanks columns 0 and 3.
  break_pair(x + 1, y);
  cell(x, y) = scr_cell{lead, trail, SCR_LEAD, a};
  cell(x + 1, y) = scr_cell{lead, trail, SCR_TRAIL, a};
  touch(y);
}

void scr_clear_span(int y, int x0, int x1, scr_attr a) {
  if (y < 0 || y >= S.rows) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, S.cols - 1);
  if (x0 > x1) return;
  break_pair(x0, y);
  break_pair(x1, y);
  for (int x = x0; x <= x1; ++x) cell(x, y) = scr_cell{' ', 0, SCR_SINGLE, a};
  touch(y);
}

void scr_clear_all(scr_attr a) {
  for (int y = 0; y < S.rows; ++y) scr_clear_span(y, 0, S.cols - 1, a);
}

void scr_scroll(int top, int bottom, int left, int right, int n, scr_attr a) {
  top = std::max(top, 0);
  bottom = std::min(bottom, S.rows - 1);
  left = std::max(left, 0);
  right = std::min(right, S.cols - 1);
  if (top > bottom || left > right || n == 0) return;
  int height = bottom - top + 1;
  // Capped at the window height: 50 rows in a window of 5 gives 5, so no row is moved and all 5
  // are cleared.
  int shift = std::min(n < 0 ? -n : n, height);
  auto move_row = [&](int from, int to) {
    for (int x = left; x <= right; ++x) cell(x, to) = cell(x, from);
    touch(to);
  };
  if (n > 0) {
    // Starts at the top so that no source row is overwritten before it is copied: with rows 0..4
    // and a shift of 2, rows 2, 3, 4 go to 0, 1, 2 and rows 3, 4 are blanked. Moving down runs
    // from the bottom for the same reason.
    for (int y = top; y + shift <= bottom; ++y) move_row(y + shift, y);
    for (int y = bottom - shift + 1; y <= bottom; ++y) scr_clear_span(y, left, right, a);
  } else {
    for (int y = bottom; y - shift >= top; --y) move_row(y - shift, y);
    for (int y = top; y < top + shift; ++y) scr_clear_span(y, left, right, a);
  }
  for (int y = top; y <= bottom; ++y) repair_row(y, left, right);
}

void scr_copy_row(int from, int to) {
  if (from < 0 || to < 0 || from >= S.rows || to >= S.rows || from == to) return;
  for (int x = 0; x < S.cols; ++x) cell(x, to) = cell(x, from);
  touch(to);
}

int scr_cursor_x() { return S.cx; }
int scr_cursor_y() { return S.cy; }
void scr_set_cursor(int x, int y) {
  S.cx = std::clamp(x, 0, S.cols - 1);
  S.cy = std::clamp(y, 0, S.rows - 1);
  // A caller that wants a pending wrap has to set it after placing the cursor.
  S.wrap_pending = false;
  ++S.generation;
}
bool scr_wrap_pending() { return S.wrap_pending; }
void scr_set_wrap_pending(bool pending) { S.wrap_pending = pending; }
bool scr_cursor_shown() { return S.shown; }
void scr_show_cursor(bool shown) {
  S.shown = shown;
  ++S.generation;
}
std::uint16_t scr_cursor_shape() { return S.shape; }
void scr_set_cursor_shape(std::uint16_t cx) { S.shape = cx; }
scr_attr scr_current_attr() { return S.attr; }
void scr_set_current_attr(scr_attr a) { S.attr = a; }

int scr_take_bells() {
  int n = S.bells;
  S.bells = 0;
  return n;
}
void scr_bell() {
  ++S.bells;
  ++S.generation;
}

bool scr_row_dirty(int y) { return y >= 0 && y < S.rows && S.dirty[static_cast<std::size_t>(y)]; }
void scr_clean() { std::fill(S.dirty.begin(), S.dirty.end(), false); }
void scr_touch_all() {
  std::fill(S.dirty.begin(), S.dirty.end(), true);
  ++S.generation;
}
std::uint64_t scr_generation() { return S.generation; }

std::string scr_row_text(int y) {
  std::string out;
  if (y < 0 || y >= S.rows) return out;
  // With pairs whole this gives exactly one byte per column, so a byte offset is also a column.
  for (int x = 0; x < S.cols; ++x) {
    const scr_cell& c = cell(x, y);
    if (c.kind == SCR_TRAIL) continue;
    out += static_cast<char>(c.b1);
    if (c.kind == SCR_LEAD) out += static_cast<char>(c.b2);
  }
  return out;
}

// Blanks are trimmed by character alone, so trailing blanks with a coloured background go too.
std::string scr_row_utf8(int y) {
  std::string out;
  if (y < 0 || y >= S.rows) return out;
  for (int x = 0; x < S.cols; ++x) {
    const scr_cell& c = cell(x, y);
    if (c.kind == SCR_TRAIL) continue;
    out += c.kind == SCR_LEAD ? cp932_double_glyph(c.b1, c.b2).utf8 : cp932_single_glyph(c.b1).utf8;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string scr_dump_utf8() {
  std::string out;
  for (int y = 0; y < S.rows; ++y) out += scr_row_utf8(y) + "\n";
  return out;
}

// Outside the grid this gives the default attribute, while scr_at() requires a valid position.
scr_attr scr_attr_at(int x, int y) { return inside(x, y) ? cell(x, y).attr : scr_attr{}; }
