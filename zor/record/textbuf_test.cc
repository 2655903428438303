// The text buffer against a simple model of the record's text: random
// sequences of typing, deleting, splitting and joining lines, double-byte
// characters, moves across wrapped rows and pages, on every machine kind
// (each scrolls its windows its own way); after every step every field's
// pointers, last_text, text_size, the row table, the cursor and the screen
// rows must agree with the model. Then the rules one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"
#include "zor/shell/testing.h"

namespace {

// ---- the model: a field's text as its bytes (lines ending in NUL), and
// how those bytes are drawn, worked out here on its own.

int klass(unsigned char c) { return char_tbl[c] & 7; }
// Both kanji classes count as first bytes, so a code without an assigned character still takes its
// second byte along with it.
bool lead(unsigned char c) { return klass(c) == CC_KANJI || klass(c) == CC_KANJI_UNASSIGNED; }

// One character of a field's text: the offset of its first byte and its length, 1 or 2. A line end
// is a character of its own with length 1.
struct mchar {
  std::size_t off;
  int len;
};

// Splits the text at character starts, the only offsets where a cursor may stand. A first byte
// with NUL after it counts as one byte, so a line end is never swallowed. With "a", a double-byte
// character and the line end the result is {0,1}, {1,2}, {3,1}.
std::vector<mchar> chars_of(const std::string& t) {
  std::vector<mchar> v;
  for (std::size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    int len = c != 0 && lead(c) && i + 1 < t.size() && t[i + 1] != '\0' ? 2 : 1;
    v.push_back({i, len});
    i += static_cast<std::size_t>(len);
  }
  return v;
}

// One display row of the model. start is an offset into the field's text, so adding it to fdata
// gives the pointer the row table must hold.
struct mrow {
  std::size_t start;
  std::string cells;  // the bytes shown, one per column (a double-byte character two)
};

// Lays out every line of the field from column 0, without calling the editor's own walk, so the
// two can be compared. A line of 80 letters gives two rows: the first starts at 0 and is closed
// when col reaches 80, the second starts at 80 and holds only the line end.
std::vector<mrow> rows_of(const std::string& t) {
  std::vector<mrow> rows;
  std::size_t i = 0;
  while (i < t.size()) {
    mrow r{i, ""};
    int col = 0;
    while (t[i] != '\0') {
      unsigned char c = static_cast<unsigned char>(t[i]);
      bool two = lead(c) && t[i + 1] != '\0';
      bool wide_start = klass(c) == CC_CONTROL || lead(c);
      // The byte at i isn't consumed here; it becomes the start of the new row. After 79 letters
      // col is 79, so a double-byte character there leaves a blank and starts a row at offset 79.
      // A tab doesn't move on: it fills the single column left.
      if (wide_start && col == WIDTH_X - 1) {  // goes to the next row, the column stays blank
        r.cells += ' ';
        rows.push_back(r);
        r = mrow{i, ""};
        col = 0;
      }
      std::string cells;
      std::size_t bytes = 1;
      // Byte 1 becomes "^A", since 1 + 64 is the code of A. The number of cells made here is also
      // the width added to col below.
      if (klass(c) == CC_CONTROL) cells = std::string("^") + static_cast<char>(c + 64);
      else if (two) cells = t.substr(i, 2), bytes = 2;
      else if (lead(c)) cells = "?";
      else if (klass(c) == CC_TAB) cells = std::string(static_cast<std::size_t>(std::min(WIDTH_X, (col / tabstop + 1) * tabstop) - col), ' ');
      else cells = std::string(1, static_cast<char>(c));
      r.cells += cells;
      col += static_cast<int>(cells.size());
      i += bytes;
      // A full row is closed at once, before the next byte is looked at. That gives a line end
      // after a full row its own row.
      if (col >= WIDTH_X) {
        rows.push_back(r);
        r = mrow{i, ""};
        col = 0;
      }
    }
    // On these two machine kinds the line end is itself drawn as a CR cell, so the expected row
    // must carry one or it would differ from the screen.
    if ((MACHINE == 1 || MACHINE == 2) && col < WIDTH_X) r.cells += static_cast<char>(CR);
    rows.push_back(r);
    ++i;
  }
  return rows;
}

// Row starts ascend, so the last one not beyond off is the row that holds it. An offset equal to a
// row's start belongs to that row, not to the end of the one before.
std::size_t row_index(const std::vector<mrow>& rows, std::size_t off) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start <= off) k = i;
  return k;
}

// The column of off on its row.
int column(const std::string& t, const std::vector<mrow>& rows, std::size_t off) {
  // Adds up the widths of the characters between the row's start and off. A tab sets the column
  // instead of adding to it: with a tabstop of 8, the y in "x", tab, "y" stands at (1 / 8 + 1) * 8
  // = 8.
  std::size_t r = row_index(rows, off);
  int col = 0;
  for (const mchar& c : chars_of(t)) {
    if (c.off < rows[r].start) continue;
    if (c.off >= off) break;
    unsigned char b = static_cast<unsigned char>(t[c.off]);
    if (klass(b) == CC_CONTROL) col += 2;
    else if (klass(b) == CC_TAB) col = std::min(WIDTH_X, (col / tabstop + 1) * tabstop);
    else col += c.len == 2 ? 2 : 1;
  }
  return col;
}

