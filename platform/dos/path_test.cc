/*
 * Checks the DOS name mapping against a real directory tree, since the results depend on what
 * exists on disk. The fixture builds a fresh tree for each test, maps it as D: and makes it the
 * working directory; tests then move the working directory or map C: to change the answers.
 * Environment and working directory belong to the whole process, so TearDown puts both into a
 * known state. Most tests run a table of DOS names against the host paths expected for them.
 */
#include "platform/dos/path.h"
#include "platform/dos/scratch.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary tree mapped as drive D: and, for some cases, as C:.
//   <root>/Data/addr.db
//   <root>/Data/sub/
//   <root>/表/memo.txt        (a UTF-8 host name)
class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // The scratch path has its links resolved, so it can be compared directly with results that
    // come from getcwd or realpath.
    root_ = scratch_.path();
    ASSERT_EQ(mkdir((root_ + "/Data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/Data/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + u8"/表").c_str(), 0755), 0);
    std::ofstream(root_ + "/Data/addr.db") << "x";
    std::ofstream(root_ + u8"/表/memo.txt") << "x";
    setenv("ZOR_DRIVE_D", root_.c_str(), 1);
    // A C: mapping inherited from the environment would change the default that several tests
    // expect.
    unsetenv("ZOR_DRIVE_C");
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("ZOR_DRIVE_D");
    unsetenv("ZOR_DRIVE_C");
    // Leaves the tree before scratch_ is destroyed, which removes the folder; the next test would
    // otherwise start in a directory that is gone.
    ASSERT_EQ(chdir("/"), 0);
  }
  scratch_dir scratch_{"path"};
  std::string root_;
};

TEST_F(DosPath, ComponentsResolveIgnoringCaseAndNewNamesStayAsGiven) {
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"D:\\DATA\\ADDR.DB", root_ + "/Data/addr.db"},
      {"d:/data/Addr.Db", root_ + "/Data/addr.db"},
      {"D:\\DATA\\SUB\\NEW.DB", root_ + "/Data/sub/NEW.DB"},
      {"D:\\NODIR\\ADDR.DB", root_ + "/NODIR/ADDR.DB"},
      {"D:\\DATA\\.\\SUB\\..\\ADDR.DB", root_ + "/Data/addr.db"},
      {"D:\\..\\..\\DATA", root_ + "/Data"},  // ".." stops at the drive's root
      {"D:\\", root_},
      {"D:\\\x95\x5c\\MEMO.TXT", root_ + u8"/表/memo.txt"},  // trail byte 0x5C is no separator
      {"D:\\\x95\x5c\\\x83\x41.TXT", root_ + u8"/表/ア.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_host_path(c.dos), c.host) << c.dos;
}

TEST_F(DosPath, UnmappableNamesGiveEmpty) {
  EXPECT_EQ(dos_host_path("Q:\\X.DB"), "") << "drive Q is not mapped";
  // The split still yields the lone byte as a component; it is the strict conversion to UTF-8 that
  // refuses it.
  EXPECT_EQ(dos_host_path("D:\\\x81"), "") << "a lone lead byte is not Shift-JIS";
  EXPECT_EQ(dos_host_path("D:\\\x85\x40.DB"), "") << "an unassigned double-byte code";
  EXPECT_EQ(dos_drive_root(26), "");
  EXPECT_EQ(dos_drive_root(-1), "");
}

TEST_F(DosPath, CurrentDriveAndDirectoryFollowTheWorkingDirectory) {
  ASSERT_EQ(chdir((root_ + "/Data/sub").c_str()), 0);
  EXPECT_EQ(dos_current_drive(), 3) << "D: holds the working directory more closely than C:";
  std::string dir;
  ASSERT_TRUE(dos_current_dir(3, dir));
  EXPECT_EQ(dir, "Data\\sub");
  ASSERT_TRUE(dos_current_dir(2, dir));
  // Without its leading slash, the host path with backslashes is what C: reports while it stands
  // for the host root.
  std::string from_host_root = (root_ + "/Data/sub").substr(1);
  for (char& ch : from_host_root)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(dir, from_host_root) << "C: (the host root) holds the working directory too";
  EXPECT_FALSE(dos_current_dir(16, dir)) << "Q: is not mapped";

  // Relative names are taken from the current directory of their drive.
  EXPECT_EQ(dos_host_path("NEW.DB"), root_ + "/Data/sub/NEW.DB");
  // The start is Data/sub; ".." removes sub, and ADDR.DB is then matched to addr.db in Data.
  EXPECT_EQ(dos_host_path("..\\ADDR.DB"), root_ + "/Data/addr.db");
  EXPECT_EQ(dos_host_path("D:..\\ADDR.DB"), root_ + "/Data/addr.db");
  // A leading backslash ignores the current directory but keeps the current drive, which is D:
  // here.
  EXPECT_EQ(dos_host_path("\\DATA\\ADDR.DB"), root_ + "/Data/addr.db");

  ASSERT_EQ(chdir(root_.c_str()), 0);
  ASSERT_TRUE(dos_current_dir(3, dir));
  EXPECT_EQ(dir, "") << "the root of a drive is reported as an empty directory";
}

TEST_F(DosPath, DriveCIsTheHostRootUnlessMapped) {
  EXPECT_EQ(dos_drive_root(2), "/");
  // Relies on /tmp existing, as the scratch folder does, and on the host root having no entry
  // spelled TMP.
  EXPECT_EQ(dos_host_path("C:\\TMP"), "/tmp");
  setenv("ZOR_DRIVE_C", (root_ + "/Data/").c_str(), 1);
  EXPECT_EQ(dos_drive_root(2), root_ + "/Data") << "the trailing slash is dropped";
  EXPECT_EQ(dos_host_path("C:\\ADDR.DB"), root_ + "/Data/addr.db");
  // Both drives hold this directory, but the root of C: is longer by "/Data".
  ASSERT_EQ(chdir((root_ + "/Data/sub").c_str()), 0);
  EXPECT_EQ(dos_current_drive(), 2) << "C: now holds the working directory more closely";
  std::string dir;
  ASSERT_TRUE(dos_current_dir(2, dir));
  EXPECT_EQ(dir, "sub");
  // The host root lies outside both mapped directories, so the fallback to C: is what gets tested.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(dos_current_drive(), 2) << "C: when no drive holds the working directory";
  EXPECT_FALSE(dos_current_dir(2, dir));
  ASSERT_TRUE(dos_current_dir(3, dir));
  EXPECT_EQ(dir, "") << "another drive is at its root";
}

TEST_F(DosPath, Devices) {
  struct Case {
    const char* dos;
    dos_device_kind kind;
    // Null means that the host path is not checked; the empty string for PRN is a real
    // expectation.
    const char* host;
  } cases[] = {
      {"NUL", dos_device_kind::nul, "/dev/null"},
      {"d:\\data\\nul.txt", dos_device_kind::nul, "/dev/null"},
      {"CON", dos_device_kind::con, "/dev/tty"},
      {"Con.Log", dos_device_kind::con, "/dev/tty"},
      {"PRN", dos_device_kind::prn, ""},
      {"NULL.TXT", dos_device_kind::none, nullptr},
      {"D:\\CONFIG", dos_device_kind::none, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_device(c.dos), c.kind) << c.dos;
    if (c.host) {
      EXPECT_EQ(dos_host_path(c.dos), c.host) << c.dos;
    }
  }
}

}  // namespace

