// Record display on the headless screen: wrapping, control characters,
// tabs, a double-byte character at the last column, the block highlight,
// the tag-row indicators, the empty form and its serial number, a record
// longer than the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/select.h"
#include "zor/shell/testing.h"

namespace {

using display_test = zor_test;

// One record of one fixed-length field of three rows (Y=0: no enlargement).
void show_one(zor_harness& h, const std::string& value, std::vector<std::string> extra_args = {}) {
  // ASSERT_TRUE needs a function that returns void; a failure here ends this helper, not the test
  // that called it.
  ASSERT_TRUE(harness_make_db("ONE", {"TEXT,3,0"}, {{value}}));
  extra_args.push_back("Y=0");
  extra_args.push_back("ONE");
  ASSERT_TRUE(h.start(extra_args));
}

TEST_F(display_test, LongLinesWrapAtTheScreenWidth) {
  show_one(*h, std::string(100, 'x'));
  EXPECT_EQ(h->row(3), std::string(80, 'x'));
  EXPECT_EQ(h->row(4), std::string(20, 'x'));
  EXPECT_EQ(h->row(5), "");
  // The only field starts at rec.buffer, and put_text() records the first byte not yet drawn as
  // the start of the wrapped row, here 80 bytes in.
  EXPECT_EQ(rec.text_ptr[4], rec.buffer + 80);
}

TEST_F(display_test, ControlCharactersAndTabs) {
  struct c {
    std::string value;
    std::vector<std::string> args;
    const char* row;
  };
  // The literals are split because b and c are hex digits and would otherwise join the escape
  // before them. For the tabs, "abc" ends at column 3: with stops of 4 the next is (3 / 4 + 1) * 4
  // = 4, one blank; with TAB=8 it is 8, five blanks.
  const c cases[] = {
      {"a\x01" "b\x1b" "c", {}, "a^Ab^[c"},
      {"abc\tX", {}, "abc X"},
      {"\tX", {}, "    X"},
      {"abc\tX", {"TAB=8"}, "abc     X"},
      {"ab\x7f", {}, u8"ab⌂"},
  };
  for (const c& k : cases) {
    // The old harness is replaced before the files are unlinked, and both files go before
    // show_one() makes ONE again with the next value.
    h = std::make_unique<zor_harness>(80, 24);
    ::unlink("ONE.DB");
    ::unlink("ONE.IDX");
    show_one(*h, k.value, k.args);
    EXPECT_EQ(h->row(3), k.row) << k.value;
  }
}

TEST_F(display_test, ADoubleByteCharacterOrControlMarkNeverStartsInTheLastColumn) {
  // The double-byte character would start in column 79, so it moves down. There it takes 2 columns
  // and the 78 y fill the row to exactly 80, which puts the control mark, 2 + 64 = "B", at the
  // start of row 5.
  show_one(*h, std::string(79, 'x') + "表" + std::string(78, 'y') + "\x02" + "z");
  EXPECT_EQ(h->row(3), std::string(79, 'x'));
  // row() leaves out trailing blanks, so the filler in the last column has to be checked as a
  // cell.
  EXPECT_EQ(scr_at(79, 3).b1, ' ');
  EXPECT_EQ(h->row(4), u8"表" + std::string(78, 'y'));
  EXPECT_EQ(h->row(5), "^Bz");
  EXPECT_EQ(rec.text_ptr[4], rec.buffer + 79);  // the moved character starts the row
}

TEST_F(display_test, LinesOfAFieldAndWhatALoadedFieldHolds) {
  show_one(*h, "one\ntwo\nthree\n");
  EXPECT_EQ(h->row(3), "one");
  EXPECT_EQ(h->row(4), "two");
  EXPECT_EQ(h->row(5), "three");
  const s_form_field& x = rec.form_desc->ff[0];
  // text_size counts the three line ends, 4 + 4 + 6 = 14, but not the 0xFF after them;
  // start_fld_size is the stored length plus one.
  EXPECT_EQ(x.text_size, 14u);
  EXPECT_EQ(x.start_fld_size, 15);
  // The explicit length keeps the comparison from stopping at the first NUL.
  EXPECT_EQ(std::string(x.fdata, 14), std::string("one\0two\0three\0", 14));
  EXPECT_EQ(static_cast<unsigned char>(x.fdata[14]), 0xFF);
  EXPECT_EQ(rec.last_text, x.fdata + 15);
  // A value without a final line feed is held the same way.
  h = std::make_unique<zor_harness>(80, 24);
  ::unlink("ONE.DB");
  ::unlink("ONE.IDX");
  // Without the line feed store_field() adds both a NUL and the 0xFF: 3 + 2 = 5 bytes, of which
  // text_size counts 4.
  show_one(*h, "abc");
  EXPECT_EQ(rec.form_desc->ff[0].text_size, 4u);
  EXPECT_EQ(static_cast<unsigned char>(rec.form_desc->ff[0].fdata[4]), 0xFF);
}

TEST_F(display_test, AMarkedBlockIsDrawnInItsColour) {
  show_one(*h, "0123456789");
  rec.blk_flag = 1;
  blk_begin = rec.buffer + 5;  // either order
  blk_end = rec.buffer + 2;
  ASSERT_EQ(h->call([] { return dsp_current_record(); }), 1);
  EXPECT_EQ(h->row(3), "0123456789");
  for (int x = 0; x < 10; ++x) {
    // The block is half open once its ends are put in order: the byte at offset 2 is marked, the
    // one at 5 is not.
    bool in = x >= 2 && x < 5;
    scr_attr a = scr_attr_at(x, 3);
    EXPECT_EQ((a.flags & SA_REVERSE) != 0, in) << x;
    EXPECT_EQ(a.fg == 3, in) << x;  // TAG13 "33;7"
  }
  rec.blk_flag = 0;
  // These globals point into the record buffer, so they are cleared along with the flag to leave
  // no block for a later draw.
  blk_begin = blk_end = nullptr;
}

TEST_F(display_test, ABlockAcrossAWrappedRowIsMarkedOnBothRows) {
  show_one(*h, std::string(100, 'x'));
  rec.blk_flag = 1;
  // Offsets 78 to 82 fall in columns 78 and 79 of the first row and 0 to 2 of the second.
  // write_row() drops the block state at each row's end, so block_edge() has to switch the colour
  // on again for the second row.
  blk_begin = rec.buffer + 78;
  blk_end = rec.buffer + 83;
  ASSERT_EQ(h->call([] { return dsp_current_record(); }), 1);
  EXPECT_EQ(scr_attr_at(77, 3).flags & SA_REVERSE, 0);
  EXPECT_NE(scr_attr_at(78, 3).flags & SA_REVERSE, 0);
  EXPECT_NE(scr_attr_at(79, 3).flags & SA_REVERSE, 0);
  EXPECT_NE(scr_attr_at(0, 4).flags & SA_REVERSE, 0);
  EXPECT_NE(scr_attr_at(2, 4).flags & SA_REVERSE, 0);
  EXPECT_EQ(scr_attr_at(3, 4).flags & SA_REVERSE, 0);
  rec.blk_flag = 0;
  blk_begin = blk_end = nullptr;
}

TEST_F(display_test, ALineContinuedFromTheCursorColumnKeepsWhatIsLeftOfIt) {
  show_one(*h, "abcdef");
  int used = h->call([] {
    rec.ff->px = 3;
    return put_text(rec.ff->fdata + 3, rec.ff->dsp_line, 0, 1);
  });
  EXPECT_EQ(used, 1);
  EXPECT_EQ(h->row(3), "abcdef");
  // The four bytes replace offsets 3 to 6 of the eight the field holds. The row was 6 columns wide
  // and is now 3 + 2 = 5, so print_row() blanks one column and remembers 5.
  std::memcpy(rec.ff->fdata + 3, "XY\0\xff", 4);  // the line made shorter
  h->call([] { return put_text(rec.ff->fdata + 3, rec.ff->dsp_line, 0, 1); });
  EXPECT_EQ(h->row(3), "abcXY");  // the old tail blanked, the start untouched
  EXPECT_EQ(rec.text_max[3], 5);
}

TEST_F(display_test, AShorterRecordBlanksWhatTheLongerOneLeft) {
  // "L" sorts before "short" in byname, so the long record comes first and the step to the next
  // one must blank 60 - 5 = 55 columns.
  ASSERT_TRUE(harness_make_db("TWO", {"NAME,1,0"}, {{std::string(60, 'L')}, {"short"}},
                              {{"byname", {"NAME,1,0"}}}));
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(3), "short"); });
  ASSERT_TRUE(h->start({"TWO"}));
  // The first record still shows here although S is already queued: the key takes effect only
  // under select_field().
  EXPECT_EQ(h->row(3), std::string(60, 'L'));
  EXPECT_EQ(h->call([] { return select_field(); }), ZH_MORE_KEYS);
}

