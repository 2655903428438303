#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/screen/ansi.h"
#include "platform/screen/bios.h"
#include "platform/screen/headless.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"

namespace {

// Checks that no half of a double-byte character stands alone anywhere.
void expect_pairs_whole() {
  for (int y = 0; y < scr_rows(); ++y)
    for (int x = 0; x < scr_cols(); ++x) {
      const scr_cell& c = scr_at(x, y);
      if (c.kind == SCR_LEAD) {
        ASSERT_LT(x + 1, scr_cols());
        EXPECT_EQ(scr_at(x + 1, y).kind, SCR_TRAIL) << x << "," << y;
      }
      if (c.kind == SCR_TRAIL) {
        ASSERT_GT(x, 0);
        EXPECT_EQ(scr_at(x - 1, y).kind, SCR_LEAD) << x << "," << y;
      }
    }
}

struct seq_case {
  const char* name;
  std::string input;
  int row;
  std::string row_text;  // UTF-8, trailing blanks removed
  int cx, cy;
};

TEST(Ansi, SequencesPlaceTextAndCursor) {
  const seq_case cases[] = {
      {"position", "\x1b[3;05Hab", 2, "    ab", 6, 2},
      {"home with empty parameters", "xyz\x1b[;HQ", 0, "Qyz", 1, 0},
      {"cursor moves", "\x1b[5;5H\x1b[2A\x1b[3D\x1b[1CZ", 2, "  Z", 3, 2},
      {"clear to end of line", "abcdef\x1b[1;3H\x1b[K", 0, "ab", 2, 0},
      {"clear screen homes", "abc\x1b[2JX", 0, "X", 1, 0},
      {"save and restore", "\x1b[2;2H\x1b[s\x1b[10;10H\x1b[uK", 1, " K", 2, 1},
      {"CR LF", "ab\r\ncd", 1, "cd", 2, 1},
      {"backspace and tab", "abc\x08X\tY", 0, "abX     Y", 9, 0},
      {"double-byte text", "表示", 0, u8"表示", 4, 0},
      {"line-end mark is a glyph", "a\x1f" "b", 0, u8"a▾b", 3, 0},
      {"unknown sequence consumed", "\x1b[99;99zA\x1b[?1049hB", 0, "AB", 2, 0},
      {"character set designations consumed", "\x1b(BA\x1b)3B\x1b=C", 0, "ABC", 3, 0},
      {"lone lead byte stays visible", "\x88 A", 0, "? A", 3, 0},
      {"unassigned pair shows the geta mark", "\x85\x40", 0, u8"〓", 2, 0},
      {"invalid bytes shown", "\x80\xa0\xfd", 0, "???", 3, 0},
      {"key redefinition is not text", "\x1b[0;59;\"dir\";13pZ", 0, "Z", 1, 0},
      {"an unclosed quote does not swallow the output",
       "\x1b[0;59;\"" + std::string(400, 'x') + "\x1b[1;1Hvisible", 0, "visible" + std::string(73, 'x'), 7, 0},
  };
  for (const seq_case& c : cases) {
    SCOPED_TRACE(c.name);
    scr_init(80, 25);
    ansi_reset();
    ansi_write(c.input);
    EXPECT_EQ(scr_row_utf8(c.row), c.row_text);
    EXPECT_EQ(scr_cursor_x(), c.cx);
    EXPECT_EQ(scr_cursor_y(), c.cy);
    expect_pairs_whole();
  }
}

TEST(Ansi, AttributesFollowSgr) {
  scr_init(80, 25);
  ansi_reset();
  ansi_write("\x1b[33;7mA\x1b[mB\x1b[1;44mC\x1b[0mD\x1b[19mE");
  EXPECT_EQ(scr_attr_at(0, 0), (scr_attr{3, SCR_DEFAULT_COLOUR, SA_REVERSE}));
  EXPECT_EQ(scr_attr_at(1, 0), scr_attr{});
  EXPECT_EQ(scr_attr_at(2, 0), (scr_attr{SCR_DEFAULT_COLOUR, 4, SA_BOLD}));
  EXPECT_EQ(scr_attr_at(3, 0), scr_attr{});
  EXPECT_EQ(scr_attr_at(4, 0).fg, 5);  // PC-9801 code 19: red + blue = magenta
}

TEST(Ansi, CursorShowAndHideInBothForms) {
  scr_init(80, 25);
  ansi_reset();
  ansi_write("\x1b[>5h");
  EXPECT_FALSE(scr_cursor_shown());
  ansi_write("\x1b[>5l");
  EXPECT_TRUE(scr_cursor_shown());
  ansi_write("\x1b[?25l");
  EXPECT_FALSE(scr_cursor_shown());
  ansi_write("\x1b[?25h");
  EXPECT_TRUE(scr_cursor_shown());
}

TEST(Ansi, DoubleByteAtLastColumnMovesToNextRow) {
  scr_init(10, 3);
  ansi_reset();
  ansi_write("123456789漢");
  EXPECT_EQ(scr_row_utf8(0), "123456789");
  EXPECT_EQ(scr_row_utf8(1), u8"漢");
  EXPECT_EQ(scr_cursor_x(), 2);
  expect_pairs_whole();
}

TEST(Ansi, BottomRightCellDoesNotScroll) {
  scr_init(10, 3);
  ansi_reset();
  ansi_write("top\x1b[3;1H0123456789");
  EXPECT_EQ(scr_row_utf8(0), "top");
  EXPECT_EQ(scr_row_utf8(2), "0123456789");
  ansi_write("X");  // the pending wrap happens now, scrolling once
  EXPECT_EQ(scr_row_utf8(1), "0123456789");
  EXPECT_EQ(scr_row_utf8(2), "X");
}

// A row filled to its last column leaves a pending wrap; moving the cursor
// by any means cancels it, so text placed afterwards lands where it was put.
TEST(Ansi, EveryCursorMoveCancelsThePendingWrap) {
  struct Case {
    const char* name;
    void (*move)(int x, int y);
  } cases[] = {
      {"ANSI sequence", [](int x, int y) {
         ansi_write("\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H");
       }},
      {"PC-9801 BIOS", [](int x, int y) { bios98_locate(x, y); }},
      {"IBM BIOS", [](int x, int y) { bios10_set_cursor(x, y); }},
  };
  for (const Case& c : cases) {
    headless_start(80, 25);
    ansi_write(std::string(80, '-'));  // row 0 to column 79: the wrap is pending
    c.move(0, 1);
    ansi_write("X");
    EXPECT_EQ(scr_row_text(1).substr(0, 1), "X") << c.name;
    EXPECT_EQ(scr_row_utf8(2), "") << c.name;
    c.move(79, 3);                      // onto the last column itself
    ansi_write("YZ");                   // Y there, Z wraps to the next row
    EXPECT_EQ(scr_row_text(3).substr(79, 1), "Y") << c.name;
    EXPECT_EQ(scr_row_text(4).substr(0, 1), "Z") << c.name;
  }
}

TEST(Ansi, OverwritingHalfACharacterBlanksTheOtherHalf) {
  scr_init(20, 2);
  ansi_reset();
  ansi_write("漢字\x1b[1;2Hx");  // the second column of 漢
  EXPECT_EQ(scr_row_utf8(0), u8" x字");
  ansi_write("\x1b[1;3Hy");      // the first column of 字
  EXPECT_EQ(scr_row_utf8(0), " xy");
  expect_pairs_whole();
}

TEST(Ansi, KeyRedefinitionChangesWhatKeysSend) {
  headless_start();
  ansi_write("\x1b[0;59;\"dir\";13p");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F1), "dir\r");
  ansi_write("\x1b[0;72;5p");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_UP), "\x05");
  ansi_write("\x1b[0;72;0;72p");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_UP), std::string("\0\x48", 2));
  ansi_write("\x1b[65;66p");  // A sends B
  kbd_push_byte('A');
  EXPECT_EQ(kbd_getch(), 'B');
}

