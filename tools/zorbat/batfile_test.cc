/*
 * Exercises the reader and writer of batch definition files on text held in memory, without
 * opening a database. cut_all cuts a complete text and serves as the reference; cut_in_pieces cuts
 * the same text through a refilled window and has to give the same records and error codes. The
 * list tests feed what bat_put_value writes back into cut_all, so the writer and the cutter are
 * held to one set of delimiter rules. Japanese literals have to be compiled to Shift-JIS, since
 * they are compared byte for byte with the module's output. The random tests use fixed seeds, so a
 * failing round comes back on the next run.
 */
#include "tools/zorbat/batfile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Copies the views into strings of their own, because the next cut refills rec.values and a
// refilled window moves the text they point into.
std::vector<std::string> values_of(const bat_record& r) {
  return {r.values.begin(), r.values.end()};
}

// The first message is spelled in hex bytes so that the encoding itself is tested. The Japanese
// literals below could agree with the module's text in another encoding too, if both were compiled
// the same way.
TEST(BatMessages, AreShiftJisBytes) {
  // メモリーがいっぱいです。
  EXPECT_EQ(bat_message(23, ""),
            "\n\x83\x81\x83\x82\x83\x8A\x81\x5B\x82\xAA\x82\xA2\x82\xC1\x82\xCF\x82\xA2\x82\xC5"
            "\x82\xB7\x81\x42\n");
  EXPECT_EQ(bat_message(24, "INDEX"), "\nこのコマンド[INDEX]はありません。\n");
  EXPECT_EQ(bat_message(40, "25590"), "\n登録最大値[ 25590 ]ﾊﾞｲﾄをこえました。\n");
  // The argument completes the verb of the message: "足" gives 足りません (too few), while "あ" gives
  // ありません (none at all).
  EXPECT_EQ(bat_message(20, "足"), "\nフィールド・データの[ \",+改行+\" ]部分が足りません。\n");
  EXPECT_EQ(bat_message(44, ""), "");
}

TEST(BatFieldDefs, AcceptsAndStoresTwoDigitLines) {
  bat_def_check st;
  field_def d;
  std::string stored;
  bat_err err;
  ASSERT_TRUE(bat_check_field_def("住所,3,1", st, d, stored, err));
  EXPECT_EQ(stored, "住所,03,1");
  EXPECT_EQ(d.name, "住所");
  ASSERT_TRUE(bat_check_field_def("番号,01,6", st, d, stored, err));
  EXPECT_EQ(stored, "番号,01,6");
  ASSERT_TRUE(bat_check_field_def("メモ,12,5", st, d, stored, err));
  EXPECT_EQ(stored, "メモ,12,5");
  // The tally runs over all three definitions: 3 + 1 + 12 lines.
  EXPECT_EQ(st.total_lines, 16);
  EXPECT_TRUE(st.have_serial);
}

TEST(BatFieldDefs, RefusesEachBadDefinition) {
  struct row {
    const char* def;
    int code;
  };
  const row rows[] = {
      {"", 12},          {"a,1", 13},       {"abc", 13},    {"a,0,0", 10},
      {"a,x,0", 10},     {"a,-1,0", 10},    {"a,33,0", 16}, {"a,1,00", 14},
      {"a,1,", 14},      {"a,1,3", 42},     {"a,1,7", 42},  {"a,1,9", 42},
      {"a,1,x", 42},     {"a,1,1", 52},     {"a,1,5", 52},
  };
  for (const row& r : rows) {
    // A fresh tally for each row, so that lines or serial fields counted for one definition cannot
    // change the error of the next.
    bat_def_check st;
    field_def d;
    std::string stored;
    bat_err err;
    EXPECT_FALSE(bat_check_field_def(r.def, st, d, stored, err)) << r.def;
    EXPECT_EQ(err.code, r.code) << r.def;
  }
  bat_def_check st;
  field_def d;
  std::string stored;
  bat_err err;
  EXPECT_FALSE(bat_check_field_def(std::string(81, 'a'), st, d, stored, err));
  EXPECT_EQ(err.code, 12);
  // The 80-byte limit applies to the definition as written: 76 + 4 bytes just fit, although the
  // stored form with "01" is one byte longer.
  EXPECT_TRUE(bat_check_field_def(std::string(76, 'a') + ",1,0", st, d, stored, err));
}

