// The main program's side of the file selector, end to end on a pseudo
// terminal: line_input starts the real zorfile, the terminal is handed over
// and taken back, the choice comes back through the hand-over file, and the
// screen is repainted afterwards.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/scratch.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/lineinput.h"

namespace {

struct pty_run {
  int fd = -1;
  pid_t pid = -1;
  std::string out;

  // Reads until `text` has appeared after position `from`; false on timeout.
  bool wait_for(const std::string& text, std::size_t from = 0, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (out.find(text, from) != std::string::npos) return true;
      struct pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        else if (n <= 0) return out.find(text, from) != std::string::npos;
      }
    }
    return false;
  }
  void send(const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

// The build's program folder: from ZOR_BINARY_DIR, else from where this
// test binary is (<build>/zor/console/).
std::string bin_dir() {
  if (const char* b = std::getenv("ZOR_BINARY_DIR")) return std::string(b) + "/bin";
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : ".";
  for (int up = 0; up < 3; ++up) exe = exe.substr(0, exe.rfind('/'));
  return exe + "/bin";
}

TEST(SelectorOnAPty, LineInputRunsZorfileAndRepaints) {
  std::string bin = bin_dir();
  std::string zorfile = bin + "/zorfile";
  if (access(zorfile.c_str(), X_OK) != 0) GTEST_SKIP() << "zorfile is not built";
  scratch_dir scratch("pty");
  ASSERT_FALSE(scratch.path().empty());
  std::string dir = scratch.path();
  std::ofstream(dir + u8"/名簿.db") << "x";
  std::string result = dir + "/result";

  struct winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  pty_run run;
  run.pid = forkpty(&run.fd, nullptr, nullptr, &ws);
  ASSERT_GE(run.pid, 0);
  if (run.pid == 0) {
    setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
    setenv("TMP", dir.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    if (chdir(dir.c_str()) != 0 || !console_open(25)) _exit(2);
    locate(0, 5);
    jprint("PARENT-SCREEN");
    char buf[60];
    int key = line_input(buf, sizeof buf, 10, 1, 1, "*.db", 15);
    console_close();
    std::ofstream(result) << key << " " << buf;
    _exit(0);
  }
  ASSERT_TRUE(run.wait_for("PARENT-SCREEN")) << run.out;
  run.send("\r");  // Return on the empty input starts the selector
  ASSERT_TRUE(run.wait_for("ZORFILE")) << run.out;
  std::size_t selector_at = run.out.find("ZORFILE");
  ASSERT_TRUE(run.wait_for(u8"名簿.db", selector_at)) << run.out;
  run.send("\x1b[C");  // from ".." to the file
  ::usleep(100000);
  run.send("\r");
  std::size_t after = run.out.size();
  ASSERT_TRUE(run.wait_for("PARENT-SCREEN", after)) << "the screen was not repainted";
  int status = 0;
  ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(result);
  int key = 0;
  std::string text;
  in >> key;
  std::getline(in >> std::ws, text);
  EXPECT_EQ(key, 13);
  ASSERT_GE(text.size(), 7u) << text;
  EXPECT_EQ(text.substr(0, 3), "C:\\");
  EXPECT_EQ(text.substr(text.size() - 7), host_to_sjis(u8"名簿.DB"));  // upper-cased single bytes only
  EXPECT_NE(access((dir + "/$$$.TMP").c_str(), F_OK), 0);
  close(run.fd);
}

}  // namespace
