// What the files of zor_recfile share (not for other modules).
#pragma once

#include <string>

namespace recfile {

// Inserts the bytes (memory form: line ends as NUL) at the cursor of the
// current field; the cursor stays before them, or goes after them with
// cursor_after. 1, or -1 when they do not fit (after the notice).
int paste(const std::string& bytes, bool cursor_after);
// Every shown field's window drawn again from its first row (the block's
// highlight changed).
void redraw_windows();
// The whole edit screen drawn again from the text being edited.
void redraw_edit_screen();
// The prompt on row 1 and the name typed after it at `column` (at most
// size bytes, fewer when the row ends first; an empty Return starts the
// file selector with "*.*"); empty after ESC.
std::string ask_file_name(const char* prompt, int column, int size, int redraw);

}  // namespace recfile