TEST(Ansi, CursorReportGoesToTheKeyboard) {
  headless_start();
  ansi_write("\x1b[4;7H\x1b[6n");
  std::string got;
  while (kbd_hit()) got += static_cast<char>(kbd_getch());
  EXPECT_EQ(got, "\x1b[4;7R");
}

TEST(Screen, ScrollKeepsPairsWholeInPartialWindows) {
  scr_init(10, 4);
  ansi_reset();
  ansi_write("漢字かな\r\nabcdefghij");
  scr_scroll(0, 1, 1, 8, 1, scr_attr{});  // cuts the pairs at columns 0-1 and 8-9
  expect_pairs_whole();
  scr_scroll(0, 3, 3, 6, -1, scr_attr{});
  expect_pairs_whole();
}

TEST(Bios, AttributeConversions) {
  // PC-9801: 0xE1 white visible; 0x25 blue reverse visible; 0x44 red reverse hidden.
  EXPECT_EQ(attr_from_pc98(0xE1), scr_attr{});
  EXPECT_EQ(attr_from_pc98(0x25), (scr_attr{4, SCR_DEFAULT_COLOUR, SA_REVERSE}));
  EXPECT_EQ(attr_from_pc98(0x44), (scr_attr{1, SCR_DEFAULT_COLOUR, SA_REVERSE | SA_SECRET}));
  for (int a : {0xE1, 0x25, 0x45, 0xC9, 0x83})
    EXPECT_EQ(attr_to_pc98(attr_from_pc98(static_cast<std::uint8_t>(a))), a) << a;
  // IBM: 0x07 normal, 0x70 reverse, 0x1E yellow on blue.
  EXPECT_EQ(attr_from_ibm(0x07), scr_attr{});
  EXPECT_EQ(attr_from_ibm(0x70).flags, SA_REVERSE);
  EXPECT_EQ(attr_from_ibm(0x1E), (scr_attr{3, 4, SA_BOLD}));
  EXPECT_EQ(attr_to_ibm(attr_from_ibm(0x1E)), 0x1E);
  EXPECT_EQ(attr_to_ibm(scr_attr{3, SCR_DEFAULT_COLOUR, SA_REVERSE}), 0x60);
}

