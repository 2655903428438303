#include "tools/vanlog/logparse.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"

namespace {

// A fixture log from testdata/ (UTF-8 there), as the Shift-JIS text the
// program reads.
std::string fixture(const std::string& name) {
  const char* src = std::getenv("ZOR_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/tools/vanlog/testdata/" + name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  std::string sjis;
  EXPECT_TRUE(in.good() || in.eof()) << path;
  EXPECT_TRUE(text_decode(raw.str(), sjis)) << path;
  EXPECT_FALSE(sjis.empty()) << path;
  return sjis;
}

std::vector<vl_message> read_all(std::string_view log, vl_options opt, vl_result* last = nullptr) {
  vl_reader r(log, opt);
  std::vector<vl_message> out;
  vl_message m;
  vl_result res;
  while ((res = r.next(m)) == vl_result::message) out.push_back(m);
  if (last) *last = res;
  return out;
}

std::string lines(const char* prefix, int from, int to) {
  std::string s;
  char buf[16];
  for (int i = from; i <= to; ++i) {
    std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
    if (!s.empty()) s += '\n';
    s += buf;
  }
  return s;
}

struct expect_msg {
  std::string regno, handle, date, lines_text;
  long lines;
  std::string title;
  vl_kind kind;
  std::string text, raw;
  bool cancelled;
};

void check(const std::vector<vl_message>& got, const std::vector<expect_msg>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(std::string(what) + " message " + std::to_string(i) + " " + sjis_to_utf8(want[i].regno));
    const vl_message& g = got[i];
    const expect_msg& w = want[i];
    EXPECT_EQ(sjis_to_utf8(g.regno), sjis_to_utf8(w.regno));
    EXPECT_EQ(g.handle, w.handle);
    EXPECT_EQ(g.date, w.date);
    EXPECT_EQ(sjis_to_utf8(g.lines_text), sjis_to_utf8(w.lines_text));
    EXPECT_EQ(g.lines, w.lines);
    EXPECT_EQ(sjis_to_utf8(g.title), sjis_to_utf8(w.title));
    EXPECT_EQ(g.kind, w.kind);
    EXPECT_EQ(sjis_to_utf8(g.text), sjis_to_utf8(w.text));
    EXPECT_EQ(sjis_to_utf8(g.raw), sjis_to_utf8(w.raw));
    EXPECT_EQ(g.cancelled, w.cancelled);
  }
}

const std::string X80(80, 'x');
const std::string Y80(80, 'y');
constexpr vl_kind RB = vl_kind::rb, NUM = vl_kind::numeric, MAIL = vl_kind::mail;

TEST(LogParse, BoardMessagesReadInRbMode) {
  check(read_all(fixture("rb.log"), {}),
        {
            {"ＳＩＧ電 #0123", "ABC12345", "93/ 1/ 5   9: 7", "  3", 3, "  はじめての投稿", RB,
             "一行目です。\n二行目です。\n三行目です。", "", false},
            // 80 bytes take two screen lines in RB mode.
            {"ＳＩＧ電 #0124", "DEF67890", "93/11/23  12:34", "  3", 3, "  長い行", RB, X80 + "\n最後の行",
             "", false},
            // A text line beginning with "#" that looks like a start stays text.
            {"ＳＩＧ電 #0012", "GHI11111", "93/11/24  10: 0", "  3", 3, "  シャープで始まる行", RB,
             "本文一\n#含む　行です\n本文三", "", false},
            {"ＳＩＧ電 #12345", "JKL22222", "93/11/25  10: 0", "  1", 1, "  五桁", RB, "五桁の番号", "",
             false},
            {"ＳＩＧ電 #0127", "MNO33333", "93/11/25  10: 0", "  0", 0, "  空の投稿", RB, "", VL_NO_DATA,
             false},
            // Without a line count: the header is the number, the date is
            // widened, the lines are counted.
            {"0128/0456　ＳＩＧ電子工作", "PQR44444", "93/11/26  13:45", VL_NO_DATA, 2, "  行数なし", RB,
             "行数のない本文\n二行目", "", false},
        },
        "rb.log");
}

TEST(LogParse, FullBoardNameAndProtectedHeader) {
  vl_options opt;
  opt.full_name = true;
  opt.protect = true;
  auto got = read_all(fixture("rb.log"), opt);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(sjis_to_utf8(got[0].regno), u8"ＳＩＧ電子工作 #0123");
  EXPECT_EQ(sjis_to_utf8(got[0].raw),
            u8"#0123/0456　ＳＩＧ電子工作\n★タイトル (ABC12345)  93/01/05  09:07 (  3)\n  はじめての投稿  \n★内容\n");
  // The "(  0)" message keeps its header alone.
  EXPECT_EQ(sjis_to_utf8(got[4].raw),
            u8"#0127/0456　ＳＩＧ電子工作\n★タイトル (MNO33333)  93/11/25  10:00 (  0)\n  空の投稿\n");
}

TEST(LogParse, BoardMessagesReadByNumber) {
  check(read_all(fixture("numeric.log"), {}),
        {
            // 80 bytes are one line when read by number.
            {"ＦＯＲＵ #0200", "NUM00001", "93/12/ 1  20:15", "  2", 2, "  短い数字読み", NUM,
             Y80 + "\n二行目", "", false},
            // Pages joined, counters and prompts removed.
            {"ＦＯＲＵ #0201", "NUM00002", "93/12/ 1  20:16", " 30", 30, "  ページのある投稿", NUM,
             lines("L", 1, 30), "", false},
            // A page shown twice and a wrong command at a prompt.
            {"ＦＯＲＵ #0202", "NUM00003", "93/12/ 1  20:17", " 41", 41, "  二度表示", NUM,
             lines("M", 1, 41), "", false},
            // Reading broken off at the first page.
            {"ＦＯＲＵ #0203", "NUM00004", "93/12/ 1  20:18", " 25", 25, "  途中でやめた", NUM,
             lines("C", 1, 17), "", true},
            // The start after the answer "B" is no message.
            {"ＦＯＲＵ #0205", "NUM00006", "93/12/ 1  20:20", "  1", 1, "  最後", NUM, "最後の投稿", "",
             false},
        },
        "numeric.log");
}

TEST(LogParse, TwentyLineScreen) {
  vl_options opt;
  opt.lines20 = true;
  check(read_all(fixture("lines20.log"), opt),
        {{"ＦＯＲＵ #0300", "TWENTY01", "93/12/ 2   8: 0", " 20", 20, "  二十行画面", NUM, lines("T", 1, 20),
          "", false}},
        "lines20.log -20");
  // Read as a 25-line capture the first page is taken to be 17 lines long
  // and the counter lines stay in the text.
  auto wrong = read_all(fixture("lines20.log"), {});
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_NE(wrong[0].text, lines("T", 1, 20));
}

TEST(LogParse, Mails) {
  check(read_all(fixture("mail.log"), {}),
        {
            {"メイル #0012345 ", "ABC12345 山田太郎", "93/ 1/ 5   8: 4: 3", VL_NO_DATA, 2, "会議の件", MAIL,
             "本文一行目\n本文二行目", "", false},
            {"メイル #0012346 ", "ABC12345 山田太郎", "93/11/23  12:34:56", VL_NO_DATA, 2, "長い手紙", MAIL,
             "p1 line\np2 line", "", false},
            // The last counter shows another page: broken off after it.
            {"メイル #0012347 ", "DEF67890 鈴木花子", "93/11/24  10:11:12", VL_NO_DATA, 2, "読みかけ", MAIL,
             "q1 line\n  1/  2", "", true},
            {"メイル #0012348 ", "GHI11111 佐藤", "93/11/25  10:11:12", VL_NO_DATA, 1,
             "バイナリデータのため表示できません。", MAIL, VL_NO_DATA, "", false},
            // Several recipients: the header is kept in front of the text.
            {"メイル #0012349 ", "JKL22222 田中", "93/11/26  10:11:12", VL_NO_DATA, 1, "皆さんへ", MAIL,
             "同報の本文",
             "#0012349 ABC12345 93/11/26    10:11:12 同報\n発信者：JKL22222 田中\n受信者：XYZ98765\n"
             "        QQQ11111\n 文書名：皆さんへ\n\n",
             false},
        },
        "mail.log");
}

TEST(LogParse, NiftyPositions) {
  vl_options opt;
  opt.nifty = true;
  check(read_all(fixture("nifty.log"), opt),
        {
            {"ＮＩＦＴＹフォーラム #00123", "NIF00001", "93/11/23  12:34", "  1", 1, "  ニフティの投稿", RB,
             "ニフティ本文", "", false},
            {"メイル #00123456", "NIF00002 ニフティ太郎", "93/11/23  12:34:56", VL_NO_DATA, 1,
             "ニフティのメイル", MAIL, "メイル本文", "", false},
        },
        "nifty.log");
  // Without the NIFTY setting the mail's layout is not recognised.
  auto plain = read_all(fixture("nifty.log"), {});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].kind, RB);
}

