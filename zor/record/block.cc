// The block (Ctrl-K) and quick (Ctrl-Q) commands of edit mode, and the
// keyboard macro as macro text.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/macro/macro.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/recfile.h"
#include "zor/record/recfile_internal.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"

namespace {

// The letter a command key stands for: a control code as its letter, a
// lower-case letter as its capital; other keys as they are.
int command_key(int key) {
  // Ctrl-K (0x0B) becomes 0x4B, 'K', so a second key typed with Ctrl, in lower case or as a
  // capital picks the same command.
  if (key > 0 && key < 0x20) return key + 0x40;
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  return key;
}

// The commands use rec.ff and rec.form_desc unchecked, so both entry points test this first.
bool editing() { return rec.ff && rec.ff->dsp_line >= 0 && rec.form_desc; }

// The field whose text holds p (its last line end included), or null.
s_form_field* field_holding(const char* p) {
  for (s_form_field& x : rec.form_desc->ff)
    if (p >= x.fdata && p < x.fdata + x.text_size) return &x;
  return nullptr;
}

// The marked block in order, when both ends are set and lie in one field.
struct block {
  char* lo = nullptr;
  char* hi = nullptr;
  s_form_field* field = nullptr;
};

// Sorts the two ends into b without touching the globals, so the marks may be set in either order.
// hi is exclusive; an empty block, or one whose ends lie in different fields, gives false.
bool marked(block& b) {
  if (!blk_begin || !blk_end) return false;
  b.lo = std::min(blk_begin, blk_end);
  b.hi = std::max(blk_begin, blk_end);
  b.field = field_holding(b.lo);
  return b.field && b.hi > b.lo && b.hi < b.field->fdata + b.field->text_size;
}

void set_block(char* lo, char* hi) {
  blk_begin = lo;
  blk_end = hi;
}

// ---- the commands

void block_copy() {
  block b;
  char* cp = rec.ff->cp;
  // Only a cursor strictly inside the block is refused. With "bc" marked in "abcdef", offset 2
  // does nothing, while offsets 1 and 3, the block's edges, are accepted.
  if (!marked(b) || (cp > b.lo && cp < b.hi)) return;
  // The bytes are taken out first because the paste shifts text in the field the block may lie in.
  std::string bytes(b.lo, b.hi);
  if (recfile::paste(bytes, false) != 1) return;
  set_block(cp, cp + bytes.size());
  recfile::redraw_windows();
}

void block_move() {
  block b;
  s_form_field& x = *rec.ff;
  char* cp = x.cp;
  // Stricter than block_copy: the block must lie in the current field, and its edges are refused
  // too, since moving it there would change nothing.
  if (!marked(b) || b.field != &x || (cp >= b.lo && cp <= b.hi)) return;
  std::string bytes(b.lo, b.hi);
  int n = static_cast<int>(bytes.size());
  if (recfile::paste(bytes, false) != 1) return;
  char* start = cp;
  // The copy goes in before the old block is removed, so offsets depend on which side the cursor
  // was. Moving "de" (3 to 5) in "abcdef" to offset 1 gives "adebcdef", and the old block is now
  // at 3 + 2. Moving "bc" (1 to 3) to offset 6 gives "abcdefbc"; deleting at 1 leaves "adefbc",
  // with the moved text starting at 6 - 2 = 4.
  if (cp < b.lo) {
    delete_text(b.lo + n, n);  // the old block moved up by the copy
  } else {
    delete_text(b.lo, n);
    start = cp - n;
  }
  x.cp = start;
  set_block(start, start + n);
  check_down();
  recfile::redraw_windows();
}

void block_delete() {
  block b;
  s_form_field& x = *rec.ff;
  if (!marked(b) || b.field != &x) return;
  delete_text(b.lo, static_cast<int>(b.hi - b.lo));
  x.cp = b.lo;
  // The marks pointed at text that is gone, so they are cleared along with the display flag.
  set_block(nullptr, nullptr);
  rec.blk_flag = 0;
  check_down();
}

// Every shown window laid out again from its field's start (the tab width
// changed the rows), the cursors kept.
void relay_windows() {
  s_form_field* keep = rec.ff;
  for (s_form_field& x : rec.form_desc->ff) {
    if (x.dsp_line < 0) continue;
    rec.ff = &x;
    char* cp = x.cp;
    window_show(x.fdata, 0);
    x.cp = cp;
    jump_cur_cp();
  }
  rec.ff = keep;
}

void tab_width() {
  clear_line(1);
  locate(0, 1);
  std::string prompt = "タブ設定[";
  prompt += cfg.space_flag ? "ｽﾍﾟｰｽ" : " ﾀﾌﾞ ";
  prompt += std::to_string(tabstop) + "]:";
  jprint(prompt.c_str());
  char buf[4] = {};
  int k = line_input(buf, sizeof buf, static_cast<int>(prompt.size()), 1, 0, "", 1);
  clear_line(1);
  // Escape becomes -1 and fails the same range test as a bad number. Widths 1 to WIDTH_X - 1 are
  // accepted, and the present width returns early because no row would change.
  long n = k == KEY_ESC ? -1 : text_decimal(buf);
  if (n < 1 || n >= WIDTH_X || n == tabstop) return;
  tabstop = static_cast<int>(n);
  relay_windows();
}

void macro_text() {
  std::string text = keyboard_macro_text();
  if (text.empty()) return;
  if (dup_buffer) {
    // Only the copy in the line buffer is limited to 3 * WIDTH_X bytes; the paste below inserts
    // the full text. dup_len is set as well because paste_line_buffer prefers it to the
    // terminator.
    std::size_t keep = sjis_cut(text, static_cast<std::size_t>(3 * WIDTH_X));
    std::memcpy(dup_buffer, text.data(), keep);
    dup_buffer[keep] = '\0';
    tb.dup_len = keep;
  }
  recfile::paste(text, true);
}

// ---- quick commands

char* end_of_line(char* p) {
  while (*p != '\0') ++p;
  return p;
}

void cursor_to(char* p) {
  rec.ff->cp = p;
  jump_cur_cp();
}

// The last window row that shows text.
int last_text_row() {
  const s_form_field& x = *rec.ff;
  int r = x.dsp_line;
  // Goes through the whole window without stopping at a row that has no text; if no row has any,
  // the first row is the answer.
  for (int k = x.dsp_line; k <= x.max_line; ++k)
    if (rec.text_ptr[k]) r = k;
  return r;
}

void paste_line_buffer() {
  if (!dup_buffer) return;
  // A nonzero dup_len lets the buffer contain NUL bytes; at zero it is read as an ordinary C
  // string.
  std::string bytes(dup_buffer, tb.dup_len ? tb.dup_len : std::strlen(dup_buffer));
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\xFF'), bytes.end());
  recfile::paste(bytes, false);
}

}  // namespace

