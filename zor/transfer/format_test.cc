// The text forms of the continuous output and the batch header, built
// from field texts (Shift-JIS literals: narrow strings compile to CP932).
#include "zor/transfer/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using texts = std::vector<std::string_view>;

// The output of records the way the command writes them: opening, the
// records with a separator between two, closing.
std::string whole(const out_layout& l, const std::vector<texts>& records) {
  std::string out;
  out_opening(l, out);
  long n = 0;
  for (const texts& r : records) {
    if (n > 0) out_separator(l, n, out);
    out_record(l, r, out);
    ++n;
  }
  out_closing(l, n, out);
  return out;
}

const std::string dots(60, '.');

TEST(format, DataOnlyWritesEachTextAndCountedSeparators) {
  out_layout l;
  EXPECT_EQ(whole(l, {{"a\n", "b"}, {"c", "d\n"}}),
            "a\nb\n" + dots + "[ 00001 ]\nc\nd\n" + dots + "[ 00002 ]\n");
  // Only one trailing line end goes; inner ones and a second one stay; an
  // empty field is a lone line end.
  EXPECT_EQ(whole(l, {{"x\ny\n\n", ""}}), "x\ny\n\n\n" + dots + "[ 00001 ]\n");
  l.one_record = true;
  EXPECT_EQ(whole(l, {{"a", "b"}}), "a\nb\n") << "no closing separator for a single record";
}

TEST(format, DataOnlyWithASingleField) {
  out_layout l;
  l.one_field = true;
  EXPECT_EQ(whole(l, {{"a"}, {"b"}}), "a\nb\n");
  l.one_variable = true;
  EXPECT_EQ(whole(l, {{"a"}, {"b"}}), "a\n\n\n\nb\n") << "three empty lines between variable texts";
}

TEST(format, SeparatorCountsPastFiveDigits) {
  out_layout l;
  std::string out;
  out_separator(l, 123456, out);
  EXPECT_EQ(out, dots + "[ 123456 ]\n");
}

TEST(format, BatchRecordsOpenAppendAndEnd) {
  out_layout l;
  l.format = OUT_BATCH;
  l.db_name = "C:\\WORK\\住所録.DB";
  EXPECT_EQ(whole(l, {{"x\n", ""}}),
            "#START\n#OPEN\n\"C:\\WORK\\住所録.DB\"\n#APPEND\n\"x\",\n\"\"\n#END\n");
  EXPECT_EQ(whole(l, {{"a", "b\"c\nd"}, {"e", "f"}}),
            "#START\n#OPEN\n\"C:\\WORK\\住所録.DB\"\n#APPEND\n\"a\",\n\"b\"c\nd\"\n#" + dots +
                "[ 00001 ]\n\"e\",\n\"f\"\n#END\n")
      << "texts are written as they are, quotes and line ends included";
}

TEST(format, CsvEscapesLineEndsTabsAndQuotes) {
  out_layout l;
  l.format = OUT_CSV;
  // A field holding "hi" on a line of its own and an empty line after it.
  EXPECT_EQ(whole(l, {{"\"hi\"\n\n"}}), "\"\\\"hi\\\"\\n\"\n");
  EXPECT_EQ(whole(l, {{"a\tb", "c\\d", "表"}, {"", "x"}}),
            "\"a\\tb\",\"c\\d\",\"表\"\n\"\",\"x\"\n")
      << "a backslash stays (表 ends in the byte 5C, which is no backslash)";
}

TEST(format, SpreadsheetCsvQuotesOnlyWhatNeedsIt) {
  out_layout l;
  l.format = OUT_SHEET;
  l.names = {"氏名", "メモ"};
  EXPECT_EQ(whole(l, {{"山田", "a,b"}, {"say \"hi\"", "line1\nline2\n"}, {"", "cr\rhere"}}),
            "氏名,メモ\r\n"
            "山田,\"a,b\"\r\n"
            "\"say \"\"hi\"\"\",\"line1\nline2\"\r\n"
            ",\"cr\rhere\"\r\n");
}

TEST(format, BatchUnsafeTexts) {
  struct unsafe_case {
    std::string text;
    bool last;
    bool unsafe;
  };
  const unsafe_case cases[] = {
      {"plain", false, false},
      {"quote \" inside", false, false},
      {"ends in a quote\"", false, false},
      {"ends in quote comma\",", false, false},
      {"a\",\n\"b", false, true},       // a value separator inside
      {"a\",\n\"b", true, false},       // the loader keeps it in the last value
      {"a\"\n#b", false, true},         // a record end inside
      {"a\"\n#b", true, true},
      {"a\",\n", false, true},          // with the separator written after it
      {",\n\"starts", false, false},    // the opening quote is no part of a separator
      {"\n#comment", false, false},     // nor of a record end
  };
  for (const unsafe_case& c : cases)
    EXPECT_EQ(out_batch_unsafe(c.text, c.last), c.unsafe) << c.text << " last " << c.last;
}

TEST(format, HeaderFieldLineCounts) {
  const std::pair<const char*, const char*> cases[] = {
      {"住所,3,1", "住所,03,1"}, {"氏名,12,0", "氏名,12,0"}, {"住所,03,1", "住所,03,1"},
      {"メモ,5,5", "メモ,05,5"}, {"x,0,1", "x,0,1"},
  };
  for (const auto& [given, written] : cases) EXPECT_EQ(header_field(given), written) << given;
}

TEST(format, HeaderText) {
  EXPECT_EQ(header_text("NEW.DB", {"氏名,1,0", "住所,3,1"}, {{"名前順", {1}}}),
            "#START\n#CREATE\n\"NEW.DB\"\n\"2\"\n\"氏名,01,0\"\n\"住所,03,1\"\n"
            "#MKINDEX\n\"名前順\"\n\"1\"\n");
  EXPECT_EQ(header_text("X", {"a,1,0", "b,1,0", "c,1,0"}, {{"i1", {3, 1}}, {"i2", {2}}}),
            "#START\n#CREATE\n\"X\"\n\"3\"\n\"a,01,0\"\n\"b,01,0\"\n\"c,01,0\"\n"
            "#MKINDEX\n\"i1\"\n\"3,1\"\n#MKINDEX\n\"i2\"\n\"2\"\n");
  EXPECT_EQ(header_text("X", {"a,1,0"}, {}), "#START\n#CREATE\n\"X\"\n\"1\"\n\"a,01,0\"\n");
}

}  // namespace
