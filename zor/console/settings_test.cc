/*
 * Checks the block's raw bytes at written-out offsets, then a round trip through settings_decode
 * and the environment, then input that must be refused. The tests change console globals or the
 * process environment, so each one begins with a restore_console whose destructor puts both back
 * for the next test.
 */
#include "zor/console/settings.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/sjis/hex.h"
#include "zor/console/console.h"

namespace {

struct restore_console {
  // Runs also when an ASSERT leaves the test early. Other tests rely on the values set here, such
  // as "[>5h" for an OFF they never set themselves.
  ~restore_console() {
    MACHINE = 0;
    CURSOR_OFF = 1;
    std::strcpy(ON, "[>5l");
    std::strcpy(OFF, "[>5h");
    colour_defaults();
    settings_unexport();
  }
};

TEST(Settings, BlockLayout) {
  restore_console restore;
  MACHINE = 2;
  CURSOR_OFF = 1;
  colour_defaults();
  set_tag(0, "44");
  std::strcpy(ON, "[?25h");
  std::string b = settings_encode();
  ASSERT_EQ(b.size(), SETTINGS_SIZE);
  EXPECT_EQ(b.substr(0, 10), "/mel'coru/");
  EXPECT_EQ(b[0x2B], 1);
  EXPECT_EQ(b[0x2C], 0);
  struct At {
    std::size_t offset;
    const char* text;
  } texts[] = {
      {0x34, "44"},     {0xB6, "36;7"}, {0x138, "35;7"}, {0x1BA, "33;7"}, {0x1FB, "33"},
      {0x27D, "33"},    {0x2BE, "31;7"}, {0x340, "36;7"}, {0x381, "[?25h"}, {0x38C, "[>5h"},
      {0x34 + 56, "33;7"},  // TAG13 after TAG0 in its slot
      {0x34 + 65 + 56, "7"},  // TAG14, the J-3100 default
  };
  // EXPECT_STREQ compares up to the NUL, so a text that ran on into the next slot fails too.
  for (const At& t : texts) EXPECT_STREQ(&b[t.offset], t.text) << std::hex << t.offset;
  EXPECT_EQ(b[0x47B], 2);
  EXPECT_EQ(b[0x47C], 0);
}

TEST(Settings, DecodesWhatWasEncoded) {
  restore_console restore;
  MACHINE = 2;
  CURSOR_OFF = 0;
  colour_defaults();
  set_tag(12, "32;7");
  set_tag(21, "1;33");
  std::strcpy(OFF, "[?25l");
  // The block may stand anywhere in what the child is given.
  std::string bytes = "some bytes before" + settings_encode() + "after";
  settings_values v;
  ASSERT_TRUE(settings_decode(bytes, v));
  EXPECT_EQ(v.machine, 2);
  EXPECT_EQ(v.cursor_off, 0);
  EXPECT_EQ(v.tags[12], "32;7");
  EXPECT_EQ(v.tags[21], "1;33");
  EXPECT_EQ(v.tags[2], "36;7");
  EXPECT_EQ(v.on, "[>5l");
  EXPECT_EQ(v.off, "[?25l");
  settings_export();
  settings_values from_env;
  ASSERT_TRUE(settings_import(from_env));
  EXPECT_EQ(from_env.tags[12], "32;7");
}

TEST(Settings, RefusesDamagedBlocks) {
  restore_console restore;
  std::string good = settings_encode();
  settings_values v;
  EXPECT_FALSE(settings_decode(good.substr(0, SETTINGS_SIZE - 1), v));  // cut short
  EXPECT_FALSE(settings_decode(std::string(SETTINGS_SIZE, 'x'), v));     // no marker
  EXPECT_FALSE(settings_decode("xx" + good.substr(1), v));               // marker damaged
  // A slot without its NUL is read to the slot's end, never beyond.
  std::string full = good;
  // 65 * 13 = 845 bytes fill the colour table exactly, up to ON at 0x381, so no tag slot keeps a
  // NUL.
  std::memset(&full[0x34], 'A', 65 * 13);
  ASSERT_TRUE(settings_decode(full, v));
  EXPECT_EQ(v.tags[0], std::string(56, 'A'));
  EXPECT_EQ(v.tags[13], std::string(9, 'A'));
  // The last text is valid hexadecimal but makes only four bytes, fewer than the ten of the
  // marker.
  for (const char* env : {"", "0", "zz", "2F6D656C"}) {
    ::setenv(SETTINGS_ENV, env, 1);
    EXPECT_FALSE(settings_import(v)) << env;
  }
  settings_unexport();
  EXPECT_FALSE(settings_import(v));
}

}  // namespace
