// Runs the function-key tool zorkey for the main program (switch -L).
//
// zorkey(letter) starts "zorkey.exe" (beside the program, then along PATH)
// with the command letter and "9" on the PC-9801 (MACHINE 1) or "J" on the
// other machine kinds, and waits for it. The tool changes the console's key
// definitions and label row, which this program shares (platform/screen/
// keydef.h): when it ends, the shared state is reloaded and the label row
// shows on the screen.
//
// Letters: B after the first database is opened, R at the end, S on
// entering the record-selection mode (also after an edit or an append
// there), I the list view, E edit mode, H help, P the field settings
// panel, K the search dialog.
//
// Decisions: the tool runs on every machine kind, the generic console
// included (MACHINE 0 sends "J": the ANSI key redefinitions), since the
// emulated screen has a label row for all of them. An exit code of 1 (the
// tool's own error, a missing ZORKEY.TBL for one) is no failure here: the
// program goes on with the keys as they were.
#pragma once

// Called when the tool cannot be found, with the message to show; the
// shell sets it to end the program (through zor_quit). The default writes
// the message to standard error.
extern void (*keytool_missing)(const char* message);

// Does nothing and gives 1 unless func (the -L switch) is set. 1 when the
// tool ran, -1 when it could not be started for another reason than its
// absence.
int zorkey(int func, int letter);
