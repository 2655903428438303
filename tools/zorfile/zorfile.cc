/*
 * Shows the files and directories of one DOS directory in a six-column list, lets the user walk
 * the tree or type a path and mask, and hands the chosen path to the starting program. One
 * selector carries the state: read_dir fills its list, the draw functions only read it, and
 * list_loop changes it key by key until a choice or a cancel. Paths are Shift-JIS, where a
 * backslash byte may be the second half of a character, so they are searched and stepped through
 * with the sjis helpers. The settings must be read before the cursor is first switched, because
 * MACHINE decides how that is done.
 */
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
#include "zor/console/draw.h"
#include "zor/console/handover.h"
#include "zor/console/keyboard.h"
#include "zor/console/keycodes.h"
#include "zor/console/settings.h"
#include "zor/console/textline.h"

namespace {

// A column is a 12-byte name and one blank, so six take 78 screen columns. Rows 0 to 2 hold the
// title, the help and the directory or path line, hence the list from row 3.
constexpr int COLS = 6, COL_WIDTH = 13, LIST_ROW = 3;
// The path field shows 65 columns and scrolls over a longer path, so that a
// host path is never cut; the path itself may hold PATH_TEXT_MAX bytes.
constexpr std::size_t PATH_FIELD = 65, PATH_TEXT_MAX = 255;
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
  // Set when a starting program left a settings block; zorfile_run then keeps the list to 6 rows.
  bool found = false;
};

struct entry {
  std::string name;
  bool dir = false;
};

// Between calls dir ends in a backslash, and cur is a valid index unless the list is empty, when
// it is 0. There is no separate scroll position: the page shown follows from cur alone.
struct selector {
  settings set;
  int lines = 20;
  std::string dir, mask;        // "C:\HOME\", "*.DB"
  std::vector<entry> list;
  // Tells "only directories listed" from "some file fits the mask", which the length of the list
  // cannot show.
  bool files_matched = false;
  int cur = 0;
  int last_row() const { return scr_rows() - 1; }
  int page() const { return lines * COLS; }
};

// ---- settings block

// Takes the colours and cursor handling from the starting program's block.
settings read_settings() {
  // These colours stand when no settings block can be imported. The order is that of the fields:
  // tags 0, 2, 4, 6, 7, 9, 10, 12, then found.
  settings s{"", "36;7", "35;7", "33;7", "33", "33", "31;7", "36;7", false};
  settings_values v;
  if (!settings_import(v)) return s;
  const std::string* t = v.tags;
  s = settings{t[0], t[2], t[4], t[6], t[7], t[9], t[10], t[12], true};
  // From here on globals of the console code are set as well, so the call has effects beyond its
  // result; show_cursor depends on MACHINE.
  CURSOR_OFF = v.cursor_off;
  MACHINE = v.machine;
  // Clearing first and copying at most one byte less than the array leaves a terminating zero,
  // however long the imported sequence is.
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
    // Bit 0x2000 of the BIOS cursor shape hides the cursor. Changing that bit alone keeps the scan
    // lines: 0x0607 becomes 0x2607 and later 0x0607 again.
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
  // The leading 0 resets all attributes first, so reverse video from an entry drawn before does
  // not carry over.
  jprint("\x1b[0;");
  jprint(c.c_str());
  jprint("m");
}

void draw_title(const selector& s, bool insert_mode) {
  // The whole bar is drawn anew each time, which is also how an earlier [Ins] disappears once
  // insert mode is off.
  draw_bar(0, s.set.tag4.c_str(), 12, TITLE);
  color(s.set.tag4.c_str());
  if (insert_mode) draw_text(5, 0, "[Ins]");
  draw_text(58, 0, "FileMask");
  null_color();
}

void draw_help(const selector& s, const char* help) {
  color(s.set.tag7.c_str());
  draw_text(0, 1, help);
  // The help texts differ in length; clearing from where the cursor stopped removes the rest of a
  // longer one.
  draw_clear_from(scr_cursor_x(), 1);
}

