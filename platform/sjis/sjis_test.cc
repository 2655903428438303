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

namespace {

// Shift-JIS edge cases the whole-character helpers must agree on: 表 is
// 95 5C (its second byte is the backslash), ソ is 83 5C, ｱ is the single
// byte B1, 95 alone is a lead byte without its second byte.
TEST(SjisChars, LengthAndKindOfEachByte) {
  struct Case {
    const char* text;
    std::size_t len;
    const char* lens;   // char length at each byte position ('0' past the end)
    const char* kinds;  // sjis_byte_kind at each position
  } cases[] = {
      {"\x95\x5C", 2, "21", "12"},                // 0x5C second byte at the end
      {"A\x95", 2, "11", "00"},                   // lead byte without its trail
      {"\x95\n", 2, "11", "00"},                  // a line end is never a second byte
      {"\x95\"x", 3, "111", "000"},               // nor a quote
      {"\xB1\xB2\x5C", 3, "111", "000"},          // half-width katakana stand alone
      {"a\x83\x5C\\", 4, "1211", "0120"},         // ソ then a real backslash
      {"\x81\x81\x81", 3, "221", "120"},          // lead after lead: the first pairs
  };
  for (const Case& c : cases) {
    std::string_view s(c.text, c.len);
    for (std::size_t i = 0; i <= c.len; ++i) {
      std::size_t want_len = i < c.len ? static_cast<std::size_t>(c.lens[i] - '0') : 0;
      int want_kind = i < c.len ? c.kinds[i] - '0' : 0;
      EXPECT_EQ(sjis_char_len(s, i), want_len) << c.text << " at " << i;
      EXPECT_EQ(sjis_byte_kind(s, i), want_kind) << c.text << " at " << i;
    }
  }
}

TEST(SjisChars, CutsNeverSplitAPair) {
  struct Case {
    const char* text;
    std::size_t max, cut, tail;
  } cases[] = {
      {"ab表c", 4, 4, 1},       // a cut exactly after the pair
      {"ab表c", 3, 2, 2},       // one byte short: the pair goes; the tail is "表c"
      {"ab表c", 2, 2, 4},       // "表c" is 3 bytes: the tail is "c"
      {"表", 1, 0, 2},          // nothing fits; the tail is empty
      {"A\x95", 2, 2, 0},       // a lone lead byte is one byte
      {"\xB1\xB2\xB3", 2, 2, 1},// half-width katakana cut anywhere
      {"", 5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sjis_cut(c.text, c.max), c.cut) << c.text << " max " << c.max;
    EXPECT_EQ(sjis_tail_start(c.text, c.max), c.tail) << c.text << " max " << c.max;
  }
}

TEST(SjisChars, StepsBackOverWholeCharacters) {
  std::string_view s = "a表\xB1\x95";  // a, 95 5C, ｱ, lone lead
  EXPECT_EQ(sjis_prev_start(s, 5), 4u);
  EXPECT_EQ(sjis_prev_start(s, 4), 3u);
  EXPECT_EQ(sjis_prev_start(s, 3), 1u);
  EXPECT_EQ(sjis_prev_start(s, 2), 1u);  // inside 表: back to its start
  EXPECT_EQ(sjis_prev_start(s, 1), 0u);
  EXPECT_EQ(sjis_prev_start(s, 0), 0u);
}

TEST(SjisChars, FindsBytesThatAreNotSecondBytes) {
  constexpr auto npos = std::string_view::npos;
  struct Case {
    const char* text;
    std::size_t first, last;
  } cases[] = {
      {"C:\\表", 2, 2},             // the 5C of 表 is no separator
      {"表\\ソ", 2, 2},
      {"表ソ", npos, npos},
      {"\\a\\b\\", 0, 4},
      {"\x95\\", npos, npos},      // 95 5C is 表 even at the very end
      {"\x95\n\\", 2, 2},          // a lead byte before a line end pairs with nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sjis_find(c.text, '\\'), c.first) << c.text;
    EXPECT_EQ(sjis_rfind(c.text, '\\'), c.last) << c.text;
  }
  EXPECT_EQ(sjis_find("a,b,c", ',', 2), 3u);
}

TEST(SjisChars, CaseFoldingLeavesDoubleByteCharactersAlone) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"abc", "ABC", true},
      {"ア", "ヂ", false},          // 83 41 and 83 61: only the trail differs
      {"ｱ", "ｱ", true},
      {"Sig表", "sIG表", true},
      {"ab", "abc", false},
      {"\x95" "a", "\x95" "A", false},  // 95 61 and 95 41 are two characters
      {"\x95\na", "\x95\nA", true},   // a lone lead byte, then a letter
  };
  for (const Case& c : cases) EXPECT_EQ(sjis_equal_nocase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(sjis_starts_nocase("#start 1", "#START"));
  EXPECT_FALSE(sjis_starts_nocase("表", "\x95"));  // a prefix ending inside a character
  std::string up = "ab\x83\x61ｱz";
  sjis_upper(up);
  EXPECT_EQ(up, "AB\x83\x61ｱZ");
}

}  // namespace

namespace {

TEST(PlainText, TrimsBlanksAndReadsDecimals) {
  EXPECT_EQ(text_trim_blanks(" \t表 \t"), "表");
  EXPECT_EQ(text_trim_blanks("  "), "");
  struct Case {
    const char* text;
    long value;
  } cases[] = {{"0", 0}, {"32", 32}, {"999999999", 999999999}, {"1000000000", -1},
               {"", -1},  {"3 ", -1}, {"-1", -1},              {"１", -1}};
  for (const Case& c : cases) EXPECT_EQ(text_decimal(c.text), c.value) << c.text;
}

}  // namespace
