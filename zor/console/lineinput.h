// One-line input and yes/no questions on the message line.
//
// line_input edits a Shift-JIS text in place on the screen, binding the
// keys to the text-and-cursor model (textline.h): the text never holds more
// than size - 1 bytes and never ends in half a double-byte character. A
// lead byte whose next key cannot be its second byte is dropped with that
// key. An empty line confirmed with Return can hand the choice to the file
// selector "zorfile.exe" (handover.h). yes_no asks a Y/N question.
// Keys come from console_getkey; the hooks below let later modules (macro
// key reader, screen repair, input method, message line) join in.
#pragma once

#include <cstddef>
#include <string>

#include "zor/console/handover.h"

extern char* dup_buffer;          // last non-empty line entered (3 x WIDTH_X + 1 bytes)
extern int msg_status;            // 1 while line_input or yes_no waits
extern char* blk_begin;           // the editor's marked block, or null
extern char* blk_end;
extern char msg_back_white[57];   // colour selected after each highlighted letter

// ---- seams filled in by later modules
extern int (*console_getkey)();                       // default getkey_org
extern void (*console_chg)(int from_row, int to_row); // repaint rows; default clears them
extern int (*console_nthctype)(const char* s, int n); // 0 single, 1 first, 2 second byte
extern void (*console_fep_off)();                     // input method off; default none
extern void (*console_set_text_max)(int row, int width);  // default none

// 0 single-byte, 1 first byte, 2 second byte of a double-byte character, for
// byte n of s (counted from the start of s; sjis_byte_kind of platform/sjis).
int nthctype(const char* s, int n);

int line_input(char* buf, int size, int x, int y, int selector, const char* pattern,
               int redraw);
int yes_no(const char* question, int row, int cancel, int ask);
void ex_put(int column, int key);
