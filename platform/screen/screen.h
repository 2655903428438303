// The emulated PC text screen: the one source of truth for what is shown.
//
// The screen is a grid of cells, `cols` x `rows`, plus a cursor (position and
// visibility) and the current drawing attribute. A cell holds one byte of
// Shift-JIS text: a single-byte character (ASCII, half-width katakana, a
// control code shown as its PC glyph, or a byte that is not valid text), or
// one half of a double-byte character. Invariants kept by every call:
//   - a double-byte character always occupies two adjacent cells of one row:
//     a SCR_LEAD cell holding both bytes, then a SCR_TRAIL cell; never a lone
//     half (overwriting either half blanks the other);
//   - the cursor is always inside the grid (0 <= x < cols, 0 <= y < rows);
//   - every change marks its row dirty, so a renderer repaints only those.
// Output reaches the grid through the ANSI interpreter (ansi.h), through the
// PC-9801 text VRAM and the BIOS calls (bios.h); all work on this one grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Attribute flags of a cell.
enum scr_attr_flag : std::uint8_t {
  SA_BOLD = 1,
  SA_UNDERLINE = 2,
  SA_BLINK = 4,
  SA_REVERSE = 8,
  SA_SECRET = 16,  // not shown (PC-9801 attribute without its "visible" bit)
};

// PC-style attribute: ANSI colour numbers 0..7 (black, red, green, yellow,
// blue, magenta, cyan, white) or SCR_DEFAULT_COLOUR, and flags.
constexpr std::uint8_t SCR_DEFAULT_COLOUR = 9;
struct scr_attr {
  std::uint8_t fg = SCR_DEFAULT_COLOUR;
  std::uint8_t bg = SCR_DEFAULT_COLOUR;
  std::uint8_t flags = 0;
  bool operator==(const scr_attr&) const = default;
};

enum scr_cell_kind : std::uint8_t {
  SCR_SINGLE = 0,  // one byte, one column
  SCR_LEAD = 1,    // first column of a double-byte character (b1, b2 set)
  SCR_TRAIL = 2,   // second column of the double-byte character to its left
};

struct scr_cell {
  std::uint8_t b1 = ' ';
  std::uint8_t b2 = 0;
  std::uint8_t kind = SCR_SINGLE;
  scr_attr attr;
  bool operator==(const scr_cell&) const = default;
};

// (Re)creates the screen blank, cursor home and shown, attribute default.
// Sizes are clamped to 1..255 columns and 1..100 rows.
void scr_init(int cols, int rows);
int scr_cols();
int scr_rows();

// The cell at (x, y); (x, y) must be inside the grid.
const scr_cell& scr_at(int x, int y);

// Puts one single-byte character at (x, y) with the attribute, keeping the
// double-byte invariant. Outside the grid: nothing happens.
void scr_put_single(int x, int y, std::uint8_t b, scr_attr a);
// Puts a double-byte character at (x, y) and (x + 1, y); when x + 1 is past
// the last column nothing happens (callers wrap first).
void scr_put_double(int x, int y, std::uint8_t lead, std::uint8_t trail, scr_attr a);
// Fills cells x0..x1 of row y with blanks in the attribute.
void scr_clear_span(int y, int x0, int x1, scr_attr a);
void scr_clear_all(scr_attr a);
// Moves rows top..bottom (inclusive) up (n > 0) or down (n < 0) by |n| rows
// within columns left..right; the rows opened are blank in the attribute.
void scr_scroll(int top, int bottom, int left, int right, int n, scr_attr a);
// Copies whole row `from` onto row `to`.
void scr_copy_row(int from, int to);

// Cursor. Positions are clamped into the grid. After text fills the last
// column the cursor stays there with a pending wrap (the next character
// goes to the next row); every cursor move, whoever makes it (an ANSI
// sequence, the PC-9801 or IBM BIOS call), cancels it.
int scr_cursor_x();
int scr_cursor_y();
void scr_set_cursor(int x, int y);
bool scr_wrap_pending();
void scr_set_wrap_pending(bool pending);
bool scr_cursor_shown();
void scr_show_cursor(bool shown);
// Cursor shape as the IBM video BIOS keeps it (start/end scan lines).
std::uint16_t scr_cursor_shape();
void scr_set_cursor_shape(std::uint16_t cx);

// The current drawing attribute (what SGR sets and text is written with).
scr_attr scr_current_attr();
void scr_set_current_attr(scr_attr a);

// Bell requests since the last call (the renderer sends BEL for them).
int scr_take_bells();
void scr_bell();

// Dirty tracking for renderers: a row changed since scr_clean(); the
// generation counter grows with every change (cheap "anything new?").
bool scr_row_dirty(int y);
void scr_clean();
void scr_touch_all();
std::uint64_t scr_generation();

// Read-back for tests and tools.
// Row y as Shift-JIS bytes (double-byte characters once, trailing blanks kept).
std::string scr_row_text(int y);
// Row y as UTF-8 with trailing blanks removed (invalid bytes as in the
// renderer's substitutes).
std::string scr_row_utf8(int y);
// The whole screen as UTF-8, one line per row, trailing blanks removed.
std::string scr_dump_utf8();
// Attribute of the cell at (x, y).
scr_attr scr_attr_at(int x, int y);
