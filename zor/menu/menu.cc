// The pull-down command menus of the record-selection mode and the list view.
#include "zor/menu/menu.h"

#include <algorithm>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"

namespace {

const menu_config& cfg_of(int id) { return menus[id == 1 ? 1 : 0]; }

const char* bar_colour(int id) { return id == 1 ? TAG19 : TAG16; }
const char* row_colour(int id) { return id == 1 ? TAG21 : TAG18; }
const char* current_colour(int id) { return id == 1 ? TAG20 : TAG17; }

// Text as drawn: control bytes as blanks, the line end dropped, cut at
// `width` bytes (whole characters).
std::string drawable(std::string text, int width) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return text.substr(0, sjis_cut(text, static_cast<std::size_t>(std::max(width, 0))));
}

// The row of the screen where menu row `row` (from 1) is drawn.
int screen_row(const menu_config& m, int row) { return m.site_y + row - 1; }

int item_column(const menu_config& m, int col) { return m.menu_margin + (col - 1) * (m.menu_size + m.menu_sepa); }

bool selectable(int id, int col, int row) { return menu_item_key(menu_item(id, col, row)) != -1; }

// The menu's rows on the screen: the last one at `line`, but never below the
// form's last row nor above row 1 (rows of a menu taller than the form
// that would fall below it are not drawn).
void place(menu_config& m) {
  // The J-3100 kind keeps its menus just above its last row, whatever the
  // file says.
  int last = MACHINE == 2 ? MAX_Y_SIZE - 1 : std::min(m.line, MAX_Y_SIZE);
  m.site_y = std::max(last - m.menu_count + 1, 1);
}

void draw_menu(int id) {
  const menu_config& m = cfg_of(id);
  std::string bar = m.has_bar && m.menu_buf.size() > static_cast<std::size_t>(m.menu_count)
                        ? m.menu_buf[static_cast<std::size_t>(m.menu_count)]
                        : std::string();
  draw_bar(m.site_y - 1, bar_colour(id), 0, drawable(bar, WIDTH_X));
  for (int r = 1; r <= m.menu_count && screen_row(m, r) <= MAX_Y_SIZE; ++r) {
    const std::string& text = m.menu_buf[static_cast<std::size_t>(r - 1)];
    draw_bar(screen_row(m, r), row_colour(id), 0, drawable(text, WIDTH_X));
  }
}

}  // namespace

std::string menu_item(int id, int col, int row) {
  const menu_config& m = cfg_of(id);
  if (row < 1 || row > m.menu_count || col < 1 || col > m.menu_item) return {};
  if (static_cast<std::size_t>(row) > m.menu_buf.size()) return {};
  std::string text = m.menu_buf[static_cast<std::size_t>(row - 1)];
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t at = static_cast<std::size_t>(std::max(item_column(m, col), 0));
  if (at >= text.size()) return {};
  return text.substr(at, static_cast<std::size_t>(std::max(m.menu_size, 0)));
}

int menu_item_key(const std::string& item) {
  std::size_t colon = item.find(':');
  if (colon == std::string::npos) return -1;
  if (colon == 0 || sjis_byte_kind(item, colon - 1) == 2) return KEY_ESC;
  int key = static_cast<unsigned char>(item[colon - 1]);
  if (colon >= 2 && item[colon - 2] == '^' && sjis_byte_kind(item, colon - 2) == 0) {
    int letter = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    if (letter >= '@' && letter <= '_') return letter - 0x40;
  }
  return key;
}

void rev(int id, int col, int row, int highlight) {
  const menu_config& m = cfg_of(id);
  int x = item_column(m, col);
  if (x < 0 || x >= WIDTH_X || screen_row(m, row) > MAX_Y_SIZE) return;
  std::string text = drawable(menu_item(id, col, row), WIDTH_X - x);
  draw_coloured(highlight ? current_colour(id) : row_colour(id), x, screen_row(m, row), text);
}

namespace {

// Items to move by (dc, dr) steps from col/row to the next selectable item;
// 0 when none is left before the menu's edge.
int steps_to_selectable(int id, int col, int row, int dc, int dr) {
  const menu_config& m = cfg_of(id);
  int n = 0;
  for (int c = col + dc, r = row + dr; c >= 1 && c <= m.menu_item && r >= 1 && r <= m.menu_count;
       c += dc, r += dr) {
    ++n;
    if (selectable(id, c, r)) return n;
  }
  return 0;
}

}  // namespace

int s_s(int id, int col, int row, int key) {
  int dc = key == KEY_RIGHT ? 1 : key == KEY_LEFT ? -1 : 0;
  return dc ? steps_to_selectable(id, col, row, dc, 0) : 0;
}

int s_x(int id, int col, int row, int key) {
  int dr = key == KEY_DOWN ? 1 : key == KEY_UP ? -1 : 0;
  return dr ? steps_to_selectable(id, col, row, 0, dr) : 0;
}

int menu(int id) {
  id = id == 1 ? 1 : 0;
  menu_config& m = menus[id];
  if (!m.loaded || m.menu_count <= 0 || m.menu_item <= 0 ||
      m.menu_buf.size() < static_cast<std::size_t>(m.menu_count))
    return KEY_ESC;
  place(m);
  draw_menu(id);
  int start = std::clamp(m.menu_start, 1, m.menu_item * m.menu_count) - 1;
  int row = start / m.menu_item + 1, col = start % m.menu_item + 1;
  rev(id, col, row, 1);
  for (;;) {
    int key = getkey();
    int cols = 0, rows = 0;
    if (key == KEY_LEFT || key == KEY_RIGHT) cols = s_s(id, col, row, key);
    else if (key == KEY_UP || key == KEY_DOWN) rows = s_x(id, col, row, key);
    else if (key == KEY_CR) {
      int chosen = menu_item_key(menu_item(id, col, row));
      return chosen == -1 ? KEY_ESC : chosen;
    } else {
      if (key > 0 && key < 256 && sjis_is_lead(static_cast<unsigned char>(key))) drop_second_byte();
      return key;
    }
    if (cols == 0 && rows == 0) continue;
    rev(id, col, row, 0);
    col += key == KEY_RIGHT ? cols : key == KEY_LEFT ? -cols : 0;
    row += key == KEY_DOWN ? rows : key == KEY_UP ? -rows : 0;
    rev(id, col, row, 1);
  }
}

void menu_install() {
  hooks.menu = menu;
  hooks.display_quote = display_quote;
}
