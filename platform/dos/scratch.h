// A scratch folder for tests and benchmarks: made fresh under /tmp (its
// real path, with links resolved), removed with everything in it when the
// object goes. No shell is involved in either step.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class scratch_dir {
 public:
  // tag names the folder (/tmp/zor-<tag>-XXXXXX); path() is empty when the
  // folder could not be made.
  explicit scratch_dir(const char* tag) {
    std::string tmpl = std::string("/tmp/zor-") + tag + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return;
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(tmpl, ec);
    path_ = ec ? tmpl : real.string();
  }
  ~scratch_dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
