// Reading ZOR.DEF: the #START / #END rules, comments, -K, @ lines, the
// menu sections; and the share files of the package read back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/scratch.h"
#include "platform/sjis/sjis.h"
#include "zor/console/quit.h"
#include "zor/shell/base/config.h"

namespace {

struct DefFile : ::testing::Test {
  scratch_dir dir{"deffile"};
  void SetUp() override {
    config_reset();
    // zor_fatal must not end the test process; the exception carries the exit status to the case
    // that expects it.
    set_quit_handler([](int status) { throw zor_ended(status); });
    // Takes away the two-second pause that read_def_lines makes when the file is missing.
    set_sleep([](int) {});
    stderr_capture(true);
    (void)take_quit_messages();
  }
  void TearDown() override {
    stderr_capture(false);
    set_sleep(nullptr);
  }
  // Sets cfg.def_name, which config_reset clears, so a case that resets has to do so before it
  // writes.
  void write(const std::string& utf8) {
    cfg.def_name = dir.path() + "/ZOR.DEF";
    std::ofstream(cfg.def_name, std::ios::binary) << utf8;
  }
  std::vector<std::string> read() {
    // For files that must be accepted; a case that expects a refusal calls read_def_lines itself.
    std::vector<std::string> lines;
    EXPECT_TRUE(read_def_lines(lines));
    return lines;
  }
};

// Narrow literals are Shift-JIS already (the sources compile to CP932).
std::string sj(const char* text) { return text; }

// "V=20" stands before the start mark and "V=99" after the end mark, so both are dropped, as are
// the indented and empty lines. The end mark here carries trailing words, which its prefix match
// allows.
TEST_F(DefFile, KeepsTheSettingLinesBetweenStartAndEnd) {
  write("V=20 ignored before the start\n#start\n; comment\n\tindented\n indented\n\nV=30 trailing words\n"
        "-I\r\nI=読み順\n#END of the settings\nV=99\n");
  std::vector<std::string> lines = read();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "V=30");
  EXPECT_EQ(lines[1], "-I");  // a CR before the LF is not part of the line
  EXPECT_EQ(lines[2], sj("I=読み順"));
}

TEST_F(DefFile, TakesTheBufferSwitchAtOnceAndDropsMacroLinesWhenTheCommandLineNamedOne) {
  write("#START\n-K20\n-K30\n@macros.mac\nA=5\n");
  cfg.macro_from_command_line = true;
  std::vector<std::string> lines = read();
  EXPECT_EQ(cfg.BUFFER_AREA, 20 * 1024);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "-K30");  // the buffer size was set: the second -K is an ordinary line
  EXPECT_EQ(lines[1], "A=5");
  // The reset also clears macro_from_command_line, so the same @ line is now kept.
  config_reset();
  write("#START\n@macros.mac\n");
  EXPECT_EQ(read().size(), 1u);
}

TEST_F(DefFile, ABadBufferSwitchEndsNamingTheLine) {
  // 99 lies outside the 10 to 32 that buffer_switch takes, and no size is set yet, so the line
  // goes to the fatal branch instead of being kept.
  write("#START\n-K99\n");
  std::vector<std::string> lines;
  try {
    read_def_lines(lines);
    ADD_FAILURE() << "-K99 was taken";
  } catch (const zor_ended& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(take_quit_messages(), sj("<-K99>･･ZOR.DEFの記述不適合\n"));
  }
}

TEST_F(DefFile, WithoutStartTheFileIsRefused) {
  write("V=30\n#END\n");
  std::vector<std::string> lines;
  EXPECT_FALSE(read_def_lines(lines));
  EXPECT_EQ(stderr_captured(), sj("ZOR.DEFに #START\n がありません"));
}

