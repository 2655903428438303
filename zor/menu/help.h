// The help pages: one section of ZOR.HLP per mode, shown over the screen.
//
// ZOR.HLP (Shift-JIS or UTF-8 text) holds sections that start with a line
// equal to one of the headers below and run to the next line that begins
// with "\end":
//   #SENTAKU  0  the record-selection mode     #HENSHU   1  edit mode
//   #ICHIRAN  2  the list view                 #NODATA   3  selection, no record
//   #USAGE    4  the usage page (? and the start-up usage request)
// In a text line:
//   \c"33;7"  switch to that colour (ANSI attribute text); \c"" back to normal
//   \e        nothing more of the line is shown, not even its line end
//   \x        (any other character) the backslash is shown, x follows
// A colour escape without its opening or closing quote ends the line there,
// without its line end. A colour text other than digits and ";" is left
// out, and the file's own control bytes (all below 0x20 but tab, and DEL)
// are shown as blanks, so the file cannot send other sequences to the
// terminal (an ANSI key redefinition among them). A line is read up to
// 2 x WIDTH_X - 1 bytes; the rest
// of a longer line is not shown. A 0x5C that is the second byte of a
// double-byte character (表 = 95 5C) is never taken for a backslash.
#pragma once

#include <string>
#include <vector>

// Shows the section (0..4): 1 after the page was shown, 10 when the file
// cannot be opened ("ZOR.HLPがｵｰﾌﾟﾝできません" for one second), -1 when the
// key tool failed. Sections 0..3 wait for a key; 3 then redraws the
// selection frame.
int help(int section);
// Writes one text line with its escapes and a CR LF on the screen.
void help_print(const std::string& line);
// The line as it is sent: colour escapes as ESC [ ... m; "with_end" says
// whether its line end is shown.
std::string help_render(const std::string& line, bool& with_end);
// The section's lines from the help file; false when it cannot be read.
bool help_section(int section, std::vector<std::string>& lines);
// The usage page (section 4) for the host's standard output before the
// screen is taken: the title line and the lines as text, colour escapes
// kept only when `colours`. Empty when the help file cannot be read.
std::string usage_text(bool colours);