void draw_dir_line(const selector& s) {
  locate(0, 2);
  color(s.set.tag6.c_str());
  jprint("ディレクトリ");
  null_color();
  jprint("=");
  // A long path shows its end, not its beginning. The label takes 12 columns, the equals sign 1
  // and this field 53, which brings the mask to column 66.
  jprint(draw_fit(std::string_view(s.dir).substr(sjis_tail_start(s.dir, 52)), 52, 53).c_str());
  draw_text(66, 2, "[" + draw_fit(s.mask, 12, 12) + "]");
}

// Entry i must lie on the same page as cur, since its place is counted from that page's first
// entry. With 20 rows a page holds 120: for cur and i at 130, first is 120 and at is 10, giving
// column 52 and row 4.
void draw_entry(const selector& s, int i) {
  int first = s.cur / s.page() * s.page();
  int at = i - first;
  locate(at % COLS * COL_WIDTH, LIST_ROW + at / COLS);
  const entry& e = s.list[static_cast<std::size_t>(i)];
  if (i == s.cur) color(s.set.tag12.c_str());
  else if (e.dir) color(s.set.tag9.c_str());
  else text_colour(s.set.tag0);
  jprint(draw_fit(e.name, 12, 12).c_str());
  null_color();
  jprint(" ");
}

void draw_list(const selector& s) {
  int first = s.cur / s.page() * s.page();
  // The last page may be only partly filled, so the rows of the page before are cleared first.
  draw_clear_rows(LIST_ROW, LIST_ROW + s.lines - 1);
  int end = std::min<int>(first + s.page(), static_cast<int>(s.list.size()));
  for (int i = first; i < end; ++i) draw_entry(s, i);
}

// True when Enter should take the mask itself as the file name. With subdirectories present but no
// matching file, NEW.DB gives true and *.DB gives false. A false result also guarantees that the
// list has an entry, which list_loop relies on before indexing it.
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

// Sorts host errno values into the classes DOS reported. Anything else, such as ENOTDIR, becomes
// none, for which disk_error neither shows a message nor retries.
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
    // Without a choice the first key of any kind ends the message and counts as no retry; with
    // one, only R and A are accepted.
    if (!choice) break;
    if (k == 'r' || k == 'R') {
      retry = true;
      break;
    }
    if (k == 'a' || k == 'A') break;
  }
  draw_clear_row(s.last_row());
  return retry;
}

// ---- directory

void read_dir(selector& s) {
  // Reset before the drive is tested, so that the early return leaves an empty list and not the
  // entries of the directory shown before.
  s.list.clear();
  s.files_matched = false;
  s.cur = 0;
  // Clearing bit 0x20 makes the letter a capital: 'c' (0x63) becomes 'C' (0x43), drive 2.
  int drive = s.dir.size() >= 2 ? (s.dir[0] & ~0x20) - 'A' : dos_current_drive();
  if (dos_drive_root(drive).empty()) {
    disk_error(s, disk_kind::unknown_unit);
    return;
  }
  dos_find f;
  // The search asks for everything, not for the mask, so that directories are listed whatever the
  // mask is; the loop below applies the mask to files alone.
  std::string pattern = s.dir + "*.*";
  int r;
  for (;;) {
    r = dos_findfirst(pattern.c_str(), DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_DIR, f);
    // ENOENT means that nothing was found, which is no disk error. If the user declines to retry
    // another failure, r is not 1 and the loop below is skipped.
    if (r == 1 || dos_errno == ENOENT) break;
    if (!disk_error(s, classify(dos_errno))) break;
  }
  // Files are collected apart and appended at the end, so directories come first and both groups
  // keep the order of the search.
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
  // read_dir has just set cur to 0, and there it stays when no directory of that name is listed.
  for (std::size_t i = 0; i < s.list.size(); ++i)
    if (s.list[i].dir && s.list[i].name == select) s.cur = static_cast<int>(i);
  draw_all(s);
}

