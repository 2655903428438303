/*
 * Carries out one command on the function keys and the label row, for the PC-9801 or the IBM
 * machines. A single run_state is filled in order: the arguments first, then the table as
 * Shift-JIS, then the settings read from it, and set_section relies on all three. Command B leaves
 * the PC-9801 definitions in a save file and R reads them back, so the layout of that file ties
 * save_keys to restore_keys. Steps that fail append their text through error_exit and return 1,
 * which the callers pass on as the exit code.
 */
#include "tools/zorkey/zorkey.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/screen/ansi.h"
#include "platform/screen/bios.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "tools/zorkey/keytable.h"

namespace {

struct run_state {
  char command = 0;
  char machine = 0;  // '9' or 'J'
  bool pc98() const { return machine == '9'; }
  std::string table;   // ZORKEY.TBL as Shift-JIS
  kt_globals globals;
  // True only on the PC-9801 with label row "25", compared as text. The labels then travel inside
  // the key definitions.
  bool hard_func = false;
  // Belongs to the caller and must be set before any step that can fail, since error_exit writes
  // through it unchecked.
  std::string* messages = nullptr;
};

struct section_name {
  char command;
  const char* header;
};
constexpr section_name SECTIONS[] = {{'S', "#SENTAKU"}, {'I', "#ICHIRAN"}, {'K', "#KENSAKU"},
                                     {'H', "#HELP"},    {'E', "#HENSHU"},  {'P', "#PANEL"}};

// B and R give null too, as they have no section; set_section may only be reached with a letter
// listed above.
const char* section_of(char command) {
  for (const section_name& s : SECTIONS)
    if (s.command == command) return s.header;
  return nullptr;
}

bool is_command(char c) { return c == 'B' || c == 'R' || section_of(c); }
bool is_machine(char c) { return c == '9' || c == 'J'; }

std::string usage_text() {
  return "zorkey Ver.0.5\n"
         "書式 : zorkey <ｺﾏﾝﾄﾞ> <機種>\n"
         "       <ｺﾏﾝﾄﾞ>={B|R|S|I|K|H|E|P}\n"
         "       <機種>={J|9}\n";
}

// The heading has no line end of its own: a message starting with "\n" goes below it, another
// continues on the same line.
int error_exit(run_state& st, const std::string& message) {
  *st.messages += "\nZORKEY..ｴﾗｰ" + message;
  return 1;
}

int table_error(run_state& st, const kt_result& r) {
  std::string where = r.line > 0 ? "ZORKEY.TBL " + std::to_string(r.line) + "行目" : "";
  std::string text = kt_message(r);
  if (!where.empty()) text += where + "\n";
  return error_exit(st, text);
}

// The command and machine letters do not overlap, so the order is free. A second letter of the
// same kind, as in "S S", matches neither branch and fails, and so does an empty argument. A lone
// argument fills one field and fails at the end.
bool parse_args(int argc, const char* const* argv, run_state& st) {
  if (argc < 1 || argc > 2) return false;
  if (std::string_view(argv[0]).find('?') != std::string_view::npos) return false;
  for (int i = 0; i < argc; ++i) {
    char c = argv[i][0];
    if (is_command(c) && !st.command) st.command = c;
    else if (is_machine(c) && !st.machine) st.machine = c;
    else return false;
  }
  return st.command && st.machine;
}

// Reads a whole host file of at most `limit` bytes; 0 ok, 1 cannot open,
// 2 read error, 3 too large.
int read_host_file(const std::string& path, std::size_t limit, std::string& out) {
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  out.clear();
  char buf[4096];
  long n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    // Stopping here keeps an endless file from filling memory; n is still positive, so the result
    // is "too large" and not a read error.
    if (out.size() > limit) break;
  }
  ::close(fd);
  if (n < 0) return 2;
  return out.size() > limit ? 3 : 0;
}

std::string zor_dir() {
  const char* zor = std::getenv("ZOR");
  return zor && *zor ? host_to_sjis(zor) : std::string();
}

