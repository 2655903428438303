/*
 * Checks the display text, the cutting into records and the board table against literal expected
 * results. The display and record tests start from board_message() and change the members a case
 * is about. Message strings are Shift-JIS, so a kanji counts as two bytes in the sizes below, and
 * the display tests convert to UTF-8 before comparing with u8 literals. The board tests parse
 * table text held in memory and then look names up in it.
 */
#include "tools/vanlog/vlrecord.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/sjis/sjis.h"
#include "tools/vanlog/boardfile.h"

namespace {

// Stored as a record this takes 62 bytes: date 15, title 6, text 13, registration number 14,
// handle 8 and 6 terminators. That is far below the split limits.
vl_message board_message() {
  vl_message m;
  m.regno = "ＳＩＧ電 #0123";
  m.handle = "ABC12345";
  m.date = "93/11/23  12:34";
  m.lines_text = "  2";
  m.lines = 2;
  m.title = "  題名";
  m.kind = vl_kind::rb;
  m.text = "一行目\n二行目";
  return m;
}

TEST(VanlogDisplay, ShowsTheFixedLayout) {
  std::string stars(78, '*');
  EXPECT_EQ(sjis_to_utf8(vl_display(board_message())),
            u8"登録番号  ＝ＳＩＧ電 #0123\nハンドル名＝ABC12345\n日　　　付＝93/11/23  12:34\n"
            u8"行　　　数＝  2\nタ イ トル＝  題名\n閲覧タイプ＝ＲＢタイプ\n内　　　容＝\n一行目\n二行目\n" +
                stars + "\n");
  // The exact Shift-JIS bytes of a label.
  EXPECT_EQ(vl_display(board_message()).substr(0, 12), "\x93\x6f\x98\x5e\x94\xd4\x8d\x86  \x81\x81");

  vl_message cut = board_message();
  cut.kind = vl_kind::numeric;
  cut.cancelled = true;
  std::string shown = sjis_to_utf8(vl_display(cut));
  EXPECT_NE(shown.find(u8"閲覧タイプ＝数字タイプ\n"), std::string::npos);
  EXPECT_NE(shown.find(u8"二行目\n*** キャンセル ***\n*****"), std::string::npos);

  // A message without lines shows its header (or the no-data mark) alone.
  vl_message empty = board_message();
  empty.lines = 0;
  empty.text = "";
  empty.raw = VL_NO_DATA;
  shown = sjis_to_utf8(vl_display(empty));
  EXPECT_NE(shown.find(u8"内　　　容＝\n*** データなし ***\n*****"), std::string::npos);
}

TEST(VanlogRecords, FieldsInDatabaseOrder) {
  vl_message m = board_message();
  auto recs = vl_records_of(m, m.regno);
  ASSERT_EQ(recs.size(), 1u);
  auto f = recs[0].fields();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(std::string(f[0]), m.date);
  EXPECT_EQ(std::string(f[1]), m.title);
  EXPECT_EQ(std::string(f[2]), m.text);
  EXPECT_EQ(std::string(f[3]), m.regno);
  EXPECT_EQ(std::string(f[4]), m.handle);
  EXPECT_EQ(std::string(f[5]), "");

  // m.text is the same for all rows, so the third row shows that zero lines drop the text, and the
  // fourth that a mail header lifts that rule.
  struct row {
    const char* raw;
    long lines;
    bool mail_header;
    std::string want;
  } rows[] = {
      {"", 2, false, "一行目\n二行目"},
      {"#header\n", 2, false, "#header\n一行目\n二行目"},
      {VL_NO_DATA, 0, false, VL_NO_DATA},  // "(  0)": the mark alone
      {"#mail header\n\n", 0, true, "#mail header\n\n一行目\n二行目"},
  };
  for (const row& r : rows) {
    m.raw = r.raw;
    m.lines = r.lines;
    m.raw_is_mail = r.mail_header;
    EXPECT_EQ(vl_records_of(m, m.regno)[0].text, r.want) << r.raw;
  }
}

// Makes n lines of width bytes, each beginning with its number and filled up with w. The last has
// no line feed, so the size is n * (width + 1) - 1.
std::string numbered_lines(int n, int width) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    std::string line = std::to_string(i);
    line.resize(width, 'w');
    s += line + "\n";
  }
  s.pop_back();
  return s;
}

TEST(VanlogRecords, LongMessagesBecomeParts) {
  vl_message m = board_message();
  m.kind = vl_kind::numeric;
  m.text = numbered_lines(700, 60);  // 42699 bytes, 700 lines
  m.lines = 700;
  m.raw = "#raw header\n";
  auto parts = vl_records_of(m, m.regno);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].date, m.date + "{1}");
  EXPECT_EQ(parts[2].title, m.title + "{3}");
  EXPECT_EQ(parts[0].text.substr(0, 12), "#raw header\n");
  EXPECT_EQ(parts[1].text.substr(0, 3), "301");
  EXPECT_EQ(parts[2].text.substr(0, 3), "601");
  std::string joined;
  // The first two parts lost the line feed they ended in and the third never had one, so adding
  // one to each gives the message back plus a final line feed.
  for (const vl_record& r : parts) joined += r.text + "\n";
  EXPECT_EQ(joined, m.raw + m.text + "\n");

  // Below the split size it stays one record, even with many lines.
  m.text = numbered_lines(400, 20);
  // 400 * 21 - 1 is 8399 bytes, under the 25589 limit, so passing 300 lines alone does not split a
  // message.
  m.lines = 400;
  EXPECT_EQ(vl_records_of(m, m.regno).size(), 1u);
}

