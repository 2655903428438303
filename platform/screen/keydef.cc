/*
 * Keeps the byte string that each key sends, the function-key labels and a label row in the one
 * state K, and carries them between programs in a small text file. console_attach() picks or
 * creates that file and sets K.path; while the path is empty, console_save(), console_reload() and
 * console_detach() return at once. Saving runs from serialise() through a temporary file to a
 * rename, loading from load() through parse_line() back into K. A serial number lets a reload tell
 * a newly published label row from one already shown.
 */
#include "platform/screen/keydef.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sjis/hex.h"

namespace {

constexpr int KEY_CODES = 2 * KEY_EXT;

// F1 is 256 + 59 = 315 and yields the two bytes 0 and 59; building from a character list keeps the
// leading 0, where a C string would end.
std::string raw_code(int code) {
  if (code >= KEY_EXT) return std::string{'\0', static_cast<char>(code - KEY_EXT)};
  return std::string(1, static_cast<char>(code));
}

struct key_state {
  std::array<std::string, KEY_CODES> defs;
  std::array<std::string, 21> labels98;  // labels of F1..F10, Shift+F1..F10 (1-based)
  bool fkey_row = false;
  int label_row = -1;
  std::vector<scr_cell> label_cells;
  unsigned long label_serial = 0;        // grows with every published label row
  unsigned long label_seen = 0;          // the serial this program shows
  std::string path;
  bool owner = false;
  key_state() {
    for (int c = 0; c < KEY_CODES; ++c) defs[static_cast<std::size_t>(c)] = raw_code(c);
  }
};

key_state K;

// PC-9801 BIOS key numbers to key codes.
int keynum_code(int keynum) {
  static const int editing[11] = {EXT_PGUP, EXT_PGDN, EXT_INS, EXT_DEL, EXT_UP, EXT_LEFT,
                                  EXT_RIGHT, EXT_DOWN, EXT_HOME, EXT_HELP98, EXT_END};
  if (keynum >= 1 && keynum <= 10) return KEY_EXT + EXT_F1 + keynum - 1;
  if (keynum >= 11 && keynum <= 20) return KEY_EXT + EXT_SHIFT_F1 + keynum - 11;
  if (keynum >= 0x15 && keynum <= 0x1F) return KEY_EXT + editing[keynum - 0x15];
  return -1;
}

std::string cells_bytes(const std::vector<scr_cell>& cells) {
  std::string out;
  for (const scr_cell& c : cells) {
    out += static_cast<char>(c.b1);
    out += static_cast<char>(c.b2);
    out += static_cast<char>(c.kind);
    out += static_cast<char>(c.attr.fg);
    out += static_cast<char>(c.attr.bg);
    out += static_cast<char>(c.attr.flags);
  }
  return out;
}

// State file: one record per line, "K code hex", "L serial row hex-cells",
// "F 0|1", "B keynum hex-label". Anything else is ignored.
std::string serialise() {
  std::string out = "zor-console 1\n";
  // Raw definitions are left out: load() sets the table to raw codes first, so a missing record
  // means raw.
  for (int c = 0; c < KEY_CODES; ++c)
    if (K.defs[static_cast<std::size_t>(c)] != raw_code(c))
      out += "K " + std::to_string(c) + " " + hex_encode(K.defs[static_cast<std::size_t>(c)]) + "\n";
  for (int n = 1; n <= 20; ++n)
    if (!K.labels98[static_cast<std::size_t>(n)].empty())
      out += "B " + std::to_string(n) + " " + hex_encode(K.labels98[static_cast<std::size_t>(n)]) + "\n";
  out += std::string("F ") + (K.fkey_row ? "1" : "0") + "\n";
  if (K.label_row >= 0)
    out += "L " + std::to_string(K.label_serial) + " " + std::to_string(K.label_row) + " " +
           hex_encode(cells_bytes(K.label_cells)) + "\n";
  return out;
}

void parse_line(const std::string& line) {
  char kind = line.empty() ? 0 : line[0];
  std::vector<std::string> f;
  std::size_t i = 2;
  // The bound is inclusive so that a line ending in a space still yields an empty last field.
  while (i <= line.size()) {
    std::size_t sp = line.find(' ', i);
    if (sp == std::string::npos) sp = line.size();
    f.push_back(line.substr(i, sp - i));
    i = sp + 1;
  }
  std::string bytes;
  if (kind == 'K' && f.size() == 2 && hex_decode(f[1], bytes)) {
    keydef_set(std::atoi(f[0].c_str()), bytes);
  } else if (kind == 'B' && f.size() == 2 && hex_decode(f[1], bytes)) {
    int n = std::atoi(f[0].c_str());
    // Five bytes at most, because keydef98_read() pads with 5 - size spaces and the unsigned
    // result would wrap for a longer label.
    if (n >= 1 && n <= 20) K.labels98[static_cast<std::size_t>(n)] = bytes.substr(0, 5);
  } else if (kind == 'F' && f.size() == 1) {
    K.fkey_row = f[0] == "1";
  } else if (kind == 'L' && f.size() == 3 && hex_decode(f[2], bytes) && bytes.size() % 6 == 0) {
    K.label_serial = std::strtoul(f[0].c_str(), nullptr, 10);
    K.label_row = std::atoi(f[1].c_str());
    K.label_cells.clear();
    for (std::size_t p = 0; p + 6 <= bytes.size(); p += 6) {
      scr_cell c;
      c.b1 = static_cast<std::uint8_t>(bytes[p]);
      c.b2 = static_cast<std::uint8_t>(bytes[p + 1]);
      c.kind = static_cast<std::uint8_t>(bytes[p + 2]) % 3;
      c.attr = scr_attr{static_cast<std::uint8_t>(bytes[p + 3]), static_cast<std::uint8_t>(bytes[p + 4]),
                        static_cast<std::uint8_t>(bytes[p + 5])};
      K.label_cells.push_back(c);
    }
  }
}

bool load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[4096];
  long n;
  while (text.size() < (1u << 20) && (n = ::read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // The header is checked before K is touched, so a file of another kind leaves the current table
  // in place.
  if (text.rfind("zor-console 1\n", 0) != 0) return false;
  keydef_reset_all();
  K.labels98 = {};
  K.label_row = -1;
  K.label_cells.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    parse_line(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return true;
}

// Puts the published label row onto this program's screen, on its last row.
void show_label_row() {
  if (K.label_cells.empty()) return;
  int row = scr_rows() - 1;
  // The stored row has the publisher's width; blanking first leaves no old text to the right of a
  // shorter one.
  scr_clear_span(row, 0, scr_cols() - 1, scr_attr{});
  int x = 0;
  for (const scr_cell& c : K.label_cells) {
    if (x >= scr_cols()) break;
    // A lead draws both columns, so the trail cell that follows it in the list only advances x.
    if (c.kind == SCR_LEAD) scr_put_double(x, row, c.b1, c.b2, c.attr);
    else if (c.kind == SCR_SINGLE) scr_put_single(x, row, c.b1, c.attr);
    ++x;
  }
}

}  // namespace

const std::string& keydef_get(int code) {
  static const std::string none;
  if (code < 0 || code >= KEY_CODES) return none;
  return K.defs[static_cast<std::size_t>(code)];
}

void keydef_set(int code, std::string_view bytes) {
  if (code < 0 || code >= KEY_CODES) return;
  K.defs[static_cast<std::size_t>(code)] = std::string(bytes.substr(0, KEYDEF_MAX));
}

void keydef_reset_all() {
  for (int c = 0; c < KEY_CODES; ++c) K.defs[static_cast<std::size_t>(c)] = raw_code(c);
}

void keydef_initial() {
  keydef_reset_all();
  const std::pair<int, char> initial[] = {
      {EXT_UP, 0x05},  {EXT_DOWN, 0x18}, {EXT_LEFT, 0x13}, {EXT_RIGHT, 0x04},
      {EXT_PGUP, 0x12}, {EXT_PGDN, 0x03}, {EXT_HOME, 0x14}, {EXT_END, 0x02},
      {EXT_INS, 0x16}, {EXT_DEL, 0x07},  {EXT_F1, 0x0A},   {EXT_HELP98, 0x0A}};
  for (auto [ext, ch] : initial) keydef_set(KEY_EXT + ext, std::string(1, ch));
}

int keydef98_read(int keynum, std::uint8_t out[16]) {
  int code = keynum_code(keynum);
  if (code < 0) return 0;
  int size = keynum <= 20 ? 16 : 6;
  std::fill(out, out + size, 0);
  std::string data;
  // Editing keys reach 0x1F, past the 21 labels; index 0 keeps the access in range, and its label
  // goes unused.
  const std::string& label = K.labels98[static_cast<std::size_t>(keynum <= 20 ? keynum : 0)];
  if (keynum <= 20 && !label.empty()) data = "\xFE" + label + std::string(5 - label.size(), ' ');
  data += keydef_get(code);
  // Stopping at size - 1 keeps the last byte 0 as terminator. With a label in front, 6 of the 15
  // usable bytes are taken and 9 remain for the code; an editing key has 5.
  for (int i = 0; i < size - 1 && i < static_cast<int>(data.size()); ++i)
    out[i] = static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)]);
  return size;
}

