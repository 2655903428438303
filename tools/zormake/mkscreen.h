// zormake's screen helpers on the console (zor/console): text at a place,
// rows cleared, title bars, messages that wait for a key, and the program's
// own line editor.
//
// All text is Shift-JIS and goes through the console driver as it would on
// DOS. The line editor differs from the main program's line input: it
// starts with the text it is given and the cursor at its end, and it hands
// some cursor keys back to the caller, which uses them to move between the
// fields of a form.
#pragma once

#include <string>
#include <string_view>

// Control keys as the program sees them.
enum mk_key : int {
  MK_CTRL_C = 0x03, MK_CTRL_D = 0x04, MK_CTRL_E = 0x05, MK_CTRL_G = 0x07, MK_BS = 0x08,
  MK_CR = 0x0D, MK_CTRL_S = 0x13, MK_CTRL_X = 0x18, MK_CTRL_Y = 0x19, MK_ESC = 0x1B,
  MK_DEL = 0x7F,
};

void mk_print_at(int x, int y, std::string_view sjis);
void mk_clear_row(int row);
void mk_clear_rows(int from, int to);
void mk_clear_screen();
// A bar across row `row` in the title colour with the text at column x.
void mk_title_bar(int row, int x, std::string_view sjis);
// Text in the title colour at (x, y).
void mk_print_title(int x, int y, std::string_view sjis);
// Text at (x, y) in reverse video.
void mk_print_reverse(int x, int y, std::string_view sjis);
// Shows the text at (0, row), waits for a key, clears the row; the key.
int mk_message(std::string_view sjis, int row);
// One key, waiting.
int mk_getkey();
// Asks the question with "しますか? " at (0, row) (ESC counts as no) and
// clears the row; true for yes.
bool mk_ask_yes(const char* question, int row);

// Edits text at (x, y). limit is the buffer size: the text holds at most
// limit - 1 bytes, and a double-byte character is taken only whole. With
// digits only "0".."9" are taken. Returns the key that ended the edit: CR
// (also Ctrl-D at the end of the text), ESC, Ctrl-E, Ctrl-X, and with digits
// Ctrl-S at the start of the text.
int mk_line_edit(std::string& text, int limit, int x, int y, bool digits);

// The title colour (TAG2 of the settings) used by the bars.
extern std::string mk_title_colour;