TEST(BatFieldDefs, CountsLinesAndSerialFieldsAcrossDefinitions) {
  bat_def_check st;
  field_def d;
  std::string stored;
  bat_err err;
  ASSERT_TRUE(bat_check_field_def("a,30,1", st, d, stored, err));
  ASSERT_TRUE(bat_check_field_def("b,2,2", st, d, stored, err));
  // 30 + 2 lines already use up the limit of 32, so even a one-line field is refused.
  EXPECT_FALSE(bat_check_field_def("c,1,0", st, d, stored, err));
  EXPECT_EQ(err.code, 16);
  bat_def_check st2;
  ASSERT_TRUE(bat_check_field_def("b,1,2", st2, d, stored, err));
  // Attributes 2 and 6 both make a serial field, and a database may have only one; the line total
  // is no obstacle here.
  EXPECT_FALSE(bat_check_field_def("c,1,6", st2, d, stored, err));
  EXPECT_EQ(err.code, 43);
}

TEST(BatValues, FieldCountNumbersAndDateOption) {
  int n = 0;
  bat_err err;
  EXPECT_TRUE(bat_parse_field_count("32", n, err));
  EXPECT_EQ(n, 32);
  for (const char* bad : {"0", "33", "", "x", "-1", "1x"}) {
    EXPECT_FALSE(bat_parse_field_count(bad, n, err)) << bad;
    EXPECT_EQ(err.code, 10);
  }
  std::vector<int> nums;
  // A blank after a comma is accepted, and the numbers keep the order in which they were written.
  EXPECT_TRUE(bat_parse_numbers("3, 1,2", 3, 32, nums));
  EXPECT_EQ(nums, (std::vector<int>{3, 1, 2}));
  EXPECT_FALSE(bat_parse_numbers("", 3, 32, nums));
  EXPECT_FALSE(bat_parse_numbers("4", 3, 32, nums));
  EXPECT_FALSE(bat_parse_numbers("0", 3, 32, nums));
  EXPECT_FALSE(bat_parse_numbers("1,,2", 3, 32, nums));
  // Builds 33 numbers, one more than the limit of 32. With limit 0 the same list passes, which
  // also shows that a repeated field number is allowed.
  std::string many = "1";
  for (int i = 0; i < 32; ++i) many += ",1";
  EXPECT_FALSE(bat_parse_numbers(many, 3, 32, nums));
  EXPECT_TRUE(bat_parse_numbers(many, 3, 0, nums));

  int date = -1;
  EXPECT_TRUE(bat_parse_append("#APPEND", 3, date, err));
  EXPECT_EQ(date, 0);
  EXPECT_TRUE(bat_parse_append("#append(date=3)", 3, date, err));
  EXPECT_EQ(date, 3);
  for (const char* bad : {"#APPEND(DATE=4)", "#APPEND(DATE=0)", "#APPEND(DATE=)", "#APPENDX",
                          "#APPEND(DATE=2"}) {
    EXPECT_FALSE(bat_parse_append(bad, 3, date, err)) << bad;
    EXPECT_EQ(err.code, 38);
  }
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 105 and 0 stand for January 2005. The year is
  // cut to two digits and 05 is written as a blank and 5.
  t.tm_year = 105;
  t.tm_mon = 0;
  t.tm_mday = 9;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(bat_date_text(t), " 5/ 1/ 9   3: 4: 5");
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 20;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 10;
  EXPECT_EQ(bat_date_text(t), "26/12/20  23:59:10");
  EXPECT_EQ(bat_date_text(t).size(), static_cast<std::size_t>(BAT_DATE_FIELD_LEN));
}

// Cuts every record of text (which follows an #APPEND line).
int cut_all(std::string_view text, int fields, std::vector<std::vector<std::string>>& out,
            bat_err& err) {
  // more stays false and max_text stays 0: the text counts as complete, so a missing end is an
  // error and not BAT_NEED_MORE, and no length limit applies.
  bat_records rs = bat_records_at(text, 0, fields);
  bat_record rec;
  int r;
  while ((r = bat_next_record(rs, rec, err)) == 1) out.push_back(values_of(rec));
  return r;
}

