// The renderer: the screen grid (screen.h) as UTF-8 text and xterm
// sequences for the host terminal.
//
// It keeps what the terminal shows now (a second grid) and per frame sends
// only the cells that differ, positioning the cursor absolutely at each
// changed run and after each East Asian ambiguous double-byte glyph (which
// some terminals draw one column wide and others two; it is drawn over two
// blanks), changing attributes only when they change. Single-byte cells use
// glyphs of one column on every terminal. A double-byte character is repainted whole when either
// half changes. A frame ends with the cursor placed and shown or hidden as
// the screen says. When the terminal is smaller than the screen, the frame
// is a clear message instead of a broken picture.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/screen.h"

class renderer {
 public:
  // Sets the terminal's size (columns, rows); the next frame is full.
  void resize(int term_cols, int term_rows);
  // Forget what the terminal shows: the next frame repaints everything.
  void invalidate() { valid_ = false; }
  // Appends the bytes of one frame to out (nothing when nothing changed).
  void frame(std::string& out);
  // True while the terminal is too small and the message covers the screen
  // (keys typed then are not for the hidden screen).
  bool covered() const { return small_shown_; }
  // Bytes of the last frames for the bench: total written.
  std::size_t bytes_written() const { return written_; }

 private:
  void full(std::string& out);
  void paint_row(std::string& out, int y, bool whole);
  void move(std::string& out, int x, int y);
  void set_attr(std::string& out, const scr_attr& a);
  void too_small(std::string& out);
  std::vector<scr_cell> shown_;
  int cols_ = 0, rows_ = 0;       // of the screen when shown_ was made
  int term_cols_ = 80, term_rows_ = 25;
  bool valid_ = false;
  bool small_shown_ = false;
  scr_attr attr_{};
  bool attr_known_ = false;
  int cur_x_ = -1, cur_y_ = -1;   // where the terminal cursor is, -1 unknown
  int cursor_shown_ = -1;
  std::uint64_t seen_generation_ = ~0ull;
  std::size_t written_ = 0;
};

// SGR parameters for an attribute ("0;1;33;44").
std::string render_sgr(const scr_attr& a);