// Used on both the drawn and the expected row, so that cleared cells and the blank left before a
// moved double-byte character don't count as a difference.
std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The bytes of screen row y as cells.
std::string screen_row(int y) {
  // A double-byte character fills two cells, and its leading cell holds both bytes. The trailing
  // cell is skipped, or the character would add bytes to the string twice.
  std::string s;
  for (int x = 0; x < scr_cols(); ++x) {
    const scr_cell& c = scr_at(x, y);
    if (c.kind == SCR_TRAIL) continue;
    s += static_cast<char>(c.b1);
    if (c.kind == SCR_LEAD) s += static_cast<char>(c.b2);
  }
  return trim(s);
}

// Index k is the field's position in the form, the same index that model_run::text uses.
s_form_field& field(int k) { return rec.form_desc->ff[static_cast<std::size_t>(k)]; }
std::size_t offset(int k) { return static_cast<std::size_t>(field(k).cp - field(k).fdata); }

// ---- the fixture: a record of four fields, the editor's state set up as
// edit mode sets it, and the model beside it.

struct model_run {
  std::vector<std::string> text;       // each field's bytes (memory form without the 0xFF)
  // random_step trims this from the back after each step until at most DEL_BUF_MAX bytes are left,
  // so the oldest characters are lost first.
  std::vector<std::string> deleted;    // the deletion buffer, most recent first
  std::string dup;                     // the line buffer
  std::vector<std::string> log;        // what was done

  // Copies the text from the live record, so a model must be built after open() has loaded it and
  // is useless once another record is started.
  explicit model_run() {
    for (int k = 0; k < rec.nfield; ++k) text.emplace_back(field(k).fdata, field(k).text_size);
  }

  int deleted_bytes() const {
    int n = 0;
    for (const std::string& d : deleted) n += static_cast<int>(d.size());
    return n;
  }
  int total() const {
    // Each field counts one byte more than its text, for the 0xFF behind it.
    int n = 0;
    for (const std::string& t : text) n += static_cast<int>(t.size()) + 1;
    return n;
  }
  bool fits(int k, int n) const {
    // Both limits must hold, for the whole buffer and for the field. In a field of 80 bytes a text
    // of 78 may grow by one (78 + 1 + 1 = 80), a text of 79 may not.
    return total() + n + 1 < cfg.BUFFER_AREA - rec.nfield &&
           static_cast<unsigned>(text[static_cast<std::size_t>(k)].size()) + n + 1 <= field(k).field_size;
  }

  // Every invariant of the buffer, the windows, the cursor and the screen:
  // "" when all hold, else what was wrong.
  std::string check() const {
    std::ostringstream bad;
    // Moves on by the model's sizes, not the editor's, so a field that was shifted by the wrong
    // amount shows up at its own index.
    char* at = rec.buffer;
    for (int k = 0; k < rec.nfield; ++k) {
      const s_form_field& f = field(k);
      const std::string& t = text[static_cast<std::size_t>(k)];
      if (f.fdata != at) bad << "field " << k << " fdata off by " << (f.fdata - at) << "; ";
      if (f.text_size != t.size()) bad << "field " << k << " text_size " << f.text_size << " != " << t.size() << "; ";
      // The bytes are compared only when the field starts where it should; otherwise the
      // comparison would read from a wrong place and add nothing to the message.
      if (f.fdata == at && std::memcmp(f.fdata, t.data(), t.size()) != 0) bad << "field " << k << " text differs; ";
      if (static_cast<unsigned char>(at[t.size()]) != 0xFF) bad << "field " << k << " not ended by 0xFF; ";
      if (rec.field_ptr[k] != f.fdata) bad << "field_ptr[" << k << "]; ";
      at += t.size() + 1;
    }
    if (rec.last_text != at || *at != '\0') bad << "last_text; ";
    // The checks below turn pointers into offsets from fdata, which mean nothing once the buffer's
    // layout is wrong, so the result goes back here.
    if (!bad.str().empty()) return bad.str();
    for (int k = 0; k < rec.nfield; ++k) {
      const s_form_field& f = field(k);
      // A negative dsp_line marks a field that isn't shown: it has no window, row table or screen
      // rows to compare.
      if (f.dsp_line < 0) continue;
      const std::string& t = text[static_cast<std::size_t>(k)];
      std::vector<mrow> rows = rows_of(t);
      // Even an empty field has one row, for its line end, so line must name an existing row. A
      // wrong value would spoil every index in the loop below.
      if (f.line < 0 || f.line >= static_cast<int>(rows.size())) {
        bad << "field " << k << " line " << f.line << " of " << rows.size() << " rows; ";
        continue;
      }
      // Runs one past the window on purpose: entry field_line is the row after the window, or null
      // at the text's end. It is checked in the table only, because that screen row doesn't show
      // text of this field.
      for (int i = 0; i <= f.field_line; ++i) {
        std::size_t n = static_cast<std::size_t>(f.line + i);
        char* want = n < rows.size() ? f.fdata + rows[n].start : nullptr;
        if (rec.text_ptr[f.dsp_line + i] != want)
          bad << "field " << k << " row " << i << " of the window starts "
              << (rec.text_ptr[f.dsp_line + i] ? rec.text_ptr[f.dsp_line + i] - f.fdata : -1) << " not "
              << (want ? want - f.fdata : -1) << "; ";
        if (i < f.field_line) {
          std::string shown = screen_row(f.dsp_line + i);
          std::string want_cells = n < rows.size() ? trim(rows[n].cells) : "";
          if (shown != want_cells) bad << "field " << k << " screen row " << i << " [" << shown << "] not [" << want_cells << "]; ";
        }
      }
    }
    const s_form_field& x = *rec.ff;
    int k = static_cast<int>(&x - &rec.form_desc->ff[0]);
    const std::string& t = text[static_cast<std::size_t>(k)];
    std::size_t o = offset(k);
    std::vector<mchar> cs = chars_of(t);
    // An offset inside a double-byte character is not in the list and fails here. The row and
    // column of such an offset would be meaningless, so the function returns before working them
    // out.
    bool boundary = std::any_of(cs.begin(), cs.end(), [&](const mchar& c) { return c.off == o; });
    if (!boundary || o >= t.size()) return bad.str() + "cursor off a character: " + std::to_string(o);
    std::vector<mrow> rows = rows_of(t);
    int r = static_cast<int>(row_index(rows, o));
    // The cursor's row is derived from its offset and then compared with py, so a cp that moved
    // without py following is caught as well.
    if (r < x.line || r >= x.line + x.field_line) bad << "cursor row " << r << " outside the window at " << x.line << "; ";
    else if (x.py != x.dsp_line + r - x.line) bad << "py " << x.py << " for row " << r << "; ";
    if (x.px != column(t, rows, o)) bad << "px " << x.px << " not " << column(t, rows, o) << "; ";
    return bad.str();
  }
};