TEST(VanlogRecords, NoRecordPassesTheLargestSlot) {
  // A large kept header and a text under the split size would not fit in
  // one record together.
  vl_message m = board_message();
  m.kind = vl_kind::mail;
  m.raw = numbered_lines(200, 60);
  m.raw_is_mail = true;
  // The text has 23999 bytes in 240 lines, under both split limits, but with the 12199 bytes of
  // header it passes 32767.
  m.text = numbered_lines(240, 99);
  m.lines = 240;
  auto parts = vl_records_of(m, m.regno);
  ASSERT_GT(parts.size(), 1u);
  for (const vl_record& r : parts) EXPECT_LE(r.length(), VL_MAX_RECORD);

  // One line longer than a record is cut at a character start.
  m.raw.clear();
  m.text.clear();
  while (m.text.size() < 40000) m.text += "aaaaa漢";
  parts = vl_records_of(m, m.regno);
  std::string joined;
  for (const vl_record& r : parts) {
    EXPECT_LE(r.length(), VL_MAX_RECORD);
    std::string utf8;
    EXPECT_TRUE(sjis_to_utf8_strict(r.text, utf8));
    joined += r.text;
  }
  // The text holds no line feed, so nothing is trimmed and the parts join without a separator.
  EXPECT_EQ(joined, m.text);
}

TEST(VanlogRecords, BoardOfRegistrationNumber) {
  std::string b;
  ASSERT_TRUE(vl_board_of("ＳＩＧ電 #0123", b));
  EXPECT_EQ(b, "ＳＩＧ電");
  // What follows the "#", here with a blank at the end, does not matter.
  ASSERT_TRUE(vl_board_of("メイル #0012345 ", b));
  EXPECT_EQ(b, "メイル");
  EXPECT_FALSE(vl_board_of("0128/0456　ＳＩＧ", b));
}

TEST(VanlogBoards, ReadsEntriesAndTheOtherRule) {
  vl_board_table t;
  std::string detail;
  ASSERT_EQ(vl_parse_board_text("; comment\n\nＳＩＧ電=sig\nその他=first\nＦＯＲＵ=\\tmp\\forum\n"
                                "その他=last\n\x1A",
                                t, &detail),
            vl_board_status::ok);
  EXPECT_EQ(vl_board_db(t, "ＳＩＧ電"), "sig");
  EXPECT_EQ(vl_board_db(t, "ＦＯＲＵ"), "\\tmp\\forum");
  EXPECT_EQ(vl_board_db(t, "ＳＩＧ電子"), "last");  // compared exactly
  // The text has two その他 entries, and the later one counts.
  EXPECT_EQ(vl_board_db(t, "その他"), "last");

  setenv("ZOR", "/opt/zor", 1);
  ASSERT_EQ(vl_parse_board_text("A=a\n", t, &detail), vl_board_status::ok);
  // Parsing again drops the earlier その他 entry. Without such an entry the name SONOTA is used, put
  // under the ZOR directory when that variable is set.
  EXPECT_EQ(vl_board_db(t, "B"), "/opt/zor\\SONOTA");
  unsetenv("ZOR");
  ASSERT_EQ(vl_parse_board_text("A=a\n", t, &detail), vl_board_status::ok);
  EXPECT_EQ(vl_board_db(t, "B"), "SONOTA");
}

TEST(VanlogBoards, RefusesBadFiles) {
  vl_board_table t;
  std::string detail;
  EXPECT_EQ(vl_parse_board_text("A=a\nno equal sign\n", t, &detail), vl_board_status::no_equal);
  EXPECT_EQ(vl_parse_board_text("その他=\n", t, &detail), vl_board_status::no_other);
  std::string many;
  for (int i = 0; i < 100; ++i) many += "B" + std::to_string(i) + "=db\n";
  // A table takes 100 entries; the 101st is refused.
  EXPECT_EQ(vl_parse_board_text(many, t, &detail), vl_board_status::ok);
  EXPECT_EQ(vl_parse_board_text(many + "X=x\n", t, &detail), vl_board_status::too_many);
  // A directory two levels deep must exist; one level is not checked.
  EXPECT_EQ(vl_parse_board_text("A=\\no_such_dir_zor\\deeper\\db\n", t, &detail), vl_board_status::no_dir);
  EXPECT_EQ(detail, "\\no_such_dir_zor\\deeper");
  EXPECT_EQ(vl_parse_board_text("A=no_such_dir_zor\\db\n", t, &detail), vl_board_status::ok);
  EXPECT_EQ(vl_read_board_file("/no/such/board/file", t, &detail), vl_board_status::cannot_open);
}

}  // namespace