TEST_F(display_test, TheTagRowOfAVariableFieldShowsItsRowsAndTheMoreMark) {
  ASSERT_TRUE(harness_make_db("VAR", {"NAME,1,0", "MEMO,3,1"},
                              {{"a", "1\n2\n3\n4\n5\n"}, {"b", "only\n"}}, {{"byname", {"NAME,1,0"}}}));
  h->keys("S");
  h->then([&] {
    // The triangle flag left by the five-row record is what makes dsp_field_indicator() put the
    // bar character back over the mark.
    EXPECT_EQ(h->row(4).rfind(u8"‥", 0), 0u) << h->row(4);  // the mark removed again
    EXPECT_NE(h->row(4).find("[   1]"), std::string::npos);
    EXPECT_EQ(rec.form_desc->ff[1].triangle, 0);
  });
  ASSERT_TRUE(h->start({"Y=0", "VAR"}));
  // Five rows of text exceed the field's three, which is the condition for the mark; equal counts
  // would show none.
  EXPECT_EQ(h->row(4).rfind(u8"▼", 0), 0u) << h->row(4);
  EXPECT_NE(h->row(4).find("[   5]"), std::string::npos);
  EXPECT_EQ(h->row(5), "1");
  EXPECT_EQ(h->row(7), "3");
  EXPECT_EQ(h->row(8).rfind(u8"‥", 0), 0u);  // the bar, not row 4 of the text
  EXPECT_EQ(h->call([] { return select_field(); }), ZH_MORE_KEYS);
}

