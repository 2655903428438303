/*
 * Checks the converter's command-line parser, the names it builds and its reading of answer lines.
 * The argument cases run through one table, while the answer tests put bytes in a temporary file
 * that answers() reads until db3_read_answer() reports the end. Plain literals hold Shift-JIS; the
 * u8 ones stand for input as the host sends it.
 */
#include "tools/db3tozor/db3ask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One row: the words after the program name and the expected outcome. bad is compared only for
// bad_option, the flags and names only for run.
struct args_case {
  std::vector<const char*> argv;
  db3_args result;
  bool s, z;
  std::string dbf, db;
  char bad;
};

TEST(Db3Args, Table) {
  const args_case cases[] = {
      {{}, db3_args::run, false, false, "", "", 0},
      {{"addr"}, db3_args::run, false, false, "addr", "", 0},
      {{"-s", "addr.dbf"}, db3_args::run, true, false, "addr.dbf", "", 0},
      {{"addr", "-z", "out"}, db3_args::run, false, true, "addr", "out", 0},
      {{"-sz", "a"}, db3_args::run, true, true, "a", "", 0},
      {{"-?"}, db3_args::usage, false, false, "", "", 0},
      {{"-x", "a"}, db3_args::bad_option, false, false, "", "", 'x'},
      {{"-S"}, db3_args::bad_option, false, false, "", "", 'S'},
      {{"-sq"}, db3_args::bad_option, false, false, "", "", 'q'},
      {{"-"}, db3_args::bad_option, false, false, "", "", 0},
      {{"a", "b", "c"}, db3_args::too_many_names, false, false, "a", "b", 0},
      {{u8"住所録"}, db3_args::run, false, false, "\x8F\x5A\x8F\x8A\x98\x5E", "", 0},
  };
  for (const args_case& c : cases) {
    // The parser starts at argv[1], so this entry only fills the program's place.
    std::vector<char*> argv{const_cast<char*>("db3tozor")};
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    db3_options o;
    char bad = 'X';
    ASSERT_EQ(db3_parse_args(static_cast<int>(argv.size()), argv.data(), o, &bad), c.result);
    // Options before the bad letter are already applied, as s is in "-sq", so o is not compared.
    if (c.result == db3_args::bad_option) {
      EXPECT_EQ(bad, c.bad);
      continue;
    }
    EXPECT_EQ(o.any_argument, !c.argv.empty());
    if (c.result != db3_args::run) continue;
    EXPECT_EQ(o.structure_only, c.s);
    EXPECT_EQ(o.zenkaku_to_blanks, c.z);
    EXPECT_EQ(o.dbf_name, c.dbf);
    EXPECT_EQ(o.db_name, c.db);
  }
}

TEST(Db3Names, ExtensionIsReplacedOrAdded) {
  EXPECT_EQ(db3_dbf_name("addr"), "addr.dbf");
  EXPECT_EQ(db3_dbf_name("addr.DBF"), "addr.dbf");
  EXPECT_EQ(db3_dbf_name("addr.txt"), "addr.dbf");
  EXPECT_EQ(db3_dbf_name("x."), "x.dbf");
  EXPECT_EQ(db3_dbf_name("a.b.c"), "a.b.dbf");
  // A separator discards any dot before it, so the one in dir.x starts no extension.
  EXPECT_EQ(db3_dbf_name("dir.x/file"), "dir.x/file.dbf");
  EXPECT_EQ(db3_dbf_name("C:\\dir.x\\file"), "C:\\dir.x\\file.dbf");
  EXPECT_EQ(db3_dbf_name("a:b"), "a:b.dbf");
  // 表 is 95 5C: its trail byte is no path separator.
  EXPECT_EQ(db3_dbf_name("x.\x95\x5C"), "x.dbf");
  EXPECT_EQ(db3_strip_ext("data/addr.dbf"), "data/addr");
  EXPECT_EQ(db3_strip_ext("data.d/addr"), "data.d/addr");
}

// Answers read from a file holding the given bytes.
std::vector<std::string> answers(const std::string& input, std::size_t max,
                                 std::vector<bool>* cuts = nullptr) {
  std::FILE* f = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), f);
  std::rewind(f);
  std::vector<std::string> out;
  std::string a;
  bool cut = false;
  // An empty line is still an answer; only the end of input with nothing read stops the loop.
  while (db3_read_answer(f, max, a, &cut)) {
    out.push_back(a);
    if (cuts) cuts->push_back(cut);
  }
  std::fclose(f);
  return out;
}

TEST(Db3Answers, TrimmedLinesUntilTheEnd) {
  EXPECT_EQ(answers("", 79), std::vector<std::string>{});
  EXPECT_EQ(answers("\n", 79), std::vector<std::string>{""});
  // The \r goes with the trailing white space, and "last" counts though no newline ends it.
  EXPECT_EQ(answers("  名前,1,0 \r\n\t\nlast", 79),
            (std::vector<std::string>{"名前,1,0", "", "last"}));
}

TEST(Db3Answers, LongAnswersAreCutOnACharacterBoundary) {
  std::vector<bool> cuts;
  std::string ten(10, 'a');
  // 9 bytes then 住 (two bytes) across the limit of 10.
  auto got = answers(ten + "\n" + ten + "b\n" + "aaaaaaaaa住\n", 10, &cuts);
  ASSERT_EQ(got.size(), 3u);
  // Exactly 10 bytes fit uncut; the b in the next line is the eleventh.
  EXPECT_EQ(got[0], ten);
  EXPECT_FALSE(cuts[0]);
  EXPECT_EQ(got[1], ten);
  EXPECT_TRUE(cuts[1]);
  EXPECT_EQ(got[2], "aaaaaaaaa");
  EXPECT_TRUE(cuts[2]);
}

TEST(Db3Answers, UtfEightInputBecomesShiftJis) {
  // The file holds UTF-8 (as a terminal sends it), not the CP932 literal.
  auto got = answers(u8"内　容,5,1\n", 79);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "内　容,5,1");
}

}  // namespace