// "C:\A\B\" -> "C:\A\" and "B"; false at the root.
bool parent_of(const std::string& dir, std::string& parent, std::string& child) {
  if (dir.size() <= 3) return false;
  // Without its final backslash, "C:\A\B\" has its last one at index 4, which splits it into
  // "C:\A\" and "B".
  std::string d = dir.substr(0, dir.size() - 1);
  std::size_t cut = sjis_rfind(d, '\\');
  if (cut == std::string::npos) cut = 2;
  parent = d.substr(0, cut + 1);
  child = d.substr(cut + 1);
  return true;
}

void beep() { INT21H_putc(KEY_CTRL_G); }

// ---- hand-back

bool write_handback(const selector& s, const std::string& path) {
  for (;;) {
    int err = handover_write(path);
    if (err == 0) return true;
    disk_kind kind = classify(err);
    // An error outside the known classes is shown as an I/O error here; left as none, the failed
    // write would pass without a message.
    if (kind == disk_kind::none) kind = disk_kind::io;
    if (!disk_error(s, kind)) return false;
  }
}

// ---- the quit question

bool ask_cancel(const selector& s) {
  // Any other key puts the question again. Enter counts as yes, space and Esc as no.
  for (;;) {
    // The message line, cleared in the title colour, holds the question.
    locate(0, s.last_row());
    color(s.set.tag4.c_str());
    jprint("\x1b[K");
    jprint("中止しますか(");
    // null_color ends the letter's highlight but also the title colour, so that is switched on
    // again for the text that follows.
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
    bool yes = k == 'y' || k == 'Y' || k == KEY_CR;
    if (yes || k == 'n' || k == 'N' || k == KEY_SPACE || k == KEY_ESC) {
      draw_clear_row(s.last_row());
      return yes;
    }
  }
}

// ---- path editing

// The path and mask being edited, in insert or overwrite mode, and the first
// byte shown in the field (the field scrolls to keep the cursor in view).
struct path_editor {
  text_line line{PATH_TEXT_MAX};
  bool insert = false;
  std::size_t first = 0;
};

// Moves the start of the field so that the cursor and the character under
// it are in view.
void scroll_into_view(path_editor& ed) {
  const text_line& t = ed.line;
  if (t.pos < ed.first) ed.first = t.pos;
  // At the end of the text the cursor still needs one cell, hence at least 1. With single-byte
  // text, pos 70 at the end and first 0, need is 71, and first moves on to 5 so that 66 cells
  // suffice. Stepping by whole characters keeps the field from starting in the middle of one.
  std::size_t need = t.pos + std::max<std::size_t>(1, t.char_len());
  while (need - ed.first > PATH_FIELD + 1) ed.first += sjis_char_len(t.text, ed.first);
}

void draw_path(const selector& s, path_editor& ed) {
  scroll_into_view(ed);
  const text_line& t = ed.line;
  draw_coloured(s.set.tag2.c_str(), 0, 2, "ファイル名　");
  std::string_view text = t.text;
  std::size_t n = t.char_len();
  jprint(std::string(text.substr(ed.first, t.pos - ed.first)).c_str());
  color(s.set.tag12.c_str());
  jprint(n ? std::string(text.substr(t.pos, n)).c_str() : " ");
  null_color();
  // The line is drawn in three parts: text before the cursor, the character under it in colour,
  // and the rest cut or padded to the room left. With 10 bytes before a two-byte character, used
  // is 12 and room 54.
  std::size_t used = t.pos - ed.first + std::max<std::size_t>(n, 1);
  std::string_view after = text.substr(t.pos + n);
  std::size_t room = PATH_FIELD + 1 > used ? PATH_FIELD + 1 - used : 0;
  jprint(draw_fit(after, room, room).c_str());
  draw_clear_from(scr_cursor_x(), 2);
  // The cursor goes to its place last, as printing moved it. The label is 12 columns wide, and a
  // Shift-JIS character takes as many columns as bytes, so byte offsets serve as columns.
  locate(12 + static_cast<int>(t.pos - ed.first), 2);
}

