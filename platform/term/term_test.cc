/*
 * Checks the key decoder and the renderer through the bytes they take and give. Decoder tests feed
 * terminal input, gather the resulting events in one shared vector and compare them as short text,
 * so the vector has to be emptied before a new decoder's output is judged. Renderer tests start a
 * headless screen, write to it, take frames as byte strings, and either search those bytes or
 * replay them into a model terminal whose cells, attributes and cursor are compared with the grid.
 * frame() appends, so a test that judges one frame alone needs an empty string first.
 */
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "platform/screen/ansi.h"
#include "platform/screen/headless.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/cp932.h"
#include "platform/term/keys.h"
#include "platform/term/render.h"

namespace {

// ---- the key decoder

std::vector<key_event> events;
void collect(const key_event& e, void*) { events.push_back(e); }

// One decoded key as text: "t:XX.." (Shift-JIS bytes in hex), "x:code/mods", "r:row,col".
std::string describe(const key_event& e) {
  char buf[64];
  if (e.kind == key_event::ext) {
    std::snprintf(buf, sizeof buf, "x:%d/%d", e.code, e.mods);
    return buf;
  }
  if (e.kind == key_event::report) {
    std::snprintf(buf, sizeof buf, "r:%d,%d", e.row, e.col);
    return buf;
  }
  std::string s = "t:";
  // The unsigned type matters: a negative plain char would be widened with its sign and print as
  // FFFFFF95 instead of 95.
  for (unsigned char c : e.bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    s += buf;
  }
  if (e.mods) s += "/" + std::to_string(e.mods);
  return s;
}

// The flush stands for the escape delay running out, as the terminal session does it; a lone Esc
// stays pending until then. The events are joined by single blanks in the order they arrived.
std::string decode(std::string_view input, bool flush = true) {
  events.clear();
  key_decoder d(collect, nullptr);
  d.feed(input);
  if (flush) d.flush_pending();
  std::string out;
  for (const key_event& e : events) out += (out.empty() ? "" : " ") + describe(e);
  return out;
}

TEST(KeyDecoder, SequencesBecomePcKeys) {
  struct c { const char* name; std::string in; std::string out; };
  // The modifier numbers differ on the two sides. xterm sends one plus its own bits, so "1;2" is
  // Shift and "5;5" is Ctrl, while the events carry 1 for Shift, 2 for Ctrl and 4 for Alt: ESC [ 5
  // ; 5 ~ becomes x:73/2.
  const c cases[] = {
      {"ascii", "aZ\r", "t:61 t:5A t:0D"},
      {"utf-8 kanji to shift-jis", u8"表", "t:955C"},
      {"half-width katakana", u8"ｱ", "t:B1"},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "x:72/0 x:80/0 x:77/0 x:75/0"},
      {"ss3 arrows and F1", "\x1bOA\x1bOP", "x:72/0 x:59/0"},
      {"home end both forms", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       "x:71/0 x:79/0 x:71/0 x:79/0 x:71/0 x:79/0"},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "x:82/0 x:83/0 x:73/0 x:81/0"},
      {"shift+up keeps the code", "\x1b[1;2A", "x:72/1"},
      {"ctrl+pgup", "\x1b[5;5~", "x:73/2"},
      {"function keys", "\x1b[15~\x1b[21~\x1b[23~\x1b[24~", "x:63/0 x:68/0 x:133/0 x:134/0"},
      {"shift and ctrl F keys", "\x1b[1;2P\x1b[15;5~\x1b[24;2~", "x:84/1 x:98/2 x:136/1"},
      {"alt+letter", "\x1bx", "t:78/4"},
      {"lone esc", "\x1b", "t:1B"},
      {"esc esc", "\x1b\x1b", "t:1B t:1B"},
      {"unknown csi consumed whole", "\x1b[?1;2;3$zq", "t:71"},
      {"cursor report is F3 when none is expected", "\x1b[1;5R", "x:96/2"},
      {"backspace", "\x7f", "t:08"},
      {"ctrl+space is a blank with ctrl", std::string(1, '\0'), "t:20/2"},
      {"bracketed paste is text", "\x1b[200~a\x1b[A\nb\x1b[201~c", "t:61 t:1B t:5B t:41 t:0D t:62 t:63"},
      {"invalid utf-8 dropped", "a\xff\xc3(b", "t:61 t:28 t:62"},
      {"no shift-jis form dropped", "a\xF0\x9F\x98\x80" "b", "t:61 t:62"},  // an emoji
      {"shift+tab", "\x1b[Z", "x:15/1"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
  // which one it was.
  for (const c& k : cases) EXPECT_EQ(decode(k.in), k.out) << k.name;
}

TEST(KeyDecoder, SplitInputWaitsForTheRest) {
  events.clear();
  key_decoder d(collect, nullptr);
  std::string seq = "\x1b[1;2A";
  // One byte per feed and no flush between them: the decoder has to carry the unfinished sequence
  // from call to call and give a single event at the end.
  for (char ch : seq) {
    d.feed(std::string(1, ch));
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(describe(events[0]), "x:72/1");
  // A UTF-8 character is never cut by the escape delay.
  std::string kanji = u8"漢";
  // The character takes three bytes in UTF-8; two go in before the flush and the last one after
  // it.
  d.feed(kanji.substr(0, 2));
  d.flush_pending();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(d.pending());
  d.feed(kanji.substr(2));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(describe(events[1]), "t:8ABF");
  // An unfinished sequence after the delay is dropped, not shown as text.
  d.feed("\x1b[1;");
  EXPECT_TRUE(d.pending());
  d.flush_pending();
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(events.size(), 2u);
}

TEST(KeyDecoder, CursorReportWhileExpected) {
  events.clear();
  key_decoder d(collect, nullptr);
  // ESC [ 1 ; 5 R can mean Ctrl+F3 or a cursor at row 1, column 5. The bytes cannot settle it, so
  // the decoder reads a report when told to expect one and a key otherwise.
  d.expect_report(true);
  d.feed("\x1b[3;12R\x1b[1;5R");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(describe(events[0]), "r:3,12");
  EXPECT_EQ(describe(events[1]), "x:96/2");  // only one report was asked for
}

TEST(KeyDecoder, ArbitraryBytesNeverHang) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string junk;
    // A quarter of the draws force an ESC, so that many sequences start and are broken off by the
    // next one.
    for (int i = 0; i < 64; ++i) junk += static_cast<char>(rng() % 4 == 0 ? 0x1b : rng() & 0xFF);
    events.clear();
    key_decoder d(collect, nullptr);
    d.feed(junk);
    d.flush_pending();
    d.feed("\x1b[A");  // a UTF-8 tail may still be held: it is cut by the ESC
    d.flush_pending();
    // Junk may give any number of events, so just the last one is checked: the arrow key must
    // still come through whatever state the junk left.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(describe(events.back()), "x:72/0") << round;
  }
}

