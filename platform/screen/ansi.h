// The console driver: an ANSI.SYS-style interpreter that all console output
// of the programs goes through (the DOS fast console output path) into the
// screen grid of screen.h.
//
// Understood, in the forms the programs send:
//   ESC [ r ; c H  and  f     cursor position (1-based; empty = 1)
//   ESC [ n A / B / C / D     cursor up / down / right / left
//   ESC [ s / u               save / restore the cursor
//   ESC [ 0/1/2 J             clear to end / to start / whole screen (2J homes)
//   ESC [ 0/1/2 K             clear to end of line / to start / whole line
//   ESC [ n L / M             insert / delete lines at the cursor row
//   ESC [ ... m               attributes: 0 1 4 5 7 8 22 24 25 27 28,
//                             30-37 39 foreground, 40-47 49 background;
//                             the PC-9801 colour codes 16-23 (red .. white
//                             as 17..23, 16 secret) as foreground
//   ESC [ > 5 l / > 5 h       cursor shown / hidden (PC-9801 form)
//   ESC [ ? 25 h / ? 25 l     cursor shown / hidden (xterm form)
//   ESC [ > 1 h / > 1 l       function-key row hidden / shown
//   ESC [ 6 n                 cursor report, answered into the keyboard queue
//   ESC [ k ; ... p           key redefinition: k is an ASCII code, or 0 and an
//                             extended key code; the rest (numbers and quoted
//                             strings) is what the key sends from then on
//   BEL, BS, HT (8 columns), LF (scrolls at the bottom), CR; ESC c or ESC *
//   clear the screen; ESC with an intermediate byte and its final (ESC ( B,
//   ESC ) 3) is consumed. Any other control byte is shown as its PC glyph.
// Text is Shift-JIS: a lead byte waits for its second byte; a lead byte at
// the last column moves to the next row; a pair that is not valid Shift-JIS
// shows its bytes as single invalid cells. Writing the last column leaves
// the cursor there with a pending wrap (the next character wraps), so
// filling the bottom-right cell never scrolls the screen; the wrap is kept
// by the screen (screen.h), so that a BIOS cursor move cancels it as a
// cursor sequence does.
// Unknown or malformed sequences are consumed whole and ignored; one that
// runs past 300 bytes (an unclosed quote) is dropped and the bytes after it
// are text again. No byte sequence can move the grid out of its invariants
// (screen.h).
#pragma once

#include <cstddef>
#include <string_view>

// Sends bytes through the interpreter.
void ansi_write(std::string_view bytes);
void ansi_putc(unsigned char byte);
// A tap that sees every byte sent (for tests and traces); nullptr removes it.
using ansi_tap_fn = void (*)(std::string_view bytes);
void ansi_set_tap(ansi_tap_fn tap);
// Called after each ansi_write / ansi_putc (the terminal layer uses it to
// show output now and then during long work that reads no keys).
using ansi_after_fn = void (*)();
void ansi_set_after_write(ansi_after_fn after);
// Forgets a half-received sequence or lead byte and the pending wrap (after
// the screen is re-created).
void ansi_reset();
