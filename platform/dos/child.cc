/*
 * Starts host programs for DOS-style callers and waits for them to end. dos_spawn looks a name up
 * through dos_find_program and converts its arguments, while dos_spawn_argv takes host strings as
 * they are; both end in run, which does the fork, the exec and the wait. dos_system also goes
 * through run for the shell, but answers "dir" within this process, so no hooks fire for it. The
 * hooks and the console writer are shared by the whole process and may be null: a null hook is
 * skipped, and a null writer sends the listing to standard output.
 */
#include "platform/dos/child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/dir.h"
#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"

namespace {

dos_child_hook hook_before = nullptr;
dos_child_hook hook_after = nullptr;
dos_console_writer console_writer = nullptr;

// A directory can carry the execute bit too, so a regular file is required. stat follows links, so
// a link to a program counts.
bool executable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "ZORFILE.EXE" -> "ZORFILE" (the host's programs have no extension).
std::string strip_exe(std::string name) {
  // The length test keeps a name that is just ".exe" from becoming empty.
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".exe") name.resize(name.size() - 4);
  return name;
}

// Tries the name as spelled and then in lower case, so "ZORPROBE" finds a file called zorprobe. An
// empty dir, as an empty PATH entry gives, means the current directory.
std::string in_dir(const std::string& dir, const std::string& stem) {
  for (const std::string& n : {stem, lower(stem)}) {
    std::string p = (dir.empty() ? std::string(".") : dir) + "/" + n;
    if (executable(p)) return p;
  }
  return {};
}

// Runs argv with the terminal hooks around it and SIGINT / SIGQUIT ignored
// meanwhile. An exec failure comes back through a close-on-exec pipe, so a
// program that cannot start is -1, never an exit code.
int run(const std::vector<std::string>& argv) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    dos_errno = errno;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Writes out pending stdio text, so that it appears before the child's own output.
  std::fflush(nullptr);
  // The pipe already exists at this point, so every way out from here on passes hook_after and the
  // two calls stay paired.
  if (hook_before) hook_before();
  struct sigaction ign{}, old_int{}, old_quit{};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGINT, &ign, &old_int);
  ::sigaction(SIGQUIT, &ign, &old_quit);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // Ignored signals stay ignored across exec, so without this reset the program could not be
    // stopped from the keyboard.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
    ::execv(args[0], args.data());
    // Saved at once, before another call can change errno.
    int err = errno;
    (void)!::write(pipefd[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(pipefd[1]);
  int result = -1;
  if (pid < 0) {
    dos_errno = errno;
  } else {
    int err = 0;
    ssize_t n;
    // The parent has closed its own write end, otherwise this read would never see the end of the
    // pipe. It gets 0 bytes when the exec succeeded and closed the child's end, or a whole int
    // when it failed.
    while ((n = ::read(pipefd[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    int status = 0;
    // Waits in both cases, so a child whose exec failed is also reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe decides before the exit status does: a failed exec gives -1 although that child
    // exits with 127, while a program that itself exits with 127 gives 127. Death by a signal
    // becomes 128 plus its number, so SIGKILL (9) gives 137.
    if (n == static_cast<ssize_t>(sizeof err)) dos_errno = err;
    else if (WIFEXITED(status)) result = WEXITSTATUS(status);
    else result = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  ::close(pipefd[0]);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  if (hook_after) hook_after();
  return result;
}

void console_out(const std::string& sjis) {
  if (console_writer) {
    console_writer(sjis);
    return;
  }
  // Standard output wants plain line feeds. A carriage return cannot be the second byte of a
  // Shift-JIS character, so dropping it byte by byte splits nothing.
  std::string host;
  for (char c : sjis)
    if (c != '\r') host += c;
  std::fputs(sjis_to_host(host).c_str(), stdout);
  std::fflush(stdout);
}

// The layer's "dir": the names matching the pattern, five to a line with /w.
int serve_dir(const std::string& args) {
  std::string pattern;
  bool wide = false;
  std::size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && args[i] == ' ') ++i;
    // A word ends at a blank or before a slash that is not its first character, so "*.db/w" yields
    // "*.db" and "/w". Switches other than /w are ignored, and the last pattern given wins.
    std::size_t j = i;
    while (j < args.size() && args[j] != ' ' && (j == i || args[j] != '/')) ++j;
    std::string word = args.substr(i, j - i);
    if (!word.empty() && word[0] == '/') wide |= word.size() > 1 && (word[1] == 'w' || word[1] == 'W');
    else if (!word.empty()) pattern = word;
    i = j;
  }
  if (pattern.empty()) pattern = "*.*";
  dos_find f;
  std::string out = "\r\n";
  int count = 0;
  for (int r = dos_findfirst(pattern.c_str(), DOS_A_DIR, f); r == 1; r = dos_findnext(f)) {
    std::string n = f.found.attr & DOS_A_DIR ? "[" + f.found.name + "]" : f.found.name;
    if (wide) {
      // Pads to 15 bytes for the columns; a longer name is kept whole.
      n.resize(std::max<std::size_t>(n.size(), 15), ' ');
      out += n + (++count % 5 == 0 ? "\r\n" : " ");
    } else {
      out += n + "\r\n";
      ++count;
    }
  }
  if (count == 0) out += "ファイルが見つかりません\r\n";
  else if (wide && count % 5) out += "\r\n";
  console_out(out);
  return 0;
}

}  // namespace

std::string dos_self_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no closing zero, so the string is built from the returned length.
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  std::size_t slash = p.rfind('/');
  return slash == 0 ? "/" : slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string dos_find_program(const char* program) {
  std::string name = program ? program : "";
  if (name.empty()) return {};
  // A backslash or colon marks a DOS path, a slash a host path, and neither of these is searched
  // for. A bare name is looked for in the program's own directory and then along PATH.
  if (name.find_first_of("\\:") != std::string::npos) {
    std::string host = dos_host_path(name.c_str());
    if (executable(host)) return host;
    std::string stripped = dos_host_path(strip_exe(name).c_str());
    return executable(stripped) ? stripped : std::string();
  }
  std::string host_name = sjis_to_utf8(name);
  if (host_name.find('/') != std::string::npos) {
    if (executable(host_name)) return host_name;
    std::string stripped = strip_exe(host_name);
    return executable(stripped) ? stripped : std::string();
  }
  std::string stem = strip_exe(host_name);
  if (std::string p = in_dir(dos_self_dir(), stem); !p.empty()) return p;
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The "<=" lets a trailing empty entry count: "/bin:" has length 5, and the second round starts
  // at 5 with an empty directory.
  while (start <= list.size()) {
    std::size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    if (std::string p = in_dir(list.substr(start, colon - start), stem); !p.empty()) return p;
    start = colon + 1;
  }
  return {};
}

int dos_spawn(const char* program, const std::vector<std::string>& args) {
  std::string path = dos_find_program(program);
  // Refused before run, so the hooks do not fire for an unknown program.
  if (path.empty()) {
    dos_errno = ENOENT;
    return -1;
  }
  std::vector<std::string> argv{path};
  for (const std::string& a : args) argv.push_back(sjis_to_host(a));
  return run(argv);
}

int dos_spawn_argv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) {
    dos_errno = ENOENT;
    return -1;
  }
  return run(argv);
}

int dos_system(const char* command) {
  std::string cmd = command ? command : "";
  std::size_t s = cmd.find_first_not_of(' ');
  std::string head = s == std::string::npos ? "" : lower(cmd.substr(s, 3));
  // The character after "dir" must end the word, so "dir/w" is served here while "dirname x" goes
  // to the shell.
  if (head == "dir" && (cmd.size() == s + 3 || cmd[s + 3] == ' ' || cmd[s + 3] == '/'))
    return serve_dir(cmd.substr(s + 3));
  return run({"/bin/sh", "-c", sjis_to_host(cmd)});
}

void dos_set_child_hooks(dos_child_hook before, dos_child_hook after) {
  hook_before = before;
  hook_after = after;
}

void dos_set_console_writer(dos_console_writer writer) { console_writer = writer; }
