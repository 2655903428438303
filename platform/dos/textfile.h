// Text files that people write or read: batch files, ZOR.DEF, board files,
// captured logs, list output. Inside the programs such text is Shift-JIS
// with LF line ends; on the host it is UTF-8 or Shift-JIS.
//
// The reading rule, the same for every text file:
// - a byte-order mark (EF BB BF) at the very start is skipped and makes the
//   file UTF-8;
// - otherwise a file whose first non-ASCII character is well-formed UTF-8 is
//   UTF-8 and is converted to Shift-JIS; any other file is Shift-JIS and is
//   taken as it is;
// - the choice is made once, at that first character: a byte that is not
//   UTF-8 later in a UTF-8 file, or a character Shift-JIS cannot hold, is a
//   bad character, never a reason to read the file another way;
// - a bad character either stops the reading (text_bad::stop: files that
//   configure or define something, where a guess would change what they
//   say), with the line it stands on, or is shown as the geta mark 〓
//   (Shift-JIS 81 AC) and counted (text_bad::mark: logs, where the rest of
//   the file is still worth having). A byte that is not UTF-8 becomes one
//   mark, a character without a Shift-JIS form one mark;
// - a CR before an LF and a final Ctrl-Z (1A) are dropped.
//
// Files are read in pieces (text_read), so a reader needs memory for a piece
// and whatever it keeps, not for the whole file; the decision and the line
// count carry over from piece to piece.
#pragma once

#include <string>
#include <string_view>

enum class text_status { ok, cannot_open, read_error, bad_char };
enum class text_bad { stop, mark };

// Where a bad character was met: the line (from 1) of the first one and,
// with text_bad::mark, how many were marked.
struct text_problem {
  long line = 0;
  long count = 0;
};

// The decoding state of one file read in pieces.
struct text_decoder {
  text_bad on_bad = text_bad::stop;
  int codec = 0;         // 0 not known yet, 1 Shift-JIS, 2 UTF-8
  bool started = false;  // the byte-order mark has been looked for
  std::string carry;     // raw bytes held for the next piece
  long line = 1;         // line of the first byte of carry
  text_problem bad;
};
// Decodes the next piece of raw bytes (last: the end of the file follows),
// appending Shift-JIS to out. Bytes whose meaning depends on what follows (a
// CR, a 1A, a cut UTF-8 character, the start before the first non-ASCII
// character is complete) are held until the next piece. False when a bad
// character stopped the decoding (d.bad.line says where).
bool text_decode_piece(text_decoder& d, std::string_view raw, bool last, std::string& out);

// A whole text in memory by the rule above, stopping at a bad character.
// False with *bad_line set then, and sjis is left as it was.
bool text_decode(std::string_view raw, std::string& sjis, long* bad_line = nullptr);
// The same with bad characters marked and counted in bad; never fails.
void text_decode_marked(std::string_view raw, std::string& sjis, text_problem& bad);

// A text file being read piece by piece.
struct text_file {
  int fd = -1;
  bool at_end = false;  // the last piece has been returned
  text_decoder dec;
};
// Opens by DOS name (see file.h), or takes a file opened by the caller; the
// text_file closes it.
text_status text_open(text_file& f, const char* name, text_bad on_bad = text_bad::stop);
void text_adopt(text_file& f, int fd, text_bad on_bad = text_bad::stop);
// Appends the next piece of the file (some 64 KiB of it) to out; at_end is
// set once the last piece is in. bad_char (stop) with f.dec.bad.line set.
text_status text_read(text_file& f, std::string& out);
void text_close(text_file& f);

// Reads a whole file by DOS name, stopping at a bad character; on bad_char
// *bad_line is its line.
text_status dos_read_text(const char* name, std::string& sjis, long* bad_line = nullptr);
// Writes Shift-JIS text to an open file in the host's text encoding; pass
// whole lines. 1, or -1 when the write failed or was short.
int dos_write_text(int fd, std::string_view sjis);