TEST(LogParse, StopsOnMessagesItCannotHandle) {
  vl_result last;
  EXPECT_TRUE(read_all(fixture("sixdigits.log"), {}, &last).empty());
  EXPECT_EQ(last, vl_result::too_many_digits);
  EXPECT_TRUE(read_all(fixture("nocount.log"), {}, &last).empty());
  EXPECT_EQ(last, vl_result::anomaly);
}

TEST(LogParse, StartsAndReadingTypes) {
  const std::string head = "★タイトル (AAAAAAAA)  93/11/23  12:34 (  1)\n  題\n★内容\n";
  struct row {
    const char* what;
    std::string log;
    std::vector<std::string> regnos;
    std::vector<vl_kind> kinds;
    std::string first_text;
  } rows[] = {
      {"blank beyond 12 bytes is no start: its line is text of the message before",
       "#0001/0002　ＢＯＡＲＤ\n★タイトル (AAAAAAAA)  93/11/23  12:34 (  0)\n  題\n★内容\nbody\n"
       "#1234567890123　ＸＸ\n",
       {"ＢＯＡＲ #0001"},
       {RB},
       "body\n#1234567890123　ＸＸ"},
      {"an empty line between the prompt and the start",
       "番号またはコマンド>=12\n\n#0012/0002　ＢＯＡＲＤ\n" + head + "one\n",
       {"ＢＯＡＲ #0012"},
       {NUM},
       "one"},
      {"prompt answered with RB",
       "番号またはコマンド>=rb\n#0013/0002　ＢＯＡＲＤ\n" + head + "one\n",
       {"ＢＯＡＲ #0013"},
       {RB},
       "one"},
      {"a header without a message number is neither shown nor added",
       "#ABCD　ＢＯＡＲＤ\n" + head + "one\n#0014/0002　ＢＯＡＲＤ\n" + head + "two\n",
       {"ＢＯＡＲ #0014"},
       {RB},
       "two"},
      {"no title line: not taken",
       "#0015/0002　ＢＯＡＲＤ\n題\n★内容\none\n#0016/0002　ＢＯＡＲＤ\n" + head + "two\n",
       {"ＢＯＡＲ #0016"},
       {RB},
       "two"},
      {"a mail without document name or binary note: not taken",
       "#0012345 ABC12345 93/11/23    12:34:56 x\n発信者：ABC12345 X\n本文\n",
       {},
       {},
       ""},
      {"a capture that ends before the line count does: not taken",
       "#0017/0002　ＢＯＡＲＤ\n★タイトル (AAAAAAAA)  93/11/23  12:34 (  5)\n  題\n★内容\none\ntwo",
       {},
       {},
       ""},
      {"a count running into a mail keeps what there is, broken off",
       "#0018/0002　ＢＯＡＲＤ\n★タイトル (AAAAAAAA)  93/11/23  12:34 (  5)\n  題\n★内容\none\ntwo\n"
       "#0012345 ABC12345 93/11/23    12:34:56 x\n発信者：ABC12345 X\n 文書名：t\n\nmail\n",
       {"ＢＯＡＲ #0018", "メイル #0012345 "},
       {RB, MAIL},
       "one\ntwo"},
  };
  for (const row& r : rows) {
    auto got = read_all(r.log, {});
    ASSERT_EQ(got.size(), r.regnos.size()) << r.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(sjis_to_utf8(got[i].regno), sjis_to_utf8(r.regnos[i])) << r.what;
      EXPECT_EQ(got[i].kind, r.kinds[i]) << r.what;
    }
    if (!got.empty()) {
      EXPECT_EQ(sjis_to_utf8(got[0].text), sjis_to_utf8(r.first_text)) << r.what;
      EXPECT_EQ(got[0].cancelled, got.size() > 1 && got[1].kind == MAIL) << r.what;
    }
  }
}

