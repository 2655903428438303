// Repainting the record screen after a menu, dialog, proverb or help page
// covered it: a range of rows, or the whole screen. Every later mode uses
// these to give back the rows it borrowed.
#pragma once

// Repaints rows r1..r2: row 0 the title row with the filter mark and the
// mode marks, row 1 the message line (and the filter indicator), a field's
// tag row, the bar line, and each text row from the text it showed.
void chg(int r1, int r2);
// Clears and repaints the whole screen of the record-selection mode (or of
// edit mode, by rec.now_edit): 1, or -1 when the record cannot be read.
int recover_dsp();
// Writes the text in colour c1, then returns to the normal colour (c2 is
// the colour of the rest, "" for normal).
void INT21H_cprint(const char* c1, const char* c2, const char* text);
// Writes n line ends.
void INT21H_nprint(int n);
