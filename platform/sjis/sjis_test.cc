#include "platform/sjis/sjis.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(Sjis, NarrowLiteralsAreShiftJisBytes) {
  // The sources are UTF-8; the programs' own texts must arrive as CP932.
  EXPECT_EQ(std::string("表"), std::string("\x95\x5C"));
  EXPECT_EQ(std::string("その他"), std::string("\x82\xBB\x82\xCC\x91\xBC"));
}

TEST(Sjis, ConvertsBothWays) {
  std::string out;
  ASSERT_TRUE(sjis_to_utf8_strict("\x95\x5C\xB1\x5C", out));
  EXPECT_EQ(out, u8"表ｱ\\");
  ASSERT_TRUE(utf8_to_sjis(u8"表ｱ\\~", out));
  EXPECT_EQ(out, "\x95\x5C\xB1\x5C~");
  // Typed forms of the wave dash and minus map to their CP932 codes.
  ASSERT_TRUE(utf8_to_sjis(u8"\u301C\u2212", out));
  EXPECT_EQ(out, "\x81\x60\x81\x7C");
}

TEST(Sjis, ShowsBadBytesVisibly) {
  EXPECT_EQ(sjis_to_utf8("A\x80" "B"), u8"A\u3013B");
  EXPECT_EQ(sjis_to_utf8("A\xFF"), u8"A\u3013");
  std::string out;
  EXPECT_FALSE(sjis_to_utf8_strict("A\x80", out));
}

TEST(Sjis, RefusesCharactersWithoutShiftJisForm) {
  std::string out;
  std::size_t at = 99;
  EXPECT_FALSE(utf8_to_sjis(u8"ab\U0001F600", out, &at));
  EXPECT_EQ(at, 2u);
}

TEST(Sjis, Utf8Validity) {
  struct Case { const char* bytes; bool valid; } cases[] = {
      {"plain", true},       {u8"表", true},         {"\xE8\xA1", false},
      {"\xC0\xAF", false},   {"\xED\xA0\x80", false}, {"\x95\x5C", false},
      {"\xF0\x9F\x98\x80", true},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.bytes), c.valid) << c.bytes;
}

TEST(Sjis, HostCharsetFollowsSetting) {
  setenv("ZOR_CHARSET", "SJIS", 1);
  EXPECT_EQ(sjis_to_host("\x95\x5C"), "\x95\x5C");
  setenv("ZOR_CHARSET", "UTF-8", 1);
  EXPECT_EQ(sjis_to_host("\x95\x5C"), u8"表");
  unsetenv("ZOR_CHARSET");
  EXPECT_EQ(host_to_sjis(u8"表"), "\x95\x5C");
  EXPECT_EQ(host_to_sjis("\x95\x5C"), "\x95\x5C");
}

}  // namespace
