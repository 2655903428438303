/*
 * Drives one emulated screen in the manner of three machine kinds. Callers draw through function
 * pointers such as locate, insert_line and jprint, and console_install aims these at the generic,
 * PC-9801 or BIOS versions according to MACHINE and a few other globals. Those globals must
 * therefore be set before it is called. The scrolling primitives know the field they work on only
 * through the region pointers, and they report shifts of the first shown text line through
 * region_line_add. CHAR_SIZE and count_text measure text with the byte classes in char_tbl, which
 * is filled at program start.
 */
#include "zor/console/console.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/screen/ansi.h"
#include "platform/screen/bios.h"
#include "platform/dos/child.h"
#include "platform/screen/screen.h"
#include "platform/term/term.h"

int MACHINE = 0;
int INT29H = 1;
int W_text = 0;
int W_text_line = 45;
int IAS = 0;
int WIDTH_X = 80;
int WIDTH_XXX = 80;
long WIDTH_XL = 80;
int WIDTH_X_save = 0;
int MAX_Y_SIZE = 31;
int color_attribute = 0xE1;
int M31_ATTR = 0x07;
int dot_high_num = 0;
int cursor_status = 1;
int CURSOR_OFF = 1;
char ON[11] = "[>5l";
char OFF[11] = "[>5h";
unsigned char CR = 31;
int use_esc_cursor = 0;
int tabstop = 4;
// The entries point into the text last given to count_text, so they are valid only while that text
// lives and until the next call.
const char* test_ptr[100];

// Moves the red, green and blue bits from ANSI order to PC-9801 order: red 1 becomes 2, green 2
// becomes 4, blue 4 becomes 1, so yellow 3 (red and green) gives 6.
const int attr_array[8] = {0, 2, 4, 6, 1, 3, 5, 7};

