/*
 * Maps PC-9801 and IBM BIOS calls onto the shared screen and keyboard, so that they act on the
 * same grid and cursor as the ANSI interpreter. Attribute bytes are converted at this border in
 * both directions, with scr_attr and its ANSI colour order as the common form. The only state kept
 * here is the palette table.
 */
#include "platform/screen/bios.h"

#include <algorithm>
#include <array>

#include "platform/screen/kbd.h"
#include "platform/screen/screen.h"

namespace {

std::array<int, 16> palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Swaps bits 0 and 2 and keeps bit 1: 1 becomes 4, 3 becomes 6.
std::uint8_t ansi_to_bgr(std::uint8_t c) {  // ANSI r1 g2 b4 -> IBM b1 g2 r4
  return static_cast<std::uint8_t>(((c & 1) ? 4 : 0) | (c & 2) | ((c & 4) ? 1 : 0));
}

}  // namespace

// PC-9801 colour bits (7 green, 6 red, 5 blue) <-> ANSI colour (1 red, 2 green, 4 blue).
scr_attr attr_from_pc98(std::uint8_t a) {
  // 0x45 gives red in reverse: the top bits are 2, which map to ANSI 1, and bit 0 marks the cell
  // visible, so a clear bit 0 means secret.
  scr_attr out;
  std::uint8_t grb = static_cast<std::uint8_t>(a >> 5);
  out.fg = static_cast<std::uint8_t>(((grb & 2) ? 1 : 0) | ((grb & 4) ? 2 : 0) | ((grb & 1) ? 4 : 0));
  if (a & 0x08) out.flags |= SA_UNDERLINE;
  if (a & 0x04) out.flags |= SA_REVERSE;
  if (a & 0x02) out.flags |= SA_BLINK;
  if (!(a & 0x01)) out.flags |= SA_SECRET;
  if (out.fg == 7) out.fg = SCR_DEFAULT_COLOUR;  // white is the normal text colour
  return out;
}

// Background and bold have no place in this byte and are lost.
std::uint8_t attr_to_pc98(scr_attr a) {
  std::uint8_t c = a.fg == SCR_DEFAULT_COLOUR ? 7 : a.fg;
  std::uint8_t grb = static_cast<std::uint8_t>(((c & 2) ? 4 : 0) | ((c & 1) ? 2 : 0) | ((c & 4) ? 1 : 0));
  std::uint8_t out = static_cast<std::uint8_t>(grb << 5);
  if (a.flags & SA_UNDERLINE) out |= 0x08;
  if (a.flags & SA_REVERSE) out |= 0x04;
  if (a.flags & SA_BLINK) out |= 0x02;
  if (!(a.flags & SA_SECRET)) out |= 0x01;
  return out;
}

scr_attr attr_from_ibm(std::uint8_t a) {
  scr_attr out;
  out.fg = ansi_to_bgr(a & 7);  // the mapping is its own inverse
  out.bg = ansi_to_bgr((a >> 4) & 7);
  if (a & 0x08) out.flags |= SA_BOLD;
  if (a & 0x80) out.flags |= SA_BLINK;
  if (out.fg == 7) out.fg = SCR_DEFAULT_COLOUR;
  if (out.bg == 0) out.bg = SCR_DEFAULT_COLOUR;
  // Black on white becomes the default colours with reverse, the form that attr_to_ibm turns back
  // into 0x70.
  if (out.fg == 0 && out.bg == 7) out = scr_attr{SCR_DEFAULT_COLOUR, SCR_DEFAULT_COLOUR, SA_REVERSE};
  return out;
}

std::uint8_t attr_to_ibm(scr_attr a) {
  std::uint8_t fg = a.fg == SCR_DEFAULT_COLOUR ? 7 : a.fg;
  std::uint8_t bg = a.bg == SCR_DEFAULT_COLOUR ? 0 : a.bg;
  // Defaults are made real colours first, so that default text in reverse swaps to 0 on 7, giving
  // 0x70.
  if (a.flags & SA_REVERSE) std::swap(fg, bg);
  std::uint8_t out = static_cast<std::uint8_t>(ansi_to_bgr(fg) | ansi_to_bgr(bg) << 4);
  if (a.flags & SA_BOLD) out |= 0x08;
  if (a.flags & SA_BLINK) out |= 0x80;
  return out;
}

void vram98_copy_row(int from, int to) { scr_copy_row(from, to); }

void vram98_fill_row(int row, std::uint16_t ch, std::uint8_t attr) {
  scr_attr a = attr_from_pc98(attr);
  std::uint8_t b = static_cast<std::uint8_t>(ch & 0xFF);
  if (b == ' ' || ch > 0xFF) {
    scr_clear_span(row, 0, scr_cols() - 1, a);
    return;
  }
  for (int x = 0; x < scr_cols(); ++x) scr_put_single(x, row, b, a);
}

void bios98_locate(int x, int y) { scr_set_cursor(x, y); }
void bios98_cursor(bool shown) { scr_show_cursor(shown); }

// The state is that of the last byte kbd_getch took, not of the keys held now; Shift with Ctrl
// gives 17 here and 6 in bios16_shift_state.
int bios98_shift_state() {
  std::uint8_t m = kbd_shift_state();
  int s = 0;
  if (m & KM_SHIFT) s |= 1;
  if (m & KM_ALT) s |= 8;   // GRPH is the PC-9801's Alt
  if (m & KM_CTRL) s |= 16;
  return s;
}

int bios98_text_rows() { return 0; }

void bios10_set_cursor(int x, int y) { scr_set_cursor(x, y); }

void bios10_get_cursor(int& x, int& y, std::uint16_t& shape) {
  x = scr_cursor_x();
  y = scr_cursor_y();
  shape = scr_cursor_shape();
}

void bios10_cursor_shape(std::uint16_t cx) {
  // The shape is passed on even when the cursor is hidden. 0x0607 shows it, while 0x0706 and
  // 0x2607 hide it.
  scr_set_cursor_shape(cx);
  // Bit 5 of the start line hides the cursor; so does a start below the end.
  scr_show_cursor((cx & 0x2000) == 0 && ((cx >> 8) & 0x1F) <= (cx & 0x1F));
}

void bios10_scroll(bool up, int lines, int x0, int y0, int x1, int y1, std::uint8_t attr) {
  int height = y1 - y0 + 1;
  if (height <= 0) return;
  // For rows 5 to 9, a count of 2 moves two rows, while 0 or 7 becomes 5 and blanks the whole
  // window.
  int n = lines <= 0 || lines > height ? height : lines;
  scr_scroll(y0, y1, x0, x1, up ? n : -n, attr_from_ibm(attr));
}

std::uint8_t bios10_attribute_at_cursor() { return attr_to_ibm(scr_attr_at(scr_cursor_x(), scr_cursor_y())); }

void bios10_set_palette(int reg, int colour) {
  if (reg >= 0 && reg < 16) palette[static_cast<std::size_t>(reg)] = colour;
}
int bios10_palette(int reg) { return reg >= 0 && reg < 16 ? palette[static_cast<std::size_t>(reg)] : 0; }
int bios10_columns() { return scr_cols(); }
int bios10_rows_minus_one() { return scr_rows() - 1; }

int bios16_shift_state() {
  std::uint8_t m = kbd_shift_state();
  int s = 0;
  if (m & KM_SHIFT) s |= 2;
  if (m & KM_CTRL) s |= 4;
  if (m & KM_ALT) s |= 8;
  return s;
}
