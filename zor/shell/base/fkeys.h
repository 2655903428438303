// The function-key label row of each mode, as the console's state
// (platform/screen/keydef.h): the last row of the screen, which the
// console keeps through the program's clears and scrolls.
//
// Entering a mode (key_tool with its letter) sets the row: with -L the
// function-key tool zorkey gives the keys and labels of its table; without
// it (or while the tool has never given a row, as with a missing
// ZORKEY.TBL) the row shows the keys as the program itself defines them:
// F1 is help (it sends Ctrl-J in every mode) and F2..F10 keep their own
// codes, so only F1 has a label. The row is laid out as the tool lays out
// ten keys: from column 4, each label in reverse video with a blank before
// it, one blank between labels and three more columns before F6, which
// hold " 編" in edit mode.
//
// Mode letters: S record selection, I list view, K search dialog, H help,
// E edit mode, P field settings panel.
#pragma once

// Draws and publishes the default label row of the mode (a letter above);
// other letters change nothing.
void fkey_default_labels(char mode);
// The label of key n (1..10) in the default row ("" for none).
const char* fkey_default_label(int n);
