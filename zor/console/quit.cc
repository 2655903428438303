/*
 * Holds the end-of-program path and the message output, both steered by function pointers that the
 * shell or a test harness installs. Messages for the end gather in kept; zor_quit calls the
 * handler first and prints what is left only if the handler returns. Without hooks, the host's
 * exit, standard error and sleep are used.
 */
#include "zor/console/quit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/sjis/sjis.h"

namespace {

quit_handler_fn handler = nullptr;
stderr_writer_fn writer = nullptr;
sleep_fn sleeper = nullptr;
std::string kept;
std::string captured;
bool capturing = false;
constexpr std::size_t CAPTURE_MAX = 1 << 16;

void host_stderr(std::string_view sjis) {
  std::string host = sjis_to_host(sjis);
  std::fwrite(host.data(), 1, host.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void set_quit_handler(quit_handler_fn h) { handler = h; }

void zor_quit(int status) {
  if (handler) handler(status);
  // A handler that returns (none does) still ends the program.
  std::string text = take_quit_messages();
  if (!text.empty()) host_stderr(text);
  std::exit(status);
}

void quit_message(std::string_view sjis) { kept.append(sjis); }

std::string take_quit_messages() {
  std::string t;
  // Swapping empties kept, so a message taken by the handler is not printed again by zor_quit.
  t.swap(kept);
  return t;
}

void zor_fatal(std::string_view sjis, int status) {
  quit_message(sjis);
  zor_quit(status);
}

void zor_end_after(std::string_view sjis, int status) {
  // With no writer the text already went to the host's standard error, and keeping it would show
  // it twice.
  if (writer) quit_message(sjis);
  zor_quit(status);
}

void zor_memory_fault(std::size_t size) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%4zX]ﾊﾞｲﾄﾒﾓﾘｰ不足\n", size);
  zor_fatal(buf);
}

void set_stderr_writer(stderr_writer_fn w) { writer = w; }

void zor_stderr(std::string_view sjis) {
  // The limit is tested before appending, so the last piece may run past 65536 bytes.
  if (capturing && captured.size() < CAPTURE_MAX) captured.append(sjis);
  if (writer) writer(sjis);
  else if (!capturing) host_stderr(sjis);
}

void zor_stderrf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  zor_stderr(buf);
}

void stderr_capture(bool on) {
  capturing = on;
  captured.clear();
}

const std::string& stderr_captured() { return captured; }

void set_sleep(sleep_fn fn) { sleeper = fn; }

void zor_sleep(int seconds) {
  if (seconds <= 0) return;
  if (sleeper) sleeper(seconds);
  else ::sleep(static_cast<unsigned>(seconds));
}
