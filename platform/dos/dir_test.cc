/*
 * Checks the DOS directory search in two ways: the mask matcher directly, through a table of
 * pairs, and the find-first/find-next walk over real files made in a scratch folder. The fixture
 * makes that folder the current directory, so most masks carry no path. Japanese host names are
 * created from u8 literals, while masks and expected names are plain literals compared as
 * Shift-JIS bytes.
 */
#include "platform/dos/dir.h"
#include "platform/dos/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"

namespace {

// The double-byte 表 is 0x95 0x5C in Shift-JIS, so its second byte equals a backslash, and a
// matcher going byte by byte would count it as two under "?". A name without a dot has an empty
// extension, which ".*" accepts and ".DB" does not.
TEST(DosMatch, WildcardsAsDosHasThem) {
  struct c { const char* mask; const char* name; bool match; };
  const c cases[] = {
      {"*.*", "ANYTHING", true},     {"*.*", "A.B", true},        {"*", "noext", true},
      {"*.DB", "addr.db", true},     {"*.DB", "addr.dbx", false}, {"*.DB", "db", false},
      {"A?C.*", "abc.txt", true},    {"A?C.*", "ac.txt", false},  {"ADDR", "ADDR", true},
      {"ADDR", "ADDR.DB", false},    {"ADDR.*", "addr", true},    {"*.D?", "x.db", true},
      {"?.DB", "表.DB", true},        // a double-byte character is one character
      {"表*.DB", "表示.db", true},     {"*.DB", "..", false},       {"..", "..", true},
      {"A*B.TXT", "AxxB.TXT", true}, {"A*B.TXT", "AxxC.TXT", false},
  };
  for (const c& k : cases) EXPECT_EQ(dos_match(k.mask, k.name), k.match) << k.mask << " " << k.name;
}

struct dir_test : ::testing::Test {
  scratch_dir scratch{"dir"};
  std::string dir, old_cwd;
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    dir = scratch.path();
    char buf[4096];
    old_cwd = getcwd(buf, sizeof buf);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  // Leaves the scratch folder before the members, scratch among them, are destroyed.
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }
  std::vector<std::string> names(const char* pattern, int attrs) {
    std::vector<std::string> out;
    dos_find f;
    // Stops at the first return other than 1, so an empty result covers both no match and an
    // unreadable folder.
    for (int r = dos_findfirst(pattern, attrs, f); r == 1; r = dos_findnext(f)) out.push_back(f.found.name);
    return out;
  }
};

TEST_F(dir_test, FindsWithAttributesSizesAndShiftJisNames) {
  std::ofstream(u8"住所録.db") << "12345";
  std::ofstream("memo.DB") << "";
  std::ofstream(".hidden.db") << "";
  std::ofstream("other.txt") << "";
  mkdir("sub.db", 0755);
  using v = std::vector<std::string>;
  // Shift-JIS lead bytes are 0x81 or higher, so 住所録.db sorts after the ASCII names.
  EXPECT_EQ(names("*.db", 0), (v{"memo.DB", "住所録.db"}));
  EXPECT_EQ(names("*.db", DOS_A_DIR | DOS_A_HIDDEN),
            (v{"memo.DB", "sub.db", "住所録.db", ".hidden.db"}));
  EXPECT_EQ(names("*.*", DOS_A_DIR), (v{".", "..", "memo.DB", "other.txt", "sub.db", "住所録.db"}));
  dos_find f;
  ASSERT_EQ(dos_findfirst("住所録.DB", 0, f), 1);  // a Shift-JIS mask, any case
  EXPECT_EQ(f.found.name, "住所録.db");
  EXPECT_EQ(f.found.size, 5u);
  EXPECT_EQ(f.found.attr & DOS_A_DIR, 0);
  EXPECT_GT(f.found.date >> 9, 40);  // after 2020
  ASSERT_EQ(dos_findfirst("sub.db", DOS_A_DIR, f), 1);
  EXPECT_EQ(f.found.attr & DOS_A_DIR, DOS_A_DIR);
  EXPECT_EQ(dos_findnext(f), -1);
}

TEST_F(dir_test, NothingAndMissingDirectories) {
  dos_find f;
  EXPECT_EQ(dos_findfirst("*.xyz", 0, f), -1);
  EXPECT_EQ(dos_errno, ENOENT);
  EXPECT_EQ(dos_findfirst("nosuchdir\\*.*", 0, f), -1);
}

TEST_F(dir_test, NamesWithoutShiftJisFormAreSkipped) {
  std::ofstream(u8"emoji😀.db") << "";
  // The byte 0xFF cannot occur in UTF-8, so this name is not even valid text, unlike the emoji,
  // which merely has no Shift-JIS code.
  std::ofstream("\xff\xfe.db") << "";
  std::ofstream("plain.db") << "";
  EXPECT_EQ(names("*.*", 0), std::vector<std::string>{"plain.db"});
}

}  // namespace