void keydef98_write(int keynum, const std::uint8_t* data, std::size_t n) {
  int code = keynum_code(keynum);
  if (code < 0 || !data) return;
  std::size_t size = std::min<std::size_t>(n, keynum <= 20 ? 16 : 6);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // FEh announces a label in bytes 1..5 and the code from byte 6; without it the stored label
  // stays as it was.
  if (keynum <= 20 && !bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xFE) {
    K.labels98[static_cast<std::size_t>(keynum)] = bytes.substr(1, 5);
    bytes = bytes.size() > 6 ? bytes.substr(6) : std::string();
  }
  std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  // An empty code means raw. This also brings a raw extended key back intact after a read and a
  // write: its bytes start with 0, so the cut above leaves nothing.
  keydef_set(code, bytes.empty() ? raw_code(code) : bytes);
}

std::string keydef98_label(int keynum) {
  if (keynum < 1 || keynum > 20) return {};
  return K.labels98[static_cast<std::size_t>(keynum)];
}

void console_publish_label_row(int row) {
  if (row < 0 || row >= scr_rows()) return;
  K.label_row = row;
  K.label_cells.clear();
  for (int x = 0; x < scr_cols(); ++x) K.label_cells.push_back(scr_at(x, row));
  // The publisher counts its own row as seen, so its next reload does not redraw it, while a
  // parent still holding the older serial does.
  K.label_seen = ++K.label_serial;
  console_save();  // a child started later sees it, and a reload keeps it
}

