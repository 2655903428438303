// CP932 character classes and display widths, for laying out and drawing
// Shift-JIS text on a UTF-8 terminal.
//
// Widths inside the programs never depend on the terminal: a single byte is
// one column, a double-byte character two. What the terminal does with a
// glyph is a separate question: East Asian "ambiguous" characters (the 306
// CP932 double-byte codes that map to such code points, e.g. ◎ ▼ ■ ← ①)
// are drawn one column wide by some terminals and two by others, so a
// renderer must place the cursor absolutely after each of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum cp932_class : std::uint8_t {
  CP932_ASCII,      // 20..7E
  CP932_CONTROL,    // 00..1F, 7F
  CP932_KANA,       // A1..DF half-width katakana
  CP932_LEAD,       // 81..9F, E0..FC
  CP932_INVALID,    // 80, A0, FD..FF
};
cp932_class cp932_byte_class(std::uint8_t b);

// True when the pair is a double-byte code CP932 assigns (user-defined area
// F040..F9FC included).
bool cp932_pair_valid(std::uint8_t lead, std::uint8_t trail);
// True for the user-defined area F040..F9FC (no glyph on the host).
bool cp932_pair_user_defined(std::uint8_t lead, std::uint8_t trail);
// True when the pair maps to an East Asian ambiguous-width code point.
bool cp932_pair_ambiguous(std::uint8_t lead, std::uint8_t trail);

// What to draw for one cell, in UTF-8, and how the terminal may treat it.
struct cp932_glyph {
  std::string utf8;
  bool ambiguous = false;  // the terminal may draw it 1 or 2 columns
};
// A single-byte cell, always one column on every terminal (never ambiguous):
// ASCII as itself; katakana U+FF61..; a control code as its PC glyph or a
// narrow look-alike (0x19 ￬, 0x1F ▾ ...); an invalid byte as "?".
cp932_glyph cp932_single_glyph(std::uint8_t b);
// A double-byte cell: the character; an unassigned or user-defined pair as
// the geta mark 〓 (always two columns).
cp932_glyph cp932_double_glyph(std::uint8_t lead, std::uint8_t trail);
// UTF-8 character (one code point) to Shift-JIS; false when CP932 has none.
bool cp932_from_utf8(std::string_view utf8_char, std::string& sjis);
