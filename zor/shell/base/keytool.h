// The function-key tool for the modes: key_tool(letter) runs zorkey
// (zor/console/keytool.h) when the -L switch is on: "B" after opening, "S" in
// the record-selection mode and in help after the frame is drawn, "H" for
// the help pages, "R" at the end (the tool's own header lists every letter
// and says on which machine kinds it runs). A tool that does not exist ends
// the program with "-LｽｲｯﾁがｵﾝになっているがZORKEY.EXEが起動できない\n".
// A mode letter also sets the mode's function-key label row: the tool's,
// or without -L (or before the tool ever gave one) the program's own
// (zor/shell/base/fkeys.h).
#pragma once

// 1 ran (or -L is off), -1 the tool could not be started.
int key_tool(char letter);
// Set once the tool ran at start ("B"), so that the end runs "R".
extern int key_tool_ran;