TEST(LogParse, CleansControlBytes) {
  // Backspace removes itself and the byte before it; CR, ESC, FE, FF vanish.
  std::string log = "#0001/0002\x1B\xFE\xFF　ＢＯＡＲＤ\r\n"
                    "★タイトル (AAAAAAAA)  93/11/23  12:34 (  1)\r\n"
                    "  題\r\n★内容\r\nabX\bc\r\n";
  auto got = read_all(log, {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "abc");
  EXPECT_EQ(sjis_to_utf8(got[0].regno), u8"ＢＯＡＲ #0001");
}

TEST(LogParse, MessagesAcrossWindowRefills) {
  // Many messages, longer together than the window: each is cut whole, in
  // order, wherever the window's edges fall.
  std::string log;
  for (int i = 0; i < 400; ++i) {
    char head[128];
    std::snprintf(head, sizeof head, "#%04d/0999　ＢＯＡＲＤ\n★タイトル (ID%06d)  93/11/23  12:34 (  2)\n  t%d\n★内容\n",
                  i, i, i);
    log += head;
    log += std::string(40 + i % 37, 'a') + "\n" + std::to_string(i) + "\n\n";
  }
  auto got = read_all(log, {});
  ASSERT_EQ(got.size(), 400u);
  for (int i = 0; i < 400; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "#%04d", i);
    EXPECT_EQ(got[i].regno.substr(got[i].regno.size() - 5), want);
    EXPECT_EQ(got[i].text, std::string(40 + i % 37, 'a') + "\n" + std::to_string(i));
  }
}