TEST(BatRecords, CutsValuesAndEndLines) {
  // In the third value neither the quotes around q nor the quote, blank and comma form a
  // separator, which needs quote, comma, line end and quote in a row. In the second record the
  // opening quote before the line end and '#' is not taken as a closing one.
  std::string text =
      "ignored text\n\"a\",\n\"b\nb2\",\n\"c \"q\" ,\"\n#....[ 00001 ]\n"
      "\"\",\n\"\n#x\",\n\"z\"\n#END\nafter the end";
  std::vector<std::vector<std::string>> recs;
  bat_err err;
  ASSERT_EQ(cut_all(text, 3, recs, err), 0) << err.code;
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], (std::vector<std::string>{"a", "b\nb2", "c \"q\" ,"}));
  // A value that begins with a line end and '#' is a value.
  EXPECT_EQ(recs[1], (std::vector<std::string>{"", "\n#x", "z"}));
}

TEST(BatRecords, SurplusValuesJoinTheLastOne) {
  std::vector<std::vector<std::string>> recs;
  bat_err err;
  // Once the last field is reached, separators are no longer looked for and only a quote, line end
  // and '#' close the value. With two fields, the text from b to c therefore becomes one value.
  ASSERT_EQ(cut_all("\"a\",\n\"b\",\n\"c\"\n#END\n", 2, recs, err), 0);
  EXPECT_EQ(recs[0], (std::vector<std::string>{"a", "b\",\n\"c"}));
}

TEST(BatRecords, ReportsTheBrokenRecords) {
  struct row {
    const char* text;
    int code;
    const char* arg;
    std::size_t good;  // records cut before the error
  };
  // Four fields are expected. Lines before the first record are skipped, but after a record's end
  // line the next one has to open with a quote at once, hence error 51 for the x row. Error 46
  // covers both a text that stops after an end line and one that stops at the last closing quote.
  const row rows[] = {
      // A line end and '#' inside the third value ends the record early.
      {"\"a\",\n\"b\",\n\"c1\"\n#c2\",\n\"d\"\n#END\n", 20, "足", 0},
      {"\"a\"\n#\n", 20, "あ", 0},
      {"\"a\",\n\"b\",\n\"c\",\n\"d\"\n#\n\"a\",\n\"b\"\n#END\n", 20, "足", 1},
      {"\"a\",\n\"b\",\n\"c\",\n\"d\"\n#\nx\"a\"\n#END\n", 51, "x\"a\"", 1},
      {"\"a\",\n\"b\",\n\"c\",\n\"d\"\n#\n", 46, "#END", 1},
      {"\"a\",\n\"b\",\n\"c\",\n\"d\"", 46, "#END", 0},
      {"no quote at all\n", 51, "no quote at all", 0},
  };
  for (const row& r : rows) {
    std::vector<std::vector<std::string>> recs;
    bat_err err;
    EXPECT_EQ(cut_all(r.text, 4, recs, err), -1) << r.text;
    EXPECT_EQ(err.code, r.code) << r.text;
    EXPECT_EQ(err.arg, r.arg) << r.text;
    EXPECT_EQ(recs.size(), r.good) << r.text;
  }
}

TEST(BatRecords, AppendWithoutAnyRecordIsRefused) {
  // No opening quote after #APPEND: not an empty load but error 51, with
  // the line after #APPEND shown.
  const std::pair<const char*, const char*> rows[] = {
      {"\n#END\n", ""}, {"#END\n", "#END"}, {"no quote\n#END\n", "no quote"}, {"", ""}};
  // Before any opening quote is found, "#END" does not count as the end mark, so these texts fail
  // instead of giving zero records.
  for (const auto& [text, shown] : rows) {
    std::vector<std::vector<std::string>> recs;
    bat_err err;
    EXPECT_EQ(cut_all(text, 2, recs, err), -1) << text;
    EXPECT_EQ(err.code, 51) << text;
    EXPECT_EQ(err.arg, shown) << text;
  }
}

