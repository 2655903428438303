// The frame of the record screen: the title row, the mode label, the field
// tag rows and the bar line under the form.
//
//   row 0   "選 択" + "《ＺＯＲ V1.56》(^J = HELP)" ... File(n):NAME Index:NAME
//   tag row ◎ (fixed length, TAG9) or ‥ (variable length, TAG8), the
//           hatching, the name at column 4 (TAG6 current, TAG7 others)
//   bar     the hatching line in TAG8 under the last shown field
//
// These routines are used by the mode loop, the record display, the
// repaint routines and every later mode; they draw, and change only the
// tag-row flags of the fields (triangle), ident_locate and file_name_column.
#pragma once

constexpr const char* ZOR_VERSION = "V1.56";
// The program's mark string, shown on the title row when there is room and
// on the bar line.
extern const char* kemino;
// 1 while the title row holds the mark string.
extern int ident_locate;
// The column where file_name_dsp last began "File(n):" on the title row.
extern int file_name_column;

// Row 0: the data file's name and the index name (with the database's
// number) at the right; the mark string at column 37 when there is room.
void file_name_dsp();
// Row 0 from column 0: the mode label (0 selection "選 択" in TAG2, 1 list
// "一 覧" in TAG11) and the program's title, then the filter indicator.
void dsp_sentaku(int flag);
// The tag row of the current field (rec.ff): the mark and the hatching.
void dsp_pre_tag();
// The current field's name at column 4, highlighted (TAG6) or not (TAG7).
void dsp_tag(int highlight);
// The bar line on row.
void dsp_bar_line(int row);
// The bar's extension on screens wider than 80 columns.
void add_ami();
// The bar line under the form with its note: how many fields the screen
// cannot show, else the mark string when the title row has none.
void form_bar(int row);
// Every shown field's tag row (the current one highlighted); with frame 1
// also the bar line and the key tool's "S" in the selection mode and help.
// 1, or -1 when the key tool failed.
int gamen(int current, int frame);