TEST_F(DefFile, AMissingFileGivesTheDefaultsAfterItsMessage) {
  cfg.def_name = dir.path() + "/NONE.DEF";
  std::vector<std::string> lines;
  EXPECT_TRUE(read_def_lines(lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_NE(stderr_captured().find(sj("がありませんので規定値で実行します")), std::string::npos);
}

// Both sections stand behind the #END of the settings, because read_def_file searches from the top
// of the file for its own header. The second has no #END: the reader returns as soon as the menu
// rows are taken.
TEST_F(DefFile, MenuSections) {
  write("#START\n#END\n#SMENU\nstart=2\nline=22\nbar=\n title bar\nmenu=[2+12+1]*6*2\n"
        "  S:next       D:prev\n  Q:quit\n#END\n#IMENU\nmenu=[0+8+0]*3*1\nA:a     B:b     L:list\n");
  EXPECT_EQ(read_def_file("#SMENU\n"), 1);
  const menu_config& m = menus[0];
  EXPECT_EQ(m.loaded, 1);
  EXPECT_EQ(m.menu_start, 2);
  EXPECT_EQ(m.site_y, 21);
  EXPECT_EQ(m.menu_margin, 2);
  EXPECT_EQ(m.menu_size, 12);
  EXPECT_EQ(m.menu_sepa, 1);
  EXPECT_EQ(m.menu_item, 6);
  EXPECT_EQ(m.menu_count, 2);
  // Two rows and the bar text, which comes last and has no line end added.
  ASSERT_EQ(m.menu_buf.size(), 3u);
  EXPECT_EQ(m.menu_buf[0], "  S:next       D:prev\n");
  EXPECT_EQ(m.menu_buf[2], " title bar");
  EXPECT_EQ(read_def_file("#IMENU\n"), 1);
  EXPECT_EQ(menus[1].menu_item, 3);
  EXPECT_FALSE(menus[1].has_bar);
  EXPECT_EQ(menus[1].menu_buf.size(), 1u);
}

TEST_F(DefFile, MalformedMenuSections) {
  // The last three: more rows or items than any screen holds (a count of
  // two thousand million once ran the reader out of memory).
  const char* bad[] = {"menu=[2+12]*6*2",        "menu=[2+12+1*6*2",         "menu=[2+12+1]*6",
                       "menu=2+12+1]*6*2",       "menu=[2+12+1]*6*2000000000", "menu=[2+12+1]*6*256",
                       "menu=[2+12+1]*2000000000*2"};
  // The first four lines each lack a mark that parse_menu_line looks for: the second plus, the
  // closing bracket, the last star, the opening bracket. The other three have all marks but pass
  // MENU_LIMIT.
  for (const char* line : bad) {
    config_reset();
    // Switching the capture on again empties it; the exact comparison below would otherwise see
    // the message of the case before.
    stderr_capture(true);
    write(std::string("#START\n#END\n#SMENU\n") + line + "\nrow\nrow\n#END\n");
    EXPECT_EQ(read_def_file("#SMENU\n"), 12) << line;
    EXPECT_EQ(stderr_captured(), sj("<") + line + sj(">･･ZOR.DEF の記述不適合\n")) << line;
  }
  config_reset();
  // 6 items in 2 rows make 12, so 12 would be the last start accepted.
  write("#START\n#END\n#SMENU\nstart=13\nmenu=[2+12+1]*6*2\nrow\nrow\n");
  EXPECT_EQ(read_def_file("#SMENU\n"), 12);  // the first item past the menu's items
  config_reset();
  stderr_capture(true);
  write("#START\n#END\n");
  EXPECT_EQ(read_def_file("#IMENU\n"), 12);
  EXPECT_EQ(stderr_captured(), sj("ZOR.DEFに #IMENU\n がありません"));
}

// No fixture here, so the test resets the settings and sets the quit handler itself; a value too
// long for its key then shows up as an exception.
TEST(ShareFiles, TheInstalledConfigurationIsValid) {
  config_reset();
  set_quit_handler([](int status) { throw zor_ended(status); });
  cfg.def_name = std::string(ZOR_SOURCE_DIR_PATH) + "/share/ZOR.DEF";
  std::vector<std::string> lines;
  ASSERT_TRUE(read_def_lines(lines));
  EXPECT_FALSE(lines.empty());
  for (std::string& line : lines) {
    // evaluate takes its line by non-const reference, so the text for the failure message is
    // copied first.
    std::string shown = line;
    EXPECT_EQ(evaluate(line), 1) << shown;
  }
  EXPECT_EQ(read_def_file("#SMENU\n"), 1);
  EXPECT_EQ(read_def_file("#IMENU\n"), 1);
  for (const menu_config& m : menus) {
    EXPECT_EQ(m.loaded, 1);
    ASSERT_GE(m.menu_buf.size(), static_cast<std::size_t>(m.menu_count));
    for (int r = 0; r < m.menu_count; ++r) {
      // Every item sits at its column: a selectable one has its key and ":".
      const std::string& row = m.menu_buf[static_cast<std::size_t>(r)];
      for (int k = 0; k < m.menu_item; ++k) {
        // With margin 2, size 12 and gap 1, item 0 starts at column 2, item 1 at 15 and item 5 at
        // 67.
        std::size_t at = static_cast<std::size_t>(m.menu_margin + k * (m.menu_size + m.menu_sepa));
        ASSERT_LT(at, row.size()) << row;
        std::string item = row.substr(at, static_cast<std::size_t>(m.menu_size));
        std::size_t colon = item.find(':');
        if (colon != std::string::npos) {
          // The key is one character, as in "S:next", or a caret and one character before the
          // colon. Items without a colon are not checked further.
          EXPECT_TRUE(colon == 1 || (colon == 2 && item[0] == '^')) << item;
        }
      }
    }
  }
}

}  // namespace