class textbuf_test : public zor_test {
 protected:
  // A record of four fields: fixed 1 row, variable 3 rows, fixed 2 rows,
  // variable 4 rows (Y=0: no enlargement).
  void open(std::vector<std::string> args, std::vector<std::string> values = {}) {
    // The default text is full of edge cases. In the last field the double-byte character after 79
    // letters moves to row two, where it and 78 letters fill exactly 80 columns, so the control
    // byte starts row three. The 170 letters at the end take rows of 80, 80 and 10.
    if (values.empty())
      values = {"abc",
                "first line\n" + std::string(100, 'x') + "\n表示のテスト\n",
                "x\ty\n",
                std::string(79, 'a') + "表" + std::string(78, 'b') + "\x01" + "cd\n" + "短い\n\n" +
                    std::string(170, 'z') + "\n"};
    ASSERT_TRUE(harness_make_db("T", {"A,1,0", "B,3,1", "C,2,0", "D,4,1"}, {values}));
    args.push_back("Y=0");
    args.push_back("T");
    ASSERT_TRUE(h->start(args));
    // check() demands a cursor inside its window, so the cursors are placed before a model is
    // built or a step is made.
    rec.now_edit = 1;
    cursor_home_all();
  }
  void go_field(int pos) {
    // The operations work through rec.ff, so ff_fresh() has to follow every change of
    // current_field.
    rec.current_field = pos;
    ff_fresh();
  }
};

