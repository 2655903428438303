// Whole text files by DOS name, in Shift-JIS or UTF-8 (see text_decode() of
// platform/sjis/sjis.h for the rule), as Shift-JIS text with LF line ends.
#pragma once

#include <string>
#include <string_view>

enum class text_status { ok, cannot_open, read_error, bad_char };

// Reads the file; on bad_char *bad_line is the line of the character that
// has no Shift-JIS form.
text_status dos_read_text(const char* name, std::string& sjis, long* bad_line = nullptr);
// Writes Shift-JIS text to an open file in the host's text encoding; pass
// whole lines. 1, or -1 when the write failed or was short.
int dos_write_text(int fd, std::string_view sjis);
