#include "tools/zorfile/zorfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/dir.h"
#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/screen/bios.h"
#include "platform/screen/kbd.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/console/settings.h"

namespace {

constexpr int COLS = 6, COL_WIDTH = 13, LIST_ROW = 3, PATH_MAX_LEN = 65;
constexpr const char* TITLE = "ZORFILE ファイル選択 Ver 1.4";
constexpr const char* HELP_LIST =
    "選択 <CR> 中止 Q/^U  左右 ^S/^D  上下 ^E/^X  改頁 ^R/^C  特定 <TAB>/^I";
constexpr const char* HELP_NEW =
    "一致するファイルはありません.新規ファイルですか？　確定 <CR> 変更 <TAB>";
constexpr const char* HELP_EDIT =
    "確定 <CR> 中止 ^U/<TAB> 左右 ^S/^D  前後 ^F/^A  削除 ^G  挿入 ^V  右消 ^Y";

// Colours and cursor handling, from the starting program's settings block.
struct settings {
  std::string tag0, tag2, tag4, tag6, tag7, tag9, tag10, tag12;
  bool found = false;
};

struct entry {
  std::string name;
  bool dir = false;
};

struct selector {
  settings set;
  int lines = 20;
  std::string dir, mask;        // "C:\HOME\", "*.DB"
  std::vector<entry> list;
  bool files_matched = false;
  int cur = 0;
  int last_row() const { return scr_rows() - 1; }
  int page() const { return lines * COLS; }
};

bool lead(unsigned char c) { return sjis_is_lead(c); }

// ---- settings block

// Takes the colours and cursor handling from the starting program's block.
settings read_settings() {
  settings s{"", "36;7", "35;7", "33;7", "33", "33", "31;7", "36;7", false};
  settings_values v;
  if (!settings_import(v)) return s;
  const std::string* t = v.tags;
  s = settings{t[0], t[2], t[4], t[6], t[7], t[9], t[10], t[12], true};
  CURSOR_OFF = v.cursor_off;
  MACHINE = v.machine;
  std::memset(ON, 0, sizeof ON);
  std::memset(OFF, 0, sizeof OFF);
  std::memcpy(ON, v.on.data(), std::min(v.on.size(), sizeof ON - 1));
  std::memcpy(OFF, v.off.data(), std::min(v.off.size(), sizeof OFF - 1));
  return s;
}

// ---- cursor (escape sequences, or the video BIOS on a J-3100)

void show_cursor(bool on) {
  if (MACHINE == 2) {
    int x, y;
    std::uint16_t shape;
    bios10_get_cursor(x, y, shape);
    shape = static_cast<std::uint16_t>(on ? shape & ~0x2000 : shape | 0x2000);
    bios10_cursor_shape(shape);
  } else if (on) {
    MGEN_cursor_on();
  } else {
    MGEN_cursor_off();
  }
}

// ---- drawing

void text_colour(const std::string& c) {
  jprint("\x1b[0;");
  jprint(c.c_str());
  jprint("m");
}

void clear_to_end() {
  null_color();
  jprint("\x1b[K");
}

// The first `max` bytes of s (whole characters), padded with blanks to width.
std::string fit(const std::string& s, std::size_t max, std::size_t width) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + n > max) break;
    i += n;
  }
  std::string out = s.substr(0, i);
  if (out.size() < width) out += std::string(width - out.size(), ' ');
  return out;
}

// The last bytes of s that fit in max columns, starting on a whole character.
std::string tail_fit(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t i = 0;
  while (i < s.size() && s.size() - i > max)
    i += lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
  return s.substr(i);
}

void draw_title(const selector& s, bool insert_mode) {
  locate(0, 0);
  color(s.set.tag4.c_str());
  jprint(std::string(static_cast<std::size_t>(WIDTH_X), ' ').c_str());
  if (insert_mode) {
    locate(5, 0);
    jprint("[Ins]");
  }
  locate(12, 0);
  jprint(TITLE);
  locate(58, 0);
  jprint("FileMask");
  null_color();
}

void draw_help(const selector& s, const char* help) {
  locate(0, 1);
  color(s.set.tag7.c_str());
  jprint(help);
  clear_to_end();
}

void draw_dir_line(const selector& s) {
  locate(0, 2);
  color(s.set.tag6.c_str());
  jprint("ディレクトリ");
  null_color();
  jprint("=");
  jprint(fit(tail_fit(s.dir, 52), 52, 53).c_str());
  locate(66, 2);
  jprint(("[" + fit(s.mask, 12, 12) + "]").c_str());
}