TEST(Bios, ScrollWindowFillsWithAttribute) {
  scr_init(80, 25);
  ansi_reset();
  ansi_write("\x1b[3;1Hrow2\x1b[4;1Hrow3\x1b[5;1Hrow4");
  bios10_scroll(false, 1, 0, 2, 79, 4, 0x70);  // down: opens row 2
  EXPECT_EQ(scr_row_utf8(2), "");
  EXPECT_EQ(scr_attr_at(0, 2).flags, SA_REVERSE);
  EXPECT_EQ(scr_row_utf8(3), "row2");
  EXPECT_EQ(scr_row_utf8(4), "row3");
  bios10_scroll(true, 1, 0, 2, 79, 4, 0x07);
  EXPECT_EQ(scr_row_utf8(2), "row2");
  EXPECT_EQ(scr_row_utf8(4), "");
}

TEST(Bios, CursorShapeHides) {
  scr_init(80, 25);
  bios10_cursor_shape(0x0F00);
  EXPECT_FALSE(scr_cursor_shown());
  bios10_cursor_shape(0x0007);
  EXPECT_TRUE(scr_cursor_shown());
  bios10_cursor_shape(0x2607);
  EXPECT_FALSE(scr_cursor_shown());
}

TEST(Keydef, InitialTableAndBiosView) {
  keydef_initial();
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_DOWN), "\x18");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_END), "\x02");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F1), "\x0a");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F10), std::string("\0\x44", 2));
  std::uint8_t def[16];
  ASSERT_EQ(keydef98_read(0x15, def), 6);  // Roll Up = PgUp
  EXPECT_EQ(def[0], 0x12);
  EXPECT_EQ(def[1], 0);
  const std::uint8_t fkey[16] = {0xFE, 0xCD, 0xD9, 0xCC, 0xDF, ' ', 0x0A, 0};
  keydef98_write(1, fkey, 16);
  EXPECT_EQ(keydef98_label(1), "\xCD\xD9\xCC\xDF ");
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F1), "\x0a");
  ASSERT_EQ(keydef98_read(1, def), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(def), 7), std::string(reinterpret_cast<const char*>(fkey), 7));
}

TEST(Keyboard, ModifiersTravelWithTheBytes) {
  headless_start();
  kbd_push_ext(EXT_UP, KM_SHIFT);
  kbd_push_byte('a');
  EXPECT_EQ(kbd_getch(), 0x05);
  EXPECT_EQ(kbd_shift_state(), KM_SHIFT);
  EXPECT_EQ(bios98_shift_state(), 1);
  EXPECT_EQ(bios16_shift_state(), 2);
  EXPECT_EQ(kbd_getch(), 'a');
  EXPECT_EQ(kbd_shift_state(), 0);
}

TEST(Headless, ScriptGivesOneKeyPerWaitAndEndsLoudly) {
  headless_start();
  headless_keys("a表");
  headless_ext(EXT_PGDN);
  EXPECT_FALSE(kbd_hit());  // scripted keys are not type-ahead
  EXPECT_EQ(kbd_getch(), 'a');
  EXPECT_EQ(kbd_getch(), 0x95);
  EXPECT_EQ(kbd_getch(), 0x5C);
  kbd_flush();  // a flush drops nothing of the script
  EXPECT_EQ(kbd_getch(), 0x03);
  EXPECT_THROW(kbd_getch(), kbd_script_end);
}

