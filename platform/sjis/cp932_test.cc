#include "platform/sjis/cp932.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932, ByteClasses) {
  EXPECT_EQ(cp932_byte_class(0x00), CP932_CONTROL);
  EXPECT_EQ(cp932_byte_class(0x1F), CP932_CONTROL);
  EXPECT_EQ(cp932_byte_class(0x7F), CP932_CONTROL);
  EXPECT_EQ(cp932_byte_class('A'), CP932_ASCII);
  EXPECT_EQ(cp932_byte_class(0xA1), CP932_KANA);
  EXPECT_EQ(cp932_byte_class(0xDF), CP932_KANA);
  EXPECT_EQ(cp932_byte_class(0x81), CP932_LEAD);
  EXPECT_EQ(cp932_byte_class(0xFC), CP932_LEAD);
  for (int b : {0x80, 0xA0, 0xFD, 0xFE, 0xFF}) EXPECT_EQ(cp932_byte_class(static_cast<std::uint8_t>(b)), CP932_INVALID);
}

// The ambiguous table against the whole code space: 306 codes outside the
// user-defined area, each a valid pair, and the usual suspects among them.
TEST(Cp932, AmbiguousCodes) {
  int count = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead)
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (cp932_pair_ambiguous(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail))) {
        ++count;
        EXPECT_TRUE(cp932_pair_valid(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)));
        EXPECT_TRUE(cp932_double_glyph(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)).ambiguous);
      }
  EXPECT_EQ(count, 306);
  EXPECT_TRUE(cp932_pair_ambiguous(0x81, 0x9D));   // ◎
  EXPECT_TRUE(cp932_pair_ambiguous(0x81, 0xA5));   // ▼
  EXPECT_TRUE(cp932_pair_ambiguous(0x87, 0x40));   // ①
  EXPECT_FALSE(cp932_pair_ambiguous(0x95, 0x5C));  // 表
  EXPECT_FALSE(cp932_pair_ambiguous(0x81, 0x40));  // the ideographic space is wide everywhere
}

TEST(Cp932, Glyphs) {
  EXPECT_EQ(cp932_single_glyph('a').utf8, "a");
  EXPECT_EQ(cp932_single_glyph(0xB1).utf8, u8"ｱ");
  // (Glyphs without a CP932 form stay out of the macros, which quote their
  // arguments as narrow text.)
  const std::string small_down = u8"▾", halfwidth_down = u8"￬";
  EXPECT_EQ(cp932_single_glyph(0x1F).utf8, small_down);
  EXPECT_EQ(cp932_single_glyph(0x19).utf8, halfwidth_down);
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(cp932_single_glyph(static_cast<std::uint8_t>(b)).ambiguous) << b;
  EXPECT_EQ(cp932_single_glyph(0x80).utf8, "?");
  EXPECT_EQ(cp932_double_glyph(0x95, 0x5C).utf8, u8"表");
  EXPECT_EQ(cp932_double_glyph(0xF0, 0x40).utf8, u8"〓");  // user-defined: no glyph here
  EXPECT_EQ(cp932_double_glyph(0x85, 0x40).utf8, u8"〓");  // unassigned row
  EXPECT_EQ(cp932_double_glyph(0x81, 0x20).utf8, u8"〓");  // not a second byte
  std::string sjis;
  ASSERT_TRUE(cp932_from_utf8(u8"～", sjis));
  EXPECT_EQ(sjis, "\x81\x60");
  EXPECT_FALSE(cp932_from_utf8("\xF0\x9F\x98\x80", sjis));  // an emoji
}

}  // namespace
