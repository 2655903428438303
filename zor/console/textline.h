// A line of text being edited and its cursor: the model every one-line
// editor binds its keys to (the main program's line input, the file
// selector's path editor, the database creator's field editor). It inserts,
// overwrites, erases and moves by whole Shift-JIS characters and keeps a
// byte limit; it neither draws nor knows any key.
//
// Invariants, kept by every call:
//   - text.size() <= limit;
//   - pos is a character boundary of text (0 <= pos <= text.size()): never
//     the second byte of a double-byte character, also after an edit joins
//     a lone first byte with the byte after it;
//   - a change that does not fit changes nothing and says so (false).
// Characters follow platform/sjis: a lead byte with a trail byte after it
// is one character, any other byte is one by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct text_line {
  std::string text;
  std::size_t pos = 0;
  std::size_t limit = 0;

  explicit text_line(std::size_t max_bytes, std::string_view initial = {});

  // Replaces the text by the longest start of s that fits (whole
  // characters); the cursor goes to the end.
  void set(std::string_view s);
  // Inserts the bytes at the cursor and moves past them; false (nothing
  // changed) when they do not fit.
  bool insert(std::string_view bytes);
  // Puts the character in place of the one at the cursor (at the end: adds
  // it) and moves past it; false when the result does not fit.
  bool overwrite(std::string_view ch);
  // Removes the character at the cursor / the one before it (the cursor
  // moves back over it). False when there is none.
  bool erase();
  bool backspace();
  // Removes everything from the cursor to the end / everything.
  void cut();
  void clear();

  // Moves over one character; false at the start / end.
  bool left();
  bool right();
  void home() { pos = 0; }
  void end() { pos = text.size(); }

  bool at_end() const { return pos >= text.size(); }
  std::size_t room() const { return limit - text.size(); }
  // Length of the character at the cursor (0 at the end).
  std::size_t char_len() const;
  std::string_view before() const { return std::string_view(text).substr(0, pos); }

 private:
  void settle();
};

// True when the bytes are one character: a single byte that is no lead
// byte, or a lead byte with its trail byte.
bool text_is_char(std::string_view bytes);