TEST(LogParse, MessageLongerThanTheWindowIsKeptWhole) {
  // With and without a line count, read in RB mode and followed by another
  // message: nothing of the long one is lost and the next one is found.
  struct Case {
    const char* count;
    int lines;
    std::size_t width;
  } cases[] = {{"(  0)", 1000, 60}, {"(500)", 500, 70}, {"(  0)", 3, 40000}};
  for (const Case& c : cases) {
    std::string log = std::string("#0001/0002　ＢＯＡＲＤ\n★タイトル (AAAAAAAA)  93/11/23  12:34 ") + c.count +
                      "\n  長文\n★内容\n";
    std::string body;
    for (int i = 0; i < c.lines; ++i) body += std::to_string(i % 10) + std::string(c.width - 1, 'z') + "\n";
    log += body;
    log += "#0002/0002　ＢＯＡＲＤ\n★タイトル (BBBBBBBB)  93/11/23  12:35 (  1)\n  次\n★内容\nnext\n";
    auto got = read_all(log, {});
    ASSERT_EQ(got.size(), 2u) << c.count;
    body.pop_back();  // trailing line ends are dropped
    EXPECT_EQ(got[0].text.size(), body.size()) << c.count;
    EXPECT_EQ(got[0].text, body) << c.count;
    EXPECT_FALSE(got[0].cancelled);
    EXPECT_EQ(got[1].text, "next");
  }
}

TEST(LogParse, EmptyAndMessageFreeLogs) {
  EXPECT_TRUE(read_all("", {}).empty());
  EXPECT_TRUE(read_all("just some text\n#no start here\n", {}).empty());
  EXPECT_TRUE(read_all(std::string(100000, 'q'), {}).empty());
  // A truncated message: header without title line, then the log ends.
  EXPECT_TRUE(read_all("#0001/0002　ＢＯＡＲＤ\n★タイトル (AAAA", {}).empty());
}