// One random step on the editor and the model; false when they disagree.
bool random_step(model_run& m, std::mt19937& rng) {
  // The generator's output is used directly because the standard fixes it for a given seed, while
  // the results of the library's distributions may differ between implementations. A reported seed
  // and step can thus be replayed.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // In each branch the model's result comes from the state before the editor's call; o, cs and ci
  // go stale as soon as the text changes.
  s_form_field& x = *rec.ff;
  int k = static_cast<int>(&x - &rec.form_desc->ff[0]);
  std::string& t = m.text[static_cast<std::size_t>(k)];
  std::size_t o = offset(k);
  std::vector<mchar> cs = chars_of(t);
  std::size_t ci = 0;
  while (cs[ci].off != o) ++ci;
  // The offset of the field's final line end. The deleting steps below all leave it in place.
  std::size_t last_end = t.size() - 1;
  // It stays -1 for steps whose end position isn't predicted, such as word moves; for those only
  // the invariants in check() are tested.
  long want = -1;  // the cursor's offset afterwards when the step fixes it
  std::string what;
  // Applies one typed character to the model and the editor. It reads o, cs and ci by reference,
  // so a caller that types several must refresh them between calls. A character that doesn't fit
  // is still sent to the editor, to test that a refusal leaves text and cursor alone.
  auto type = [&](const std::string& ch) {
    what += "type[" + ch + "] ";
    bool at_end = t[o] == '\0';
    int len = static_cast<int>(ch.size());
    if (rec.INS_MODE || at_end) {
      if (!m.fits(k, len)) {
        type_char(ch.data(), len);
        want = static_cast<long>(o);
        return;
      }
      t.insert(o, ch);
    } else {
      // Overwriting needs room only for the growth: a two-byte character over a one-byte one takes
      // 1 more byte. The whole old character is replaced, so no second byte is left behind.
      int old = cs[ci].len;
      if (len > old && !m.fits(k, len - old)) {
        type_char(ch.data(), len);
        want = static_cast<long>(o);
        return;
      }
      t.replace(o, static_cast<std::size_t>(old), ch);
    }
    type_char(ch.data(), len);
    want = static_cast<long>(o + ch.size());
  };
  // One number picks the step, and the width of each range is its share in percent: plain letters
  // have 28, emptying the field has 1.
  int op = pick(100);
  if (op < 28) {
    type(std::string(1, static_cast<char>('a' + pick(26))));
  } else if (op < 36) {
    static const char* const kanji[] = {"表", "あ", "漢", "ア", "　"};
    type(kanji[pick(5)]);
  } else if (op < 39) {
    // A tab, a control byte, a kana and a blank bring in widths and character classes that the
    // letters above don't have.
    static const char* const odd[] = {"\t", "\x01", "ｱ", " "};
    type(odd[pick(4)]);
  } else if (op < 42) {
    int n = 10 + pick(90);
    for (int i = 0; i < n; ++i) {
      // The previous character moved the cursor and changed the text, so the three values are
      // worked out again before each one.
      o = offset(k);
      cs = chars_of(t);
      ci = 0;
      while (cs[ci].off != o) ++ci;
      type(std::string(1, static_cast<char>('a' + i % 26)));
      // Ends the run on the first wrong cursor position, since the search for ci relies on the
      // cursor standing on a character. The comparison of want at the end of the step then reports
      // it.
      if (offset(k) != static_cast<std::size_t>(want)) break;
    }
    what = "type a run of " + std::to_string(n);
  } else if (op < 47) {
    what = "CR";
    // The line end is inserted in either typing mode and takes one byte. Without room for it, text
    // and cursor must stay as they are.
    if (m.fits(k, 1)) {
      t.insert(o, 1, '\0');
      want = static_cast<long>(o + 1);
    } else {
      want = static_cast<long>(o);
    }
    line_insert(false);
  } else if (op < 49) {
    what = "Ctrl-N";
    if (m.fits(k, 1)) t.insert(o, 1, '\0');
    want = static_cast<long>(o);
    line_insert(true);
  } else if (op < 54) {
    what = "BS";
    if (o > 0) {
      // The character before the cursor may be a line end; erasing that joins the two lines and
      // leaves the cursor at the seam.
      std::size_t p = cs[ci - 1].off;
      m.deleted.insert(m.deleted.begin(), t.substr(p, o - p));
      t.erase(p, o - p);
      want = static_cast<long>(p);
    } else {
      want = 0;
    }
    back_delete();
  } else if (op < 59) {
    what = "Ctrl-G";
    if (o != last_end) {
      m.deleted.insert(m.deleted.begin(), t.substr(o, static_cast<std::size_t>(cs[ci].len)));
      t.erase(o, static_cast<std::size_t>(cs[ci].len));
    }
    want = static_cast<long>(o);
    char_delete();
  } else if (op < 62) {
    what = "Ctrl-U";
    want = static_cast<long>(o);
    if (!m.deleted.empty()) {
      // The kept character leaves the model's list only when it fits, so after a refusal it can
      // still be restored by a later step. The cursor stays in front of it.
      std::string ch = m.deleted.front();
      if (m.fits(k, static_cast<int>(ch.size()))) {
        t.insert(o, ch);
        m.deleted.erase(m.deleted.begin());
      }
    }
    char_restore();
  } else if (op < 64) {
    what = "Ctrl-Q Y";
    // e is the line end itself and isn't erased. With the cursor already on it, nothing is deleted
    // and the line buffer keeps its earlier content. From a longer piece only the first 92 bytes
    // are kept, though all of it goes.
    std::size_t e = t.find('\0', o);
    if (e > o) m.dup = t.substr(o, std::min<std::size_t>(e - o, LINE_BUF_MAX));
    t.erase(o, e - o);
    want = static_cast<long>(o);
    right_delete();
  } else if (op < 66) {
    what = "Ctrl-Y";
    std::vector<mrow> rows = rows_of(t);
    std::size_t r = row_index(rows, o);
    std::size_t s = rows[r].start;
    // When the row ends a line, its NUL lies before the next row's start and is deleted and kept
    // too: in "abc", "def" the first row gives four bytes. The text's last row stops at last_end
    // and gives only "def".
    std::size_t e = r + 1 < rows.size() ? rows[r + 1].start : last_end;
    if (e > s) m.dup = t.substr(s, std::min<std::size_t>(e - s, LINE_BUF_MAX));
    t.erase(s, e - s);
    want = static_cast<long>(s);
    line_delete();
  } else if (op < 72) {
    what = "left";
    want = static_cast<long>(ci > 0 ? cs[ci - 1].off : 0);
    cursor_left();
  } else if (op < 78) {
    what = "right";
    // Only the final line end has no character after it, so cs[ci + 1] exists in the other case.
    want = static_cast<long>(o == last_end ? o : cs[ci + 1].off);
    cursor_right();
  } else if (op < 88) {
    bool up = pick(2) == 0;
    what = up ? "up" : "down";
    std::vector<mrow> rows = rows_of(t);
    int r = static_cast<int>(row_index(rows, o));
    // Taken before the move, which changes px. With mx at 30 and the cursor at the end of a
    // ten-letter line, the aim is still 30.
    int aim = std::max(x.px, x.mx);
    // There are two reasons to stay put: no further row in the text, or a field with scrolling
    // switched off whose cursor is on the window's edge row.
    bool blocked = up ? (r == 0 || (!x.scroll_switch && x.py == x.dsp_line))
                      : (r + 1 >= static_cast<int>(rows.size()) || (!x.scroll_switch && x.py == x.max_line));
    if (up) cursor_up();
    else cursor_down();
    if (blocked) {
      want = static_cast<long>(o);
    } else {
      int nr = up ? r - 1 : r + 1;
      std::size_t now = offset(k);
      // The row is tested first, so that landing on a wrong row is told apart from a wrong column
      // on the right row.
      if (static_cast<int>(row_index(rows, now)) != nr) {
        m.log.push_back(what);
        return false;
      }
      // The last character of the row that starts at or before the aim.
      std::size_t end = nr + 1 < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(nr) + 1].start : t.size();
      std::size_t best = rows[static_cast<std::size_t>(nr)].start;
      // Columns grow along a row, so the last match is the nearest one not beyond the aim. On a
      // row of three double-byte characters at columns 0, 2 and 4, an aim of 5 gives the one at 4.
      for (const mchar& c : cs) {
        if (c.off < rows[static_cast<std::size_t>(nr)].start || c.off >= end) continue;
        if (column(t, rows, c.off) <= aim) best = c.off;
      }
      want = static_cast<long>(best);
      if (x.mx != aim) {
        m.log.push_back(what + " lost the aimed column");
        return false;
      }
    }
  } else if (op < 90) {
    what = pick(2) ? "row start" : "row end";
    std::vector<mrow> rows = rows_of(t);
    std::size_t r = row_index(rows, o);
    if (what == "row start") {
      want = static_cast<long>(rows[r].start);
      cursor_row_start();
    } else {
      // The next row's start is excluded, so on a wrapped row the best is its last character, and
      // on a row that ends a line it is the line end.
      std::size_t end = r + 1 < rows.size() ? rows[r + 1].start : t.size();
      std::size_t best = rows[r].start;
      for (const mchar& c : cs)
        if (c.off >= rows[r].start && c.off < end) best = c.off;
      want = static_cast<long>(best);
      cursor_row_end();
    }
  } else if (op < 93) {
    what = pick(2) ? "word left" : "word right";
    if (what == "word left") word_left();
    else word_right();
  } else if (op < 96) {
    bool next = pick(2) == 0;
    what = next ? "Ctrl-C" : "Ctrl-R";
    std::vector<mrow> rows = rows_of(t);
    int line = x.line;
    int n = static_cast<int>(rows.size());
    if (next) {
      ctrl_c();
      bool moves = line + x.field_line < n;
      want = moves ? static_cast<long>(rows[static_cast<std::size_t>(line + x.field_line)].start) : static_cast<long>(o);
      if (x.line != (moves ? line + x.field_line : line)) {
        m.log.push_back(what + " line " + std::to_string(x.line));
        return false;
      }
    } else {
      ctrl_r();
      int now = std::max(0, line - x.field_line);
      want = static_cast<long>(rows[static_cast<std::size_t>(now)].start);
      if (x.line != now) {
        m.log.push_back(what + " line " + std::to_string(x.line));
        return false;
      }
    }
  } else if (op < 98) {
    // k still names the field that was left, so want is not set; check() examines the new rec.ff.
    int pos = pick(rec.nfield);
    what = "field " + std::to_string(pos);
    rec.current_field = pos;
    ff_fresh();
  } else if (op < 99) {
    what = "insert mode";
    rec.INS_MODE = !rec.INS_MODE;
  } else {
    what = "Ctrl-K Z";
    // The deletion buffer is left alone in the model, so a later restore must still bring back
    // what was deleted before the field was emptied.
    t = std::string(1, '\0');
    want = 0;
    do_field_cls();
  }
  m.log.push_back(what);
  if (want >= 0 && offset(k) != static_cast<std::size_t>(want)) {
    m.log.push_back("cursor at " + std::to_string(offset(k)) + " not " + std::to_string(want));
    return false;
  }
  // Compared by dup_len, because the deleted bytes may include a NUL. Before the first deletion
  // that keeps bytes there is nothing to compare.
  if ((what == "Ctrl-Y" || what == "Ctrl-Q Y") && !m.dup.empty() && std::string(dup_buffer, tb.dup_len) != m.dup) {
    m.log.push_back("line buffer");
    return false;
  }
  while (m.deleted_bytes() > DEL_BUF_MAX) m.deleted.pop_back();
  // Runs after every step, so a failure belongs to the last entry in the log.
  std::string bad = m.check();
  if (!bad.empty()) {
    m.log.push_back(bad);
    return false;
  }
  return true;
}

