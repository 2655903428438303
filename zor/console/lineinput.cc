#include "zor/console/lineinput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/dos/child.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/keyboard.h"
#include "zor/console/settings.h"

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

bool lead(unsigned char c) { return sjis_is_lead(c); }

// Length of the text cut to at most max bytes without splitting a character.
std::size_t whole_chars(const std::string& s, std::size_t max) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + n > max) break;
    i += n;
  }
  return i;
}

// Upper-cases the single-byte letters, leaving double-byte characters alone.
void upper_single(std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (lead(c) && i + 1 < s.size()) ++i;
    else if (c >= 'a' && c <= 'z') s[i] = static_cast<char>(c - 'a' + 'A');
  }
}

// The text being edited and its cursor (a byte offset, which is also the
// column offset: a double-byte character is two bytes and two columns).
struct editor {
  std::string text;
  std::size_t pos = 0;
  std::size_t max;
  int x, y;

  void place() { locate(x + static_cast<int>(pos), y); }
  // Redraws from the cursor to the end, then `extra` blanks.
  void redraw_rest(int extra) {
    place();
    jprint(text.substr(pos).c_str());
    jprint(std::string(static_cast<std::size_t>(extra), ' ').c_str());
    place();
  }
  std::size_t char_at() const {
    return lead(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
  }
  std::size_t char_before() const {
    return pos >= 2 && nthctype(text.c_str(), static_cast<int>(pos - 1)) == 2 ? 2 : 1;
  }
  void insert(const std::string& bytes) {
    if (text.size() + bytes.size() > max) return;
    text.insert(pos, bytes);
    redraw_rest(0);
    pos += bytes.size();
    place();
  }
  void erase_here() {
    if (pos >= text.size()) return;
    std::size_t n = char_at();
    text.erase(pos, n);
    redraw_rest(2);
  }
  void replace_all(const std::string& with) {
    std::size_t old = text.size();
    pos = 0;
    text = with.substr(0, whole_chars(with, max));
    redraw_rest(old > text.size() ? static_cast<int>(old - text.size()) : 0);
    pos = text.size();
    place();
  }
};

// Reads the selector's hand-over into buf and removes the file; the rows
// the selector covered are repainted as the caller asked.
void after_selector(int code, editor& ed, int redraw) {
  if (code == 0) {
    std::string line;
    if (handover_read(line, ed.max)) {
      upper_single(line);
      ed.text = line;
      ed.pos = line.size();
    }
    ::unlink(handover_path().c_str());
  }
  if (redraw == 1 || (redraw == 15 && code == 1)) console_chg(2, 11);
  else {
    locate(0, 2);
    jprint("\x1b[K");
  }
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
  int i = 0;
  while (i < n && s[i]) {
    if (lead(static_cast<unsigned char>(s[i])) && s[i + 1]) i += 2;
    else ++i;
  }
  if (i > n) return 2;
  return s[i] && lead(static_cast<unsigned char>(s[i])) && s[i + 1] ? 1 : 0;
}

std::string handover_path() {
  const char* v = std::getenv("TMP");
  if (!v) v = std::getenv("TEMP");
  std::string dir = v ? v : "";
  if (dir.empty()) return "$$$.TMP";
  std::string sjis = host_to_sjis(dir);
  bool dos_form = sjis.find('\\') != std::string::npos || (sjis.size() >= 2 && sjis[1] == ':');
  if (!dos_form) return dir + (dir.back() == '/' ? "" : "/") + "$$$.TMP";
  bool ends_in_backslash =
      sjis.back() == '\\' && nthctype(sjis.c_str(), static_cast<int>(sjis.size() - 1)) != 2;
  std::string name = sjis + (ends_in_backslash ? "" : "\\") + "$$$.TMP";
  return dos_host_path(name.c_str());
}

bool handover_read(std::string& line, std::size_t max) {
  int fd = ::open(handover_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 0) return false;
  std::string text(buf, static_cast<std::size_t>(n));
  std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  line = text.substr(0, whole_chars(text, max));
  return true;
}

int run_zorfile(const char* pattern) {
  settings_export();
  int code = dos_spawn("zorfile.exe", {pattern ? pattern : "*.*"});
  settings_unexport();
  return code;
}

int line_input(char* buf, int size, int x, int y, int selector, const char* pattern, int redraw) {
  if (!buf || size <= 0) return 27;
  editor ed{std::string(), 0, static_cast<std::size_t>(size - 1), x, y};
  buf[0] = '\0';
  msg_status = 1;
  ed.place();
  cursor_on();
  int key = 0;
  for (;;) {
    key = console_getkey();
    if (key == 0x0D || key == 0x1B) break;
    unsigned char c = static_cast<unsigned char>(key);
    if (lead(c)) {
      int second = console_getkey();
      ed.insert(std::string{static_cast<char>(c), static_cast<char>(second)});
    } else if (c >= 0x20 && c != 0x7F) {
      ed.insert(std::string(1, static_cast<char>(c)));
    } else if (c == 0x04) {
      if (ed.pos < ed.text.size()) ed.pos += ed.char_at();
      ed.place();
    } else if (c == 0x13 || c == 0x08) {
      if (ed.pos > 0) {
        ed.pos -= ed.char_before();
        ed.place();
        if (c == 0x08) ed.erase_here();
      }
    } else if (c == 0x07) {
      ed.erase_here();
    } else if (c == 0x05) {
      ed.replace_all(dup_buffer ? dup_buffer : "");
    } else if (c == 0x0B) {
      if (console_getkey() == 0x03 && blk_begin && blk_end && blk_end > blk_begin) {
        std::string block(blk_begin, static_cast<std::size_t>(blk_end - blk_begin));
        std::size_t room = ed.max - ed.text.size();
        ed.insert(block.substr(0, whole_chars(block, room)));
      }
    } else if (c == 0x18) {
      std::size_t old = ed.text.size();
      ed.text.clear();
      ed.pos = 0;
      ed.redraw_rest(static_cast<int>(old));
    } else if (c == 0x19) {
      std::size_t old = ed.text.size();
      ed.text.resize(ed.pos);
      ed.redraw_rest(static_cast<int>(old - ed.pos));
    }
  }
  if (key == 0x1B) ed.text.clear();
  if (key == 0x0D && ed.text.empty() && selector == 1) {
    int code = run_zorfile(pattern);
    if (code >= 0) after_selector(code, ed, redraw);
  }
  std::memcpy(buf, ed.text.data(), ed.text.size());
  buf[ed.text.size()] = '\0';
  if (!ed.text.empty() && dup_buffer) {
    std::size_t n = ed.text.size() < DUP_MAX ? ed.text.size() : DUP_MAX;
    std::memcpy(dup_buffer, ed.text.data(), n);
    dup_buffer[n] = '\0';
  }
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
    if (key == 0x0D) key = 'Y';
    else if (key == ' ') key = 'N';
    else if (key == 0x1B) key = cancel == 1 ? 27 : 'N';
    if (key == 'Y' || key == 'N') {
      INT21H_putc(key);
      result = key;
    } else if (key == 27) {
      result = 27;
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