void draw_entry(const selector& s, int i) {
  int first = s.cur / s.page() * s.page();
  int at = i - first;
  locate(at % COLS * COL_WIDTH, LIST_ROW + at / COLS);
  const entry& e = s.list[static_cast<std::size_t>(i)];
  if (i == s.cur) color(s.set.tag12.c_str());
  else if (e.dir) color(s.set.tag9.c_str());
  else text_colour(s.set.tag0);
  jprint(fit(e.name, 12, 12).c_str());
  null_color();
  jprint(" ");
}

void draw_list(const selector& s) {
  int first = s.cur / s.page() * s.page();
  for (int row = 0; row < s.lines; ++row) {
    locate(0, LIST_ROW + row);
    clear_to_end();
  }
  int end = std::min<int>(first + s.page(), static_cast<int>(s.list.size()));
  for (int i = first; i < end; ++i) draw_entry(s, i);
}

bool new_file_state(const selector& s) {
  bool wild = s.mask.find_first_of("*?") != std::string::npos;
  return s.list.empty() || (!s.files_matched && !wild);
}

void draw_all(const selector& s) {
  draw_title(s, false);
  draw_help(s, new_file_state(s) ? HELP_NEW : HELP_LIST);
  draw_dir_line(s);
  draw_list(s);
}

// ---- disk errors (the critical-error handler of DOS, for host failures)

enum class disk_kind { none, write_protect, unknown_unit, not_ready, io };

disk_kind classify(int err) {
  switch (err) {
    case EROFS: return disk_kind::write_protect;
    case ENXIO: case ENODEV: return disk_kind::unknown_unit;
    case ENOMEDIUM: case EBUSY: case ETIMEDOUT: case EAGAIN: return disk_kind::not_ready;
    case EIO: case ENOSPC: case EFBIG: case EDQUOT: return disk_kind::io;
    default: return disk_kind::none;
  }
}

// Shows the message for the failure; true when the user asked to retry.
bool disk_error(const selector& s, disk_kind kind) {
  const char* msg = nullptr;
  const char* ask = " なにかキーを押してください";
  bool choice = false;
  switch (kind) {
    case disk_kind::none: return false;
    case disk_kind::write_protect: msg = "書き込み保護されています．"; break;
    case disk_kind::unknown_unit: msg = "ドライブ番号が違います．"; break;
    case disk_kind::not_ready:
      msg = "ディスクが準備できていません．";
      ask = " やり直しますか(R) または 中止しますか(A) ? ";
      choice = true;
      break;
    case disk_kind::io:
      msg = "ディスク入出力エラー．";
      ask = " もう一度やりますか(R) または 中止しますか(A) ? ";
      choice = true;
      break;
  }
  locate(5, s.last_row());
  jprint(msg);
  jprint(ask);
  bool retry = false;
  for (;;) {
    int k = getkey_org();
    if (!choice) break;
    if (k == 'r' || k == 'R') {
      retry = true;
      break;
    }
    if (k == 'a' || k == 'A') break;
  }
  locate(0, s.last_row());
  clear_to_end();
  return retry;
}

// ---- directory

void read_dir(selector& s) {
  s.list.clear();
  s.files_matched = false;
  s.cur = 0;
  int drive = s.dir.size() >= 2 ? (s.dir[0] & ~0x20) - 'A' : dos_current_drive();
  if (dos_drive_root(drive).empty()) {
    disk_error(s, disk_kind::unknown_unit);
    return;
  }
  dos_find f;
  std::string pattern = s.dir + "*.*";
  int r;
  for (;;) {
    r = dos_findfirst(pattern.c_str(), DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_DIR, f);
    if (r == 1 || dos_errno == ENOENT) break;
    if (!disk_error(s, classify(dos_errno))) break;
  }
  std::vector<entry> files;
  for (; r == 1; r = dos_findnext(f)) {
    const dos_dirent& e = f.found;
    if (e.name == ".") continue;
    if (e.attr & DOS_A_DIR) s.list.push_back({e.name, true});
    else if (dos_match(s.mask.c_str(), e.name.c_str())) files.push_back({e.name, false});
  }
  s.files_matched = !files.empty();
  s.list.insert(s.list.end(), files.begin(), files.end());
}

// Goes to dir; the entry named `select` (when there is one) becomes current.
void change_dir(selector& s, const std::string& dir, const std::string& select) {
  s.dir = dir;
  read_dir(s);
  for (std::size_t i = 0; i < s.list.size(); ++i)
    if (s.list[i].dir && s.list[i].name == select) s.cur = static_cast<int>(i);
  draw_all(s);
}

