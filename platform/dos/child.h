// Child programs: spawn-and-wait, as DOS's program start with wait.
//
// A program named "X.exe" (any case) is looked for beside the running
// executable, then along PATH, without the ".exe"; a name with a slash or a
// backslash is taken as a path. Arguments are Shift-JIS and reach the child
// in the host's encoding. The command interpreter is /bin/sh -c; a DOS
// "dir" command is served here (a listing of the matching names).
// Around every child the hooks run: `before` restores the terminal to its
// normal state, `after` brings back raw mode and repaints (term.h installs
// them); SIGINT and SIGQUIT are ignored while the child runs.
#pragma once

#include <string>
#include <vector>

// Result of a start: the child's exit code (0..255), or -1 when it could not
// be started; dos_errno then says why (ENOENT: no such program, DOS error 2).
int dos_spawn(const char* program, const std::vector<std::string>& args);
// Starts the program at the host path argv[0] with the arguments as they
// are (host strings: no conversion, no command interpreter, so no blank or
// shell character in them changes what runs) and waits; the exit code, or
// -1 when it could not be started (dos_errno).
int dos_spawn_argv(const std::vector<std::string>& argv);
// Runs a command line through the command interpreter; the exit code or -1.
int dos_system(const char* command);
// The host path of the program that dos_spawn would start ("" when none).
std::string dos_find_program(const char* program);
// The directory holding the running executable (host path, no final slash).
std::string dos_self_dir();

using dos_child_hook = void (*)();
void dos_set_child_hooks(dos_child_hook before, dos_child_hook after);
// Where the layer's own console output goes (the "dir" listing): Shift-JIS
// bytes with CR LF line ends. Unset, it goes to standard output in the
// host's encoding.
using dos_console_writer = void (*)(const std::string& sjis);
void dos_set_console_writer(dos_console_writer writer);