// The shared state: a child's key definitions and label row reach the parent.
TEST(ConsoleState, ChildChangesReachTheParent) {
  char dir[] = "/tmp/zor-state-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("TMPDIR", dir, 1);
  unsetenv("ZOR_CONSOLE");
  headless_start();
  console_attach();  // the parent: creates the file, names it in the environment
  std::string path = console_state_path();
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(std::string(getenv("ZOR_CONSOLE")), path);
  ansi_write("\x1b[0;60;\"parent\"p");
  console_save();
  pid_t pid = fork();
  if (pid == 0) {  // a key tool: loads the state, changes it, leaves
    scr_init(80, 25);
    console_attach();
    bool saw_parent = keydef_get(KEY_EXT + EXT_F1 + 1) == "parent";
    ansi_write("\x1b[0;61;\"child\"p\x1b[25;5H\x1b[7m ﾍﾙﾌﾟ \x1b[0m");
    console_publish_label_row(24);
    console_detach();
    _exit(saw_parent ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not see the parent's key";
  EXPECT_EQ(scr_row_utf8(24), "");
  console_reload();
  EXPECT_EQ(keydef_get(KEY_EXT + EXT_F1 + 2), "child");
  EXPECT_EQ(scr_row_utf8(24), u8"     ﾍﾙﾌﾟ");
  EXPECT_EQ(scr_attr_at(5, 24).flags, SA_REVERSE);
  // A second reload without a new publication leaves the screen alone.
  scr_init(80, 25);
  console_reload();
  EXPECT_EQ(scr_row_utf8(24), "");
  console_detach();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(getenv("ZOR_CONSOLE"), nullptr);
  EXPECT_EQ(rmdir(dir), 0);
  unsetenv("TMPDIR");
}

// Once a label row is published, it is the screen's last row and the
// driver's clears, line feeds and line inserts / deletes leave it alone;
// writing to it directly still works; a fresh console has none.
TEST(ConsoleState, TheLabelRowKeepsTheLastRow) {
  headless_start(80, 25);
  ansi_write("\x1b[2;1Hrow 2 of the text");
  EXPECT_EQ(console_label_row(), -1);
  ansi_write("\x1b[2J");  // no label row yet: the whole screen is cleared
  EXPECT_EQ(scr_dump_utf8().find("row 2"), std::string::npos);
  ansi_write("\x1b[20;5H\x1b[7m F1  \x1b[0m");
  console_publish_label_row(19);  // drawn elsewhere: shown on the last row
  console_show_label_row();
  EXPECT_EQ(console_label_row(), 24);
  EXPECT_EQ(scr_row_utf8(24), "     F1");
  EXPECT_EQ(scr_attr_at(4, 24).flags, SA_REVERSE);
  struct c {
    const char* what;
    std::string bytes;
  };
  const c cases[] = {
      {"clear", "\x1b[2J"},
      {"clear below", "\x1b[10;1H\x1b[J"},
      {"clear above", "\x1b[24;40H\x1b[1J"},
      {"reset", "\x1b" "c"},
      {"insert lines", "\x1b[3;1H\x1b[5L"},
      {"delete lines", "\x1b[3;1H\x1b[5M"},
      {"line feeds at the bottom", "\x1b[24;1H\r\nA\r\nB\r\nC"},
      {"text that wraps on the last text row", "\x1b[24;75H" + std::string(20, 'x')},
  };
  for (const c& k : cases) {
    ansi_write(k.bytes);
    EXPECT_EQ(scr_row_utf8(24), "     F1") << k.what;
  }
  EXPECT_EQ(scr_row_utf8(23).substr(0, 5), "xxxxx");  // the wrap went to the row above, scrolled
  ansi_write("\x1b[24;1HC\r\n");  // a line feed there scrolls the text rows only
  EXPECT_EQ(scr_row_utf8(22).substr(0, 1), "C");
  ansi_write("\x1b[25;1H\x1b[KF0");  // the row itself can be written
  EXPECT_EQ(scr_row_utf8(24), "F0");
  headless_start(80, 25);
  EXPECT_EQ(console_label_row(), -1);
}

TEST(ConsoleState, DamagedStateFilesAreSafe) {
  struct file_case {
    const char* text;
    std::string up;  // what Up sends afterwards
  };
  const file_case cases[] = {
      {"not a state file\nK 328 41\n", "\x05"},  // ignored: the initial table stays
      {"zor-console 1\nK 9999 zz\nK 328 4\nL 1 99 0102\nB 50 41\nK x\nK 328 41\n", "A"},
  };
  for (const file_case& c : cases) {
    char path[] = "/tmp/zor-state-bad-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.text, strlen(c.text)), static_cast<long>(strlen(c.text)));
    close(fd);
    setenv("ZOR_CONSOLE", path, 1);
    headless_start();
    console_attach();
    EXPECT_EQ(keydef_get(KEY_EXT + EXT_UP), c.up) << c.text;
    console_reload();
    expect_pairs_whole();
    console_detach();
    unlink(path);
    unsetenv("ZOR_CONSOLE");
  }
}

}  // namespace
