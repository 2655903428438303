// The machine's BIOS and text video memory, on the emulated screen.
//
// PC-9801: the text VRAM is two planes of one 16-bit word per cell, the
// character plane (an ASCII or katakana byte, or the code of a double-byte
// character in both cells) and the attribute plane. Its attribute byte is
// bits 7..5 colour (green, red, blue), bit 4 semigraphics, bit 3 underline,
// bit 2 reverse, bit 1 blink, bit 0 visible; 0xE1 is white, visible. The
// calls here read and write the cells of screen.h in that form, so that the
// row copies of the VRAM primitives keep the grid's double-byte invariant.
// IBM-style video BIOS (J-3100, DOS/V): attribute byte bits 0..3 foreground
// (blue, green, red, intensity), bits 4..6 background, bit 7 blink.
#pragma once

#include <cstdint>

#include "platform/screen/screen.h"

// Attribute conversions.
scr_attr attr_from_pc98(std::uint8_t a);
std::uint8_t attr_to_pc98(scr_attr a);
scr_attr attr_from_ibm(std::uint8_t a);
std::uint8_t attr_to_ibm(scr_attr a);

// PC-9801 text VRAM, row based (columns 0..cols-1 of the screen).
// Copies the character and attribute planes of row `from` onto row `to`.
void vram98_copy_row(int from, int to);
// Fills the row with the character word (0x0020 = blank) and the attribute.
void vram98_fill_row(int row, std::uint16_t ch, std::uint8_t attr);

// PC-9801 BIOS.
void bios98_locate(int x, int y);      // INT DCh CL=10h AH=03h
void bios98_cursor(bool shown);        // INT 18h AH=11h (show) / 12h (hide)
int bios98_shift_state();              // INT 18h AH=02h: Shift 1, Caps 2, Kana 4, GRPH 8, Ctrl 16
int bios98_text_rows();                // row-extension driver (INT 18h AX=1800h): 0 when absent

// IBM-style BIOS.
void bios10_set_cursor(int x, int y);               // INT 10h AH=02h
void bios10_get_cursor(int& x, int& y, std::uint16_t& shape);  // INT 10h AH=03h
void bios10_cursor_shape(std::uint16_t cx);          // INT 10h AH=01h; bit 13 (CH bit 5) hides
// INT 10h AH=06h (up) / 07h (down), one or more lines, window (x0,y0)-(x1,y1)
// inclusive, opened rows filled with the attribute byte; lines 0 blanks it.
void bios10_scroll(bool up, int lines, int x0, int y0, int x1, int y1, std::uint8_t attr);
std::uint8_t bios10_attribute_at_cursor();           // INT 10h AH=08h
void bios10_set_palette(int reg, int colour);        // INT 10h AX=1000h (kept, not shown)
int bios10_palette(int reg);
int bios10_columns();                                // BIOS data area 0040:004A
int bios10_rows_minus_one();                         // BIOS data area 0040:0084
int bios16_shift_state();  // INT 16h AH=02h: Right Shift 1, Left Shift 2, Ctrl 4, Alt 8