std::string history(const model_run& m) {
  std::string s;
  std::size_t from = m.log.size() > 12 ? m.log.size() - 12 : 0;
  for (std::size_t i = from; i < m.log.size(); ++i) s += m.log[i] + "\n";
  return s;
}

// A failed ASSERT in here returns only from this function, which is why callers that loop test
// HasFatalFailure() afterwards.
void random_run(unsigned seed, int steps) {
  model_run m;
  std::string bad = m.check();
  ASSERT_EQ(bad, "") << "after loading";
  std::mt19937 rng(seed);
  for (int i = 0; i < steps; ++i)
    ASSERT_TRUE(random_step(m, rng)) << "seed " << seed << " step " << i << ":\n" << history(m);
}

int steps() { return std::getenv("ZOR_LONG_TESTS") ? 40000 : 2500; }

TEST_F(textbuf_test, RandomEditsKeepEveryPointerRowAndScreenRowRightOnTheGenericConsole) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // Each seed gets a new harness and database, so no text or editor state carries over from the
    // run before.
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink("T.DB");
    ::unlink("T.IDX");
    open({});
    random_run(seed, steps());
    if (HasFatalFailure()) return;
  }
}

TEST_F(textbuf_test, RandomEditsWithTheScrollingOfThePc9801AndTheJ3100) {
  for (const char* machine : {"-9", "-J"}) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink("T.DB");
    ::unlink("T.IDX");
    open({machine});
    ASSERT_EQ(MACHINE, machine[1] == '9' ? 1 : 2);
    random_run(7u, steps());
    if (HasFatalFailure()) return;
  }
}

