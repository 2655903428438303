/*
 * Runs the child-program layer against real shell scripts that the fixture writes into a scratch
 * directory placed first on PATH. The fixture installs hooks that count their calls, so a test can
 * tell whether a start got as far as giving up the terminal. PATH, the hooks and the console
 * writer belong to the whole process, so TearDown puts them back after each test.
 */
#include "platform/dos/child.h"
#include "platform/dos/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/file.h"

namespace {

struct child_test : ::testing::Test {
  scratch_dir scratch{"child"};
  std::string dir, old_path;
  // Static because the hooks are plain function pointers and carry no object; SetUp zeroes the
  // counts for each test.
  static int before, after;
  static void on_before() { ++before; }
  static void on_after() { ++after; }
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    dir = scratch.path();
    const char* p = std::getenv("PATH");
    old_path = p ? p : "";
    // The old PATH stays behind the scratch directory because the scripts themselves call tools
    // such as dirname.
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    before = after = 0;
    dos_set_child_hooks(on_before, on_after);
  }
  void TearDown() override {
    dos_set_child_hooks(nullptr, nullptr);
    dos_set_console_writer(nullptr);
    setenv("PATH", old_path.c_str(), 1);
  }
  void script(const std::string& name, const std::string& body) {
    std::string p = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
  }
};
int child_test::before = 0;
int child_test::after = 0;

TEST_F(child_test, FindsTheProgramWithoutExeAlongPath) {
  script("zorprobe", "exit 7");
  EXPECT_EQ(dos_find_program("ZORPROBE.EXE"), dir + "/zorprobe");
  EXPECT_EQ(dos_spawn("zorprobe.exe", {}), 7);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
}

TEST_F(child_test, PassesArgumentsInTheHostEncoding) {
  // Writes each argument followed by "|", which makes the borders between arguments visible. $0 is
  // the full path that dos_spawn found, so "out" lands in the scratch directory.
  script("echoargs", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"");
  EXPECT_EQ(dos_spawn("echoargs.exe", {"*.db", "表 x"}), 0);
  std::ifstream in(dir + "/out");
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, u8"*.db|表 x|");
}

TEST_F(child_test, AnArgumentVectorRunsAsItIsWithoutAShell) {
  script("echoargs", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"");
  // A blank, a quote and shell characters stay inside their argument.
  EXPECT_EQ(dos_spawn_argv({dir + "/echoargs", "a b", "$(touch pwned)", "x;y'\"", u8"表"}), 0);
  std::ifstream in(dir + "/out");
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, u8"a b|$(touch pwned)|x;y'\"|表|");
  // Had a shell expanded the argument, touch would have made this file; both the scratch and the
  // current directory are checked.
  EXPECT_FALSE(std::ifstream(dir + "/pwned").good());
  EXPECT_FALSE(std::ifstream("pwned").good());
  EXPECT_EQ(before, 1);
  // This one fails in the exec itself, whereas the empty vector below is turned away before any
  // fork.
  EXPECT_EQ(dos_spawn_argv({dir + "/nosuchzorprog"}), -1);
  EXPECT_EQ(dos_spawn_argv({}), -1);
}

TEST_F(child_test, MissingProgramIsMinusOneNotAnExitCode) {
  EXPECT_EQ(dos_spawn("nosuchzorprog.exe", {}), -1);
  EXPECT_EQ(dos_errno, ENOENT);
  EXPECT_EQ(before, 0);  // the terminal was never given up
  script("notexec", "exit 0");
  // Without the execute bit the file does not count as a program, although it lies on PATH.
  chmod((dir + "/notexec").c_str(), 0644);
  EXPECT_EQ(dos_spawn("notexec", {}), -1);
}

TEST_F(child_test, BesideTheRunningExecutableComesFirst) {
  std::string self = dos_self_dir();
  ASSERT_FALSE(self.empty());
  // The test binary itself is found by its own name, beside itself.
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  std::string exe(buf, static_cast<std::size_t>(n));
  std::string name = exe.substr(exe.rfind('/') + 1);
  EXPECT_EQ(dos_find_program((name + ".exe").c_str()), exe);
}

TEST_F(child_test, CommandInterpreterAndTheLayersDir) {
  EXPECT_EQ(dos_system("exit 3"), 3);
  std::ofstream(dir + "/A.DB") << "";
  std::ofstream(dir + "/b.db") << "";
  std::ofstream(dir + "/c.txt") << "";
  mkdir((dir + "/SUB").c_str(), 0755);
  // Static so that the lambda can reach it without a capture; a capturing lambda would not convert
  // to the writer's function pointer.
  static std::string listing;
  listing.clear();
  dos_set_console_writer([](const std::string& s) { listing += s; });
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The pattern has no directory, so the listing is taken from the current one, which is restored
  // straight afterwards.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(dos_system("dir/w *.db"), 0);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(listing.find("A.DB"), std::string::npos) << listing;
  EXPECT_NE(listing.find("b.db"), std::string::npos);
  EXPECT_EQ(listing.find("c.txt"), std::string::npos);
  EXPECT_EQ(before, 1);  // only the shell command left the terminal
}

}  // namespace