// ---- the renderer, checked against a small model of a UTF-8 terminal

// A terminal as the renderer may meet it: no autowrap; East Asian wide
// characters two columns; ambiguous ones one or two as configured.
struct model_term {
  int cols, rows;
  bool ambiguous_wide;
  std::vector<std::string> cell;  // UTF-8 per column ("" for the right half of a wide glyph)
  // The parameter text of the SGR sequence in force when the column was drawn, kept as a string to
  // be compared with render_sgr().
  std::vector<std::string> sgr;
  int x = 0, y = 0;
  bool cursor_shown = true;
  std::string cur_sgr = "0";

  model_term(int c, int r, bool wide) : cols(c), rows(r), ambiguous_wide(wide),
      cell(static_cast<std::size_t>(c * r), " "), sgr(static_cast<std::size_t>(c * r), "0") {}

  // Columns taken by one UTF-8 character. ASCII, characters without a Shift-JIS form and
  // single-byte ones such as half-width katakana take one; double-byte ones take two, except that
  // ambiguous ones follow ambiguous_wide.
  int width_of(const std::string& g) {
    unsigned char c = static_cast<unsigned char>(g[0]);
    if (c < 0x80) return 1;
    std::string sjis;
    if (!cp932_from_utf8(g, sjis)) return 1;
    if (sjis.size() == 1) return 1;
    bool amb = cp932_pair_ambiguous(static_cast<std::uint8_t>(sjis[0]), static_cast<std::uint8_t>(sjis[1]));
    return amb ? (ambiguous_wide ? 2 : 1) : 2;
  }
  void put(const std::string& g) {
    int w = width_of(g);
    // With 40 columns, a wide glyph at x = 39 is moved back to 38.
    if (x + w > cols) x = cols - w;  // no autowrap: the last column is overwritten
    std::size_t at = static_cast<std::size_t>(y * cols + x);
    // Writing onto either half of a wide glyph erases the whole glyph.
    if (cell[at].empty() && x > 0) cell[at - 1] = " ";
    // A narrow glyph on the left half of a wide one leaves its right half at x + 1 orphaned; a
    // wide glyph can do the same at x + 2, when its second column lands on another wide glyph's
    // left half.
    if (w == 1 && x + 1 < cols && cell[at + 1].empty()) cell[at + 1] = " ";
    if (w == 2 && x + 2 < cols && cell[at + 2].empty()) cell[at + 2] = " ";
    cell[at] = g;
    sgr[at] = cur_sgr;
    if (w == 2) {
      cell[at + 1] = "";
      sgr[at + 1] = cur_sgr;
    }
    // The cursor stops in the last column instead of moving past it, so a following glyph without
    // a move would overwrite that column.
    x = std::min(x + w, cols - 1);
  }
  void feed(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        std::string p = s.substr(i + 2, j - i - 2);
        char f = s[j];
        if (f == 'H') {
          // sscanf leaves a missing number alone, so a bare ESC [ H goes to the top left.
          // Positions count from 1 on the wire and from 0 here: "3;12" gives y = 2, x = 11.
          int r = 1, cc = 1;
          std::sscanf(p.c_str(), "%d;%d", &r, &cc);
          y = r - 1;
          x = cc - 1;
        } else if (f == 'J') {
          std::fill(cell.begin(), cell.end(), " ");
          std::fill(sgr.begin(), sgr.end(), "0");
        } else if (f == 'm') {
          // The new text replaces the old instead of being merged with it, so the model agrees
          // with the grid only if the renderer states attributes in full, as in "0;1;33;44".
          cur_sgr = p.empty() ? "0" : p;
        } else if (p == "?25" && (f == 'h' || f == 'l')) {
          cursor_shown = f == 'h';
        }
        // Other sequences, such as mode switches the model does not know, are skipped whole and
        // draw nothing.
        i = j + 1;
        continue;
      }
      if (c == '\a') { ++i; continue; }
      std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      put(s.substr(i, n));
      i += n;
    }
  }
};

