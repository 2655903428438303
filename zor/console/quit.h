// Ending the main program, and the messages it writes "to standard error".
//
// Every end of the program, normal or not, goes through zor_quit(): it is
// the one place that closes the databases, gives the keys and the terminal
// back and ends the process. The shell installs the real handler at start-up
// (zor/shell/shell.h); any module may call zor_quit() without knowing the
// shell. zor_quit() never returns: the handler ends the process (or, in the
// test harness, throws zor_ended, which unwinds to the harness).
//
// Exit status: 0 after a normal end; 1 after a fatal message (a damaged
// file, memory exhausted, an unreadable first record, a bad switch or
// configuration line); 128 + n after the signal n (SIGTERM, SIGHUP). The
// original program always exited with 0, which reports a failure as
// success.
//
// Messages. On the PC the program's start-up and fatal messages went to
// standard error, which was the console. Here zor_stderr() writes them to the
// emulated screen while the console is open (line ends as CR LF) and to the
// host's standard error (in its encoding) otherwise. A fatal message is shown
// after the terminal has been given back, so that it stays readable:
// zor_fatal() keeps it for the handler, which prints it after restoring the
// terminal and before "Zor..終了".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// Thrown by the test harness's quit handler.
struct zor_ended : std::runtime_error {
  explicit zor_ended(int s) : std::runtime_error("zor ended"), status(s) {}
  int status;
};

using quit_handler_fn = void (*)(int status);
// The handler zor_quit() calls; nullptr gives the default (exit(status)).
void set_quit_handler(quit_handler_fn handler);
[[noreturn]] void zor_quit(int status);

// A message kept for the end (printed after the terminal is restored).
void quit_message(std::string_view sjis);
// Takes the kept messages (the handler prints them).
std::string take_quit_messages();
// quit_message(text), then zor_quit(status).
[[noreturn]] void zor_fatal(std::string_view sjis, int status = 1);
// The end after a fatal message that zor_stderr() has already written:
// kept for after the terminal only when it went to the screen.
[[noreturn]] void zor_end_after(std::string_view sjis, int status = 1);
// "[%4X]ﾊﾞｲﾄﾒﾓﾘｰ不足\n" with the size that could not be had, then the end.
[[noreturn]] void zor_memory_fault(std::size_t size);

// Where zor_stderr() writes while the console is open (set by the shell when
// it opens the console; nullptr: the host's standard error).
using stderr_writer_fn = void (*)(std::string_view sjis);
void set_stderr_writer(stderr_writer_fn writer);
void zor_stderr(std::string_view sjis);
// printf-style form of zor_stderr (the format is Shift-JIS).
void zor_stderrf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// What zor_stderr() wrote, kept for tests while capture is on.
void stderr_capture(bool on);
const std::string& stderr_captured();

// The program's pauses ("waits 2 seconds"); the harness replaces the sleep.
using sleep_fn = void (*)(int seconds);
void set_sleep(sleep_fn fn);
void zor_sleep(int seconds);