// ZORKEY.TBL from the current directory, else from the ZOR directory.
int load_table(run_state& st) {
  // A UTF-8 table takes up to three bytes where Shift-JIS takes one.
  constexpr std::size_t raw_limit = 3 * KT_TABLE_MAX + 3;
  std::string raw;
  int got = read_host_file(dos_dir_file("", "ZORKEY.TBL"), raw_limit, raw);
  // Only a table that cannot be opened leads to the ZOR directory. A read error or an oversized
  // file in the current directory is reported, not passed over.
  if (got == 1 && !zor_dir().empty())
    got = read_host_file(dos_dir_file(zor_dir(), "ZORKEY.TBL"), raw_limit, raw);
  if (got == 1) return error_exit(st, "\nZORKEY.TBL がオープンできません。\n");
  if (got == 2) return error_exit(st, "ファイル読み込みエラー\n");
  kt_result too_large{KT_TOO_LARGE, std::to_string(KT_TABLE_MAX), 0};
  if (got == 3) return table_error(st, too_large);
  long bad = 0;
  if (!text_decode(raw, st.table, &bad))
    return error_exit(st, "ファイル読み込みエラー\nZORKEY.TBL " + std::to_string(bad) +
                              "行目: Shift-JIS にできない文字があります\n");
  // The raw limit of 12291 bytes lets through a Shift-JIS file of, say, 5000 bytes, so the
  // converted size is checked again.
  if (st.table.size() > KT_TABLE_MAX) return table_error(st, too_large);
  return 0;
}

// The label row as the ANSI row number text, when the table gives none.
std::string default_line(const run_state& st) {
  if (st.pc98()) {
    int rows = bios98_text_rows();
    return rows < 26 ? "24" : std::to_string(rows - 1);
  }
  return std::to_string(bios10_rows_minus_one());
}

// Table globals; with_keymax for the section commands.
int read_globals(run_state& st, bool with_keymax) {
  // The first pass leaves out "#KEYMAX=", whose checks need hard_func, which is known only once
  // the label row is.
  kt_result r = kt_read_globals(st.table, false, st.pc98(), false, st.globals);
  if (r.error) return table_error(st, r);
  if (st.globals.line.empty()) st.globals.line = default_line(st);
  st.hard_func = st.pc98() && st.globals.line == "25";
  if (!with_keymax) return 0;
  // Kept aside so that the default row survives whatever the second pass stores in the field.
  std::string line = st.globals.line;
  r = kt_read_globals(st.table, true, st.pc98(), st.hard_func, st.globals);
  if (r.error) return table_error(st, r);
  st.globals.line = line;
  return 0;
}

// ---- the PC-9801 save file

int save_keys(run_state& st) {
  // Each definition is cut at its first NUL and gets one NUL as its end. That is at most 16 + 1
  // bytes per key, hence the limit of 10 * 17 in restore_keys.
  std::string data;
  for (int n = 1; n <= 10; ++n) {
    std::uint8_t def[16];
    int size = keydef98_read(n, def);
    std::string bytes(reinterpret_cast<char*>(def), static_cast<std::size_t>(size));
    data += bytes.substr(0, bytes.find('\0'));
    data += '\0';
  }
  std::string path = zorkey_save_path();
  ::unlink(path.c_str());  // a save file left by an earlier run
  // O_EXCL refuses an existing name, so a leftover file has to be unlinked first.
  int fd = path.empty() ? -1
                        : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error_exit(st, "ファイル書き込みエラー\n");
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<long>(data.size());
  if (::close(fd) != 0) ok = false;
  if (!ok) return error_exit(st, "ファイル書き込みエラー\n");
  return 0;
}

int restore_keys(run_state& st) {
  std::string path = zorkey_save_path();
  std::string data;
  int got = read_host_file(path, 10 * 17, data);
  if (got == 1) return error_exit(st, "\nZORKEY.$$$ がオープンできません。\n");
  if (got != 0) return error_exit(st, "ファイル読み込みエラー\n");
  std::size_t pos = 0;
  for (int n = 1; n <= 10 && pos < data.size(); ++n) {
    std::size_t nul = data.find('\0', pos);
    if (nul == std::string::npos) nul = data.size();
    // Cut to 15 bytes so that the NUL still fits in the 16 of a definition. A saved FE "own01XY"
    // is 8 bytes, goes out as 9, and the next key starts at offset 9.
    std::string def = data.substr(pos, std::min<std::size_t>(nul - pos, 15));
    def += '\0';
    keydef98_write(n, reinterpret_cast<const std::uint8_t*>(def.data()), def.size());
    pos = nul + 1;
  }
  ::unlink(path.c_str());
  return 0;
}

// ---- setting the keys

