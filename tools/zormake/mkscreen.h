// zormake's own screen pieces on the console (zor/console): messages that
// wait for a key, its yes/no question, and its line editor. Text at a
// place, cleared rows and bars come from zor/console/draw.h, key names from
// zor/console/keycodes.h.
//
// All text is Shift-JIS and goes through the console driver as it would on
// DOS. The line editor binds its keys to the text-and-cursor model of
// zor/console/textline.h; it differs from the main program's line input:
// it starts with the text it is given and the cursor at its end, and it
// hands some cursor keys back to the caller, which uses them to move
// between the fields of a form.
#pragma once

#include <string>
#include <string_view>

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

// The title colour (TAG2 of the settings) of the bars and titles.
extern std::string mk_title_colour;
