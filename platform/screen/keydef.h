// The console driver's key definitions and function-key label row, shared
// between a program and the programs it starts.
//
// Every key of the PC keyboard sends a string of bytes. A key is named by a
// key code: 0..255 for the character keys (the ASCII byte), 256 + n for the
// keys DOS reports as the byte 0 followed by the extended code n (F1 = 59,
// Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
// PgDn = 81, Ins = 82, Del = 83, Shift+F1.. = 84.., Ctrl+F1.. = 94..,
// Alt+F1.. = 104.., F11 = 133, F12 = 134, Shift/Ctrl/Alt F11, F12 = 135..140).
// A key's raw definition is its own code (one byte, or 0 and n).
// The initial table is the one a user expects of this package on any
// machine: Up ^E, Down ^X, Left ^S, Right ^D, PgUp ^R, PgDn ^C, Home ^T,
// End ^B, Ins ^V, Del ^G, F1 ^J; every other key raw.
//
// The PC-9801 console BIOS view of the same table: key numbers 1..10 are
// F1..F10, 11..20 Shift+F1..F10 (16-byte definitions: FEh, a 5-byte label,
// the code ended by NUL), 0x15..0x1F the editing keys Roll Up (PgUp), Roll
// Down (PgDn), Ins, Del, Up, Left, Right, Down, Home/Clr (Home), Help and
// Shift+Home/Clr (End), 6 bytes each (the code, NUL padded).
//
// Shared state: console_attach() finds the state file named by the
// environment variable ZOR_CONSOLE (or creates one, owner-only, and names it
// there for the children); console_save() writes the table and label row
// to it, console_reload() takes what a child left there.
// A key tool that only sends sequences and a label row needs no terminal:
//   scr_init(80, rows); console_attach();           // the parent's table
//   ansi_write(...redefinitions, the label row...);  // through the driver
//   console_publish_label_row(row); console_detach(); // saved for the parent
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"

constexpr int KEY_EXT = 256;
enum ext_key : int {
  EXT_F1 = 59, EXT_F10 = 68, EXT_HOME = 71, EXT_UP = 72, EXT_PGUP = 73, EXT_LEFT = 75,
  EXT_RIGHT = 77, EXT_END = 79, EXT_DOWN = 80, EXT_PGDN = 81, EXT_INS = 82, EXT_DEL = 83,
  EXT_SHIFT_F1 = 84, EXT_CTRL_F1 = 94, EXT_ALT_F1 = 104, EXT_F11 = 133, EXT_F12 = 134,
  EXT_SHIFT_F11 = 135, EXT_CTRL_F11 = 137, EXT_ALT_F11 = 139,
  EXT_HELP98 = 250,  // the PC-9801 Help key (no host key sends it)
};

constexpr std::size_t KEYDEF_MAX = 128;  // longest definition kept

// What the key sends now.
const std::string& keydef_get(int code);
// Redefines a key (cut to KEYDEF_MAX bytes); codes outside 0..511 are ignored.
void keydef_set(int code, std::string_view bytes);
// Every key back to its raw code.
void keydef_reset_all();
// The initial table (see above).
void keydef_initial();

// PC-9801 console BIOS (INT DCh CL=0Ch read / 0Dh write) on the table.
// Reads a key's definition in BIOS form into out (16 or 6 bytes, see above);
// the count written, 0 for an unknown key number.
int keydef98_read(int keynum, std::uint8_t out[16]);
// Writes one; the label of a 16-byte definition is kept for the label row.
void keydef98_write(int keynum, const std::uint8_t* data, std::size_t n);
// The label of a function key (1..20) set through the BIOS, or empty.
std::string keydef98_label(int keynum);

// Function-key label row: the screen row that a key tool wrote its labels
// on. console_publish_label_row() keeps that row's cells as the label row of
// the shared state (and saves the state); a parent shows them on its own
// screen on console_reload().
//
// A program shows the label row on its screen's last row (the function-key
// row of the PC screens), whatever row the tool drew it on. From the first
// label row on, the console driver's clears (ESC [2J, ESC [J, ESC c),
// line feeds and line inserts / deletes leave that row alone, as the
// PC-9801 console did while its key row was shown; direct writes to the row
// still reach it.
void console_publish_label_row(int row);
// The row of this screen that holds the label row, -1 while there is none.
int console_label_row();
// Draws the label row on the last row again (after the screen changed its
// size).
void console_show_label_row();
// No label row (a fresh console).
void console_clear_label_row();
// PC-9801 machine key row shown / hidden (ESC [>1l / ESC [>1h).
void console_set_fkey_row(bool shown);
bool console_fkey_row();

// Shared state file. console_attach() loads it (the key table starts as
// keydef_initial() when there is none); console_save() writes it;
// console_reload() re-reads it after a child program and puts a label row
// published since the last load onto the screen; console_detach() saves and,
// in the program that created the file, removes it.
void console_attach();
void console_save();
void console_reload();
void console_detach();
// The state file in use ("" when none), and whether this program made it
// (and so removes it at the end).
std::string console_state_path();
bool console_state_owner();
