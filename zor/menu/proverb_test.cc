// The proverb display: choosing the saying that holds a byte, the saying on
// the headless screen and the rows given back, and the files that cannot
// give one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/dos/textfile.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/menu/menu.h"
#include "zor/shell/base/config.h"
#include "zor/shell/select.h"
#include "zor/shell/testing.h"

namespace {

TEST(ProverbPick, TheSayingThatHoldsTheByte) {
  const std::string three = "one\n$two\nlines\n$three\n$";
  struct c {
    std::size_t p;
    const char* saying;
  };
  const c cases[] = {
      {0, "one\n"}, {3, "one\n"}, {4, "one\n"},  // the first saying starts the file; its "$" too
      {5, "two\nlines\n"}, {15, "two\nlines\n"},
      {16, "three\n"}, {22, "three\n"},
  };
  for (const c& k : cases) {
    std::string saying;
    EXPECT_EQ(proverb_pick(three, k.p, saying), PROVERB_OK) << k.p;
    EXPECT_EQ(saying, k.saying) << k.p;
  }
  std::string saying;
  EXPECT_EQ(proverb_pick(three, three.size(), saying), PROVERB_NOTHING_READ);
  EXPECT_EQ(proverb_pick("no dollar here", 3, saying), PROVERB_BAD);
  // A "$" more than 514 bytes on is not seen from p.
  EXPECT_EQ(proverb_pick(std::string(600, 'x') + "$", 10, saying), PROVERB_BAD);
  // One saying: the same whatever the byte.
  const std::string one = "猿も木から落ちる\n$";
  for (std::size_t p = 0; p < one.size(); ++p) {
    ASSERT_EQ(proverb_pick(one, p, saying), PROVERB_OK) << p;
    EXPECT_EQ(saying, "猿も木から落ちる\n");
  }
}

TEST(ProverbPick, LongSayings) {
  // 512 bytes after a "$": still one saying.
  std::string fits = "a$" + std::string(511, 'b') + "\n$";
  std::string saying;
  ASSERT_EQ(proverb_pick(fits, 300, saying), PROVERB_OK);
  EXPECT_EQ(saying.size(), 512u);
  // Longer, and not at the file's start: the data are wrong.
  std::string too_long = "a$" + std::string(600, 'b') + "\n$";
  EXPECT_EQ(proverb_pick(too_long, 300, saying), PROVERB_BAD);
  // At the file's start a saying of up to 513 bytes is taken whole.
  EXPECT_EQ(proverb_pick(std::string(513, 'c') + "$", 0, saying), PROVERB_OK);
  EXPECT_EQ(saying.size(), 513u);
}

// The package's proverb file: whichever byte is drawn, a saying of at most
// 512 bytes comes out, and every saying can.
TEST(ProverbPick, ThePackagesFile) {
  std::ifstream in(std::string(ZOR_SOURCE_DIR_PATH) + "/share/ZOR.PRV", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text;
  ASSERT_TRUE(text_decode(raw, text));
  std::size_t last = text.rfind('$');
  ASSERT_NE(last, std::string::npos);
  std::set<std::string> seen;
  for (std::size_t p = 0; p <= last; ++p) {
    std::string saying;
    ASSERT_EQ(proverb_pick(text, p, saying), PROVERB_OK) << p;
    EXPECT_LE(saying.size(), 512u);
    EXPECT_EQ(saying.find('$'), std::string::npos);
    seen.insert(saying);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '$')));
  EXPECT_TRUE(seen.count("猿も木から落ちる\n  その道にすぐれた人でも、ときには失敗することがある。\n"));
}

class proverb_test : public zor_test {
 protected:
  void start(const std::string& proverb_setting = "Q=KOTO.TXT") {
    ASSERT_TRUE(harness_make_db("P", {"NAME,1,0", "MEMO,6,1"}, {{"Abe", "1\n2\n3\n4\n5\n6\n"}},
                                {{"byname", {"NAME,1,0"}}}));
    ASSERT_TRUE(h->start({proverb_setting, "P"}));
    menu_install();
  }
  int quote() {
    return h->call([this] { return display_quote(&lines_); });
  }
  int lines_ = -1;
};

// A saying of two lines (UTF-8 file): a blank row above it, its lines in
// TAG2 from row 3, the rows after it as they were; P in the selection mode
// gives the rows back afterwards.
TEST_F(proverb_test, TheSayingAndTheRowsGivenBack) {
  file("KOTO.TXT", u8"猿も木から落ちる\r\n(名人も失敗する)\r\n$");
  start();
  std::string before = h->screen();
  std::string row6 = h->row(6);
  h->then([&] {
    EXPECT_EQ(h->row(2), "");
    EXPECT_EQ(h->row(3), u8"猿も木から落ちる");
    EXPECT_EQ(h->row(4), u8"(名人も失敗する)");
    EXPECT_EQ(h->row(5), "");
    EXPECT_EQ(h->row(6), row6);
    scr_attr box;
    box.fg = 6;
    box.flags = SA_REVERSE;
    EXPECT_EQ(scr_at(0, 2).attr, box);
    EXPECT_EQ(scr_at(79, 5).attr, box);
    EXPECT_NE(scr_at(0, 6).attr, box);
  });
  h->keys(" ");
  EXPECT_EQ(quote(), 1);
  EXPECT_EQ(lines_, 3);
  h->keys("P");
  h->then([&] { EXPECT_EQ(h->row(3), u8"猿も木から落ちる"); });
  h->keys(" ");
  h->then([&] { EXPECT_EQ(h->screen(), before); });
  EXPECT_EQ(h->call([] { return select_field(); }), ZH_MORE_KEYS);
}