// Cuts text through a window that is fed `piece` bytes at a time and loses
// what was cut, as a file read in pieces is. The most the window held is
// in *peak.
int cut_in_pieces(std::string_view text, std::size_t piece, int fields, std::size_t max_text,
                  std::vector<std::vector<std::string>>& out, bat_err& err, std::size_t* peak) {
  // The window owns the bytes that rs.text and the values of a record point into, so each change
  // to it makes those views stale.
  std::string window(text.substr(0, piece));
  std::size_t fed = window.size();
  bat_records rs = bat_records_at(window, 0, fields);
  rs.more = fed < text.size();
  rs.max_text = max_text;
  bat_record rec;
  *peak = window.size();
  while (true) {
    int r = bat_next_record(rs, rec, err);
    if (r == 1) {
      out.push_back(values_of(rec));
      continue;
    }
    if (r != BAT_NEED_MORE) return r;
    // More text may be asked for only while some is left; otherwise the loop would append nothing
    // and could go round for ever.
    EXPECT_TRUE(rs.more);
    // The bytes before pos are done with. Erasing them and setting pos to 0 moves both by the same
    // amount, so the cut resumes at the same byte.
    window.erase(0, rs.pos);
    rs.pos = 0;
    window.append(text.substr(fed, piece));
    // Held at the text's size, because substr throws when its start lies beyond the end.
    fed = std::min(text.size(), fed + piece);
    *peak = std::max(*peak, window.size());
    // Set again after each refill, since erase and append change the length and may move the
    // buffer.
    rs.text = window;
    rs.more = fed < text.size();
  }
}

TEST(BatRecords, AWindowFedInPiecesCutsAsTheWholeText) {
  const std::string long_comment = "#" + std::string(5000, 'c');
  const std::string texts[] = {
      "ignored text\n\"a\",\n\"b\nb2\",\n\"c \"q\" ,\"\n#....[ 00001 ]\n"
      "\"\",\n\"\n#x\",\n\"z\"\n#END\nafter the end",
      "\"a\",\n\"b\",\n\"c\",\n\"d\"\n" + long_comment + "\n\"e\",\n\"f\"\n#end",
      "\"a\",\n\"b\",\n\"c1\"\n#c2\",\n\"d\"\n#END\n",
      "\"a\",\n\"b\",\n\"c\",\n\"d\"\n#\nx\"a\"\n#END\n",
      "\"a\",\n\"b\",\n\"c\",\n\"d\"\n#\n",
      "\"a\",\n\"b\"\n#\n\"c\",\n\"d\"",
      "no quote at all\n#END\n",
      std::string(3000, 'x') + "\n\"a\",\n\"b\",\n\"c\"\n#END",
  };
  for (const std::string& text : texts) {
    std::vector<std::vector<std::string>> whole;
    bat_err whole_err;
    int whole_r = cut_all(text, 3, whole, whole_err);
    // Pieces of 1 to 3 bytes split every separator and end mark, while 4096 takes most of these
    // texts in one go.
    for (std::size_t piece : {1, 2, 3, 5, 7, 64, 4096}) {
      std::vector<std::vector<std::string>> cut;
      bat_err err;
      std::size_t peak = 0;
      EXPECT_EQ(cut_in_pieces(text, piece, 3, 0, cut, err, &peak), whole_r) << piece << ": " << text;
      EXPECT_EQ(cut, whole) << piece << ": " << text;
      EXPECT_EQ(err.code, whole_err.code) << piece << ": " << text;
      // With error 51 only the code has to agree; the line shown may differ when the text arrives
      // in pieces.
      if (err.code != 51) {
        EXPECT_EQ(err.arg, whole_err.arg) << piece << ": " << text;
      }
      if (piece <= 64) {  // skipped text and long end lines are not kept
        // Two of the texts hold a run of 3000 or 5000 bytes outside the records. Keeping such a
        // run would push the peak far above this bound.
        EXPECT_LE(peak, 64 + piece) << piece << ": " << text;
      }
    }
  }
}

TEST(BatRecords, RandomTextsCutInPiecesAsWhole) {
  // Texts made of the bytes the cut looks at, so that delimiters fall on
  // every piece boundary; the window must cut them as the whole text does.
  const char alphabet[] = {'"', '"', ',', '\n', '\n', '#', 'E', 'N', 'D', 'a', '\x95', '\x5C'};
  std::mt19937 rng(20261220);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t len = rng() % 120;
    for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % sizeof alphabet];
    // About half the texts get a proper end, so that complete loads are compared as well as
    // errors.
    if (rng() % 2) text += "\"\n#END\n";
    int fields = 1 + static_cast<int>(rng() % 3);
    std::vector<std::vector<std::string>> whole, cut;
    bat_err whole_err, err;
    int whole_r = cut_all(text, fields, whole, whole_err);
    std::size_t peak = 0;
    std::size_t piece = 1 + rng() % 17;
    ASSERT_EQ(cut_in_pieces(text, piece, fields, 0, cut, err, &peak), whole_r) << piece << ": " << text;
    ASSERT_EQ(cut, whole) << piece << ": " << text;
    ASSERT_EQ(err.code, whole_err.code) << piece << ": " << text;
  }
}

