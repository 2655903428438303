// The settings block: the display settings of the main program that a
// program it starts (the file selector) takes over, at fixed distances from
// a marker, as the block has always been laid out in the main program's
// data area.
//
//   offset  size  content
//   0x000    10   marker "/mel'coru/"
//   0x02B     2   CURSOR_OFF (16-bit, little-endian)
//   0x034   845   the colour table: 13 slots of 65 bytes, slot n holding TAGn
//                 (n <= 12, 56 bytes) then TAG(n+13) (9 bytes), each a
//                 NUL-ended SGR parameter text; so TAG0 0x034, TAG2 0x0B6,
//                 TAG4 0x138, TAG6 0x1BA, TAG7 0x1FB, TAG9 0x27D, TAG10
//                 0x2BE, TAG12 0x340
//   0x381    11   ON  (escape text that shows the cursor, sent after ESC)
//   0x38C    11   OFF (hides it)
//   0x47B     2   MACHINE (16-bit, little-endian)
//   0x47D         end of the block
// Bytes not listed are zero. On this host the block travels to the child in
// the environment variable ZOR_SETTINGS as hexadecimal text (the child
// cannot search its parent's memory); the selector looks for the marker in
// those bytes as it would in memory.
//
// Decoding never trusts the bytes: a block cut short, a missing marker or
// text that is not hexadecimal give false, and every text is taken only up
// to its NUL or the end of its slot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t SETTINGS_CURSOR_OFF = 0x2B;
constexpr std::size_t SETTINGS_COLOURS = 0x34;
constexpr std::size_t SETTINGS_ON = 0x381;
constexpr std::size_t SETTINGS_OFF = 0x38C;
constexpr std::size_t SETTINGS_MACHINE = 0x47B;
constexpr std::size_t SETTINGS_SIZE = 0x47D;
constexpr std::string_view SETTINGS_MARKER = "/mel'coru/";
constexpr const char* SETTINGS_ENV = "ZOR_SETTINGS";

// What the block carries.
struct settings_values {
  int cursor_off = 1;
  std::string tags[26];  // TAG0 .. TAG25
  std::string on, off;
  int machine = 0;
};

// The block of the current console settings (CURSOR_OFF, the colour table,
// ON, OFF, MACHINE of console.h).
std::string settings_encode();
// Finds the marker in `bytes` and reads the block that starts there; false
// when there is no whole block.
[[nodiscard]] bool settings_decode(std::string_view bytes, settings_values& out);

// Puts the current block into the environment for a child / takes it out.
void settings_export();
void settings_unexport();
// The block the parent left in the environment; false when there is none
// or it is damaged.
[[nodiscard]] bool settings_import(settings_values& out);
