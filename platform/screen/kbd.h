// The keyboard queue: PC key bytes waiting for the program, as DOS keeps
// them, fed by a key source (the host terminal, or a test script).
//
// Each byte carries the modifiers (Shift, Ctrl, Alt) of the key that sent
// it; kbd_shift_state() reports those of the byte last read, which is what
// the BIOS shift-state calls answer. A key goes through the key definitions
// of keydef.h on its way in: an extended key sends its current definition,
// a character key its redefinition when it has one. The two bytes of a
// double-byte character arrive as two bytes.
#pragma once

#include <cstdint>
#include <string_view>

enum kbd_mod : std::uint8_t { KM_SHIFT = 1, KM_CTRL = 2, KM_ALT = 4 };

// Key input, as a source delivers it.
void kbd_push_byte(std::uint8_t b, std::uint8_t mods = 0);  // a character key
void kbd_push_text(std::string_view sjis);                  // typed text (no redefinition)
void kbd_push_ext(int ext, std::uint8_t mods = 0);          // an extended key
void kbd_push_raw(std::string_view bytes);                  // bytes as they are (reports)

// One byte, waiting for it (DOS console input without echo).
int kbd_getch();
// True when a byte is waiting (asks the source without blocking).
bool kbd_hit();
// Drops every waiting byte (DOS keyboard flush).
void kbd_flush();
// Modifiers of the byte last returned by kbd_getch().
std::uint8_t kbd_shift_state();

// The source: called with a timeout in milliseconds (-1: wait for a key) when
// the queue is empty; it pushes what arrived and returns false when nothing
// did. The default source has no keys (kbd_getch() then returns 0x1B).
using kbd_source_fn = bool (*)(int timeout_ms);
void kbd_set_source(kbd_source_fn source);