// "C:\A\B\" -> "C:\A\" and "B"; false at the root.
bool parent_of(const std::string& dir, std::string& parent, std::string& child) {
  if (dir.size() <= 3) return false;
  std::string d = dir.substr(0, dir.size() - 1);
  std::size_t cut = 2;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (lead(static_cast<unsigned char>(d[i])) && i + 1 < d.size()) ++i;
    else if (d[i] == '\\') cut = i;
  }
  parent = d.substr(0, cut + 1);
  child = d.substr(cut + 1);
  return true;
}

void beep() { INT21H_putc(0x07); }

// ---- hand-back

bool write_handback(const selector& s, const std::string& path) {
  std::string host = handover_path();
  for (;;) {
    struct stat st{};
    if (::lstat(host.c_str(), &st) == 0 && st.st_uid == ::getuid()) ::unlink(host.c_str());
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int err = errno;
    if (fd >= 0) {
      bool ok = ::write(fd, path.data(), path.size()) == static_cast<ssize_t>(path.size());
      err = errno;
      ok = ::close(fd) == 0 && ok;
      if (ok) return true;
      ::unlink(host.c_str());
    }
    disk_kind kind = classify(err);
    if (kind == disk_kind::none) kind = disk_kind::io;
    if (!disk_error(s, kind)) return false;
  }
}

// ---- the quit question

bool ask_cancel(const selector& s) {
  for (;;) {
    // The message line, cleared in the title colour, holds the question.
    locate(0, s.last_row());
    color(s.set.tag4.c_str());
    jprint("\x1b[K");
    jprint("中止しますか(");
    auto letter = [&](const char* l) {
      color(s.set.tag10.c_str());
      jprint(l);
      null_color();
      color(s.set.tag4.c_str());
    };
    letter("Y");
    jprint("[ret]/");
    letter("N");
    jprint("[space/esc]):");
    null_color();
    int k = getkey_org();
    if (k == 'y' || k == 'Y' || k == 0x0D || k == 'n' || k == 'N' || k == ' ' || k == 0x1B) {
      locate(0, s.last_row());
      clear_to_end();
      return k == 'y' || k == 'Y' || k == 0x0D;
    }
  }
}

// ---- path editing

struct path_editor {
  std::string text;
  std::size_t pos = 0;
  bool insert = false;

  std::size_t len_at(std::size_t p) const {
    return p < text.size() && lead(static_cast<unsigned char>(text[p])) && p + 1 < text.size() ? 2 : 1;
  }
  std::size_t prev(std::size_t p) const {
    std::size_t i = 0, last = 0;
    while (i < p) {
      last = i;
      i += len_at(i);
    }
    return last;
  }
};

void draw_path(const selector& s, const path_editor& ed) {
  locate(0, 2);
  color(s.set.tag2.c_str());
  jprint("ファイル名　");
  null_color();
  std::string before = ed.text.substr(0, ed.pos);
  std::size_t n = ed.pos < ed.text.size() ? ed.len_at(ed.pos) : 0;
  jprint(before.c_str());
  color(s.set.tag12.c_str());
  jprint(n ? ed.text.substr(ed.pos, n).c_str() : " ");
  null_color();
  std::string after = n ? ed.text.substr(ed.pos + n) : "";
  int used = static_cast<int>(ed.pos + (n ? n : 1) + after.size());
  jprint(after.c_str());
  jprint(std::string(static_cast<std::size_t>(std::max(0, PATH_MAX_LEN + 1 - used)), ' ').c_str());
  clear_to_end();
  locate(12 + static_cast<int>(ed.pos), 2);
}

// Applies one editing key; false when the key ends the editing.
void edit_key(path_editor& ed, int k) {
  std::string& t = ed.text;
  switch (k) {
    case 0x13: if (ed.pos > 0) ed.pos = ed.prev(ed.pos); return;
    case 0x04: if (ed.pos < t.size()) ed.pos += ed.len_at(ed.pos); return;
    case 0x14: ed.pos = 0; return;
    case 0x02: ed.pos = t.size(); return;
    case 0x01:  // to the previous component (the start after a backslash)
      if (ed.pos > 0) ed.pos = ed.prev(ed.pos);
      while (ed.pos > 0 && t[ed.prev(ed.pos)] != '\\') ed.pos = ed.prev(ed.pos);
      return;
    case 0x06:  // to the next component
      while (ed.pos < t.size() && t[ed.pos] != '\\') ed.pos += ed.len_at(ed.pos);
      if (ed.pos < t.size()) ++ed.pos;
      return;
    case 0x07: if (ed.pos < t.size()) t.erase(ed.pos, ed.len_at(ed.pos)); return;
    case 0x08:
      if (ed.pos > 0) {
        ed.pos = ed.prev(ed.pos);
        t.erase(ed.pos, ed.len_at(ed.pos));
      }
      return;
    case 0x19: t.resize(ed.pos); return;
    case 0x16: ed.insert = !ed.insert; return;
    default: break;
  }
}