TEST_F(textbuf_test, RandomEditsNearTheBufferLimit) {
  // -K10: 10240 bytes; the record fills most of them, so that typing meets
  // the buffer rule as often as the field rule.
  std::string big;
  // 120 lines of 81 bytes make 9720, and with the three short fields and the end marks 9730. The
  // limit is 10240 - 4 = 10236, so roughly 500 bytes are free.
  for (int i = 0; i < 120; ++i) big += std::string(80, static_cast<char>('a' + i % 26)) + "\n";
  open({"-K10"}, {"a", "b\n", "c\n", big});
  ASSERT_EQ(cfg.BUFFER_AREA, 10240);
  go_field(3);
  random_run(11u, steps());
}

// ---- the rules one by one

TEST_F(textbuf_test, AOneRowFixedFieldTakesAsManyBytesAsTheRowHoldsWithItsLineEnd) {
  open({}, {"", "", "", ""});
  go_field(0);
  int typed = 0;
  while (type_char("a", 1) == 1) ++typed;
  EXPECT_EQ(typed, WIDTH_X - 2);                 // 78 letters + NUL: text_size 79; one more would make 80 + 1
  EXPECT_EQ(rec.ff->text_size, static_cast<unsigned>(WIDTH_X - 1));
  EXPECT_GE(h->sleeps(), 1);  // the notice stood for a second
  go_field(2);  // two rows: 160 bytes
  int two = 0;
  while (type_char("b", 1) == 1) ++two;
  EXPECT_EQ(two, 2 * WIDTH_X - 2);
}

TEST_F(textbuf_test, OverwritingKeepsCharactersWhole) {
  struct c {
    const char* before;
    const char* typed;
    const char* after;
  };
  const c cases[] = {
      {"表x", "a", "ax"},     // a single byte over a double-byte character: both bytes go
      {"ab", "表", "表b"},     // a double-byte character over a single byte takes one more
      {"表x", "漢", "漢x"},
      {"ab", "c", "cb"},
  };
  for (const c& k : cases) {
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink("T.DB");
    ::unlink("T.IDX");
    open({}, {k.before, "", "", ""});
    go_field(0);
    rec.INS_MODE = 0;
    ASSERT_EQ(type_char(k.typed, static_cast<int>(std::strlen(k.typed))), 1);
    // One byte less than text_size leaves out the field's final line end.
    EXPECT_EQ(std::string(rec.ff->fdata, rec.ff->text_size - 1), k.after) << k.before << " / " << k.typed;
    EXPECT_EQ(rec.ff->cp - rec.ff->fdata, static_cast<long>(std::strlen(k.typed)));
  }
}