TEST(BatRecords, ARecordLongerThanTheLimitIsRefusedBeforeItIsWhole) {
  std::string text = "\"a\",\n\"" + std::string(100000, 'v') + "\"\n#END\n";
  std::vector<std::vector<std::string>> recs;
  bat_err err;
  std::size_t peak = 0;
  EXPECT_EQ(cut_in_pieces(text, 1000, 2, 25590, recs, err, &peak), -1);
  EXPECT_EQ(err.code, 40);
  EXPECT_EQ(err.arg, "25590");
  // The refusal has to come within two pieces of the limit, long before the 100000 bytes are held.
  EXPECT_LT(peak, 25590u + 2000);
  // Within the limit it is cut whole.
  text = "\"a\",\n\"" + std::string(25580, 'v') + "\"\n#END\n";
  recs.clear();
  ASSERT_EQ(cut_in_pieces(text, 1000, 2, 25590, recs, err, &peak), 0) << err.code;
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0][1].size(), 25580u);
}

TEST(BatText, RefusesWhatIsNotText) {
  using namespace std::string_literals;
  long line = 0;
  EXPECT_TRUE(bat_text_valid("#START\n表示\nｶﾅ\n", &line));
  // The s suffix keeps the NUL inside the first string, which a plain literal would end at. The
  // others hold a lead byte with nothing behind it, a byte that begins no character, and a lead
  // byte followed by a blank, which is no trail byte.
  const std::string bad[] = {"ab\ncd\nx\0y"s, "ab\ncd\nx\x81"s, "ab\ncd\n\xFF"s, "ab\ncd\n\x81\x20"s};
  for (const std::string& b : bad) {
    // Cleared each time, so that the 3 left by the row before cannot pass for a fresh result.
    line = 0;
    EXPECT_FALSE(bat_text_valid(b, &line));
    EXPECT_EQ(line, 3);
  }
}

TEST(BatList, DecorationEscapes) {
  bat_list_ctx ctx{"ADDR", "名前順"};
  std::string out;
  // Field names are not allowed here, so \f stays as written, like the unknown \x and the
  // backslash at the very end.
  bat_put_deco(out, bat_compile("[\\c]\\d/\\i\\n\\f\\x\\", false), 7, ctx, "F");
  EXPECT_EQ(out, "[0007]ADDR/名前順\n\\f\\x\\");
  out.clear();
  bat_put_deco(out, bat_compile("\\f:", true), 1, ctx, "氏名");
  EXPECT_EQ(out, "氏名:");
  out.clear();
  // The second byte of 表 is a backslash code; it escapes nothing.
  bat_put_deco(out, bat_compile("表n表c", true), 1, ctx);
  EXPECT_EQ(out, "表n表c");
}

TEST(BatList, ValueQuoting) {
  std::string out;
  bat_put_value(out, "a\",\n\"b\"\n#c\"d", nullptr, nullptr);
  EXPECT_EQ(out, "a\",\n \"b\"\n #c\"d");
  out.clear();
  // An empty dq differs from a null one: it deletes the quotes of the value. The two quotes of the
  // separator stay, and its line end still becomes the cr text, with the blank kept before the
  // second quote.
  std::string cr = "<br>", dq = "";
  bat_put_value(out, "x\"y\nz\",\n\"w", &cr, &dq);
  EXPECT_EQ(out, "xy<br>z\",<br> \"w");
  out.clear();
  bat_put_value(out, "表\"", nullptr, nullptr);
  EXPECT_EQ(out, "表\"");
}

