// The function-key tool: zor starts "zorkey.exe" (beside the program, then
// along PATH) with a command letter and the machine ("9" PC-9801, "J"
// J-3100) when the -L switch is on: "B" after opening, "S" in the
// record-selection mode and in help after each redraw of the frame, "H"
// for the help pages, "R" at the end. The tool changes the console's
// shared key definitions and label row; the console reloads them when it
// returns, and the screen is repainted.
//
// Only when FUNC is set and MACHINE is not 0 (the generic console has no
// function-key row on DOS; the macro issue extends it to every kind).
#pragma once

// 1 ran (or nothing to do), -1 the tool could not be started. A tool that
// does not exist at all ends the program with
// "-LｽｲｯﾁがｵﾝになっているがZORKEY.EXEが起動できない\n".
int key_tool(char letter);
// Set once the tool ran at start ("B"), so that the end runs "R".
extern int key_tool_ran;
