#include "tools/zormake/mkscreen.h"

#include <algorithm>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"

std::string mk_title_colour = "36;7";

namespace {

void put(std::string_view sjis) {
  std::string s(sjis);
  INT21H_print(s.c_str());
}

}  // namespace

void mk_print_at(int x, int y, std::string_view sjis) {
  locate(x, y);
  put(sjis);
}

void mk_clear_row(int row) {
  null_color();
  locate(0, row);
  put("\x1b[K");
}

void mk_clear_rows(int from, int to) {
  for (int r = from; r <= to; ++r) mk_clear_row(r);
}

void mk_clear_screen() {
  null_color();
  put("\x1b[2J\x1b[;H");
}

void mk_title_bar(int row, int x, std::string_view sjis) {
  color(mk_title_colour.c_str());
  mk_print_at(0, row, std::string(std::max(WIDTH_X, 1), ' '));
  mk_print_at(x, row, sjis);
  null_color();
}

void mk_print_title(int x, int y, std::string_view sjis) {
  color(mk_title_colour.c_str());
  mk_print_at(x, y, sjis);
  null_color();
}

void mk_print_reverse(int x, int y, std::string_view sjis) {
  color("7");
  mk_print_at(x, y, sjis);
  null_color();
}

int mk_getkey() { return getkey_org(); }

bool mk_ask_yes(const char* question, int row) {
  bool yes = yes_no(question, row, 0, 1) == 'Y';
  mk_clear_row(row);
  return yes;
}

int mk_message(std::string_view sjis, int row) {
  mk_clear_row(row);
  mk_print_at(0, row, sjis);
  int key = mk_getkey();
  mk_clear_row(row);
  return key;
}

namespace {

// Byte offsets where the characters of the text start.
std::size_t char_start_before(const std::string& text, std::size_t pos) {
  std::size_t i = 0, last = 0;
  while (i < pos) {
    last = i;
    i += sjis_is_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return last;
}

std::size_t char_size_at(const std::string& text, std::size_t pos) {
  return sjis_is_lead(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

void draw(const std::string& text, int limit, int x, int y, std::size_t pos) {
  std::string shown = text;
  if (static_cast<int>(shown.size()) < limit - 1) shown.resize(limit - 1, ' ');
  null_color();
  mk_print_at(x, y, shown);
  locate(x + static_cast<int>(pos), y);
}

bool printable(unsigned char c) { return (c >= 0x20 && c < 0x7F) || sjis_is_kana(c); }

// A key byte typed into the text: one byte, or a lead byte with the trail
// byte read from the next key; taken only when it fits whole.
void insert_key(std::string& text, std::size_t& pos, int limit, int key, bool digits) {
  unsigned char c = static_cast<unsigned char>(key);
  std::string bytes(1, static_cast<char>(c));
  if (sjis_is_lead(c)) {
    int trail = mk_getkey();
    if (!sjis_is_trail(static_cast<unsigned char>(trail))) return;
    bytes += static_cast<char>(trail);
  } else if (!printable(c)) {
    return;
  }
  if (digits && (bytes.size() != 1 || c < '0' || c > '9')) return;
  if (text.size() + bytes.size() > static_cast<std::size_t>(limit - 1)) return;
  text.insert(pos, bytes);
  pos += bytes.size();
}

}  // namespace

int mk_line_edit(std::string& text, int limit, int x, int y, bool digits) {
  if (static_cast<int>(text.size()) > limit - 1) text.resize(limit - 1);
  std::size_t pos = text.size();
  cursor_on();
  while (true) {
    draw(text, limit, x, y, pos);
    int key = mk_getkey();
    switch (key) {
      case MK_CR:
      case MK_ESC:
      case MK_CTRL_E:
      case MK_CTRL_X:
        return key;
      case MK_CTRL_D:
        if (pos >= text.size()) return MK_CR;
        pos += char_size_at(text, pos);
        break;
      case MK_CTRL_S:
        if (pos == 0 && digits) return MK_CTRL_S;
        if (pos > 0) pos = char_start_before(text, pos);
        break;
      case MK_BS:
      case MK_DEL:
        if (pos == 0) break;
        pos = char_start_before(text, pos);
        text.erase(pos, char_size_at(text, pos));
        break;
      case MK_CTRL_G:
        if (pos < text.size()) text.erase(pos, char_size_at(text, pos));
        break;
      case MK_CTRL_Y:
        text.resize(pos);
        break;
      default:
        if (key >= 0x20) insert_key(text, pos, limit, key, digits);
        break;
    }
  }
}