namespace {

// A directory named by an environment value: DOS form through the drive
// table (a trail byte 0x5C is no backslash), host form as it is.
TEST_F(DosPath, DirectoryFromAnEnvironmentValue) {
  // The file asked for is ADDR.DB in each row, so the host column shows both how the directory was
  // read and whether an existing addr.db was found. The working directory is still the root of D:
  // from SetUp, which is what "d:data" and the empty value are resolved against.
  struct Case {
    std::string dir;
    std::string host;
  } cases[] = {
      {"D:\\DATA", root_ + "/Data/addr.db"},
      {"D:\\DATA\\", root_ + "/Data/addr.db"},
      {"d:data", root_ + "/Data/addr.db"},
      {root_ + "/Data", root_ + "/Data/addr.db"},
      {root_ + "/Data/", root_ + "/Data/addr.db"},
      {"", root_ + "/ADDR.DB"},  // a new name stays as given
      {"D:\\\x95\x5c", root_ + u8"/表/ADDR.DB"},
      {root_ + "/\x95\x5c", root_ + u8"/表/ADDR.DB"},  // a host folder 表: no DOS form
  };
  for (const Case& c : cases) EXPECT_EQ(dos_dir_file(c.dir, "ADDR.DB"), c.host) << c.dir;
  EXPECT_EQ(dos_dir_file("Q:\\X", "ADDR.DB"), "") << "drive Q is not mapped";
  // The final 5C belongs to the double-byte character, so a separator is added; the next case ends
  // in a real one and stays unchanged.
  EXPECT_EQ(dos_dir_slash("C:\\\x95\x5c"), "C:\\\x95\x5c\\");
  EXPECT_EQ(dos_dir_slash("C:\\A\\"), "C:\\A\\");
  EXPECT_EQ(dos_dir_slash(""), "\\");
}

}  // namespace