namespace {

// The character classes of the bytes (low three bits) and the word
// separator / special control marks.
struct char_tbl_init {
  char_tbl_init(unsigned char* t) {
    for (int b = 0; b < 256; ++b) {
      // Bytes no branch claims stay one column wide, among them ASCII and the half-width katakana
      // from 0xA1 to 0xDF. Tab has to be tested before the control range that contains it.
      unsigned char c = CC_ONE;
      if (b == 0) c = CC_END;
      else if (b == 9) c = CC_TAB;
      else if (b < 0x20) c = CC_CONTROL;
      else if ((b >= 0x80 && b <= 0x84) || (b >= 0x87 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) c = CC_KANJI;
      else if (b == 0x85 || b == 0x86) c = CC_KANJI_UNASSIGNED;
      else if (b == 0xFD || b == 0xFE) c = CC_KANJI;
      else if (b == 0xFF) c = CC_FF;
      bool sep = b == ' ' || b == 0xA0 || (b > 0x20 && b < 0x7F && !std::isalnum(b));
      if (sep) c |= CC_WORDSEP;
      if (b == 0x0B || b == 0x0F || b == 0x11) c |= CC_SPECIAL;
      t[b] = c;
    }
  }
};

// The current field's region when no form module has taken the seams.
int local_dsp_line = 2, local_max_line = 2;
// The default region is the single row 2, so a PC-9801 insert on it copies nothing and just blanks
// that row.
int default_dsp_line() { return local_dsp_line; }
int default_max_line() { return local_max_line; }
void default_line_add(int) {}
void default_redraw_from(int) {}

std::uint16_t saved_cursor_shape = 0x0607;

void put_text(const char* s) { ansi_write(s); }

}  // namespace

unsigned char char_tbl[256];
static char_tbl_init char_tbl_made(char_tbl);

char colour_table[13 * TAG_SLOT];

char* tag(int n) {
  if (n < 0 || n >= TAG_COUNT) n = 0;
  // Long and short strings share a slot: TAG1 starts at byte 65, and TAG14 in the same slot at 65
  // + 56 = 121.
  return n <= 12 ? colour_table + n * TAG_SLOT : colour_table + (n - 13) * TAG_SLOT + TAG_LONG;
}

// These point into colour_table itself, so a later set_tag shows through them without any update.
char *TAG0 = tag(0), *TAG1 = tag(1), *TAG2 = tag(2), *TAG3 = tag(3), *TAG4 = tag(4),
     *TAG5 = tag(5), *TAG6 = tag(6), *TAG7 = tag(7), *TAG8 = tag(8), *TAG9 = tag(9),
     *TAG10 = tag(10), *TAG11 = tag(11), *TAG12 = tag(12), *TAG13 = tag(13), *TAG14 = tag(14),
     *TAG15 = tag(15), *TAG16 = tag(16), *TAG17 = tag(17), *TAG18 = tag(18), *TAG19 = tag(19),
     *TAG20 = tag(20), *TAG21 = tag(21), *TAG22 = tag(22), *TAG23 = tag(23), *TAG24 = tag(24),
     *TAG25 = tag(25);

bool set_tag(int n, const char* text) {
  if (n < 0 || n >= TAG_COUNT) return false;
  // One byte is kept for the terminator, which leaves 55 characters for TAG0 to TAG12 and 8 for
  // the rest. A longer text is still stored, cut, and reported by false. The slot is cleared
  // before the copy, so text must not point into it.
  std::size_t room = (n <= 12 ? TAG_LONG : TAG_SHORT) - 1;
  std::size_t len = std::strlen(text ? text : "");
  std::memset(tag(n), 0, room + 1);
  std::memcpy(tag(n), text ? text : "", len < room ? len : room);
  return len <= room;
}

void colour_defaults() {
  static const char* const defaults[22] = {
      "",   "36", "36;7", "33;7", "35;7", "32", "33;7", "33", "34", "33", "31;7",
      "32;7", "36;7", "33;7", "36;7", "33;7", "37", "36;7", "37", "37", "32;7", "37"};
  std::memset(colour_table, 0, sizeof colour_table);
  for (int n = 0; n < 22; ++n) set_tag(n, defaults[n]);
  if (MACHINE == 2) {
    set_tag(14, "7");
    set_tag(15, "1");
  }
}

static struct colour_init {
  // Runs before main, while MACHINE still has its initial 0, so the generic colours are set;
  // console_detect changes TAG14 and TAG15 later if it finds machine 2.
  colour_init() { colour_defaults(); }
} colour_made;

// ---- detection

int PC9801_check() { return 0; }
int J3100_check() { return 0; }
int is_hireso() { return 0; }
int TT_check() { return bios98_text_rows(); }
int is_Wtext() { return 0; }
int is_ias() { return 0; }

void console_detect() {
  if (PC9801_check()) {
    MACHINE = 1;
  } else if (J3100_check()) {
    MACHINE = 2;
    set_tag(14, "7");
    set_tag(15, "1");
    // Being nonzero, this height survives console_install, which puts in 7 only where it finds 0.
    dot_high_num = 15;
  }
}

// The PC-9801 fill attribute from TAG0 ("4c" background, or "7;3c" / "3c;7").
static void pc98_fill_attribute() {
  // The colour goes into the top three bits: "44" gives attr_array[4] * 32 + 5 = 0x25, and "36;7"
  // gives 5 * 32 + 5 = 0xA5. A string of any other form leaves color_attribute as it was.
  std::size_t len = std::strlen(TAG0);
  if (len == 2 && std::atoi(TAG0) > 40 && std::atoi(TAG0) <= 47) {
    color_attribute = attr_array[std::atoi(TAG0) - 40] * 32 + 5;
  } else if (len == 4) {
    int c = -1;
    if (std::strncmp(TAG0, "7;3", 3) == 0) c = TAG0[3] - '0';
    else if (TAG0[0] == '3' && std::strcmp(TAG0 + 2, ";7") == 0) c = TAG0[1] - '0';
    if (c >= 0 && c <= 7) color_attribute = attr_array[c] * 32 + 5;
  }
}

void console_install() {
  // The whole generic set goes in first, so each machine branch names only what differs and a
  // repeated call leaves no pointer from an earlier machine.
  jprint = INT21H_print;
  locate = MGEN_locate;
  cursor_on = MGEN_cursor_on;
  cursor_off = MGEN_cursor_off;
  insert_line = MGEN_insert_line;
  delete_line = MGEN_delete_line;
  if (MACHINE == 2) {
    insert_line = M31_insert_line;
    delete_line = M31_delete_line;
    // Saved before the new cursor functions can change the shape, for M31_put_cursor_size to
    // restore.
    M31_get_cursor_size();
    cursor_on = M31_cursor_on;
    cursor_off = M31_cursor_off;
    if (dot_high_num == 0) dot_high_num = 7;
    if (!use_esc_cursor) locate = M31_locate;
    // Only the initial mark is replaced; a different value chosen beforehand is kept.
    if (CR == 31) CR = 25;
  } else if (MACHINE == 1) {
    if (W_text) {
      cursor_on = Wtext_cursor_on;
      cursor_off = Wtext_cursor_off;
      dot_high_num = 7;
    } else {
      insert_line = M98_insert_line;
      delete_line = M98_delete_line;
      cursor_on = M98_cursor_on;
      cursor_off = M98_cursor_off;
    }
    if (!use_esc_cursor) locate = M98_locate;
    int rows = W_text ? W_text_line : TT_check();
    if (W_text) MAX_Y_SIZE = W_text_line;
    (void)rows;  // above 25 rows the menu rows follow (screen repair module)
    pc98_fill_attribute();
  } else {
    // This stays 0 afterwards: a later install for machine 1 or 2 gets the generic line primitives
    // unless INT29H is set to 1 again.
    INT29H = 0;
  }
  // Takes back only output and line scrolling; locate and the cursor functions keep the machine's
  // versions.
  if (INT29H == 0) {
    jprint = INT21H_print;
    insert_line = MGEN_insert_line;
    delete_line = MGEN_delete_line;
  }
}

// ---- primitives

void (*locate)(int, int) = MGEN_locate;
void (*cursor_on)() = MGEN_cursor_on;
void (*cursor_off)() = MGEN_cursor_off;
void (*insert_line)(int) = MGEN_insert_line;
void (*delete_line)(int) = MGEN_delete_line;
int (*jprint)(const char*) = INT21H_print;

int (*region_dsp_line)() = default_dsp_line;
int (*region_max_line)() = default_max_line;
void (*region_line_add)(int) = default_line_add;
void (*region_redraw_from)(int) = default_redraw_from;

void MGEN_locate(int x, int y) {
  char buf[32];
  // Columns count from 1 in the sequence. From 100 on, the leading 1 is literal and the rest is
  // two digits: x = 120 gives "1" and "21". This form holds up to column 199.
  if (x + 1 >= 100) std::snprintf(buf, sizeof buf, "\x1b[%d;1%02dH", y + 1, (x + 1) % 100);
  else std::snprintf(buf, sizeof buf, "\x1b[%d;%02dH", y + 1, x + 1);
  put_text(buf);
}

void M98_locate(int x, int y) { bios98_locate(x, y); }
void M31_locate(int x, int y) { bios10_set_cursor(x, y); }

void MGEN_cursor_off() {
  // ON and OFF hold their sequences without the ESC, which is why it is sent apart. With
  // CURSOR_OFF not 1 nothing is sent, but cursor_status still changes.
  if (CURSOR_OFF == 1) {
    put_text("\x1b");
    put_text(OFF);
  }
  cursor_status = 0;
}

void MGEN_cursor_on() {
  if (CURSOR_OFF == 1) {
    put_text("\x1b");
    put_text(ON);
  }
  cursor_status = 1;
}

void M98_cursor_on() {
  bios98_cursor(true);
  cursor_status = 1;
}
void M98_cursor_off() {
  bios98_cursor(false);
  cursor_status = 0;
}
void Wtext_cursor_on() {
  bios10_cursor_shape(0x071F);
  cursor_status = 1;
}
void Wtext_cursor_off() {
  bios10_cursor_shape(0x2000);
  cursor_status = 0;
}
void M31_cursor_on() {
  bios10_cursor_shape(static_cast<std::uint16_t>(dot_high_num));
  cursor_status = 1;
}
void M31_cursor_off() {
  bios10_cursor_shape(0x0F00);
  cursor_status = 0;
}

void M31_get_cursor_size() {
  int x, y;
  bios10_get_cursor(x, y, saved_cursor_shape);
}
void M31_put_cursor_size() { bios10_cursor_shape(saved_cursor_shape); }
int M31_attribute() { return bios10_attribute_at_cursor(); }
void mon(int reg, int colour) { bios10_set_palette(reg, colour); }

// Moves only the text position; drawing the shifted rows is left to the caller.
void MGEN_insert_line(int) { region_line_add(-1); }

void MGEN_delete_line(int row) {
  // The first text line has to move before the redraw, which would otherwise draw from the old
  // position.
  if (row == region_dsp_line()) region_line_add(1);
  region_redraw_from(row);
}

void M98_insert_line(int) {
  int top = region_dsp_line(), bottom = region_max_line();
  // Copies from the bottom up so that no row is overwritten before it has been copied. For rows 3
  // to 6 that is 5 to 6, 4 to 5, 3 to 4, then row 3 is blanked. The row argument is not used: the
  // new line opens at the top of the region.
  for (int r = bottom - 1; r >= top; --r) vram98_copy_row(r, r + 1);
  vram98_fill_row(top, 0x0020, static_cast<std::uint8_t>(color_attribute));
  region_line_add(-1);
}

void M98_delete_line(int row) {
  int bottom = region_max_line();
  // Here the order is top down, for the same reason. Deleting a row below the first leaves the
  // first shown text line unchanged.
  for (int r = row + 1; r <= bottom; ++r) vram98_copy_row(r, r - 1);
  vram98_fill_row(bottom, 0x0020, static_cast<std::uint8_t>(color_attribute));
  if (row == region_dsp_line()) region_line_add(1);
}

void M31_insert_line(int row) {
  bios10_scroll(false, 1, 0, row, WIDTH_X - 1, region_max_line(), static_cast<std::uint8_t>(M31_ATTR));
  region_line_add(-1);
}

void M31_delete_line(int row) {
  bios10_scroll(true, 1, 0, row, WIDTH_X - 1, region_max_line(), static_cast<std::uint8_t>(M31_ATTR));
  if (row == region_dsp_line()) region_line_add(1);
}

// ---- output

void color(const char* s) {
  put_text("\x1b[");
  put_text(s ? s : "");
  put_text("m");
}

void null_color() { put_text("\x1b[m"); }

int INT21H_print(const char* s) {
  if (!s) return 0;
  std::size_t n = std::strlen(s);
  ansi_write(std::string_view(s, n));
  // The result counts bytes, not columns; a null text prints nothing and gives 0.
  return static_cast<int>(n);
}

int INT21H_withCR_print(const char* s) {
  if (!s) return 0;
  int n = 0;
  for (; s[n]; ++n) {
    if (static_cast<unsigned char>(s[n]) == CR) {
      // Ends the caller's colours so that they do not mix with TAG1. They are not restored after
      // the mark: text behind it appears in the default colour.
      null_color();
      color(TAG1);
      ansi_putc(CR);
      null_color();
    } else {
      ansi_putc(static_cast<unsigned char>(s[n]));
    }
  }
  return n;
}

void INT21H_putc(int c) { ansi_putc(static_cast<unsigned char>(c)); }

namespace {
int device_word = 0x80D3;  // character device, console in and out, raw bit 5 per set_mode
}

int set_mode(int cooked) {
  if (cooked) device_word &= ~0x20;
  else device_word |= 0x20;
  return device_word;
}

int mode() { return device_word; }
void ctrol_B() {}

void fill(char* buf, int len) {
  // Writes exactly len blanks and no terminator.
  if (buf && len > 0) std::memset(buf, ' ', static_cast<std::size_t>(len));
}

void indicator(int line, int column, int flag) {
  char buf[16];
  // Flag 1 writes the line only, -1 the column only, and other values write both. Fields have a
  // fixed width so that a shorter number covers the old one; the line shows its last four digits.
  if (flag != 1) {
    locate(28, 0);
    if (column >= 100) std::snprintf(buf, sizeof buf, "1%02d", column % 100);
    else if (column >= 10) std::snprintf(buf, sizeof buf, " %2d", column);
    else std::snprintf(buf, sizeof buf, "  %d", column < 0 ? 0 : column);
    jprint(buf);
    if (flag == -1) return;
  }
  locate(19, 0);
  std::snprintf(buf, sizeof buf, "%4d", line % 10000);
  jprint(buf);
}

// ---- text measure

int CHAR_SIZE(unsigned char c, int x) {
  // For a double-byte character this is the width of the lead byte alone; the caller adds the
  // second. In the last column one more is counted for the cell left blank. A tab at x = 5 with
  // stops of 4 gives 4 - 1 = 3.
  switch (char_tbl[c] & 7) {
    case CC_ONE: return 1;
    case CC_KANJI: case CC_KANJI_UNASSIGNED: return x == WIDTH_X - 1 ? 2 : 1;
    case CC_CONTROL: return x == WIDTH_X - 1 ? 3 : 2;
    case CC_TAB: return tabstop > 0 ? tabstop - x % tabstop : 1;
    default: return 0;
  }
}

int count_text(const char* start) {
  if (!start) return 0;
  constexpr int limit = static_cast<int>(sizeof test_ptr / sizeof test_ptr[0]);
  int rows = 1;
  test_ptr[0] = start;
  int x = 0;
  const char* p = start;
  while (*p && *p != '\n') {
    const char* char_start = p;
    unsigned char c = static_cast<unsigned char>(*p);
    int w = CHAR_SIZE(c, x);
    int cls = char_tbl[c] & 7;
    bool kanji = cls == CC_KANJI || cls == CC_KANJI_UNASSIGNED;
    // A double-byte character or a control mark that would start in the
    // last column is drawn at the start of the next row: that row starts
    // with it, not after it.
    bool moved = (kanji || cls == CC_CONTROL) && x == WIDTH_X - 1;
    ++p;
    // A lead byte right before the terminator counts alone, so the scan does not step past the end
    // of the text.
    if (kanji && *p) {
      ++p;
      ++w;
    }
    x += w;
    // Reaching the width exactly opens a new row too: ten letters at width 10 count as two rows,
    // the second starting at the terminator. Rows past the size of test_ptr are still counted but
    // their starts are not stored.
    while (x >= WIDTH_X) {
      x -= WIDTH_X;
      if (rows < limit) test_ptr[rows] = moved ? char_start : p;
      moved = false;
      ++rows;
    }
  }
  return rows;
}

// ---- the console on the host

namespace {
void dir_to_screen(const std::string& sjis) { ansi_write(sjis); }
}  // namespace

bool console_open(int rows) {
  if (!term_start(WIDTH_X, rows)) return false;
  // Hooked up only once the terminal runs, so a failed start leaves the writer untouched.
  dos_set_console_writer(dir_to_screen);
  return true;
}

void console_close() {
  // Unhooked first, so that no listing is sent to a terminal already stopped.
  dos_set_console_writer(nullptr);
  term_stop();
}
