/*
 * Checks the directory conversion, the hand-over path and the file itself, using real files in a
 * scratch directory where they are needed. Each test starts with env_guard, which removes the four
 * variables that steer the paths, so that the surroundings of the run do not decide the result.
 * The tests then set what they need, and the guard's destructor puts the old values back even when
 * an ASSERT leaves the test early.
 */
#include "zor/console/handover.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/path.h"
#include "platform/dos/scratch.h"

namespace {

// Environment variables set for one test and put back afterwards.
struct env_guard {
  std::string names[4] = {"TMP", "TEMP", "ZOR_DRIVE_C", "ZOR_DRIVE_D"};
  std::string saved[4];
  bool had[4] = {};
  env_guard() {
    for (int i = 0; i < 4; ++i) {
      const char* v = std::getenv(names[i].c_str());
      // A variable that was unset must be told from one that was empty: the destructor unsets the
      // first and sets the second to "".
      had[i] = v != nullptr;
      if (v) saved[i] = v;
      ::unsetenv(names[i].c_str());
    }
  }
  ~env_guard() {
    for (int i = 0; i < 4; ++i) {
      if (had[i]) ::setenv(names[i].c_str(), saved[i].c_str(), 1);
      else ::unsetenv(names[i].c_str());
    }
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Handover, DirectoriesFromTheEnvironment) {
  env_guard env;
  scratch_dir root{"ho"};
  ASSERT_FALSE(root.path().empty());
  ASSERT_EQ(::mkdir((root.path() + u8"/表").c_str(), 0700), 0);
  // Made in lower case while the cases name it TMP: the drive lookup is expected to find it all
  // the same.
  ASSERT_EQ(::mkdir((root.path() + "/tmp").c_str(), 0700), 0);
  ::setenv("ZOR_DRIVE_D", root.path().c_str(), 1);
  struct Case {
    const char* value;
    bool ok;
    std::string host;
  } cases[] = {
      {"", true, ""},
      {"/var/tmp", true, "/var/tmp/"},
      {"/tmp/", true, "/tmp/"},
      {"D:\\TMP", true, root.path() + "/tmp/"},
      {"D:\\TMP\\", true, root.path() + "/tmp/"},
      // 表 is 95 5C: its second byte is no final backslash, one is added.
      {u8"D:\\表", true, root.path() + u8"/表/"},
      {"Q:\\TMP", false, ""},
  };
  for (const Case& c : cases) {
    // The old content shows that an empty value really clears host.
    std::string host = "old";
    EXPECT_EQ(env_dir_host(c.value, host), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.value;
    }
  }
}

TEST(Handover, PathFollowsTmpThenTemp) {
  env_guard env;
  EXPECT_EQ(handover_path(), dos_host_path("$$$.TMP"));  // the current folder
  ::setenv("TEMP", "/var/tmp", 1);
  EXPECT_EQ(handover_path(), "/var/tmp/$$$.TMP");
  ::setenv("TMP", "/tmp/", 1);
  EXPECT_EQ(handover_path(), "/tmp/$$$.TMP");
  ::setenv("TMP", "C:\\TMP\\", 1);
  // env_guard has unset ZOR_DRIVE_C, and C:\TMP is then expected at /tmp.
  EXPECT_EQ(handover_path(), "/tmp/$$$.TMP");
  ::setenv("TMP", "C:\\TMP", 1);
  EXPECT_EQ(handover_path(), "/tmp/$$$.TMP");
  ::setenv("TMP", "Q:\\TMP", 1);  // an unmapped drive: nowhere, not the current folder
  EXPECT_EQ(handover_path(), "");
}

TEST(Handover, WritesReplacesAndReadsBack) {
  env_guard env;
  scratch_dir dir{"hw"};
  ASSERT_FALSE(dir.path().empty());
  ::setenv("TMP", dir.path().c_str(), 1);
  std::string file = dir.path() + "/$$$.TMP";
  // Longer than the new path, so bytes left over from a mere overwrite would show in the
  // comparison.
  std::ofstream(file) << "old choice, longer than the new one";
  ASSERT_EQ(handover_write("C:\\DATA\\表.DB"), 0);
  EXPECT_EQ(read_file(file), "C:\\DATA\\表.DB");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string line;
  ASSERT_TRUE(handover_read(line, 9));
  EXPECT_EQ(line, "C:\\DATA\\");  // 9 bytes would split 表: cut before it
  // A link left in its place is replaced, never followed.
  std::string target = dir.path() + "/target";
  std::ofstream(target) << "keep";
  ::unlink(file.c_str());
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  ASSERT_EQ(handover_write("X"), 0);
  // Had the write gone through the link, target would now hold X.
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_EQ(read_file(file), "X");
  ::setenv("TMP", (dir.path() + "/missing").c_str(), 1);
  EXPECT_NE(handover_write("X"), 0);
}

}  // namespace