// The redefinition of function key n (1..12) through the console driver:
// ESC [0;scan;"code"p, a double quote in the code sent as its number.
std::string ansi_redefinition(int n, const std::string& code) {
  // F11 and F12 count from a base of their own.
  int scan = n <= 10 ? EXT_F1 + n - 1 : EXT_F11 + n - 11;
  std::string out = "\x1b[0;" + std::to_string(scan);
  std::size_t pos = 0;
  // The "<=" allows one more round at the end of the code, which closes the list with a quoted
  // part even when it is empty: a"b" becomes ;"a";34;"b";34;"" and an empty code becomes ;"".
  while (pos <= code.size()) {
    std::size_t q = code.find('"', pos);
    std::string part = code.substr(pos, q == std::string::npos ? std::string::npos : q - pos);
    if (!part.empty() || q == std::string::npos) out += ";\"" + part + "\"";
    if (q == std::string::npos) break;
    out += ";34";
    pos = q + 1;
  }
  return out + "p";
}

void set_key98(const run_state& st, const kt_key& k) {
  std::string def;
  if (st.hard_func) def = "\xFE" + k.label;
  def += k.code;
  // FE, a label of 5 and a code of up to 9 bytes make exactly 15; shorter definitions are padded
  // with NULs.
  def.resize(15, '\0');
  def += '\0';
  keydef98_write(k.number, reinterpret_cast<const std::uint8_t*>(def.data()), def.size());
}

// The label row: ESC [line;5H, then each label in its colour.
std::string label_row(const run_state& st, const kt_section& sec, int key_max) {
  std::string on = sec.color.empty() ? "\x1b[7m" : "\x1b[" + sec.color + "m";
  std::string out = "\x1b[" + st.globals.line + ";5H";
  int shown = 0;
  for (const kt_key& k : sec.keys) {
    if (key_max == 20 && k.number > 10) continue;  // the shifted keys have no place on the row
    // Counts the labels drawn, not key numbers; the gaps below depend on it.
    ++shown;
    if (key_max == 12) {
      if (shown > 1) out += shown == 5 || shown == 9 ? "  " : " ";
      out += on + k.label + "\x1b[0m";
    } else {
      if (shown > 1) out += " ";
      // Labels are 6 columns wide plus one blank, so the first five start at columns 5, 12, 19, 26
      // and 33, and the sixth, after three more columns, at 43. The mark for E fills the same
      // three columns.
      if (shown == 6) out += st.command == 'E' ? " 編" : "   ";
      out += on + " " + k.label + "\x1b[0m";
    }
  }
  return out;
}

int set_section(run_state& st) {
  kt_section sec;
  kt_result r = kt_read_section(st.table, section_of(st.command), st.globals.key_max, st.pc98(),
                                st.hard_func, sec);
  if (r.error) return table_error(st, r);
  for (const kt_key& k : sec.keys) {
    if (st.pc98()) set_key98(st, k);
    else ansi_write(ansi_redefinition(k.number, k.code));
  }
  ansi_write(label_row(st, sec, st.globals.key_max));
  // The cursor still stands on the row just drawn, which gives its screen position without
  // converting the text in globals.line.
  int row = scr_cursor_y();
  ansi_write("\x1b[0m");
  console_publish_label_row(row);
  return 0;
}

int command_begin(run_state& st) {
  // Saving comes before the table is read, so that a bad table still leaves R a file to restore
  // from.
  if (st.pc98() && save_keys(st)) return 1;
  if (load_table(st) || read_globals(st, false)) return 1;
  if (st.pc98() && !st.hard_func) ansi_write("\x1b[>1h");
  return 0;
}

int command_restore(run_state& st) {
  std::string discard;
  // The table is tried on a copy with its own message string, so a failure here adds nothing to
  // the caller's messages.
  run_state probe = st;
  probe.messages = &discard;
  bool have_table = load_table(probe) == 0 && read_globals(probe, false) == 0;
  if (!st.pc98()) {
    for (int n = 1; n <= 10; ++n) {
      std::string scan = std::to_string(EXT_F1 + n - 1);
      ansi_write("\x1b[0;" + scan + ";0;" + scan + "p");
    }
    return 0;
  }
  if (restore_keys(st)) return 1;
  if (!(have_table && probe.hard_func)) ansi_write("\x1b[>1l");
  return 0;
}

}  // namespace

std::string zorkey_save_path() {
  const char* tmp = std::getenv("TMP");
  return dos_dir_file(tmp ? host_to_sjis(tmp) : std::string(), "ZORKEY.$$$");
}

int zorkey_run(int argc, const char* const* argv, std::string& messages) {
  run_state st;
  st.messages = &messages;
  if (!parse_args(argc, argv, st)) {
    messages += usage_text();
    return 1;
  }
  if (st.command == 'B') return command_begin(st);
  if (st.command == 'R') return command_restore(st);
  // Decided before the table is loaded, so it succeeds without one.
  if (st.command == 'H' && !st.pc98()) return 0;
  if (load_table(st) || read_globals(st, true)) return 1;
  return set_section(st);
}