TEST(LogParse, SurvivesGarbage) {
  // Random bytes with message-like pieces spliced in: no crash, no read
  // outside the buffer (checked by the sanitizer build), messages cut where
  // a whole one stands.
  std::mt19937 rng(7);
  const std::string pieces[] = {"\n#", "　", "★タイトル", "★内容", "(  0)", "(", "/", ":", "\n",
                                "番号またはコマンド>=", "発信者：", "文書名：", "  1/  2\n\n", "\b"};
  for (int round = 0; round < 60; ++round) {
    std::string log;
    while (log.size() < 70000) {
      if (rng() % 3 == 0) log += pieces[rng() % std::size(pieces)];
      else log += static_cast<char>(rng() % 256);
    }
    log += fixture("numeric.log");
    for (bool lines20 : {false, true}) {
      vl_options opt;
      opt.lines20 = lines20;
      opt.protect = round % 2;
      vl_reader r(log, opt);
      vl_message m;
      int guard = 0;
      while (r.next(m) == vl_result::message && ++guard < 100000) {
      }
      EXPECT_LT(guard, 100000);
    }
  }
}

TEST(LogParse, CountsLinesAsTheTerminalShowsThem) {
  struct row {
    std::string text;
    bool rb;
    long want;
  } rows[] = {
      {std::string(80, 'a') + "\n", false, 1}, {std::string(80, 'a') + "\n", true, 2},
      {std::string(81, 'a') + "\n", false, 3}, {"a\nb\nc", false, 3},
      {"", false, 0},                          {"\n\n", true, 2},
  };
  for (const row& r : rows) {
    std::size_t pos = 0;
    EXPECT_EQ(vl_count_lines(r.text, pos, 0, r.rb), r.want) << r.text.size() << " rb=" << r.rb;
    EXPECT_EQ(pos, r.text.size());
  }
}

}  // namespace

TEST(LogParse, StartCutByTheWindowEdgeIsFound) {
  // A stretch of log with no message start fills the whole first window;
  // wherever its edge then cuts the first start line (or the line before
  // it), the message is found.
  const std::string msg = "#0001/0002　ＢＯＡＲＤ\n★タイトル (AAAAAAAA)  93/11/23  12:34 (  1)\n  題\n★内容\nbody\n";
  const std::size_t first_end = msg.find('\n');
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{9}, first_end, first_end + 1, first_end + 20}) {
    std::string log;
    while (log.size() + 61 < VL_BUFSIZE - cut) log += std::string(60, 'q') + "\n";
    log += std::string(VL_BUFSIZE - cut - log.size() - 1, 'r') + "\n";
    log += msg;
    auto got = read_all(log, {});
    ASSERT_EQ(got.size(), 1u) << "cut " << cut;
    EXPECT_EQ(got[0].text, "body") << "cut " << cut;
  }
}

TEST(LogParse, LongMessageWithDroppedBytesIsKeptWhole) {
  // Cleaning drops the CR of every line end while the window is filled: a
  // message longer than the window is still read to its end.
  std::string log = "#0001/0002　ＢＯＡＲＤ\r\n★タイトル (AAAAAAAA)  93/11/23  12:34 (  0)\r\n  長文\r\n★内容\r\n";
  std::string body;
  for (int i = 0; i < 2000; ++i) {
    std::string line = std::to_string(i % 10) + std::string(59, 'z');
    log += line + "\r\n";
    body += line + "\n";
  }
  log += "#0002/0002　ＢＯＡＲＤ\r\n★タイトル (BBBBBBBB)  93/11/23  12:35 (  1)\r\n  次\r\n★内容\r\nnext\r\n";
  auto got = read_all(log, {});
  ASSERT_EQ(got.size(), 2u);
  body.pop_back();
  EXPECT_EQ(got[0].text.size(), body.size());
  EXPECT_EQ(got[0].text, body);
  EXPECT_EQ(got[1].text, "next");
}
