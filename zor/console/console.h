// Machine detection and the screen primitives of the three machine kinds.
//
// The program talks to the screen as it would on DOS: bytes sent through
// the console driver (ANSI sequences, INT21H_print), and on the PC-9801 and
// IBM-BIOS machines also through the text VRAM and the video BIOS. On this
// host all of them act on the one emulated screen (platform/screen), so
// every MACHINE kind runs here; detection finds the generic console
// (MACHINE 0) unless the -9 or -J switch sets 1 or 2.
// Coordinates are (column x, row y) from 0; row 0 is the title line, row 1
// the message line. The primitive pointers (locate, cursor_on, ...) are
// always set: console_install() chooses the set for MACHINE, and before it
// runs they hold the generic ones.
#pragma once

#include <cstdint>
#include <string>

// ---- machine and screen globals
extern int MACHINE;          // 0 generic ANSI console, 1 PC-9801, 2 J-3100 / IBM BIOS
extern int INT29H;           // 0 forces the generic primitives (-N)
extern int W_text;           // high-resolution text driver present (140 columns)
extern int W_text_line;      // its rows, 45 by default
extern int IAS;              // IBM Japanese input system present
extern int WIDTH_X;          // screen columns used (80)
extern int WIDTH_XXX;        // line length for reading text files (80)
extern long WIDTH_XL;        // the W key's width
extern int WIDTH_X_save;
extern int MAX_Y_SIZE;       // rows managed (31; BIOS rows - 2 on MACHINE 2)
extern int color_attribute;  // PC-9801 attribute filling rows opened by scrolling (0xE1)
extern int M31_ATTR;         // attribute of the BIOS scroll on MACHINE 2
extern int dot_high_num;     // BIOS cursor shape (7, or 15 on a J-3100)
extern int cursor_status;    // 1 while the cursor is shown
extern int CURSOR_OFF;       // 1: the generic primitives send ON / OFF
extern char ON[11];          // "[>5l": shows the cursor (sent after ESC)
extern char OFF[11];         // "[>5h": hides it
extern unsigned char CR;     // line-end mark (31; 25 on MACHINE 2)
extern int use_esc_cursor;   // 1: locate always by the ANSI sequence (-U)
extern int tabstop;          // tab width of CHAR_SIZE (TAB= key), 4
extern const char* test_ptr[100];  // row starts made by count_text

// ---- colour strings: 13 slots of 65 bytes, TAGn (n <= 12, 56 bytes) then
// TAG(n+13) (9 bytes); the slot layout is part of the settings block
// (settings.h).
constexpr int TAG_SLOT = 65, TAG_LONG = 56, TAG_SHORT = 9, TAG_COUNT = 26;
extern char colour_table[13 * TAG_SLOT];
char* tag(int n);            // TAGn, 0..25
extern char *TAG0, *TAG1, *TAG2, *TAG3, *TAG4, *TAG5, *TAG6, *TAG7, *TAG8, *TAG9, *TAG10,
    *TAG11, *TAG12, *TAG13, *TAG14, *TAG15, *TAG16, *TAG17, *TAG18, *TAG19, *TAG20, *TAG21,
    *TAG22, *TAG23, *TAG24, *TAG25;
// Sets the colours to their defaults (the J-3100 ones for TAG14, TAG15 when
// MACHINE is 2 at the time of the call).
void colour_defaults();
// Copies a colour string into TAGn, cut to the slot's size; false when cut.
bool set_tag(int n, const char* text);

extern const int attr_array[8];   // ANSI colour -> PC-9801 colour bits
extern unsigned char char_tbl[256];
enum char_class { CC_ONE = 0, CC_CONTROL = 1, CC_TAB = 2, CC_END = 3, CC_KANJI = 4,
                  CC_FF = 5, CC_KANJI_UNASSIGNED = 6 };
constexpr int CC_WORDSEP = 8, CC_SPECIAL = 0x10;

// ---- detection and installation
int PC9801_check();       // 0 on this host (no PC-9801 BIOS signature)
int J3100_check();        // 0 on this host
int is_hireso();
int TT_check();           // PC-9801 row-extension driver rows, 0 when absent
int is_Wtext();           // "$HRANSIM" device: never on this host
int is_ias();             // "$IBMAIAS" device: never on this host
// First detection (before the switches): MACHINE from the checks, and the
// J-3100 colours and cursor height when MACHINE becomes 2.
void console_detect();
// Installs the primitive set for MACHINE, INT29H, W_text, use_esc_cursor
// (and the CR, dot_high_num, color_attribute rules that go with it).
void console_install();

// ---- the console on the host
// Starts the console on the host terminal: a screen of WIDTH_X columns and
// `rows` rows (0: the rows the terminal has, 24 at the least, so an 80x24
// terminal works: the PC screens' 25th row was the function-key row), raw
// keys, the shared key definitions, and the layer's own console output (the
// "dir" listing) shown on the screen.
// False when standard input or output is not a terminal.
bool console_open(int rows = 0);
// Restores the terminal (also done at exit and on fatal signals).
void console_close();

// ---- primitive table
extern void (*locate)(int x, int y);
extern void (*cursor_on)();
extern void (*cursor_off)();
extern void (*insert_line)(int row);
extern void (*delete_line)(int row);
extern int (*jprint)(const char* s);

void MGEN_locate(int x, int y);
void M98_locate(int x, int y);
void M31_locate(int x, int y);
void MGEN_cursor_on();
void MGEN_cursor_off();
void M98_cursor_on();
void M98_cursor_off();
void Wtext_cursor_on();
void Wtext_cursor_off();
void M31_cursor_on();
void M31_cursor_off();
void MGEN_insert_line(int row);
void MGEN_delete_line(int row);
void M98_insert_line(int row);
void M98_delete_line(int row);
void M31_insert_line(int row);
void M31_delete_line(int row);
void M31_get_cursor_size();
void M31_put_cursor_size();
int M31_attribute();
void mon(int reg, int colour);

// Seams for the scrolling primitives: the current field's screen region
// (rows dsp_line .. max_line) and its first shown text line. The form
// module points these at its current field; the defaults keep a local one.
extern int (*region_dsp_line)();
extern int (*region_max_line)();
extern void (*region_line_add)(int delta);
// MGEN_delete_line's redraw of the field's rows from `row` on.
extern void (*region_redraw_from)(int row);

// ---- output
void color(const char* s);     // ESC "[" s "m"
void null_color();             // ESC "[m"
int INT21H_print(const char* s);
int INT21H_withCR_print(const char* s);
void INT21H_putc(int c);
int set_mode(int cooked);      // 0 raw, 1 cooked; standard output's device word
int mode();
void ctrol_B();
void fill(char* buf, int len);
void indicator(int line, int column, int flag);

// ---- text measure
int CHAR_SIZE(unsigned char c, int x);
int count_text(const char* start);   // nullptr counts as the "-1" start: 0
