// The record text file: the header and trailer lines byte for byte, and
// records written and read back (with and without the form's own header
// lines), the separator rules, the plain text of the import.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zor/record/rectext.h"

namespace {

// Narrow literals are Shift-JIS at run time.
const std::vector<rectext_field> kForm = {
    {"番号", 1, false}, {"氏名", 1, false}, {"内　容", 10, true}, {"住所", 2, false}};

std::vector<std::string_view> views(const std::vector<std::string>& v) {
  return std::vector<std::string_view>(v.begin(), v.end());
}

std::vector<std::string> normalized(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const std::string& s : v) out.push_back(rectext_value(s));
  return out;
}

TEST(rectext, HeaderAndTrailerLinesByteForByte) {
  rectext_style s;
  // 内　容 is 6 bytes: 33 fill bytes, four separators and one byte more.
  EXPECT_EQ(rectext_header(s, 2, kForm[2]),
            std::string(24, '#') + "▼(10)<<No. 2 内　容>>" + std::string(33, '#') + "\n");
  EXPECT_EQ(rectext_header(s, 1, kForm[0]),
            std::string(24, '#') + "◎( 1)<<No. 1 番号>>" + std::string(35, '#') + "\n");
  EXPECT_EQ(rectext_trailer(s), std::string(79, '#') + "\n");
  // A name of 39 bytes or more gets no fill.
  rectext_field longer{std::string(41, 'n'), 3, false};
  EXPECT_EQ(rectext_header(s, 12, longer), std::string(24, '#') + "◎( 3)<<No.12 " + longer.name + ">>\n");
  s.mark = "*";
  EXPECT_EQ(rectext_header(s, 4, kForm[3]).substr(24, 5), "*( 2)");
}

TEST(rectext, ADoubleByteSeparatorIsNeverSplitByTheFill) {
  rectext_style s;
  s.separator = "＃＃＃＃";  // 8 bytes, four characters
  const std::string sep3 = s.separator + s.separator + s.separator;
  struct c {
    std::size_t name_bytes;
    std::string fill;
  };
  const c cases[] = {
      {38, ""},                       // one byte left: it would split "＃"
      {37, "＃"},                      // two bytes
      {36, "＃"},                      // three: one fewer
      {31, s.separator},              // exactly one separator
      {30, s.separator},              // nine: a separator, and the one byte dropped
      {29, s.separator + "＃"},
  };
  for (const c& k : cases) {
    rectext_field f{std::string(k.name_bytes, 'a'), 1, true};
    EXPECT_EQ(rectext_header(s, 1, f), sep3 + "▼( 1)<<No. 1 " + f.name + ">>" + k.fill + "\n") << k.name_bytes;
  }
  // Nine separators and the first 7 bytes cut to 6 (three characters).
  std::string trailer;
  for (int i = 0; i < 9; ++i) trailer += s.separator;
  EXPECT_EQ(rectext_trailer(s), trailer + "＃＃＃\n");
}

TEST(rectext, RecordsWrittenAndReadBackAreEqual) {
  rectext_style hashes;
  rectext_style wide;
  wide.separator = "＃＃＃＃";
  rectext_style padded;
  padded.separator = "ab      ";  // S=ab: blanks to 8
  const std::vector<std::vector<std::string>> records = {
      {"00001\n", "山田 太郎\n", "一行目\n二行目\n", "東京都\n新宿区\n"},
      {"", "", "", ""},                                                  // every field empty
      {"00002\n", "abc", "no final line end", "x\n\n\n"},                 // missing and empty last lines
      {"00003\n", "########\n", "above\n########\nbelow ######## more\n", "\n"},  // the separator itself
      {"00004\n", "＃＃＃＃\n", "＃＃＃＃＃＃＃＃\n", "ab      x\n"},
      {"00005\n", "\t tab\n", std::string(3000, 'z') + "\n", "表示\n"},  // 表 holds the byte 5C
  };
  for (const rectext_style* s : {&hashes, &wide, &padded}) {
    for (const auto& r : records) {
      std::string text = rectext_write(views(r), kForm, *s, true);
      std::vector<std::string> back;
      ASSERT_EQ(rectext_read(text, kForm, *s, false, back), RECTEXT_OK) << text;
      EXPECT_EQ(back, normalized(r)) << text;
    }
  }
}

