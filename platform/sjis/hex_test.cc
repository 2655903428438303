/*
 * Checks the hex encoder and decoder against each other over all byte values, then the decoder
 * alone on good and damaged text.
 */
#include "platform/sjis/hex.h"

#include <gtest/gtest.h>

namespace {

TEST(Hex, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string text = hex_encode(all);
  EXPECT_EQ(text.substr(0, 6), "000102");
  EXPECT_EQ(text.substr(text.size() - 4), "FEFF");
  std::string back;
  ASSERT_TRUE(hex_decode(text, back));
  EXPECT_EQ(back, all);
}

TEST(Hex, DecodesEitherCaseAndRefusesDamage) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"955c", true, "\x95\x5C"}, {"955C", true, "\x95\x5C"}, {"", true, ""},
      {"955", false, ""},         {"95 5C", false, ""},       {"9G", false, ""},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so a refusal that left the old text in place would fail the check on out.
    std::string out = "old";
    EXPECT_EQ(hex_decode(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

}  // namespace