TEST_F(display_test, ThePhysicalIndexShowsTheRecordsAddress) {
  ASSERT_TRUE(harness_make_db("PH", {"NAME,1,0", "MEMO,2,1"}, {{"a", "x"}}));
  ASSERT_TRUE(h->start({"Y=0", "-P", "PH"}));
  char addr[16];
  std::snprintf(addr, sizeof addr, "  %08X", static_cast<unsigned>(rec.index->phys_ptr));
  // Three blanks precede the address: the cursor move skips one column and the format prints two.
  EXPECT_NE(h->row(4).find(std::string("[   1] ") + addr), std::string::npos) << h->row(4);
}

TEST_F(display_test, TheEmptyFormOfANewRecordHasTheNextSerialNumber) {
  // next_serial() takes the last record of $BANGO, not the largest number; zero-padded values of
  // one width make the two the same, so 00041 gives 42.
  ASSERT_TRUE(harness_make_db("SER", {"NO,1,6", "NAME,1,0"}, {{"00007", "x"}, {"00041", "y"}},
                              {{"$BANGO", {"NO,1,6"}}}));
  ASSERT_TRUE(h->start({"SER"}));
  h->call([] {
    clear_all_field(1);
    return 1;
  });
  EXPECT_EQ(h->row(3), "00042");
  EXPECT_EQ(std::string(rec.field_ptr[0]), "00042");
  // Five digits and the closing NUL.
  EXPECT_EQ(rec.form_desc->ff[0].text_size, 6u);
  EXPECT_EQ(h->row(5), "");
  // With no record to find in $BANGO, next_serial() falls back to 1.
  ASSERT_TRUE(harness_make_db("NEW", {"NO,1,6", "NAME,1,0"}, {}, {{"$BANGO", {"NO,1,6"}}}));
  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(h->start({"NEW"}));
  h->call([] {
    clear_all_field(1);
    return 1;
  });
  EXPECT_EQ(h->row(3), "00001");
}

TEST_F(display_test, ARecordLongerThanTheBufferIsShownCutWithItsNotice) {
  // The cut falls inside B, so B still fills its rows while C gets no value at all from the read.
  std::string big(12000, 'b');
  ASSERT_TRUE(harness_make_db("BIG", {"A,1,0", "B,3,1", "C,1,0"}, {{"a", big, "c"}}));
  ASSERT_TRUE(h->start({"-K10", "Y=0", "BIG"}));
  EXPECT_EQ(rec.truncated, 1);
  EXPECT_EQ(h->row(3), "a");
  EXPECT_EQ(h->row(5), std::string(80, 'b'));
  EXPECT_EQ(std::string(rec.field_ptr[2]), "");  // the field the cut left out is empty
  EXPECT_LE(rec.last_text, rec.buffer0.data() + rec.buffer0.size());
  EXPECT_GE(h->sleeps(), 1);  // the notice stands for a second
}

TEST_F(display_test, TheLineEndMarkOnTheMachinesThatShowIt) {
  show_one(*h, "ab\ncd\n", {"-J"});
  // The mark takes the column right after the text, here column 2 on both rows.
  EXPECT_EQ(scr_at(2, 3).b1, 25);  // the J-3100 mark
  EXPECT_EQ(scr_attr_at(2, 3).fg, 6);  // TAG1 "36"
  EXPECT_EQ(h->row(4).substr(0, 2), "cd");  // the BIOS cursor move starts the row where it says
  EXPECT_EQ(scr_at(2, 4).b1, 25);
}

TEST_F(display_test, TheEditStatusLine) {
  show_one(*h, "abc");
  rec.ff->px = 2;
  // The line shown is py + line - dsp_line + 1, which gives 2 for the second row with nothing
  // scrolled; the column is px + 1 = 3.
  rec.ff->py = rec.ff->dsp_line + 1;  // the second row of the field
  h->call([] {
    rec.edit_mode = 0;
    rec.INS_MODE = 1;
    dsp_edit_append();
    return 1;
  });
  // The numbers stand in the blanks of the labels: field at 12, line at 19, column at 28.
  const std::string line = u8"編 集   Fld: 1 Lin:   2 Col:  3 挿入";
  EXPECT_EQ(h->row(0).substr(0, line.size()), line);
  // Nothing of the title it covers is left between it and the program mark.
  const std::string rest = h->row(0).substr(line.size());
  // The first character that is not blank after the status line must be the start of "File(", so
  // any leftover of the title fails the check.
  EXPECT_EQ(rest.find_first_not_of(' '), rest.find("File(")) << h->row(0);
  h->call([] {
    rec.edit_mode = 1;
    rec.INS_MODE = 0;
    dsp_edit_append();
    return 1;
  });
  EXPECT_EQ(h->row(0).rfind(u8"追 加", 0), 0u);
  EXPECT_NE(h->row(0).find(u8"上書"), std::string::npos);
}

}  // namespace
