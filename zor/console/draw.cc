/*
 * Sends each drawing request to the console as a cursor move, colour strings and text; coloured
 * and clearing calls leave the normal colour behind them, while draw_text() uses whatever colour
 * is current.
 */
#include "zor/console/draw.h"

#include <algorithm>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"

namespace {

void put(std::string_view sjis) {
  // jprint() takes a C string, and a view need not end in a zero byte.
  std::string s(sjis);
  jprint(s.c_str());
}

}  // namespace

void draw_text(int x, int y, std::string_view sjis) {
  locate(x, y);
  put(sjis);
}

void draw_coloured(const char* colour, int x, int y, std::string_view sjis) {
  color(colour);
  draw_text(x, y, sjis);
  null_color();
}

void draw_clear_from(int x, int row) {
  null_color();
  locate(x, row);
  put("\x1b[K");
}

void draw_clear_row(int row) { draw_clear_from(0, row); }

void draw_clear_rows(int from, int to) {
  for (int r = from; r <= to; ++r) draw_clear_row(r);
}

void draw_clear_screen() {
  null_color();
  put("\x1b[2J\x1b[;H");
}

void draw_bar(int row, const char* colour, int x, std::string_view sjis) {
  color(colour);
  draw_text(0, row, std::string(static_cast<std::size_t>(std::max(WIDTH_X, 1)), ' '));
  draw_text(x, row, sjis);
  null_color();
}

std::string draw_fit(std::string_view sjis, std::size_t max, std::size_t width) {
  std::string out(sjis.substr(0, sjis_cut(sjis, max)));
  // A text already longer than width stays as it is: width pads and only max cuts.
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}