int console_label_row() { return K.label_cells.empty() ? -1 : scr_rows() - 1; }

void console_show_label_row() { show_label_row(); }

void console_clear_label_row() {
  K.label_row = -1;
  K.label_cells.clear();
  K.label_serial = K.label_seen = 0;
}

void console_set_fkey_row(bool shown) { K.fkey_row = shown; }
bool console_fkey_row() { return K.fkey_row; }

void console_attach() {
  keydef_initial();
  const char* env = std::getenv("ZOR_CONSOLE");
  if (env && *env && load(env)) {
    K.path = env;
    K.owner = false;
    // An inherited row counts as seen; only a later publication is drawn on reload.
    K.label_seen = K.label_serial;
    return;
  }
  // A private folder (owner-only) holds the state file, so that no one
  // else can put a link or a file in its place.
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/zor-console-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return;
  K.path = std::string(name.data()) + "/state";
  K.owner = true;
  ::setenv("ZOR_CONSOLE", K.path.c_str(), 1);
  console_save();
}

void console_save() {
  if (K.path.empty()) return;
  std::string text = serialise();
  // The text goes to a neighbour file that rename() then puts in place in one step, so a reader
  // finds the old state or the new one, not half of one. A leftover neighbour is removed first,
  // since O_EXCL refuses an existing file.
  std::string tmp = K.path + ".new";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<long>(text.size());
  ::close(fd);
  // A short write counts as failure: the previous state file stays and the temporary one goes.
  if (!ok || ::rename(tmp.c_str(), K.path.c_str()) != 0) ::unlink(tmp.c_str());
}

void console_reload() {
  if (K.path.empty()) return;
  if (!load(K.path)) return;
  // Example: the parent has seen serial 0 and a child publishes serial 1; the first reload draws
  // the row, and a second finds 1 on both sides and draws nothing.
  if (K.label_serial != K.label_seen) {
    show_label_row();
    K.label_seen = K.label_serial;
  }
}

void console_detach() {
  if (K.path.empty()) return;
  // The file goes before its folder because rmdir() takes only an empty one. A program that did
  // not create the file saves instead, leaving its changes for the creator.
  if (K.owner) {
    ::unlink(K.path.c_str());
    ::rmdir(K.path.substr(0, K.path.rfind('/')).c_str());
    ::unsetenv("ZOR_CONSOLE");
  } else {
    console_save();
  }
  K.path.clear();
  K.owner = false;
}

std::string console_state_path() { return K.path; }

bool console_state_owner() { return K.owner; }