// To the start of the previous path component (just after a backslash).
void previous_component(text_line& t) {
  // The first step left lets a cursor already at the start of a component reach the one before: in
  // "C:\A\B" it goes from B at 5 over 4 to A at 3.
  t.left();
  while (t.pos > 0 && t.text[sjis_prev_start(t.text, t.pos)] != '\\') t.left();
}

// To the start of the next path component.
void next_component(text_line& t) {
  while (!t.at_end() && t.text[t.pos] != '\\') t.right();
  // Steps over the backslash the loop stopped at, on to the first character after it.
  t.right();
}

// Applies one editing key.
void edit_key(path_editor& ed, int k) {
  text_line& t = ed.line;
  switch (k) {
    case KEY_CTRL_S: t.left(); return;
    case KEY_CTRL_D: t.right(); return;
    case KEY_CTRL_T: t.home(); return;
    case KEY_CTRL_B: t.end(); return;
    case KEY_CTRL_A: previous_component(t); return;
    case KEY_CTRL_F: next_component(t); return;
    case KEY_CTRL_G: t.erase(); return;
    case KEY_BS: t.backspace(); return;
    case KEY_CTRL_Y: t.cut(); return;
    case KEY_CTRL_V: ed.insert = !ed.insert; return;
    default: return;
  }
}

// A typed character, inserted or written over the one at the cursor; a
// beep when it does not fit. A lead byte takes the next key as its second
// byte (and is dropped with it when that key cannot be one).
void type_char(path_editor& ed, int k) {
  std::string ch(1, static_cast<char>(k));
  if (sjis_is_lead(static_cast<unsigned char>(k))) ch += static_cast<char>(getkey_org());
  if (!text_is_char(ch)) return;
  bool fits = ed.insert ? ed.line.insert(ch) : ed.line.overwrite(ch);
  if (!fits) beep();
}

// Edits the path and mask on line 3; true with the new text in `out`.
bool edit_path(selector& s, std::string& out) {
  // Works on its own copy of the text; the selector's dir and mask stay as they were, so a
  // cancelled edit needs no undoing.
  path_editor ed;
  ed.line.set(s.dir + s.mask);
  draw_help(s, HELP_EDIT);
  show_cursor(true);
  bool done = false, accepted = false;
  while (!done) {
    draw_title(s, ed.insert);
    draw_path(s, ed);
    int k = getkey_org();
    if (k == KEY_CR) {
      done = accepted = true;
    } else if (k == KEY_CTRL_U || k == KEY_TAB) {
      done = true;
    } else if (k == KEY_ESC) {
      // Yes ends the edit with accepted still false, the same as ^U or TAB; no goes on editing.
      done = ask_cancel(s);
    } else if (key_is_text(k)) {
      type_char(ed, k);
    } else {
      edit_key(ed, k);
    }
  }
  // The help and path lines are left as they are: list_loop redraws everything after either
  // outcome.
  show_cursor(false);
  draw_title(s, false);
  out = ed.line.text;
  return accepted;
}

// ---- the list

void move_to(selector& s, int to, bool beep_when_impossible) {
  int n = static_cast<int>(s.list.size());
  // Callers pass -1 for a move that cannot be made. With an empty list every target is refused, so
  // cur stays 0.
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
    // Drawn after cur has changed, so the old entry loses its highlight. Two entries are enough
    // here because the page is the same.
    draw_entry(s, old);
    draw_entry(s, s.cur);
  }
}

