// ISAM error numbers and texts, and starting the layer twice.
#include "engine/isam/isam.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <set>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam_fixture.h"
#include "engine/isam/internal.h"
#include "platform/dos/file.h"

namespace {

using isam_testing::IsamDir;
using isam_testing::Rec;
using isam_testing::ptrs;
using namespace std::literals;


// ---------------------------------------------------------------- errors

TEST(Messages, TextsAndTheirShiftJisBytes) {
  EXPECT_STREQ(isammsg(0), "正常(No error)");
  // Spelling the bytes out pins the encoding: a build that stored the literals as UTF-8 would fail
  // here, while the plain comparison above could still pass.
  EXPECT_EQ(std::string(isammsg(12)),
            "\x82\xbd\x82\xd4\x82\xf1" "Isam" "\xb2\xdd\xc3\xde\xaf\xb8\xbd\x82\xcc\x8c\xcc\x8f\xe1");
  // Half-width katakana take one byte each in Shift-JIS, so seven of them follow "cbt".
  EXPECT_EQ(std::string(isammsg(9)), "cbt\xda\xcd\xde\xd9\xb4\xd7\xb0");
  // 24 is the first number past the end of the table.
  EXPECT_EQ(std::string(isammsg(24)), "\x96\xa2\x92\xe8\x8b\x60\xb4\xd7\xb0\xba\xb0\xc4\xde");
  EXPECT_STREQ(isammsg(-1), "未定義ｴﾗｰｺｰﾄﾞ");
  EXPECT_STREQ(isammsg(23), "ｷｰになりえないﾌｨｰﾙﾄﾞが出現");
  isam_set_dialect(Isam_Dialect::db3);
  EXPECT_STREQ(isammsg(0), "No Isam error");
  EXPECT_STREQ(isammsg(22), "isaminit already called");
  // 23 has a text in the zor table only.
  EXPECT_STREQ(isammsg(23), "Unknown isam error number");
  EXPECT_STREQ(isammsg(-1), "Unknown isam error number");
  // The dialect is a process-wide setting, so it is put back for the tests that follow.
  isam_set_dialect(Isam_Dialect::zor);
}

TEST(Messages, InitTwiceAndExit) {
  ASSERT_EQ(isaminit(8, 1024), 1);
  // The pool already has a block size, which is how isaminit knows it was called before.
  EXPECT_EQ(isaminit(8, 1024), -1);
  EXPECT_EQ(isam_errno, 22);
  // The refused call leaves the first pool as it was.
  EXPECT_EQ(cbbufsize(), 1024);
  EXPECT_EQ(isamexit(), 1);
  // With the pool gone, isaminit could be called again.
  EXPECT_EQ(cbbufsize(), 0);
}

}  // namespace
