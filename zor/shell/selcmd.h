// Inside the record-selection mode: what the command loop (select.cc) and
// the commands (selcmd.cc, selshell.cc) share. Not for other folders.
#pragma once

#include "zor/shell/select.h"
#include "zor/shell/shell.h"

// run_command's result that keeps the loop going (any other value goes back
// to the mode loop).
constexpr int SEL_KEEP = 0;

// Runs one command of the mode for the key that reached it.
int run_command(sel_command command, int key);

namespace selmode {

// The current index is the physical one; the filter is on; the database
// has no record (the form is empty).
bool physical();
bool filter_on();
bool empty_form();
// A notice on the message line, cleared by the next command.
void notice(const char* text);
// A refused command's message: one second, then cleared. SEL_KEEP.
int refuse(const char* text);
// Loads and shows the current record: 1, or -1 when it cannot be read.
int show_record();

}  // namespace selmode

// The position of the current index now, and back to a saved one.
position_slot here();
void go_back_to(const position_slot& p);