TEST_F(textbuf_test, DeletingLineEndsAndTakingCharactersBack) {
  open({}, {"", "abc\ndef\n", "", ""});
  go_field(1);
  rec.ff->cp = rec.ff->fdata + 3;  // on the line end of "abc"
  // Writing cp directly leaves py and px behind; calc_py() works both out again before the next
  // operation uses them.
  calc_py();
  char_delete();
  // The length is given because the text holds NUL bytes, at which a plain C string would end.
  EXPECT_EQ(std::string(rec.ff->fdata, rec.ff->text_size), std::string("abcdef\0", 7));
  rec.ff->cp = rec.ff->fdata + 6;  // the field's last line end stays
  calc_py();
  char_delete();
  EXPECT_EQ(rec.ff->text_size, 7u);
  rec.ff->cp = rec.ff->fdata;
  calc_py();
  char_delete();
  char_delete();
  char_delete();
  EXPECT_EQ(std::string(rec.ff->fdata, 3), "def");
  // The cursor stays in front of each restored character, so c comes back first, then b before it,
  // then a, and the original order results.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(char_restore(), 1);
  EXPECT_EQ(std::string(rec.ff->fdata, 6), "abcdef");
  EXPECT_EQ(rec.ff->cp, rec.ff->fdata);
  EXPECT_EQ(char_restore(), 1);  // the line end deleted first comes back last
  EXPECT_EQ(std::string(rec.ff->fdata, rec.ff->text_size), std::string("\0abcdef\0", 8));
  EXPECT_EQ(char_restore(), 0);  // the buffer is empty again
}

TEST_F(textbuf_test, TheDeletionBufferKeepsTheLast160Bytes) {
  open({}, {"", std::string(200, 'q') + "\n", "", ""});
  go_field(1);
  // 200 single-byte deletions overrun the 160-byte buffer, so the first 40 are dropped.
  for (int i = 0; i < 200; ++i) char_delete();
  EXPECT_EQ(tb.g_buf_size, DEL_BUF_MAX);
  int back = 0;
  while (char_restore() == 1) ++back;
  EXPECT_EQ(back, DEL_BUF_MAX);
}

TEST_F(textbuf_test, UpAndDownAimAtTheColumnTheyStartedFrom) {
  open({}, {"", std::string(40, 'a') + "\n" + std::string(10, 'b') + "\n" + std::string(60, 'c') + "\n", "", ""});
  go_field(1);
  rec.ff->cp = rec.ff->fdata + 30;
  calc_py();
  ASSERT_EQ(rec.ff->px, 30);
  cursor_down();
  EXPECT_EQ(rec.ff->px, 10);  // the end of the short line
  cursor_down();
  EXPECT_EQ(rec.ff->px, 30);
  // The lines start at 0, 41 and 52 because each line end takes a byte; column 30 of the third is
  // offset 82.
  EXPECT_EQ(rec.ff->cp, rec.ff->fdata + 41 + 11 + 30);
  cursor_left();  // a horizontal move takes the new column as the aim
  cursor_up();
  EXPECT_EQ(rec.ff->px, 10);
  cursor_up();
  // The left move took the aim from 30 to 29. The short line can only give column 10, yet the aim
  // outlasts it.
  EXPECT_EQ(rec.ff->px, 29);
}

TEST_F(textbuf_test, ADoubleByteCharacterInTheLastColumnMovesAndTheCursorNeverSplitsIt) {
  std::string line = std::string(79, 'a') + "表" + "b";
  open({}, {"", line + "\n", "", ""});
  go_field(1);
  rec.ff->cp = rec.ff->fdata + 78;
  calc_py();
  cursor_right();
  EXPECT_EQ(rec.ff->cp, rec.ff->fdata + 79);  // the character starts the second row
  EXPECT_EQ(rec.ff->py, rec.ff->dsp_line + 1);
  EXPECT_EQ(rec.ff->px, 0);
  rec.ff->cp = rec.ff->fdata + 80;  // its second byte
  calc_py();
  EXPECT_EQ(rec.ff->cp, rec.ff->fdata + 79);
  // A single byte typed in front of it fills the blank column: the second
  // row now starts at the double-byte character one byte later.
  ASSERT_EQ(type_char("x", 1), 1);
  // The 79 letters and the x now fill 80 columns, so row two starts at byte 80, where the cursor
  // also stands after typing.
  EXPECT_EQ(rec.text_ptr[rec.ff->dsp_line + 1], rec.ff->fdata + 80);
  EXPECT_EQ(rec.ff->py, rec.ff->dsp_line + 1);
  EXPECT_EQ(rec.ff->px, 0);
  EXPECT_EQ(screen_row(rec.ff->dsp_line), std::string(79, 'a') + "x");
  EXPECT_EQ(screen_row(rec.ff->dsp_line + 1), std::string("表b"));
}

TEST_F(textbuf_test, TypingPastTheWindowsLastRowScrollsIt) {
  open({}, {"", "one\ntwo\n" + std::string(79, 'w') + "\n", "", ""});
  go_field(1);
  // The first two lines take 8 bytes with their line ends, and 79 letters follow, so this is the
  // third line's end in the last column.
  rec.ff->cp = rec.ff->fdata + 8 + 79;  // the end of the third row
  calc_py();
  ASSERT_EQ(rec.ff->py, rec.ff->max_line);
  type_char("v", 1);  // the row is full: the cursor goes on to a fourth row
  EXPECT_EQ(rec.ff->line, 1);
  EXPECT_EQ(rec.ff->py, rec.ff->max_line);
  EXPECT_EQ(h->row(rec.ff->dsp_line), "two");
}

