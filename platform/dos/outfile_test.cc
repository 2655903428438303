/*
 * Runs the output calls on real files in a scratch folder and checks what is left there after
 * success, failure and cancel. Faults are injected at a chosen write or sync, and the folder
 * listing then shows whether a temporary file stayed behind. For print jobs a small shell script
 * takes the place of lp, found through a changed PATH. The current folder, PATH and the fault
 * setting belong to the whole process, so the fixture sets them up and puts them back around each
 * test.
 */
#include "platform/dos/outfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/file.h"
#include "platform/dos/scratch.h"

namespace {

class outfile_test : public ::testing::Test {
 protected:
  // The tests use bare names such as "out.txt", which works only because the current folder is the
  // scratch folder. PATH is kept here since fake_lp puts its own folder in front of it.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
  }
  void TearDown() override {
    dos_fail_io_after(-1, false);
    ::setenv("PATH", old_path_.c_str(), 1);
    // Leaves the scratch folder before dir_ is destroyed, which happens after TearDown.
    ASSERT_EQ(::chdir("/"), 0);
  }
  static void put(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the folder (to see that no temporary file is left).
  std::string listing() const {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names += e.path().filename().string() + " ";
    return names;
  }
  // A stand-in printer program: "lp" in a folder of its own at the head of
  // PATH, running the given shell text.
  void fake_lp(const std::string& body) {
    std::filesystem::create_directory("bin");
    put("bin/lp", "#!/bin/sh\n" + body + "\n");
    ::chmod("bin/lp", 0755);
    ::setenv("PATH", (dir_.path() + "/bin:" + old_path_).c_str(), 1);
  }
  scratch_dir dir_{"outfile"};
  std::string old_path_;
};

TEST_F(outfile_test, ReplacedFileAppearsOnlyWhenComplete) {
  put("out.txt", "old text\n");
  ::chmod("out.txt", 0640);
  dos_outfile out;
  // The upper-case name must find the existing out.txt. Otherwise a second file would appear and
  // the listing at the end would show both.
  ASSERT_EQ(dos_out_create(out, "OUT.TXT"), 1);
  ASSERT_EQ(dos_out_write(out, "new "), 1);
  ASSERT_EQ(dos_out_write(out, "text\n"), 1);
  EXPECT_EQ(get("out.txt"), "old text\n") << "the old file stays until the new one is complete";
  EXPECT_NE(listing().find("$00"), std::string::npos) << listing();
  ASSERT_EQ(dos_out_finish(out), 1);
  EXPECT_EQ(get("out.txt"), "new text\n");
  struct stat st {};
  ASSERT_EQ(::stat("out.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its rights";
  EXPECT_EQ(listing(), "out.txt ");
}

TEST_F(outfile_test, FailedWriteLeavesTheOldFileAndNoTemporary) {
  // The number picks the step that fails. With 0 it is the first write and with 1 the second; with
  // 2 both writes pass and the sync inside dos_out_finish fails.
  struct step {
    bool exists;
    long ok_writes;  // writes and syncs that succeed before the failure
  };
  for (step s : {step{true, 0}, step{true, 1}, step{true, 2}, step{false, 1}, step{false, 2}}) {
    SCOPED_TRACE(testing::Message() << "exists " << s.exists << " ok " << s.ok_writes);
    std::filesystem::remove("out.txt");
    if (s.exists) put("out.txt", "keep me\n");
    dos_outfile out;
    ASSERT_EQ(dos_out_create(out, "out.txt"), 1);
    // Armed after the create, so only the writes and the sync are counted. With false the fault
    // stays on, and removing the temporary file must work all the same.
    dos_fail_io_after(s.ok_writes, false);
    (void)dos_out_write(out, "part one\n");
    (void)dos_out_write(out, "part two\n");
    EXPECT_EQ(dos_out_finish(out), -1);
    dos_fail_io_after(-1, false);
    if (s.exists) {
      EXPECT_EQ(get("out.txt"), "keep me\n");
    }
    EXPECT_EQ(listing(), s.exists ? "out.txt " : "");
  }
}

TEST_F(outfile_test, WritesAfterAFailureFailToo) {
  dos_outfile out;
  ASSERT_EQ(dos_out_create(out, "a.txt"), 1);
  dos_fail_io_after(0, true);  // only the next write fails
  EXPECT_EQ(dos_out_write(out, "x"), -1);
  // The injected fault is already used up, so the disk would take this write. It is refused
  // because the output remembers the first failure.
  EXPECT_EQ(dos_out_write(out, "y"), -1) << "a gap in the output must not pass unnoticed";
  EXPECT_EQ(dos_out_finish(out), -1);
  EXPECT_EQ(listing(), "");
}

TEST_F(outfile_test, CancelledAndDroppedOutputsLeaveNothing) {
  put("b.txt", "before\n");
  {
    dos_outfile out;
    ASSERT_EQ(dos_out_create(out, "b.txt"), 1);
    ASSERT_EQ(dos_out_write(out, "half"), 1);
    dos_out_cancel(out);
    // Never finished or cancelled by hand: its destructor has to remove the temporary file at the
    // end of the block.
    dos_outfile dropped;
    ASSERT_EQ(dos_out_create(dropped, "c.txt"), 1);
    ASSERT_EQ(dos_out_write(dropped, "half"), 1);
  }
  EXPECT_EQ(get("b.txt"), "before\n");
  EXPECT_EQ(listing(), "b.txt ");
}

TEST_F(outfile_test, AppendIsCutBackAfterAFailure) {
  put("h.bat", "first\n");
  dos_outfile out;
  ASSERT_EQ(dos_out_append(out, "H.BAT"), 1);
  ASSERT_EQ(dos_out_write(out, "second\n"), 1);
  ASSERT_EQ(dos_out_finish(out), 1);
  EXPECT_EQ(get("h.bat"), "first\nsecond\n");

  ASSERT_EQ(dos_out_append(out, "H.BAT"), 1);
  ASSERT_EQ(dos_out_write(out, "third\n"), 1);
  // It has to be a single fault: the cut back to the old size counts as a write as well and would
  // fail under a lasting one. The file holds 6 + 7 = 13 bytes, grows to 19 with "third\n" and must
  // return to 13.
  dos_fail_io_after(0, true);  // a full disk: the write fails, cutting back works
  EXPECT_EQ(dos_out_write(out, "fourth\n"), -1);
  EXPECT_EQ(dos_out_finish(out), -1);
  dos_fail_io_after(-1, false);
  EXPECT_EQ(get("h.bat"), "first\nsecond\n") << "the half-written append is taken back";

  ASSERT_EQ(dos_out_append(out, "new.bat"), 1);
  ASSERT_EQ(dos_out_write(out, "x\n"), 1);
  dos_out_cancel(out);
  EXPECT_FALSE(std::filesystem::exists("new.bat")) << "a file the append made goes again";
}

TEST_F(outfile_test, DevicesAndLinksAreWrittenInPlace) {
  dos_outfile out;
  EXPECT_FALSE(dos_out_replaces("NUL"));
  ASSERT_EQ(dos_out_create(out, "NUL"), 1);
  EXPECT_EQ(out.kind, dos_out_kind::in_place);
  ASSERT_EQ(dos_out_write(out, "gone"), 1);
  EXPECT_EQ(dos_out_finish(out), 1);

  put("real.txt", "old\n");
  ASSERT_EQ(::symlink("real.txt", "link.txt"), 0);
  EXPECT_TRUE(dos_out_replaces("real.txt"));
  EXPECT_FALSE(dos_out_replaces("link.txt"));
  EXPECT_FALSE(dos_out_replaces("none.txt"));
  // The write has to go through the link into real.txt. Replacing by rename would put a regular
  // file where the link was and leave real.txt with its old text.
  ASSERT_EQ(dos_out_create(out, "link.txt"), 1);
  ASSERT_EQ(dos_out_write(out, "through the link\n"), 1);
  ASSERT_EQ(dos_out_finish(out), 1);
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt")) << "the link is not replaced by a file";
  EXPECT_EQ(get("real.txt"), "through the link\n");
}

TEST_F(outfile_test, PrinterIsAPipeToLp) {
  // The script finds its target from its own path: one folder up from bin is the scratch folder.
  // As dos_out_finish waits for the script to exit, "printed" is complete when it is read.
  fake_lp("cat > \"$(dirname \"$0\")/../printed\"");
  dos_outfile out;
  ASSERT_EQ(dos_out_printer(out), 1);
  ASSERT_EQ(dos_out_write(out, "page one\n\f"), 1);
  ASSERT_EQ(dos_out_finish(out), 1);
  EXPECT_EQ(get("printed"), "page one\n\f");
}

TEST_F(outfile_test, PrinterFailuresAreReported) {
  ::setenv("PATH", dir_.path().c_str(), 1);  // no lp anywhere
  dos_outfile out;
  EXPECT_EQ(dos_out_printer(out), -1);
  EXPECT_EQ(dos_errno, ENOENT);

  // This printer reads all its input, so the writes succeed and only the exit code 3, seen in
  // dos_out_finish, gives the failure away.
  fake_lp("cat >/dev/null; exit 3");
  ASSERT_EQ(dos_out_printer(out), 1);
  ASSERT_EQ(dos_out_write(out, "text\n"), 1);
  EXPECT_EQ(dos_out_finish(out), -1) << "lp refusing the job is a failure";

  // A printer program that reads nothing and goes: the writes fail (no
  // SIGPIPE ends the test program).
  fake_lp("exit 0");
  ASSERT_EQ(dos_out_printer(out), 1);
  // Up to 64 blocks of 65536 bytes make 4 MiB, far more than a pipe holds by default. Early blocks
  // may still fit in the pipe before the script is gone, so the loop runs until a write fails.
  std::string block(1 << 16, 'x');
  int r = 1;
  for (int i = 0; i < 64 && r == 1; ++i) r = dos_out_write(out, block);
  EXPECT_EQ(r, -1);
  // The script exits with 0 here, so the failure comes from the remembered write error and not
  // from the exit code.
  EXPECT_EQ(dos_out_finish(out), -1);
}

}  // namespace
