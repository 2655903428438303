#include "zor/console/lineinput.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/handover.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/console/textline.h"

namespace {

char dup_storage[3 * 140 + 1];
constexpr std::size_t DUP_MAX = 3 * 140;

int default_getkey() { return getkey_org(); }
void default_chg(int from, int to) {
  for (int r = from; r <= to; ++r) {
    locate(0, r);
    jprint("\x1b[K");
  }
}
void default_fep_off() {}
void default_text_max(int, int) {}

// The line on the screen: its text model and where it is drawn. The cursor
// offset in bytes is also its column offset (a double-byte character is two
// bytes and two columns).
struct input_line {
  text_line line;
  int x, y;

  void place() const { locate(x + static_cast<int>(line.pos), y); }
  // Redraws the text from byte `from` to its end, then `extra` blanks, and
  // puts the cursor back.
  void redraw_from(std::size_t from, std::size_t extra) const {
    locate(x + static_cast<int>(from), y);
    jprint(line.text.substr(from).c_str());
    jprint(std::string(extra, ' ').c_str());
    place();
  }
  void insert(std::string_view bytes) {
    std::size_t from = line.pos;
    if (line.insert(bytes)) redraw_from(from, 0);
  }
  void erase() {
    if (line.erase()) redraw_from(line.pos, 2);
  }
  // Replaces the whole text, blanking what the old one covered.
  void replace(std::string_view with) {
    std::size_t old = line.text.size();
    line.set(with);
    redraw_from(0, old > line.text.size() ? old - line.text.size() : 0);
  }
};

// A typed character: a single byte, or a lead byte and the next key as its
// second byte. A lead byte whose next key is no second byte is dropped with
// that key.
void type_char(input_line& in, int key) {
  std::string ch(1, static_cast<char>(key));
  if (sjis_is_lead(static_cast<unsigned char>(key))) ch += static_cast<char>(console_getkey());
  if (text_is_char(ch)) in.insert(ch);
}

// Ctrl-K then Ctrl-C: the editor's marked block, as much as fits.
void paste_block(input_line& in) {
  if (console_getkey() != KEY_CTRL_C || !blk_begin || !blk_end || blk_end <= blk_begin) return;
  std::string_view block(blk_begin, static_cast<std::size_t>(blk_end - blk_begin));
  in.insert(block.substr(0, sjis_cut(block, in.line.room())));
}

// One editing key (not Return or Escape).
void edit_key(input_line& in, int key) {
  text_line& t = in.line;
  switch (key) {
    case KEY_CTRL_D: t.right(); in.place(); break;
    case KEY_CTRL_S: t.left(); in.place(); break;
    case KEY_BS:
      if (t.left()) {
        in.place();
        in.erase();
      }
      break;
    case KEY_CTRL_G: in.erase(); break;
    case KEY_CTRL_E: in.replace(dup_buffer ? dup_buffer : ""); break;
    case KEY_CTRL_K: paste_block(in); break;
    case KEY_CTRL_X: in.replace(""); break;
    case KEY_CTRL_Y: {
      std::size_t old = t.text.size();
      t.cut();
      in.redraw_from(t.pos, old - t.pos);
      break;
    }
    default:
      if (key_is_text(key)) type_char(in, key);
      break;
  }
}

// Reads the selector's hand-over into the line and removes the file; the
// rows the selector covered are repainted as the caller asked.
void after_selector(int code, input_line& in, int redraw) {
  if (code == 0) {
    std::string chosen;
    if (handover_read(chosen, in.line.limit)) {
      sjis_upper(chosen);
      in.line.set(chosen);
    }
    ::unlink(handover_path().c_str());
  }
  if (redraw == 1 || (redraw == 15 && code == 1)) console_chg(2, 11);
  else {
    locate(0, 2);
    jprint("\x1b[K");
  }
}

void remember(const std::string& text) {
  if (text.empty() || !dup_buffer) return;
  std::size_t n = sjis_cut(text, DUP_MAX);
  std::memcpy(dup_buffer, text.data(), n);
  dup_buffer[n] = '\0';
}

}  // namespace

char* dup_buffer = dup_storage;
int msg_status = 0;
char* blk_begin = nullptr;
char* blk_end = nullptr;
char msg_back_white[57];

int (*console_getkey)() = default_getkey;
void (*console_chg)(int, int) = default_chg;
int (*console_nthctype)(const char*, int) = nthctype;
void (*console_fep_off)() = default_fep_off;
void (*console_set_text_max)(int, int) = default_text_max;

int nthctype(const char* s, int n) {
  if (!s || n < 0) return 0;
  return sjis_byte_kind(s, static_cast<std::size_t>(n));
}

int line_input(char* buf, int size, int x, int y, int selector, const char* pattern, int redraw) {
  if (!buf || size <= 0) return KEY_ESC;
  input_line in{text_line(static_cast<std::size_t>(size - 1)), x, y};
  buf[0] = '\0';
  msg_status = 1;
  in.place();
  cursor_on();
  int key = 0;
  for (;;) {
    key = console_getkey();
    if (key == KEY_CR || key == KEY_ESC) break;
    edit_key(in, key);
  }
  if (key == KEY_ESC) in.line.clear();
  if (key == KEY_CR && in.line.text.empty() && selector == 1) {
    int code = run_zorfile(pattern);
    if (code >= 0) after_selector(code, in, redraw);
  }
  std::memcpy(buf, in.line.text.data(), in.line.text.size());
  buf[in.line.text.size()] = '\0';
  remember(in.line.text);
  cursor_off();
  msg_status = 0;
  return key;
}
int yes_no(const char* question, int row, int cancel, int ask) {
  console_fep_off();
  msg_status = 1;
  int result = 0;
  while (!result) {
    locate(0, row);
    jprint(question);
    if (ask) jprint("しますか? ");
    jprint("(");
    auto letter = [](const char* l) {
      color(TAG10);
      jprint(l);
      null_color();
      if (msg_back_white[0]) color(msg_back_white);
    };
    letter("Y");
    jprint("[ret]/");
    letter("N");
    jprint("[space");
    jprint(cancel ? "]/中止[esc]):" : "/esc]):");
    int width = static_cast<int>(std::strlen(question)) + (cancel ? 6 : 0) + (ask ? 10 : 0) + 22;
    console_set_text_max(1, width);
    locate(width, row);
    int key = console_getkey();
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key == KEY_CR) key = 'Y';
    else if (key == KEY_SPACE) key = 'N';
    else if (key == KEY_ESC) key = cancel == 1 ? int{KEY_ESC} : 'N';
    if (key == 'Y' || key == 'N') {
      INT21H_putc(key);
      result = key;
    } else if (key == KEY_ESC) {
      result = KEY_ESC;
    }
  }
  msg_status = 0;
  return result;
}

void ex_put(int column, int key) {
  locate(column, 1);
  INT21H_putc('^');
  INT21H_putc((key & 0x1F) + '@');
}