// The directory HOME names, as a DOS directory: a host path is mapped back
// through the drive table, a DOS path ("C:\USERS\TARO", as TMP may be
// written) is taken as it is. Empty when HOME is not set or cannot be read.
std::string home_dos_dir() {
  const char* home = std::getenv("HOME");
  std::string host, dos, mask;
  if (!home || !*home || !env_dir_host(home, host) || ::access(host.c_str(), R_OK | X_OK) != 0)
    return {};
  std::string sjis = host_to_sjis(home);
  // A backslash or a drive colon marks the DOS form; anything else is treated as a host path.
  bool dos_form = sjis_find(sjis, '\\') != std::string::npos || (sjis.size() >= 2 && sjis[1] == ':');
  // The trailing backslash matters: without it zorfile_complete would split "C:\USERS\TARO" into
  // the directory "C:\USERS\" and the mask "TARO".
  if (dos_form) return zorfile_complete(dos_dir_slash(sjis), dos, mask) ? dos : std::string();
  return zorfile_host_to_dos(host, dos) ? dos_dir_slash(dos) : std::string();
}

std::string home_dir(const selector& s) {
  std::string dos = home_dos_dir();
  if (!dos.empty()) return dos;
  // Without a usable HOME this becomes the current directory of the current drive. If that drive
  // has no root, dir stays empty and the directory on screen is kept.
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
      case KEY_CTRL_S: case KEY_CTRL_A: move_to(s, s.cur - 1, false); break;
      case KEY_CTRL_D: case KEY_CTRL_F: move_to(s, s.cur + 1, false); break;
      case KEY_CTRL_E: move_to(s, s.cur - COLS, false); break;
      case KEY_CTRL_X: move_to(s, s.cur + COLS, false); break;
      case KEY_CTRL_R: move_to(s, s.cur >= s.page() ? s.cur - s.page() : -1, true); break;
      case KEY_CTRL_C:
        // Goes to the same place on the next page, or to the last entry if that page is shorter:
        // with 120 to a page, 130 entries and cur 50, to 129. On the last page, or with an empty
        // list, the target is -1 and a beep follows.
        move_to(s, s.cur / s.page() < (n - 1) / s.page() ? std::min(s.cur + s.page(), n - 1) : -1, true);
        break;
      case KEY_CTRL_T: move_to(s, 0, false); break;
      case KEY_CTRL_B: move_to(s, n - 1, false); break;
      case KEY_CR: {
        // new_file_state is asked first, as it rules out an empty list. It also means that an
        // unmatched plain file name is chosen even while the highlight is on a directory.
        if (!new_file_state(s) && s.list[static_cast<std::size_t>(s.cur)].dir) {
          const std::string& name = s.list[static_cast<std::size_t>(s.cur)].name;
          std::string parent, child;
          if (name == "..") {
            if (parent_of(s.dir, parent, child)) change_dir(s, parent, child);
          } else {
            // The new path is built in full before the call; name refers into the list that
            // read_dir clears.
            change_dir(s, s.dir + name + "\\", "");
          }
          break;
        }
        chosen = s.dir + (new_file_state(s) ? s.mask : s.list[static_cast<std::size_t>(s.cur)].name);
        return true;
      }
      case KEY_TAB: {
        std::string text, dir, mask;
        bool edited = edit_path(s, text);
        if (edited && zorfile_complete(text, dir, mask)) {
          // The mask has to be in place before change_dir, whose read_dir filters the files by it.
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
      case 'Q': case 'q': case KEY_CTRL_U: return false;
      case KEY_ESC:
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
  // Ends one component: ".." drops the one before it, or nothing at the root, while "." and empty
  // ones from doubled separators vanish. "C:\A\..\B\" becomes "C:\B\".
  auto flush = [&]() {
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    comp.clear();
  };
  for (std::size_t i = 3; i < dir.size(); i += sjis_char_len(dir, i)) {
    std::size_t n = sjis_char_len(dir, i);
    // Only a single-byte character can be a separator; a double-byte one is copied whole, even if
    // its second byte equals a backslash.
    if (n == 1 && (dir[i] == '\\' || dir[i] == '/')) flush();
    else comp += dir.substr(i, n);
  }
  flush();
  std::string out = dir.substr(0, 3);
  for (const std::string& p : parts) out += p + "\\";
  return out;
}

}  // namespace

// Splits typed text into a full directory and a mask, filling in drive and current directory where
// they are left out. With C:\WORK current, "SUB\*.DB" gives "C:\WORK\SUB\" and "*.DB". False means
// that the drive has no root; dir and mask are then untouched.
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
  // Also reached by a drive letter without a leading separator, which is relative to the current
  // directory of that drive, not of the current one.
  if (text.empty() || (text[0] != '\\' && text[0] != '/')) {
    std::string cur;
    if (!dos_current_dir(drive, cur)) cur.clear();
    text = prefix + cur + (cur.empty() ? "" : "\\") + text;
  } else {
    text = prefix + text.substr(1);
  }
  std::size_t back = sjis_rfind(text, '\\'), slash = sjis_rfind(text, '/');
  std::size_t cut = 2;
  if (back != std::string::npos) cut = back;
  // Both kinds of slash may be mixed; the later one separates the directory from the mask.
  if (slash != std::string::npos && (back == std::string::npos || slash > back)) cut = slash;
  mask = text.substr(cut + 1);
  if (mask.empty()) mask = "*.*";
  sjis_upper(mask);
  dir = normalise(text.substr(0, cut + 1));
  return true;
}