// Text after the last "$" (a final line end) never makes a sound file
// look wrong, whichever byte is drawn.
TEST_F(proverb_test, ALineEndAfterTheLastDollar) {
  file("KOTO.TXT", "a\n$\n\n\n");
  start();
  std::size_t pauses = h->pause_messages().size();
  for (int k = 0; k < 40; ++k) {
    h->keys(" ");
    ASSERT_EQ(quote(), 1) << h->row(1);
    EXPECT_EQ(h->row(3), "a");
  }
  EXPECT_EQ(h->pause_messages().size(), pauses);
}

// A long line goes on in the next row; a saying taller than the form is
// cut at its last row; control bytes are blanks.
TEST_F(proverb_test, WideAndTallSayings) {
  file("KOTO.TXT", std::string(100, 'w') + "\x1b[2J\n$");
  start();
  h->then([&] {
    EXPECT_EQ(h->row(3), std::string(80, 'w'));
    EXPECT_EQ(h->row(4), std::string(20, 'w') + " [2J");
    EXPECT_EQ(h->row(5), "");
  });
  h->keys(" ");
  EXPECT_EQ(quote(), 1);
  EXPECT_EQ(lines_, 3);
  std::string tall;
  for (int k = 0; k < 40; ++k) tall += "line " + std::to_string(k) + "\n";
  file("KOTO.TXT", tall + "$");
  h->then([&] {
    EXPECT_EQ(h->row(3), "line 0");
    EXPECT_EQ(h->row(MAX_Y_SIZE), "line " + std::to_string(MAX_Y_SIZE - 3));
    EXPECT_EQ(h->row(MAX_Y_SIZE + 1).find("line"), std::string::npos);
  });
  h->keys(" ");
  EXPECT_EQ(quote(), 1);
  EXPECT_EQ(lines_, MAX_Y_SIZE - 2);
}

// Files that cannot give a saying: the message for a second, nothing
// drawn, no lines to give back.
TEST_F(proverb_test, FilesThatGiveNoSaying) {
  enum shape { NONE, TEXT, FOLDER };
  struct c {
    shape kind;
    std::string content;
    const char* message;
  };
  std::string huge(PROVERB_FILE_MAX + 1, 'x');
  huge[10] = '$';
  const c cases[] = {
      {NONE, "", u8"諺ﾃﾞｰﾀがオープンできません"},
      {TEXT, "", u8"諺ﾃﾞｰﾀの読み込みができません"},
      {TEXT, "a saying without its end mark\n", u8"諺ﾃﾞｰﾀが異常です"},
      {FOLDER, "", u8"諺ﾃﾞｰﾀがオープンできません"},
      {TEXT, huge, u8"諺ﾃﾞｰﾀが異常です"},  // too large to be a proverb file
  };
  start();
  std::string before = h->screen();
  for (const c& k : cases) {
    SCOPED_TRACE(k.message);
    ::unlink(path("KOTO.TXT").c_str());
    ::rmdir(path("KOTO.TXT").c_str());
    if (k.kind == TEXT) file("KOTO.TXT", k.content);
    if (k.kind == FOLDER) {
      ASSERT_EQ(::mkdir(path("KOTO.TXT").c_str(), 0700), 0);
    }
    int shown_before = static_cast<int>(h->pause_messages().size());
    EXPECT_EQ(quote(), 0);
    EXPECT_EQ(lines_, 0);
    ASSERT_EQ(static_cast<int>(h->pause_messages().size()), shown_before + 1);
    EXPECT_EQ(h->pause_messages().back(), k.message);
    EXPECT_EQ(h->screen(), before);
  }
  // The largest file read is still one.
  huge.pop_back();
  ::unlink(path("KOTO.TXT").c_str());
  file("KOTO.TXT", huge);
  h->then([&] { EXPECT_EQ(h->row(3), std::string(10, 'x')); });
  h->keys(" ");
  EXPECT_EQ(quote(), 1);
}

// A bare name that is not in the current directory is looked for beside
// ZOR.HLP; without Q= the P command does nothing.
TEST_F(proverb_test, BesideTheHelpFileAndWithoutTheSetting) {
  ASSERT_EQ(::mkdir(path("share").c_str(), 0700), 0);
  file("share/ZOR.PRV", "beside the help file\n$");
  start("Q=ZOR.PRV");
  cfg.env_hlp_buf = path("share/ZOR.HLP");
  std::size_t pauses = h->pause_messages().size();
  h->then([&] { EXPECT_EQ(h->row(3), "beside the help file"); });
  h->keys(" ");
  EXPECT_EQ(quote(), 1);
  EXPECT_EQ(h->pause_messages().size(), pauses);
  cfg.proverb.clear();
  std::string before = h->screen();
  h->keys("P");
  h->then([&] { EXPECT_EQ(h->screen(), before); });
  EXPECT_EQ(h->call([] { return select_field(); }), ZH_MORE_KEYS);
}

}  // namespace
