/*
 * Puts zormake's messages and questions on a screen row and edits a single line of text in place.
 * The editor loop redraws, waits for a key, then either changes its text_line or ends by returning
 * the key, so the caller decides what a cancel or a move between fields means. Typed characters
 * pass through insert_key, which drops what the field cannot take.
 */
#include "tools/zormake/mkscreen.h"

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/textline.h"

std::string mk_title_colour = "36;7";

int mk_getkey() { return getkey_org(); }

bool mk_ask_yes(const char* question, int row) {
  bool yes = yes_no(question, row, 0, 1) == 'Y';
  draw_clear_row(row);
  return yes;
}

int mk_message(std::string_view sjis, int row) {
  draw_clear_row(row);
  draw_text(0, row, sjis);
  int key = mk_getkey();
  draw_clear_row(row);
  return key;
}

namespace {

void draw(const text_line& t, int x, int y) {
  null_color();
  draw_text(x, y, draw_fit(t.text, t.limit, t.limit));
  locate(x + static_cast<int>(t.pos), y);
}

bool printable(unsigned char c) { return (c >= 0x20 && c < 0x7F) || sjis_is_kana(c); }

// A key byte typed into the text: one byte, or a lead byte with the second
// byte read from the next key; taken only when it fits whole.
void insert_key(text_line& t, int key, bool digits) {
  unsigned char c = static_cast<unsigned char>(key);
  std::string bytes(1, static_cast<char>(c));
  // The second key is read before any check, so a refused double-byte character uses up both its
  // bytes and the second is not taken as a key of its own.
  if (sjis_is_lead(c)) bytes += static_cast<char>(mk_getkey());
  else if (!printable(c)) return;
  if (!text_is_char(bytes)) return;
  if (digits && (bytes.size() != 1 || c < '0' || c > '9')) return;
  t.insert(bytes);
}

}  // namespace

int mk_line_edit(std::string& text, int limit, int x, int y, bool digits) {
  // A limit of 4 leaves room for 3 bytes; 0 or less leaves none instead of wrapping to a huge
  // size_t.
  text_line t(static_cast<std::size_t>(limit > 0 ? limit - 1 : 0), text);
  cursor_on();
  while (true) {
    text = t.text;  // the caller's text follows every key
    draw(t, x, y);
    int key = mk_getkey();
    switch (key) {
      case KEY_CR:
      case KEY_ESC:
      case KEY_CTRL_E:
      case KEY_CTRL_X:
        return key;
      case KEY_CTRL_D:
        if (t.at_end()) return KEY_CR;
        t.right();
        break;
      case KEY_CTRL_S:
        if (t.pos == 0 && digits) return KEY_CTRL_S;
        t.left();
        break;
      case KEY_BS:
      case KEY_DEL: t.backspace(); break;
      case KEY_CTRL_G: t.erase(); break;
      case KEY_CTRL_Y: t.cut(); break;
      default:
        if (key >= KEY_SPACE) insert_key(t, key, digits);
        break;
    }
  }
}