// What the screen grid says cell (x, y) should show.
void expect_same(const model_term& t) {
  for (int y = 0; y < scr_rows(); ++y)
    for (int x = 0; x < scr_cols(); ++x) {
      const scr_cell& c = scr_at(x, y);
      std::size_t at = static_cast<std::size_t>(y * t.cols + x);
      // The pair is checked at its lead cell. The trail's content depends on the terminal: empty
      // after a glyph drawn wide, a blank after an ambiguous one drawn narrow.
      if (c.kind == SCR_TRAIL) continue;
      std::string want = c.kind == SCR_LEAD ? cp932_double_glyph(c.b1, c.b2).utf8 : cp932_single_glyph(c.b1).utf8;
      ASSERT_EQ(t.cell[at], want) << "cell " << x << "," << y;
      ASSERT_EQ(t.sgr[at], render_sgr(c.attr)) << "attribute of " << x << "," << y;
    }
  EXPECT_EQ(t.x, scr_cursor_x());
  EXPECT_EQ(t.y, scr_cursor_y());
  EXPECT_EQ(t.cursor_shown, scr_cursor_shown());
}

// Random screens of Japanese text, ambiguous glyphs and attributes, drawn
// frame after frame: the terminal ends up showing the grid, whichever width
// it gives the ambiguous characters.
TEST(Renderer, TerminalShowsTheGridWhateverTheAmbiguousWidth) {
  const char* pieces[] = {"漢字", "◎", "▼", "■", "ｶﾅ", "abc", "\x1f", "①", "─", "〓", "  ", "表示", "←→"};
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "ambiguous wide" : "ambiguous narrow");
    std::mt19937 rng(wide ? 11 : 5);
    headless_start(40, 8);
    // Renderer and model live through all 60 frames. Frames carry differences, so a cell wrongly
    // left out stays wrong in the model and is noticed.
    renderer r;
    r.resize(40, 8);
    model_term t(40, 8, wide);
    for (int frame = 0; frame < 60; ++frame) {
      int writes = 1 + static_cast<int>(rng() % 6);
      for (int w = 0; w < writes; ++w) {
        char pos[32];
        // Rows run from 1 to 8 and columns from 1 to 40, so double-byte pieces also meet the right
        // edge and land on halves of earlier ones.
        std::snprintf(pos, sizeof pos, "\x1b[%u;%uH\x1b[%um", static_cast<unsigned>(1 + rng() % 8),
                      static_cast<unsigned>(1 + rng() % 40),
                      static_cast<unsigned>(rng() % 2 ? 0 : 31 + rng() % 7));
        ansi_write(pos);
        ansi_write(pieces[rng() % (sizeof pieces / sizeof *pieces)]);
      }
      ansi_write(rng() % 3 ? "\x1b[>5l" : "\x1b[>5h");
      std::string out;
      r.frame(out);
      t.feed(out);
      // An ASSERT inside expect_same() returns from that function alone; this wrapper ends the
      // test at the first bad frame.
      ASSERT_NO_FATAL_FAILURE(expect_same(t)) << "frame " << frame;
    }
  }
}