// Edits the path and mask on line 3; true with the new text in `out`.
bool edit_path(selector& s, std::string& out) {
  path_editor ed;
  ed.text = fit(s.dir + s.mask, PATH_MAX_LEN, 0);
  ed.pos = ed.text.size();
  draw_help(s, HELP_EDIT);
  show_cursor(true);
  bool done = false, accepted = false;
  while (!done) {
    draw_title(s, ed.insert);
    draw_path(s, ed);
    int k = getkey_org();
    if (k == 0x0D) {
      done = accepted = true;
    } else if (k == 0x15 || k == 0x09) {
      done = true;
    } else if (k == 0x1B) {
      done = ask_cancel(s);
    } else if (k < 0x20 || k == 0x7F) {
      edit_key(ed, k);
    } else {
      std::string ch(1, static_cast<char>(k));
      if (lead(static_cast<unsigned char>(k))) ch += static_cast<char>(getkey_org());
      std::size_t replaced = !ed.insert && ed.pos < ed.text.size() ? ed.len_at(ed.pos) : 0;
      if (ed.text.size() - replaced + ch.size() > PATH_MAX_LEN) {
        beep();
        continue;
      }
      ed.text.replace(ed.pos, replaced, ch);
      ed.pos += ch.size();
    }
  }
  show_cursor(false);
  draw_title(s, false);
  out = ed.text;
  return accepted;
}

// ---- the list

void move_to(selector& s, int to, bool beep_when_impossible) {
  int n = static_cast<int>(s.list.size());
  if (to < 0 || to >= n || to == s.cur) {
    kbd_flush();
    if (beep_when_impossible) beep();
    return;
  }
  int old_page = s.cur / s.page();
  int old = s.cur;
  s.cur = to;
  if (to / s.page() != old_page) {
    draw_list(s);
  } else {
    draw_entry(s, old);
    draw_entry(s, s.cur);
  }
}

std::string home_dir(const selector& s) {
  const char* home = std::getenv("HOME");
  std::string dos;
  if (home && *home && ::access(home, R_OK | X_OK) == 0 && zorfile_host_to_dos(home, dos)) {
    if (dos.back() != '\\') dos += '\\';
    return dos;
  }
  std::string dir, mask;
  zorfile_complete("", dir, mask);
  return dir.empty() ? s.dir : dir;
}

// Runs the list until a choice (true, path set) or a cancel (false).
bool list_loop(selector& s, std::string& chosen) {
  for (;;) {
    int k = getkey_org();
    int n = static_cast<int>(s.list.size());
    switch (k) {
      case 0x13: case 0x01: move_to(s, s.cur - 1, false); break;
      case 0x04: case 0x06: move_to(s, s.cur + 1, false); break;
      case 0x05: move_to(s, s.cur - COLS, false); break;
      case 0x18: move_to(s, s.cur + COLS, false); break;
      case 0x12: move_to(s, s.cur >= s.page() ? s.cur - s.page() : -1, true); break;
      case 0x03:
        move_to(s, s.cur / s.page() < (n - 1) / s.page() ? std::min(s.cur + s.page(), n - 1) : -1, true);
        break;
      case 0x14: move_to(s, 0, false); break;
      case 0x02: move_to(s, n - 1, false); break;
      case 0x0D: {
        if (!new_file_state(s) && s.list[static_cast<std::size_t>(s.cur)].dir) {
          const std::string& name = s.list[static_cast<std::size_t>(s.cur)].name;
          std::string parent, child;
          if (name == "..") {
            if (parent_of(s.dir, parent, child)) change_dir(s, parent, child);
          } else {
            change_dir(s, s.dir + name + "\\", "");
          }
          break;
        }
        chosen = s.dir + (new_file_state(s) ? s.mask : s.list[static_cast<std::size_t>(s.cur)].name);
        return true;
      }
      case 0x09: {
        std::string text, dir, mask;
        bool edited = edit_path(s, text);
        if (edited && zorfile_complete(text, dir, mask)) {
          s.mask = mask;
          change_dir(s, dir, "");
        } else {
          if (edited) disk_error(s, disk_kind::unknown_unit);
          draw_all(s);
        }
        break;
      }
      case '.': {
        std::string parent, child;
        if (parent_of(s.dir, parent, child)) change_dir(s, parent, child);
        else { kbd_flush(); beep(); }
        break;
      }
      case '\\': {
        if (s.dir.size() > 3) change_dir(s, s.dir.substr(0, 3), "");
        else { kbd_flush(); beep(); }
        break;
      }
      case '/': change_dir(s, home_dir(s), ""); break;
      case 'Q': case 'q': case 0x15: return false;
      case 0x1B:
        if (ask_cancel(s)) return false;
        break;
      default: break;
    }
  }
}

