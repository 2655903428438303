// The function-key tool: zor starts "zorkey.exe" (beside the program, then
// along PATH) with a command letter and the machine ("9" PC-9801, "J"
// J-3100) when the -L switch is on: "B" after opening, "S" in the
// record-selection mode and in help after each redraw of the frame, "H"
// for the help pages, "R" at the end. The tool changes the console's
// shared key definitions and label row; the console reloads them when it
// returns, and the screen is repainted.
//
// Whenever FUNC is set, on every machine kind: the generic console
// (MACHINE 0) had no function-key row on DOS, but the emulated screen has
// one for all three; it sends "J" (the ANSI key redefinitions). An exit
// code of 1 (the tool's own error, such as a missing ZORKEY.TBL) is no
// failure: the program goes on with the keys as they were.
#pragma once

// 1 ran (or nothing to do), -1 the tool could not be started. A tool that
// does not exist at all ends the program with
// "-LｽｲｯﾁがｵﾝになっているがZORKEY.EXEが起動できない\n".
int key_tool(char letter);
// Set once the tool ran at start ("B"), so that the end runs "R".
extern int key_tool_ran;
