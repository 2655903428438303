// Small drawing helpers on the console primitives (console.h): text at a
// place, in a colour, rows cleared, a title bar, text fitted to a width.
// Every program's screens are built from these; they send what a DOS
// program would send through the console driver (positioning, SGR colour
// strings, ESC [K), so they work on every machine kind. Text is Shift-JIS;
// a colour is the parameter text of an SGR sequence ("36;7"), and the
// colour is reset to normal after each coloured piece.
#pragma once

#include <string>
#include <string_view>

void draw_text(int x, int y, std::string_view sjis);
void draw_coloured(const char* colour, int x, int y, std::string_view sjis);
// Row cleared to its end in the normal colour (from column 0, or from x).
void draw_clear_row(int row);
void draw_clear_from(int x, int row);
void draw_clear_rows(int from, int to);
void draw_clear_screen();
// A bar across the whole row (WIDTH_X columns) in the colour, with the text
// at column x.
void draw_bar(int row, const char* colour, int x, std::string_view sjis);
// The first at most max bytes of the text (whole characters), padded with
// blanks to width bytes.
std::string draw_fit(std::string_view sjis, std::size_t max, std::size_t width);
