/*
 * Builds the escape sequences that bring the terminal from what it shows to the current scr_
 * screen. frame() is the entry: it appends a notice when the terminal is too small, a complete
 * repaint when the old picture cannot be relied on, or else just the changed cells of the dirty
 * rows. shown_, attr_ and the cur_ position mirror the terminal as it will be once the output has
 * arrived, so the caller must send all of it, in order. A cur_ value of -1 means that the position
 * is unknown.
 */
#include "platform/term/render.h"

#include <algorithm>
#include <string>

#include "platform/sjis/cp932.h"

namespace {

void append_number(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

std::string render_sgr(const scr_attr& a) {
  // The leading 0 resets everything, so the result does not depend on the attribute before it. A
  // colour above 7 adds nothing and leaves the terminal's default: bold with fg 2 and bg 9 gives
  // "0;1;32".
  std::string s = "0";
  if (a.flags & SA_BOLD) s += ";1";
  if (a.flags & SA_UNDERLINE) s += ";4";
  if (a.flags & SA_BLINK) s += ";5";
  if (a.flags & SA_REVERSE) s += ";7";
  if (a.flags & SA_SECRET) s += ";8";
  if (a.fg <= 7) s += ";3" + std::to_string(a.fg);
  if (a.bg <= 7) s += ";4" + std::to_string(a.bg);
  return s;
}

void renderer::resize(int term_cols, int term_rows) {
  term_cols_ = term_cols > 0 ? term_cols : 80;
  term_rows_ = term_rows > 0 ? term_rows : 25;
  // The new size forces a full repaint, or the notice again with the new numbers.
  valid_ = false;
  small_shown_ = false;
}

void renderer::move(std::string& out, int x, int y) {
  // Positions here count from 0 and the terminal's from 1. An unknown position (-1) matches no
  // cell, so the sequence is then written.
  if (x == cur_x_ && y == cur_y_) return;
  out += "\x1b[";
  append_number(out, y + 1);
  out += ';';
  append_number(out, x + 1);
  out += 'H';
  cur_x_ = x;
  cur_y_ = y;
}

void renderer::set_attr(std::string& out, const scr_attr& a) {
  if (attr_known_ && a == attr_) return;
  out += "\x1b[" + render_sgr(a) + "m";
  attr_ = a;
  attr_known_ = true;
}

namespace {

// Columns of one UTF-8 character of the notice: its Japanese text is all
// wide, the rest ASCII.
int notice_width(unsigned char first) { return first < 0x80 ? 1 : 2; }
std::size_t utf8_length(unsigned char first) {
  return first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

// The lines of text broken so that none is wider than cols columns.
std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int cols) {
  // Lines break at the column, not between words: "the terminal is too small" at 10 columns gives
  // "the termin", "al is too " and "small". A wide character is left out when there is only one
  // column.
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string piece;
    int used = 0;
    for (std::size_t i = 0; i < line.size();) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      std::size_t n = std::min(utf8_length(c), line.size() - i);
      int w = notice_width(c);
      if (used + w > cols && !piece.empty()) {
        out.push_back(piece);
        piece.clear();
        used = 0;
      }
      if (w <= cols) {
        piece.append(line, i, n);
        used += w;
      }
      i += n;
    }
    out.push_back(piece);
  }
  return out;
}

}  // namespace

void renderer::too_small(std::string& out) {
  out += "\x1b[0m\x1b[H\x1b[2J";
  std::string need = std::to_string(scr_cols()) + "x" + std::to_string(scr_rows());
  std::string now = std::to_string(term_cols_) + "x" + std::to_string(term_rows_);
  std::vector<std::string> lines = wrap_lines(
      {u8"端末が小さすぎます", "the terminal is too small", need + u8" が必要です", "(now " + now + ")"},
      term_cols_);
  // Lines that do not fit above the bottom edge are left out.
  for (int row = 0; row < term_rows_ && row < static_cast<int>(lines.size()); ++row)
    out += "\x1b[" + std::to_string(row + 1) + ";1H" + lines[static_cast<std::size_t>(row)];
  attr_known_ = false;
  cur_x_ = cur_y_ = -1;
}

void renderer::full(std::string& out) {
  cols_ = scr_cols();
  rows_ = scr_rows();
  // Default cells stand for the cleared terminal, so the rows below write only the cells that
  // differ from them. The attributes are reset before clearing because many terminals erase with
  // the current background colour.
  shown_.assign(static_cast<std::size_t>(cols_ * rows_), scr_cell{});
  out += "\x1b[0m\x1b[H\x1b[2J";
  attr_ = scr_attr{};
  attr_known_ = true;
  cur_x_ = cur_y_ = 0;
  for (int y = 0; y < rows_; ++y) paint_row(out, y, false);
  valid_ = true;
}