TEST(Renderer, OnlyChangedCellsAreSent) {
  headless_start(80, 25);
  renderer r;
  r.resize(80, 25);
  std::string out;
  ansi_write("\x1b[1;1Hhello world");
  r.frame(out);
  out.clear();
  r.frame(out);
  EXPECT_EQ(out, "");  // nothing changed: nothing written
  ansi_write("\x1b[1;7HW");
  r.frame(out);
  // The W is the 7th column of "hello world". It must follow the move directly, with no attribute
  // sequence between, since the attribute has not changed.
  EXPECT_NE(out.find("\x1b[1;7HW"), std::string::npos) << out;
  EXPECT_EQ(out.find("hello"), std::string::npos) << out;
}

TEST(Renderer, AmbiguousGlyphIsFollowedByAnAbsoluteMove) {
  headless_start(80, 25);
  renderer r;
  r.resize(80, 25);
  std::string out;
  ansi_write("\x1b[3;1H◎AB");
  r.frame(out);
  std::string glyph = u8"◎";
  std::size_t at = out.find(glyph);
  ASSERT_NE(at, std::string::npos);
  // Seven bytes are the move to row 3, column 3 and the A: the glyph holds columns 1 and 2 of the
  // grid, whatever width the terminal gave it.
  EXPECT_EQ(out.substr(at + glyph.size(), 7), "\x1b[3;3HA") << out;
  // The two blanks clear both columns first; a terminal that draws the glyph narrow would
  // otherwise keep old content in the second.
  EXPECT_NE(out.find("\x1b[3;1H  \x1b[3;1H" + glyph), std::string::npos) << out;
}

TEST(Renderer, SmallTerminalGetsAMessageThenTheScreen) {
  headless_start(80, 25);
  ansi_write("content");
  renderer r;
  r.resize(60, 20);
  std::string out;
  r.frame(out);
  EXPECT_NE(out.find("80x25"), std::string::npos) << out;
  EXPECT_EQ(out.find("content"), std::string::npos);
  EXPECT_TRUE(r.covered());
  out.clear();
  // The grid has not changed since the notice, so the text can come back only because resize()
  // makes the next frame a full one.
  r.resize(100, 30);
  r.frame(out);
  EXPECT_NE(out.find("content"), std::string::npos);
  EXPECT_FALSE(r.covered());
}

// The notice itself fits whatever terminal it is shown on: every line within
// its columns, no more lines than its rows, and the size needed readable
// down to a very narrow terminal.
TEST(Renderer, SmallTerminalNoticeFitsTheTerminal) {
  headless_start(80, 24);
  for (auto [cols, rows] : {std::pair{60, 20}, {30, 10}, {12, 10}, {30, 2}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    renderer r;
    r.resize(cols, rows);
    std::string out;
    r.frame(out);
    model_term t(cols, rows, false);
    int lines = 0;
    std::size_t at = 0;
    // A cursor move to column 1 ends in ";1H", which marks the start of a notice line; its text
    // runs to the next escape sequence or the end of the frame.
    while ((at = out.find(";1H", at)) != std::string::npos) {
      at += 3;
      std::size_t end = out.find("\x1b[", at);
      std::string text = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      int width = 0;
      for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Widths are in columns, not bytes, with ambiguous characters counted as one.
        width += t.width_of(text.substr(i, n));
        i += n;
      }
      EXPECT_LE(width, cols) << text;
      ++lines;
    }
    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, rows);
    t.feed(out);
    std::string shown;
    for (const std::string& c : t.cell) shown += c;
    // At 30x2 only the fit is checked; the other three sizes must also show the size needed.
    if (rows >= 4) {
      EXPECT_NE(shown.find("80x24"), std::string::npos) << shown;
    }
  }
}

}  // namespace