// Values written with the list decorations of a batch file read back as the
// same values, but for the blanks that keep the delimiters apart.
TEST(BatList, ListReadsBackAsRecords) {
  std::mt19937 rng(4);
  const std::string alphabet[] = {"\"", ",", "\n", "#", "a", "表"};
  for (int round = 0; round < 300; ++round) {
    int fields = 1 + static_cast<int>(rng() % 4);
    int records = 1 + static_cast<int>(rng() % 4);
    std::vector<std::vector<std::string>> want;
    // The list is framed as #LIST would write it for reading back: a quote at each end of a
    // record, a separator between values, and a '#' line between records.
    std::string list = "\"";
    for (int r = 0; r < records; ++r) {
      if (r > 0) list += "\n#\n\"";
      want.emplace_back();
      for (int f = 0; f < fields; ++f) {
        std::string v;
        for (int k = rng() % 8; k > 0; --k) v += alphabet[rng() % 6];
        if (f > 0) list += "\",\n\"";
        std::string w;
        bat_put_value(w, v, nullptr, nullptr);
        // Blanks are needed in three cases only: a separator inside the value, a quote with a line
        // end and '#', or a quote, comma and line end at the very end, which the closing quote
        // would turn into a separator. Every other value has to come out unchanged.
        bool plain = v.find("\",\n\"") == std::string::npos &&
                     v.find("\"\n#") == std::string::npos &&
                     !(v.size() >= 3 && v.compare(v.size() - 3, 3, "\",\n") == 0);
        if (plain) {
          EXPECT_EQ(w, v);
        }
        list += w;
        // The written form is what has to come back, since the added blanks are not removed on
        // reading.
        want.back().push_back(w);
      }
      list += "\"";
    }
    list += "\n#END\n";
    std::vector<std::vector<std::string>> got;
    bat_err err;
    ASSERT_EQ(cut_all(list, fields, got, err), 0) << list;
    EXPECT_EQ(got, want) << list;
  }
}

// A delimiter that begins with the closing quote of a separator inside the
// value, and a lead byte that is not followed by a trail byte, are quoted
// like any other: each record reads back with its two values.
TEST(BatList, DelimitersAfterSeparatorsAndLoneLeadBytes) {
  struct row {
    const char* value;
    const char* written;
  };
  // One quote can take part in two delimiters: in the first row it ends a separator and also
  // begins an end mark, so a blank goes in before it and another before the '#'. In the last two
  // rows the byte after \x81 is a quote, which is no trail byte, so it still counts as syntax.
  const row rows[] = {
      {"\",\n\"\n#x", "\",\n \"\n #x"},
      {"a\",\n\",\n", "a\",\n \",\n "},
      {"\",\n\",\n\"", "\",\n \",\n \""},
      {"\x81\"\n#", "\x81\"\n #"},
      {"\x81\",\n\"b", "\x81\",\n \"b"},
  };
  for (const row& r : rows) {
    std::string w;
    bat_put_value(w, r.value, nullptr, nullptr);
    EXPECT_EQ(w, r.written) << r.value;
    std::vector<std::vector<std::string>> got;
    bat_err err;
    ASSERT_EQ(cut_all("\"" + w + "\",\n\"z\"\n#END\n", 2, got, err), 0) << r.value;
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{w, "z"}})) << r.value;
  }
  // The second quote of a separator is not a quote of the value: #DQ
  // leaves it.
  std::string out, dq = "'";
  bat_put_value(out, "\",\n\"q\"", nullptr, &dq);
  EXPECT_EQ(out, "\",\n \"q'");
}