TEST(rectext, WithoutHeadersOnlyTheTextsAreWritten) {
  rectext_style s;
  std::vector<std::string> r = {"1", "", "a\nb\n", "c\n"};
  EXPECT_EQ(rectext_write(views(r), kForm, s, false), "1\n\na\nb\nc\n");
}

TEST(rectext, OtherSeparatorLinesSplitByTheSeparatorRule) {
  rectext_style s;
  struct c {
    const char* text;
    std::vector<std::string> values;
  };
  const c cases[] = {
      // Hand-made lines: anything after the separator on its line goes.
      {"notes before\n######## one\nA\n######## two\nB\n########\nC\nC2\n########\nD\n########\n",
       {"A\n", "B\n", "C\nC2\n", "D\n"}},
      // A separator inside a line ends the value there.
      {"########\nA########dropped\nB\n########\n\n########\nD\n########\nafter the end\n",
       {"A\n", "B\n", "\n", "D\n"}},
      // A header line of another form (other names) still splits.
      {"########################◎( 1)<<No. 1 X>>###\n1\n########\n2\n########\n3\n########\n4\n########\n",
       {"1\n", "2\n", "3\n", "4\n"}},
  };
  for (const c& k : cases) {
    std::vector<std::string> back;
    ASSERT_EQ(rectext_read(k.text, kForm, s, false, back), RECTEXT_OK) << k.text;
    EXPECT_EQ(back, k.values) << k.text;
  }
}

TEST(rectext, TooFewSeparators) {
  rectext_style s;
  std::vector<std::string> r = {"1\n", "2\n", "3\n", "4\n"};
  std::string text = rectext_write(views(r), kForm, s, true);
  std::vector<std::string> back;
  // Each header line removed in turn, and the trailer.
  for (std::size_t line = 0, at = 0; at < text.size(); ++line) {
    std::size_t end = text.find('\n', at) + 1;
    if (text.compare(at, 8, "########") == 0) {
      std::string cut = text.substr(0, at) + text.substr(end);
      EXPECT_EQ(rectext_read(cut, kForm, s, false, back), RECTEXT_FEW_SEPARATORS) << line;
    }
    at = end;
  }
  EXPECT_EQ(rectext_read("", kForm, s, false, back), RECTEXT_FEW_SEPARATORS);
}

TEST(rectext, ThePlainTextOfTheImport) {
  rectext_style s;
  std::vector<std::string> back;
  ASSERT_EQ(rectext_read("a letter\nof two lines", kForm, s, true, back), RECTEXT_OK);
  EXPECT_EQ(back, (std::vector<std::string>{"\n", "\n", "a letter\nof two lines\n", "\n"}));
  EXPECT_EQ(rectext_read("a letter\n", kForm, s, false, back), RECTEXT_FEW_SEPARATORS);
  const std::vector<rectext_field> fixed_only = {{"A", 1, false}, {"B", 2, false}};
  EXPECT_EQ(rectext_read("a letter\n", fixed_only, s, true, back), RECTEXT_FEW_SEPARATORS);
}

TEST(rectext, TheSeparatorIsFoundAtCharacterBoundariesOnly) {
  rectext_style s;
  s.separator = "＃＃＃＃";  // 81 94 81 94 81 94 81 94
  // 88 81 | 94 81 | 94 81 | 94 81 | 94 41: the separator's bytes from the
  // first character's second byte on, across five characters.
  const std::string inside = "\x88\x81\x94\x81\x94\x81\x94\x81\x94\x41";
  std::string sep_line = s.separator + "\n";
  std::string text = sep_line + inside + "\n" + sep_line + "b\n" + sep_line + "c\n" + sep_line + "d\n" + sep_line;
  std::vector<std::string> back;
  ASSERT_EQ(rectext_read(text, kForm, s, false, back), RECTEXT_OK);
  EXPECT_EQ(back, (std::vector<std::string>{inside + "\n", "b\n", "c\n", "d\n"}));
}

TEST(rectext, BytesTheRecordCannotHoldBecomeTheGetaMark) {
  EXPECT_EQ(rectext_value(std::string("a\0b\xFF", 4)), "a〓b〓\n");
  EXPECT_EQ(rectext_value(""), "\n");
  EXPECT_EQ(rectext_value("x\n"), "x\n");
}

}  // namespace