bool zorfile_host_to_dos(const std::string& host_in, std::string& dos) {
  char real[PATH_MAX];
  // Symbolic links are resolved so that the path can be compared with the drive roots; a path that
  // cannot be resolved is used as given.
  std::string host = ::realpath(host_in.c_str(), real) ? std::string(real) : host_in;
  int best = -1;
  std::size_t best_len = 0;
  for (int d = 0; d < 26; ++d) {
    std::string root = dos_drive_root(d);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) continue;
    // The added slash keeps a root /home/tar from claiming /home/taro.
    bool inside = root == "/" || host == root || host.rfind(root + "/", 0) == 0;
    // The longest root wins: with C: at /home and D: at /home/taro, /home/taro/x becomes D:\x.
    // Among equal roots the first letter is kept.
    if (inside && (best < 0 || root.size() > best_len)) {
      best = d;
      best_len = root.size();
    }
  }
  if (best < 0) return false;
  // Skips the root and the slash after it. When host is the root itself there is no such slash,
  // and min keeps substr from throwing; the result is then the bare drive root.
  std::string rest = best_len == 1 ? host.substr(1) : host.substr(std::min(host.size(), best_len + 1));
  std::string sjis;
  if (!utf8_to_sjis(rest, sjis)) return false;
  // Plain byte replacement is enough here: 0x2F never occurs as the second byte of a Shift-JIS
  // character.
  for (char& c : sjis)
    if (c == '/') c = '\\';
  dos = std::string(1, static_cast<char>('A' + best)) + ":\\" + sjis;
  return true;
}

int zorfile_run(const std::string& start) {
  selector s;
  s.set = read_settings();
  // Alone, the list takes the rows a taller terminal has (20 on 24 or 25).
  s.lines = s.set.found ? 6 : std::max(20, scr_rows() - 5);
  show_cursor(false);
  draw_text(0, 1, "ディレクトリ情報の読み込み中です。しばらくお待ちください・・・");
  // A start path on an unknown drive is reported and replaced by everything in the current
  // directory; only if that fails too does the program give up.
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
  // The path is handed over only after a choice. If the user gives up on a failed write, the
  // result is the same as a cancel.
  bool ok = list_loop(s, chosen) && write_handback(s, chosen);
  show_cursor(true);
  return ok ? ZORFILE_CHOSEN : ZORFILE_CANCELLED;
}