// Resolves "." and ".." in a directory "X:\A\B\" (never above the root).
std::string normalise(const std::string& dir) {
  std::vector<std::string> parts;
  std::string comp;
  auto flush = [&]() {
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    comp.clear();
  };
  for (std::size_t i = 3; i < dir.size(); ++i) {
    if (lead(static_cast<unsigned char>(dir[i])) && i + 1 < dir.size()) {
      comp += dir.substr(i++, 2);
    } else if (dir[i] == '\\' || dir[i] == '/') {
      flush();
    } else {
      comp += dir[i];
    }
  }
  flush();
  std::string out = dir.substr(0, 3);
  for (const std::string& p : parts) out += p + "\\";
  return out;
}

}  // namespace

bool zorfile_complete(const std::string& text_in, std::string& dir, std::string& mask) {
  std::string text = text_in;
  int drive;
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    drive = (text[0] & ~0x20) - 'A';
    text = text.substr(2);
  } else {
    drive = dos_current_drive();
  }
  if (dos_drive_root(drive).empty()) return false;
  std::string prefix(1, static_cast<char>('A' + drive));
  prefix += ":\\";
  if (text.empty() || (text[0] != '\\' && text[0] != '/')) {
    std::string cur;
    if (!dos_current_dir(drive, cur)) cur.clear();
    text = prefix + cur + (cur.empty() ? "" : "\\") + text;
  } else {
    text = prefix + text.substr(1);
  }
  std::size_t cut = 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
    else if (text[i] == '\\' || text[i] == '/') cut = i;
  }
  mask = text.substr(cut + 1);
  if (mask.empty()) mask = "*.*";
  for (std::size_t i = 0; i < mask.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(mask[i]);
    if (lead(c) && i + 1 < mask.size()) ++i;
    else if (c >= 'a' && c <= 'z') mask[i] = static_cast<char>(c - 'a' + 'A');
  }
  dir = normalise(text.substr(0, cut + 1));
  return true;
}

bool zorfile_host_to_dos(const std::string& host_in, std::string& dos) {
  char real[PATH_MAX];
  std::string host = ::realpath(host_in.c_str(), real) ? std::string(real) : host_in;
  int best = -1;
  std::size_t best_len = 0;
  for (int d = 0; d < 26; ++d) {
    std::string root = dos_drive_root(d);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) continue;
    bool inside = root == "/" || host == root || host.rfind(root + "/", 0) == 0;
    if (inside && (best < 0 || root.size() > best_len)) {
      best = d;
      best_len = root.size();
    }
  }
  if (best < 0) return false;
  std::string rest = best_len == 1 ? host.substr(1) : host.substr(std::min(host.size(), best_len + 1));
  std::string sjis;
  if (!utf8_to_sjis(rest, sjis)) return false;
  for (char& c : sjis)
    if (c == '/') c = '\\';
  dos = std::string(1, static_cast<char>('A' + best)) + ":\\" + sjis;
  return true;
}

int zorfile_run(const std::string& start) {
  selector s;
  s.set = read_settings();
  s.lines = s.set.found ? 6 : 20;
  show_cursor(false);
  locate(0, 1);
  jprint("ディレクトリ情報の読み込み中です。しばらくお待ちください・・・");
  if (!zorfile_complete(start.empty() ? "*.*" : start, s.dir, s.mask)) {
    disk_error(s, disk_kind::unknown_unit);
    if (!zorfile_complete("*.*", s.dir, s.mask)) {
      show_cursor(true);
      return ZORFILE_CANCELLED;
    }
  }
  read_dir(s);
  draw_all(s);
  std::string chosen;
  bool ok = list_loop(s, chosen) && write_handback(s, chosen);
  show_cursor(true);
  return ok ? ZORFILE_CHOSEN : ZORFILE_CANCELLED;
}
