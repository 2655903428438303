// A headless console for tests: the screen of screen.h without a terminal,
// keys from a script, the grid read back as text and attributes.
//
// The script is a queue of keys; each wait for a key takes exactly one key
// from it (so type-ahead flushes do not eat the script). A program that
// waits when the script is empty gets kbd_script_end thrown: a test catches
// it as "the program wanted more keys than the script had".
#pragma once

#include <stdexcept>
#include <string_view>

struct kbd_script_end : std::runtime_error {
  kbd_script_end() : std::runtime_error("headless keyboard: script exhausted") {}
};

// A fresh screen of cols x rows, the initial key table, an empty script.
void headless_start(int cols = 80, int rows = 25);
// Keys: every byte of the Shift-JIS text is one key (a double-byte character
// is one key of two bytes); "\x1b" is Esc, "\r" Return.
void headless_keys(std::string_view sjis);
// UTF-8 text, converted as the terminal decoder does.
void headless_utf8(std::string_view utf8);
// An extended key (ext_key of keydef.h) with modifiers (kbd.h).
void headless_ext(int ext, int mods = 0);
// Keys still in the script.
int headless_pending();
