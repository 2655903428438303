/*
 * Runs the console and keyboard layers on a headless screen and checks them from two sides: the
 * bytes sent, caught by a tap into sent, and the resulting screen cells, attributes and cursor.
 * The layers keep their state in globals, so machine() rebuilds the relevant ones before
 * installing the primitives of a kind. Tests that change WIDTH_X or ROLL_CHANGE put them back
 * themselves. The region fixture replaces the scrolling seams with its own counters, so that
 * shifts of the text line and requested redraws can be checked apart from the picture.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/screen/ansi.h"
#include "platform/screen/bios.h"
#include "platform/screen/headless.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/keyboard.h"

namespace {

// What the program sent to the console.
std::string sent;
// Appends, so a test clears sent before the output it wants to compare.
void record(std::string_view bytes) { sent += bytes; }

// A fresh console of the given machine kind on the headless screen.
void machine(int kind) {
  headless_start(80, 25);
  // Must come before colour_defaults and console_install, which both read it.
  MACHINE = kind;
  // Needed on each call, since installing machine 0 sets it to 0 and that would force generic line
  // primitives on the next kind.
  INT29H = 1;
  W_text = 0;
  use_esc_cursor = 0;
  // CR and dot_high_num go back to their initial values because console_install adjusts them only
  // when it finds 31 and 0.
  CR = 31;
  CURSOR_OFF = 1;
  dot_high_num = 0;
  std::strcpy(ON, "[>5l");
  std::strcpy(OFF, "[>5h");
  colour_defaults();
  console_install();
}

TEST(Console, GenericLocateBytes) {
  machine(0);
  struct c { int x, y; const char* bytes; };
  // The pair x = 98 and x = 99 straddles the change from two digits to three, columns 99 and 100.
  const c cases[] = {{5, 0, "\x1b[1;06H"}, {120, 23, "\x1b[24;121H"}, {0, 9, "\x1b[10;01H"},
                     {98, 1, "\x1b[2;99H"}, {99, 1, "\x1b[2;100H"}, {139, 2, "\x1b[3;140H"}};
  ansi_set_tap(record);
  for (const c& k : cases) {
    // The widest case is column 139, so the screen needs 140 columns for the cursor check.
    scr_init(140, 25);
    sent.clear();
    MGEN_locate(k.x, k.y);
    EXPECT_EQ(sent, k.bytes);
    EXPECT_EQ(scr_cursor_x(), k.x);
    EXPECT_EQ(scr_cursor_y(), k.y);
  }
  ansi_set_tap(nullptr);
}

TEST(Console, GenericCursorSendsOnAndOff) {
  machine(0);
  ansi_set_tap(record);
  sent.clear();
  cursor_off();
  cursor_on();
  EXPECT_EQ(sent, "\x1b[>5h\x1b[>5l");
  ansi_set_tap(nullptr);
}

TEST(Console, InstallChoosesThePrimitivesOfEachMachine) {
  machine(0);
  EXPECT_EQ(locate, &MGEN_locate);
  EXPECT_EQ(insert_line, &MGEN_insert_line);
  // machine() had set this to 1; the generic branch of console_install cleared it.
  EXPECT_EQ(INT29H, 0);
  machine(1);
  EXPECT_EQ(locate, &M98_locate);
  EXPECT_EQ(cursor_off, &M98_cursor_off);
  EXPECT_EQ(delete_line, &M98_delete_line);
  machine(2);
  EXPECT_EQ(locate, &M31_locate);
  EXPECT_EQ(cursor_on, &M31_cursor_on);
  EXPECT_EQ(insert_line, &M31_insert_line);
  EXPECT_EQ(CR, 25);  // the J-3100 line-end mark
  EXPECT_EQ(dot_high_num, 7);
  headless_start();
  MACHINE = 2;
  // With the escape cursor asked for, even machine 2 keeps the generic locate.
  use_esc_cursor = 1;
  console_install();
  EXPECT_EQ(locate, &MGEN_locate);
}

TEST(Console, Pc98FillAttributeFromTag0) {
  struct c { const char* tag0; int attr; };
  // "41" gives 2 * 32 + 5 = 0x45 and "7;32" gives 4 * 32 + 5 = 0x85. "33" has two digits but is no
  // background colour, so the preset 0xE1 stays.
  const c cases[] = {{"44", 0x25}, {"41", 0x45}, {"7;32", 0x85}, {"36;7", 0xA5}, {"", 0xE1}, {"33", 0xE1}};
  for (const c& k : cases) {
    headless_start();
    // The globals are set by hand because machine() would call colour_defaults and wipe the TAG0
    // under test.
    MACHINE = 1;
    W_text = 0;
    color_attribute = 0xE1;
    set_tag(0, k.tag0);
    console_install();
    EXPECT_EQ(color_attribute, k.attr) << k.tag0;
  }
  set_tag(0, "");
}

// A field region of rows 3..6 with text on each row, scrolled by each
// machine's primitives: the same picture on all three.
struct region_fixture : ::testing::Test {
  // The members are static because the seams are plain function pointers and cannot carry an
  // object.
  static int line;
  static int dsp() { return 3; }
  static int max() { return 6; }
  static void add(int d) { line += d; }
  static int redraws;
  static void redraw(int) { ++redraws; }
  void SetUp() override {
    region_dsp_line = dsp;
    region_max_line = max;
    region_line_add = add;
    region_redraw_from = redraw;
    line = 10;
    redraws = 0;
  }
  void TearDown() override { line = 0; }
  void fill_rows() {
    // The sequences count rows from 1, so "4;1" is row 3. Row 7 lies just below the region, to
    // show whether scrolling spills over.
    ansi_write("\x1b[4;1Hrow3 表\x1b[5;1Hrow4\x1b[6;1Hrow5\x1b[7;1Hrow6\x1b[8;1Hrow7");
  }
};
int region_fixture::line = 0;
int region_fixture::redraws = 0;

TEST_F(region_fixture, InsertAndDeleteLineOnVramAndBios) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    machine(kind);
    SetUp();
    fill_rows();
    // Rows 3 to 5 move down by one and row6 falls out of the region, which is why the delete after
    // it leaves row 6 blank.
    insert_line(3);
    EXPECT_EQ(scr_row_utf8(3), "");
    EXPECT_EQ(scr_row_utf8(4), u8"row3 表");
    EXPECT_EQ(scr_row_utf8(6), "row5");
    EXPECT_EQ(scr_row_utf8(7), "row7");  // below the region: untouched
    EXPECT_EQ(line, 9);
    delete_line(3);
    EXPECT_EQ(scr_row_utf8(3), u8"row3 表");
    EXPECT_EQ(scr_row_utf8(5), "row5");
    EXPECT_EQ(scr_row_utf8(6), "");
    EXPECT_EQ(line, 10);
    delete_line(4);  // not the first row: the text line stays
    EXPECT_EQ(scr_row_utf8(4), "row5");
    EXPECT_EQ(line, 10);
  }
  machine(1);
  SetUp();
  fill_rows();
  insert_line(3);
  // The row opened by the scroll has to carry the fill attribute, not the one of the text that
  // stood there.
  EXPECT_EQ(attr_to_pc98(scr_attr_at(0, 3)), color_attribute);
}

TEST_F(region_fixture, GenericPrimitivesLeaveTheDrawingToTheCaller) {
  machine(0);
  SetUp();
  fill_rows();
  insert_line(3);
  EXPECT_EQ(line, 9);
  EXPECT_EQ(scr_row_utf8(3), u8"row3 表");
  delete_line(3);
  EXPECT_EQ(line, 10);
  // The single redraw comes from the delete; the insert asks for none.
  EXPECT_EQ(redraws, 1);
}

TEST(Console, CursorPrimitivesOfEachMachine) {
  machine(0);
  cursor_off();
  EXPECT_FALSE(scr_cursor_shown());
  EXPECT_EQ(cursor_status, 0);
  cursor_on();
  EXPECT_TRUE(scr_cursor_shown());
  CURSOR_OFF = 0;  // -X: nothing is sent, the status still follows
  cursor_off();
  EXPECT_TRUE(scr_cursor_shown());
  EXPECT_EQ(cursor_status, 0);
  for (int kind : {1, 2}) {
    // Also sets CURSOR_OFF back to 1 after the part above.
    machine(kind);
    cursor_off();
    EXPECT_FALSE(scr_cursor_shown()) << kind;
    cursor_on();
    EXPECT_TRUE(scr_cursor_shown()) << kind;
  }
}

TEST(Console, ColourOutput) {
  machine(0);
  color("33;7");
  jprint("A");
  null_color();
  jprint("B");
  EXPECT_EQ(scr_attr_at(0, 0), (scr_attr{3, SCR_DEFAULT_COLOUR, SA_REVERSE}));
  EXPECT_EQ(scr_attr_at(1, 0), scr_attr{});
  locate(0, 1);
  // The literal is split because a hex escape takes every hex digit that follows, and "c" is one.
  // The 4 counts the mark as a byte like the others.
  EXPECT_EQ(INT21H_withCR_print("ab\x1f" "c"), 4);
  const std::string with_mark = u8"ab▾c";  // the line-end mark's glyph
  EXPECT_EQ(scr_row_utf8(1), with_mark);
  EXPECT_EQ(scr_attr_at(2, 1).fg, 6);  // TAG1 "36"
  EXPECT_EQ(scr_attr_at(3, 1), scr_attr{});
}

TEST(Console, IndicatorWritesLineAndColumn) {
  machine(0);
  indicator(12, 5, 0);
  EXPECT_EQ(scr_row_text(0).substr(19, 4), "  12");
  EXPECT_EQ(scr_row_text(0).substr(28, 3), "  5");
  indicator(3, 123, -1);
  EXPECT_EQ(scr_row_text(0).substr(28, 3), "123");
  EXPECT_EQ(scr_row_text(0).substr(19, 4), "  12");  // -1 stops after the column
  indicator(7, 45, 1);
  EXPECT_EQ(scr_row_text(0).substr(19, 4), "   7");
  EXPECT_EQ(scr_row_text(0).substr(28, 3), "123");  // flag 1 leaves the column
}

TEST(Console, CharacterClassesAndSizes) {
  EXPECT_EQ(char_tbl[0] & 7, CC_END);
  EXPECT_EQ(char_tbl[9] & 7, CC_TAB);
  EXPECT_EQ(char_tbl[0x1F] & 7, CC_CONTROL);
  // Compared without the class mask, which also proves that a letter has no separator or special
  // mark.
  EXPECT_EQ(char_tbl['A'], CC_ONE);
  EXPECT_EQ(char_tbl[' '], CC_ONE | CC_WORDSEP);
  EXPECT_EQ(char_tbl[','] & CC_WORDSEP, CC_WORDSEP);
  EXPECT_EQ(char_tbl[0xB1], CC_ONE);
  EXPECT_EQ(char_tbl[0x81] & 7, CC_KANJI);
  EXPECT_EQ(char_tbl[0x85] & 7, CC_KANJI_UNASSIGNED);
  EXPECT_EQ(char_tbl[0xFF] & 7, CC_FF);
  EXPECT_EQ(char_tbl[0x0B] & CC_SPECIAL, CC_SPECIAL);
  WIDTH_X = 80;
  tabstop = 4;
  EXPECT_EQ(CHAR_SIZE('a', 10), 1);
  EXPECT_EQ(CHAR_SIZE(0x88, 10), 1);
  // Column 79 is the last of 80, so the count includes the cell left blank before the character
  // moves to the next row.
  EXPECT_EQ(CHAR_SIZE(0x88, 79), 2);
  EXPECT_EQ(CHAR_SIZE(0x01, 10), 2);
  EXPECT_EQ(CHAR_SIZE(0x01, 79), 3);
  EXPECT_EQ(CHAR_SIZE(0x09, 5), 3);
  EXPECT_EQ(CHAR_SIZE(0, 5), 0);
}

TEST(Console, CountTextSplitsRows) {
  WIDTH_X = 10;
  tabstop = 4;
  std::string line = "123456789漢字abc";  // 漢 would start in the last column
  EXPECT_EQ(count_text(line.c_str()), 2);
  // Nine digits fill columns 0 to 8. The double-byte character would start in column 9, so it
  // moves whole and the second row begins at byte 9, the character itself.
  EXPECT_EQ(test_ptr[1], line.c_str() + 9);
  EXPECT_EQ(count_text(""), 1);
  EXPECT_EQ(count_text(nullptr), 0);
  std::string controls = "\x01\x01\x01\x01\x01\x01";  // two columns each
  // Five controls fill the ten columns exactly and the sixth stands on the second row.
  EXPECT_EQ(count_text(controls.c_str()), 2);
  WIDTH_X = 80;
}

TEST(Keyboard, PcNineEightKeysetAndRestore) {
  headless_start();
  keydef_reset_all();  // the machine's own definitions
  ROLL_CHANGE = 0;
  keyset(0);
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_PGUP), "\x12");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_HELP98), "\x0a");
  keyset(1);
  // The length is given because the definition begins with a zero byte, at which a plain literal
  // would end.
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_PGUP), std::string("\0\x49", 2));
  ROLL_CHANGE = 1;  // -T: Roll Up next page, Roll Down previous
  keyset(0);
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_PGUP), "\x03");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_PGDN), "\x12");
  ROLL_CHANGE = 0;
}

TEST(Keyboard, IbmSequencesSetAndReset) {
  headless_start();
  keydef_reset_all();
  IBM_KEY_SET();
  const std::pair<int, const char*> want[] = {{EXT_HOME, "\x14"}, {EXT_PGUP, "\x12"}, {EXT_PGDN, "\x03"},
                                              {EXT_END, "\x02"},  {EXT_UP, "\x05"},   {EXT_DOWN, "\x18"},
                                              {EXT_LEFT, "\x13"}, {EXT_RIGHT, "\x04"}, {EXT_INS, "\x16"},
                                              {EXT_DEL, "\x07"},  {EXT_F1, "\x0a"}};
  for (auto [k, code] : want) EXPECT_EQ(keydef_get(KEY_EXT + k), code) << k;
  M31_key_reset();
  // After the reset each key yields two bytes again, zero and its own code.
  for (auto [k, code] : want) EXPECT_EQ(keydef_get(KEY_EXT + k), std::string({'\0', static_cast<char>(k)})) << k;
  EXPECT_EQ(scr_row_utf8(0), "");  // the sequences show nothing
}

TEST(Keyboard, RawReadFlushAndShiftStates) {
  headless_start();
  headless_ext(EXT_UP, 1);
  headless_ext(EXT_DOWN, 2);
  EXPECT_EQ(getkey_org(), 0x05);
  // The status belongs to the key just read, though the next one is already queued. The two
  // functions number the states differently: state 1 shows as bit 1 here and as 2 in
  // get_31key_status, state 2 as 16 and as 4.
  EXPECT_EQ(get_key_status() & 1, 1);
  EXPECT_EQ(get_31key_status() & 3, 2);
  EXPECT_EQ(getkey_org(), 0x18);
  EXPECT_EQ(get_key_status() & 16, 16);
  EXPECT_EQ(get_31key_status(), 4);
  kbd_push_text("xyz");
  KEY_BUFFERED_ON = 0;  // -B: type-ahead stays
  cancel();
  EXPECT_EQ(getkey_org(), 'x');
  KEY_BUFFERED_ON = 1;
  // Now the remaining "yz" is dropped, so the next key read is the new "q".
  cancel();
  headless_keys("q");
  EXPECT_EQ(getkey_org(), 'q');
}

}  // namespace
