/*
 * Runs the file calls against real files in a scratch folder, without turning on the in-memory
 * layer. The fixture makes that folder current, so the names need no path.
 */
#include "platform/dos/file.h"
#include "platform/dos/scratch.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

class DosFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  void TearDown() override {
    // The fault budgets are global to the program, so a test that stops early must not leave them
    // armed for the next.
    dos_fail_after(-1, -1);
    ASSERT_EQ(chdir("/"), 0);
  }
  scratch_dir scratch_{"dos"};
};

TEST_F(DosFile, CreateWriteSeekRead) {
  int fd = dos_create("A.DAT");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dos_write(fd, "hello world", 11), 11);
  EXPECT_EQ(dos_seek(fd, 6, DOS_SEEK_SET), 6);
  char buf[8] = {};
  EXPECT_EQ(dos_read(fd, buf, 5), 5);
  EXPECT_EQ(std::string(buf), "world");
  EXPECT_EQ(dos_filesize(fd), 11);
  EXPECT_EQ(dos_pread(fd, 20, buf, 1), -1) << "a read past the end is a failure";
  EXPECT_EQ(dos_close(fd), 1);
  EXPECT_TRUE(dos_exists("A.DAT"));
  EXPECT_EQ(dos_remove("A.DAT"), 1);
  EXPECT_FALSE(dos_exists("A.DAT"));
  EXPECT_EQ(dos_open("A.DAT", DOS_READ), -1);
}

TEST_F(DosFile, CreateNewRefusesExistingFilesAndLinks) {
  int fd = dos_create_new("T.TMP");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dos_close(fd), 1);
  EXPECT_EQ(dos_create_new("T.TMP"), -1);
  // The link itself takes the name, so creation is refused whether or not its target exists.
  ASSERT_EQ(symlink("/tmp/elsewhere-zor", "L.TMP"), 0);
  EXPECT_EQ(dos_create_new("L.TMP"), -1);
}

TEST_F(DosFile, InjectedFailures) {
  int fd = dos_create("B.DAT");
  ASSERT_GE(fd, 0);
  // One write may pass: the first dos_pwrite uses it up, and the second one and the dos_write
  // after it both find the budget at 0.
  dos_fail_after(-1, 1);
  EXPECT_EQ(dos_pwrite(fd, 0, "ab", 2), 1);
  EXPECT_EQ(dos_pwrite(fd, 2, "cd", 2), -1);
  EXPECT_EQ(dos_write(fd, "cd", 2), -1);
  dos_fail_after(0, -1);
  char c;
  EXPECT_EQ(dos_pread(fd, 0, &c, 1), -1);
  dos_fail_after(-1, -1);
  EXPECT_EQ(dos_pread(fd, 1, &c, 1), 1);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(dos_close(fd), 1);
}

}  // namespace
