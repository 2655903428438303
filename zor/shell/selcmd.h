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

// The position of the current index now, and back to a saved one.
position_slot here();
void go_back_to(const position_slot& p);
