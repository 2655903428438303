// The pull-down command menus (Esc with -M) and the proverb display (P).
//
// A menu is a grid of items read from ZOR.DEF (menus[0] from #SMENU for the
// record-selection mode, menus[1] from #IMENU for the list view; see
// zor/shell/base/config.h). Its header "menu=[m+s+p]*i*c" says: the first
// item of a row starts at column m, an item is s bytes wide, p bytes lie
// between two items, a row holds i items and the menu has c rows. The menu
// is drawn from row site_y (line - c + 1) down, with the bar text (or a
// blank row) on the row above it:
//
//   row site_y-1   " ■ 選択モードのメニュー ..."            TAG16 / TAG19
//   row site_y     "  S:次へ       D:前へ       T:先頭 ..."  TAG18 / TAG21
//                      ^ the current item in TAG17 / TAG20
//
// An item is selectable when it holds a ":"; its command key is the
// character just before the first ":", or with a "^" before that character
// the control code of it ("^Z:" is Ctrl-Z). Ctrl-S / Ctrl-D (the arrow keys)
// move to the next selectable item left / right in the row, Ctrl-E / Ctrl-X
// to the next row up / down whose item in the same column is selectable
// (neither wraps); CR gives the item's key (ESC for an item without ":"),
// any other key is given back as it is. The caller runs the key like a
// typed one and repaints the rows afterwards.
//
// Proverb file (setting Q): sayings one after the other, each ended by "$"
// (the first starts at the beginning of the file), a saying at most 512
// bytes; a text file by the encoding rule of platform/dos/textfile.h (UTF-8
// or Shift-JIS). A saying is chosen at random, with a chance that grows with
// its length: a random byte of the file, then the saying that holds it.
//
// Decisions of this build (also in README.md):
// - The menu reads its keys through the key reader, like every mode: a key
//   of a running or recorded keyboard macro reaches it, and a key without a
//   definition (a function key) is dropped instead of running the command
//   of its code. A double-byte character typed there is returned as its
//   first byte with its second byte dropped, so it never runs a command.
// - "^" before a lower-case letter gives the control code of the letter
//   ("^m" is CR, not "-"); "^" before a character that has no control code
//   gives that character. An item whose ":" is its first byte, or follows a
//   double-byte character, is selectable and gives ESC.
// - On the J-3100 kind a menu's last row is the row above the form's last
//   (site_y = MAX_Y_SIZE - c), whatever its line= says, as the start-up
//   of that machine sets it.
// - A menu whose rows would run past the last row of the form is drawn
//   higher, so that it fits (site_y is set to the rows used, which the
//   callers repaint afterwards); a menu of more rows than the form starts
//   at row 1 and its rows below the form are neither drawn nor
//   highlighted (their items can still be reached and chosen, so the
//   function-key row is never overwritten); items and rows are cut at the screen's
//   width, control bytes in them are drawn as blanks.
// - The random byte is chosen among the bytes up to the file's last "$":
//   text after it (a final line end) belongs to no saying, and landing
//   there made a sound file report "諺ﾃﾞｰﾀが異常です".
// - A saying line wider than the screen goes on in the next row, and the
//   saying is cut at the last row of the form; control bytes (other than
//   the line ends) are drawn as blanks, so the file cannot send sequences
//   to the console. A character of a UTF-8 file that Shift-JIS lacks is
//   shown as 〓.
// - A proverb file larger than PROVERB_FILE_MAX (4 MiB) gives
//   "諺ﾃﾞｰﾀが異常です" instead of being read into memory whole; a
//   directory or a file that fails to read gives "諺ﾃﾞｰﾀがオープンできません".
// - A proverb file named without a directory that is not in the current
//   directory is looked for beside ZOR.HLP (where the package's ZOR.PRV is
//   installed).
#pragma once

#include <cstddef>
#include <string>

// The menu `id` (0 selection, 1 list): the key chosen, or the key typed.
int menu(int id);
// Draws the item at column `col`, row `row` (both from 1) of menu `id`,
// highlighted or not.
void rev(int id, int col, int row, int highlight);
// Items to move (columns for s_s, rows for s_x) from the item at col/row to
// the next selectable one in the key's direction (Ctrl-D / Ctrl-S for s_s,
// Ctrl-X / Ctrl-E for s_x); 0 when there is none.
int s_s(int id, int col, int row, int key);
int s_x(int id, int col, int row, int key);
// The item text at col/row (from 1): its menu_size bytes, cut where the row
// ends; empty outside the menu.
std::string menu_item(int id, int col, int row);
// The command key of an item: -1 not selectable (no ":"), else the key.
int menu_item_key(const std::string& item);

// Shows a saying of the proverb file on rows 2 on, waits for a key: 1, with
// *lines the text rows shown (the caller repaints rows 2 to *lines + 2); 0
// after a failure message (nothing drawn, *lines 0).
int display_quote(int* lines);
// The largest proverb file read (thousands of sayings); a larger one is
// reported as wrong proverb data instead of being read whole.
constexpr std::size_t PROVERB_FILE_MAX = std::size_t{4} << 20;
// Results of proverb_pick.
enum proverb_result { PROVERB_OK, PROVERB_NOTHING_READ, PROVERB_BAD };
// The saying that holds byte `p` of the text (after any "$" before it, up
// to the "$" at or after p, at most 512 bytes).
proverb_result proverb_pick(const std::string& text, std::size_t p, std::string& saying);

// Fills the menu and proverb dispatch points (zor/shell/base/hooks.h).
void menu_install();