void blk_swap() {
  if (blk_begin && blk_end && blk_begin > blk_end) std::swap(blk_begin, blk_end);
}

// The range test must come before strchr, which would also find the terminating NUL for c == 0.
bool enzansi(int c) { return c > 0 && c < 0x80 && std::strchr("-+=<>/*%&!|~{}", c) != nullptr; }

// The first stored byte is the macro's key and goes before the colon; the rest follow up to a zero
// byte or the buffer's end, each with a space after it. Stored E, a, CR, + gives "E:a ^M '+' ",
// and the trailing space stays.
std::string keyboard_macro_text() {
  if (!mac.kmacro || !mac.usable_keyboard_macro || !mac.farbuf) return {};
  const int end = mac.FAR_BUF_MAX;
  int at = mac.keyboard_macro_code;
  if (at < 0 || at >= end || mac.farbuf[at] == 0) return {};
  std::string out(1, static_cast<char>(mac.farbuf[at]));
  out += ':';
  for (int i = at + 1; i < end && mac.farbuf[i] != 0;) {
    unsigned char c = mac.farbuf[i];
    if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + 64);
      // A double-byte character is quoted as one unit, so its second byte is never tested as an
      // operator. A lead byte without a valid trail byte falls through to the plain case.
      ++i;
    } else if (sjis_is_lead(c) && i + 1 < end && sjis_is_trail(mac.farbuf[i + 1])) {
      out += '\'';
      out += static_cast<char>(c);
      out += static_cast<char>(mac.farbuf[i + 1]);
      out += '\'';
      i += 2;
    } else if (c == ' ' || enzansi(c)) {
      out += '\'';
      out += static_cast<char>(c);
      out += '\'';
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
    out += ' ';
  }
  return out;
}

int block_command(int key) {
  if (!editing()) return 0;
  s_form_field& x = *rec.ff;
  // 0x1F is kept out of command_key, which would turn it into 0x5F, the underscore, and the macro
  // case would not be reached.
  switch (key == 0x1F ? 0x1F : command_key(key)) {
    case 'B':
      // A new beginning drops the old end, so marked() refuses the block commands until K sets an
      // end again.
      set_block(x.cp, nullptr);
      if (rec.blk_flag) {
        rec.blk_flag = 0;
        recfile::redraw_windows();
      }
      break;
    case 'K':
      blk_end = x.cp;
      rec.blk_flag = 1;
      recfile::redraw_windows();
      break;
    case 'H':
      rec.blk_flag = !rec.blk_flag;
      recfile::redraw_windows();
      break;
    case 'C': block_copy(); break;
    case 'V': block_move(); break;
    case 'Y': block_delete(); break;
    case 'I': tab_width(); break;
    case 'R':
      fep_off();
      text_read();
      break;
    case 'W': text_write(); break;
    case 'T': do_timeset(); break;
    case 'Z': do_field_cls(); break;
    case 0x1F: macro_text(); break;
    default: break;
  }
  return 0;
}

int quick_command(int key) {
  if (!editing()) return 0;
  s_form_field& x = *rec.ff;
  switch (command_key(key)) {
    case 'S': cursor_to(cur_top(x.cp)); break;
    case 'D': cursor_to(end_of_line(x.cp)); break;
    case 'E': calc_cp(x.dsp_line); break;
    case 'X': calc_cp(last_text_row()); break;
    case 'R':
      // The window is laid out from the field's start before the cursor is moved to its first
      // byte.
      window_show(x.fdata, 0);
      cursor_to(x.fdata);
      break;
    // text_size counts the last line end too, so this puts the cursor in front of it and typed
    // text goes before it.
    case 'C': cursor_to(x.fdata + x.text_size - 1); break;
    case 'Y': right_delete(); break;
    case 'U': paste_line_buffer(); break;
    case 'F':
    case 'A':
      // The hook is given the folded letter, 'F' or 'A', however the key was typed; while none is
      // installed the key does nothing.
      if (hooks.find_replace_input) hooks.find_replace_input(command_key(key));
      break;
    default: clear_line(1); break;
  }
  return 0;
}