TEST(BatList, ReadsTheBlock) {
  const std::vector<std::string> names = {"氏名", "住所"};
  auto read = [&](const std::string& text, bat_list& l, bat_err& err) {
    // The reader only views text, which lives as long as the call; the list keeps strings of its
    // own and can be examined afterwards.
    bat_reader r{text, 0, 0};
    return bat_read_list(r, 2, names, l, err);
  };
  bat_list l;
  bat_err err;
  ASSERT_TRUE(read("\"all\"\n#END\n", l, err));
  EXPECT_TRUE(l.all);
  // Without #TOP, the default decoration is a rule of 77 hyphens that includes its line end.
  EXPECT_EQ(l.top, std::string(77, '-') + "\n");
  EXPECT_EQ(l.fldname, names);
  EXPECT_FALSE(l.have_cr || l.have_dq);

  bat_list m;
  ASSERT_TRUE(read("\"2,1\"\n#left\n\"<\"\n#DQ\n\"\"\n#FLDNAME\n\"N\"\n\"A\"\n#END\n", m, err));
  EXPECT_EQ(m.fields, (std::vector<int>{2, 1}));
  EXPECT_EQ(m.left, "<");
  // have_dq tells an empty replacement, which deletes quotes, from a #DQ that was not given.
  EXPECT_TRUE(m.have_dq);
  EXPECT_EQ(m.dq, "");
  EXPECT_EQ(m.fldname, (std::vector<std::string>{"N", "A"}));

  std::string fourteen = "\"1\"\n";
  // Fourteen sub-commands are one more than BAT_MAX_SUBCOMMANDS, even though each repeats the same
  // valid one.
  for (int i = 0; i < 14; ++i) fourteen += "#MID\n\"x\"\n";
  struct row {
    std::string text;
    int code;
  };
  // Error 8 means the text ran out, whether a value or "#END" was still due. #FLDNAME wants a name
  // for each of the two database fields even when one is listed, so its row fails on "#END", which
  // is not a quoted value.
  const row rows[] = {
      {"", 8},
      {"1\n#END\n", 32},
      {"\"3\"\n#END\n", 32},
      {"\"\"\n#END\n", 32},
      {"\"1\"\n#TOP\n", 8},
      {"\"1\"\n#TOP\n\"x\"\n", 8},
      {"\"1\"\n#BOTTOM\n\"x\"\n#END\n", 24},
      {"\"1\"\n#TOP\nx\n#END\n", 35},
      {"\"1\"\n#MID\n\"" + std::string(91, 'x') + "\"\n#END\n", 39},
      {"\"1\"\n#TOP\n\"" + std::string(161, 'x') + "\"\n#END\n", 39},
      {"\"1\"\n#FLDNAME\n\"N\"\n#END\n", 35},
      {fourteen + "#END\n", 46},
  };
  for (const row& r : rows) {
    bat_list x;
    EXPECT_FALSE(read(r.text, x, err)) << r.text;
    EXPECT_EQ(err.code, r.code) << r.text;
  }
  bat_list y;
  // The longest #TOP text that passes; the 161 bytes in the table above are refused.
  EXPECT_TRUE(read("\"1\"\n#TOP\n\"" + std::string(160, 'x') + "\"\n#END\n", y, err));
}

TEST(BatArgs, Options) {
  struct row {
    std::vector<const char*> argv;
    bat_action action;
    bool big, test;
    int order;
  };
  // A leading slash begins a path and not an option, and "-tm" counts as -m alone. Three options
  // before the file give the usage text although each is valid by itself.
  const row rows[] = {
      {{"zorbat", "a.bat"}, bat_action::run, false, false, -1},
      {{"zorbat", "/tmp/a.bat"}, bat_action::run, false, false, -1},
      {{"zorbat", "-m", "-T", "a.bat"}, bat_action::run, true, true, -1},
      {{"zorbat", "-o2", "a.bat"}, bat_action::run, false, false, 2},
      {{"zorbat", "-tm", "a.bat"}, bat_action::run, true, false, -1},
      {{"zorbat", "-s"}, bat_action::summary, false, false, -1},
      {{"zorbat"}, bat_action::usage, false, false, -1},
      {{"zorbat", "-?"}, bat_action::usage, false, false, -1},
      {{"zorbat", "-o3", "a.bat"}, bat_action::usage, false, false, -1},
      {{"zorbat", "-o", "a.bat"}, bat_action::usage, false, false, -1},
      {{"zorbat", "-m"}, bat_action::usage, true, false, -1},
      {{"zorbat", "-m", "-t", "-o1", "a.bat"}, bat_action::usage, false, false, -1},
      {{"zorbat", "-x", "a.bat"}, bat_action::usage, false, false, -1},
  };
  for (const row& r : rows) {
    bat_options o;
    // No null pointer follows the last argument in these vectors, so argc is the only bound the
    // parser can rely on.
    EXPECT_EQ(bat_parse_args(static_cast<int>(r.argv.size()), r.argv.data(), o), r.action)
        << r.argv.back();
    // Option values are compared for runs only; in the usage and summary rows those columns have
    // no effect.
    if (r.action != bat_action::run) continue;
    EXPECT_EQ(o.big, r.big);
    EXPECT_EQ(o.test, r.test);
    EXPECT_EQ(o.order, r.order);
    // Searched for as a part of the name, so that the row with a directory passes the same check.
    EXPECT_NE(o.file.find("a.bat"), std::string::npos);
  }
  EXPECT_NE(bat_summary_text().find(std::string(69, '-') + "\n(*1)"), std::string::npos);
}

}  // namespace
