// Test fixture of the zor folders: a scratch folder as the current
// directory, $ZOR pointing at it (so no installed ZOR.DEF is read), and a
// harness made fresh for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dos/scratch.h"
#include "platform/sjis/sjis.h"
#include "zor/shell/harness.h"

class zor_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    old_cwd_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::setenv("ZOR", dir_.path().c_str(), 1);
    h = std::make_unique<zor_harness>(80, 24);
  }
  void TearDown() override {
    h.reset();
    ::unsetenv("ZOR");
    (void)::chdir(old_cwd_.c_str());
  }
  // A text file in the scratch folder (UTF-8 as given).
  void file(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  // UTF-8 to Shift-JIS (test texts are written in UTF-8).
  static std::string sj(const std::string& utf8) {
    std::string s;
    EXPECT_TRUE(utf8_to_sjis(utf8, s)) << utf8;
    return s;
  }
  std::unique_ptr<zor_harness> h;

 private:
  scratch_dir dir_{"zor"};
  std::string old_cwd_;
};