// Paints the cells of row y that differ from what the terminal shows. A
// double-byte character is one unit: when either half differs, both cells
// of the old and of the new character are repainted.
void renderer::paint_row(std::string& out, int y, bool whole) {
  // Marking is finished before painting starts, because a second half can mark the cell to its
  // left, which a single pass would already have left behind.
  std::vector<bool> mark(static_cast<std::size_t>(cols_), whole);
  scr_cell* old = &shown_[static_cast<std::size_t>(y * cols_)];
  for (int x = 0; x < cols_; ++x) {
    const scr_cell& now = scr_at(x, y);
    if (!(now == old[x])) mark[static_cast<std::size_t>(x)] = true;
  }
  for (int x = 0; x < cols_; ++x) {
    if (!mark[static_cast<std::size_t>(x)]) continue;
    auto widen = [&](const scr_cell& c, int at) {
      if (c.kind == SCR_LEAD && at + 1 < cols_) mark[static_cast<std::size_t>(at + 1)] = true;
      if (c.kind == SCR_TRAIL && at > 0) mark[static_cast<std::size_t>(at - 1)] = true;
    };
    widen(scr_at(x, y), x);
    widen(old[x], x);
  }
  for (int x = 0; x < cols_; ++x) {
    if (!mark[static_cast<std::size_t>(x)]) continue;
    const scr_cell& c = scr_at(x, y);
    if (c.kind == SCR_TRAIL) {
      old[x] = c;
      continue;  // painted with its lead
    }
    set_attr(out, c.attr);
    if (c.kind == SCR_LEAD) {
      cp932_glyph g = cp932_double_glyph(c.b1, c.b2);
      if (g.ambiguous) {
        // Wide-safe form: blank both columns, draw, then place the cursor
        // absolutely, whatever width the terminal gave the glyph.
        move(out, x, y);
        out += "  ";
        // The two blanks moved the terminal's cursor on, so the tracked position is dropped to
        // make move() write the sequence again.
        cur_x_ = -1;
        move(out, x, y);
        out += g.utf8;
        cur_x_ = cur_y_ = -1;
      } else {
        move(out, x, y);
        out += g.utf8;
        // The position stays known, so a neighbour painted next needs no cursor movement.
        cur_x_ = x + 2;
      }
      // Both halves were drawn by the one glyph, so both are recorded and the second is skipped.
      old[x] = c;
      if (x + 1 < cols_) old[x + 1] = scr_at(x + 1, y);
      ++x;
      continue;
    }
    move(out, x, y);
    out += cp932_single_glyph(c.b1).utf8;  // one column on every terminal
    cur_x_ = x + 1;
    old[x] = c;
  }
  if (cur_x_ >= cols_) cur_x_ = -1;  // no autowrap: the column is uncertain
}

void renderer::frame(std::string& out) {
  std::size_t start = out.size();
  // The notice is written once, not on every frame. The dirty rows and bells are left untouched,
  // and clearing valid_ makes the first frame that fits a full repaint.
  if (term_cols_ < scr_cols() || term_rows_ < scr_rows()) {
    if (!small_shown_) too_small(out);
    small_shown_ = true;
    valid_ = false;
    written_ += out.size() - start;
    return;
  }
  small_shown_ = false;
  bool geometry = cols_ != scr_cols() || rows_ != scr_rows();
  bool any = !valid_ || geometry || seen_generation_ != scr_generation();
  // The cursor and the bells are handled only past this test.
  if (!any) return;
  bool hide = cursor_shown_ != 0;
  // The cursor stays hidden while cells are painted, and is shown again only after it has been
  // moved to its place.
  if (hide) out += "\x1b[?25l";
  if (!valid_ || geometry) {
    full(out);
  } else {
    for (int y = 0; y < rows_; ++y)
      if (scr_row_dirty(y)) paint_row(out, y, false);
  }
  move(out, scr_cursor_x(), scr_cursor_y());
  int shown = scr_cursor_shown() ? 1 : 0;
  if (shown) out += "\x1b[?25h";
  cursor_shown_ = shown;
  for (int n = scr_take_bells(); n > 0; --n) out += '\a';
  scr_clean();
  // Read after scr_clean(), so that a change of the number made there would not cause another
  // frame.
  seen_generation_ = scr_generation();
  written_ += out.size() - start;
}