TEST_F(textbuf_test, WordMovesStopWhereTheClassOfCharactersRises) {
  open({}, {"", "abc  def.ghi ひらがなカタカナ\n", "", ""});
  go_field(1);
  std::vector<int> right;
  for (int i = 0; i < 6; ++i) {
    word_right();
    right.push_back(static_cast<int>(rec.ff->cp - rec.ff->fdata));
  }
  // abc|  def|.|ghi| ひらがな|カタカナ|: a rise of the class, or the line end.
  EXPECT_EQ(right, (std::vector<int>{5, 9, 13, 21, 29, 29}));
  std::vector<int> left;
  for (int i = 0; i < 3; ++i) {
    word_left();
    left.push_back(static_cast<int>(rec.ff->cp - rec.ff->fdata));
  }
  EXPECT_EQ(left, (std::vector<int>{21, 13, 9}));
}

TEST_F(textbuf_test, PagesAndTheSelectionModesScrolling) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line" + std::to_string(i) + "\n";
  open({}, {"", text, "", ""});
  go_field(1);
  rec.now_edit = 0;
  field_scroll_rows(1);
  EXPECT_EQ(rec.ff->line, 1);
  EXPECT_EQ(h->row(rec.ff->dsp_line), "line1");
  field_page_move(1);
  EXPECT_EQ(rec.ff->line, 4);
  EXPECT_EQ(h->row(rec.ff->dsp_line + 2), "line6");
  field_page_move(1);
  field_page_move(1);  // the window shows the end already: stays
  EXPECT_EQ(rec.ff->line, 7);
  EXPECT_EQ(h->row(rec.ff->dsp_line + 2), "line9");
  field_scroll_rows(1);  // nothing after the last row
  EXPECT_EQ(rec.ff->line, 7);
  field_page_move(-1);
  EXPECT_EQ(rec.ff->line, 4);
  field_page_move(-1);
  field_page_move(-1);
  // The first of the two moves goes from 4 to 1, and the second stops at 0 instead of going to -2.
  EXPECT_EQ(rec.ff->line, 0);
  EXPECT_EQ(h->row(rec.ff->dsp_line), "line0");
  field_scroll_rows(-1);  // nothing before the first
  EXPECT_EQ(rec.ff->line, 0);
}

TEST_F(textbuf_test, EveryChangeMovesTheLaterFieldsAndTheBlockMark) {
  open({}, {"", "abc\n", "xyz\n", "end\n"});
  go_field(1);
  // Holds the address from before the change; below it serves as the base for the expected shifts,
  // not as a pointer to the field.
  char* later = field(2).fdata;
  blk_begin = later + 1;
  blk_end = later + 2;
  char* before = rec.ff->fdata + 1;
  rec.ff->cp = rec.ff->fdata + 2;
  calc_py();
  ASSERT_EQ(type_char("表", 2), 1);
  EXPECT_EQ(field(2).fdata, later + 2);
  EXPECT_EQ(blk_begin, later + 3);
  EXPECT_EQ(rec.text_ptr[field(2).dsp_line], later + 2);
  EXPECT_EQ(std::string(blk_begin, 2), "yz");
  EXPECT_EQ(tb.IS_MODIFIED, 1);
  blk_begin = before;  // a mark before the change stays
  back_delete();
  EXPECT_EQ(blk_begin, before);
  // Deleting the two-byte character again removes both its bytes and leaves b and c side by side
  // as before.
  EXPECT_EQ(std::string(rec.ff->fdata, 4), std::string("abc\0", 4));
}

TEST_F(textbuf_test, RowsAreBrokenWhereTheDisplayBreaksThem) {
  // The walk of the editor and the drawing agree on random lines.
  std::mt19937 rng(5);
  open({}, {"", "", "", ""});
  go_field(3);
  static const char* const parts[] = {"a", "表", "\x02", "\t", "ｱ", "  ", "漢字"};
  for (int n = 0; n < 200; ++n) {
    std::string line;
    int len = static_cast<int>(rng() % 300);
    while (static_cast<int>(line.size()) < len) line += parts[rng() % 7];
    std::vector<char> buf(line.begin(), line.end());
    // The walk is given the form of a real field, a line end and then 0xFF; the model receives the
    // same bytes without the 0xFF.
    buf.push_back('\0');
    buf.push_back(static_cast<char>(0xFF));
    std::vector<mrow> rows = rows_of(std::string(buf.data(), buf.size() - 1));
    std::vector<std::size_t> walked;
    // row_after() stays within one line and gives null on the row with the line end, so this
    // gathers every row start of the single line.
    for (char* r = buf.data(); r; r = row_after(r)) walked.push_back(static_cast<std::size_t>(r - buf.data()));
    std::vector<std::size_t> want;
    for (const mrow& r : rows) want.push_back(r.start);
    EXPECT_EQ(walked, want) << line;
  }
}

}  // namespace
