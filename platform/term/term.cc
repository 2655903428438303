#include "platform/term/term.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/child.h"
#include "platform/screen/ansi.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/term/keys.h"
#include "platform/term/render.h"

namespace {

// What leaves every mode this layer switches on; written as it stands from
// a signal handler, so it is a constant.
constexpr char RESET[] = "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char ENTER[] = "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";

struct termios saved_termios;
struct termios raw_termios;
volatile std::sig_atomic_t active = 0;
volatile std::sig_atomic_t suspended = 0;
volatile std::sig_atomic_t resized = 0;
int esc_delay = 40;

renderer R;

// Keys typed while the terminal is too small for the screen are dropped:
// the user cannot see what they would act on.
void on_key(const key_event& e, void*) {
  if (R.covered()) return;
  if (e.kind == key_event::ext) kbd_push_ext(e.code, e.mods);
  else if (e.kind == key_event::text && e.bytes.size() == 1)
    kbd_push_byte(static_cast<std::uint8_t>(e.bytes[0]), e.mods);
  else if (e.kind == key_event::text) kbd_push_text(e.bytes);
}

key_decoder D(on_key, nullptr);

void write_all(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The rows of a screen that takes the terminal's: at least 24 (80x24 is the
// smallest terminal a program is laid out for; a smaller one gets the
// notice until it grows).
int screen_rows() {
  struct winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return 25;
  return ws.ws_row < 24 ? 24 : ws.ws_row;
}

void read_size() {
  struct winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    R.resize(ws.ws_col, ws.ws_row);
  else
    R.resize(80, 25);
}

void raw_mode() {
  struct termios raw = saved_termios;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_termios = raw;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

// The shared state file this program made, removed on a fatal signal too
// (unlink and rmdir are safe in a signal handler; the names are ready).
char state_file[1024];
char state_dir[1024];

void fatal_signal(int sig) {
  if (active && !suspended) {
    (void)!::write(STDOUT_FILENO, RESET, sizeof RESET - 1);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
  }
  if (state_file[0]) {
    ::unlink(state_file);
    ::rmdir(state_dir);
  }
  active = 0;
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // ends the program here, not after the handler
  std::raise(sig);
}

void on_winch(int) { resized = 1; }

volatile std::sig_atomic_t continued = 0;

// Ctrl-Z from outside (kill -TSTP, a job-control shell): the terminal is
// given back before the stop and taken again when the program continues.
void on_tstp(int) {
  bool ours = active && !suspended;
  if (ours) {
    (void)!::write(STDOUT_FILENO, RESET, sizeof RESET - 1);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
  }
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // blocked while its handler runs
  std::raise(SIGTSTP);
  // Continued here.
  struct sigaction sa{};
  sa.sa_handler = on_tstp;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  if (ours) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_termios);
    (void)!::write(STDOUT_FILENO, ENTER, sizeof ENTER - 1);
    continued = 1;
    resized = 1;
  }
}

long long now_ms() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long last_frame_ms = 0;
constexpr long long PROGRESS_FRAME_MS = 50;

// Output during long work that reads no keys (progress counts) reaches the
// terminal at most every PROGRESS_FRAME_MS.
void after_output() {
  if (!active || suspended) return;
  if (now_ms() - last_frame_ms >= PROGRESS_FRAME_MS) term_render();
}

void install_signals() {
  // Every signal whose default action ends the program and that can be caught.
  const int fatal[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGINT,
                       SIGILL,  SIGTRAP, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU,   SIGXFSZ,
                       SIGVTALRM, SIGPROF, SIGSYS};
  for (int sig : fatal) {
    struct sigaction old{};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // a signal the program ignores stays ignored
    struct sigaction sa{};
    sa.sa_handler = fatal_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa{};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGWINCH, &sa, nullptr);
  struct sigaction old{};
  ::sigaction(SIGTSTP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) {
    sa.sa_handler = on_tstp;
    ::sigaction(SIGTSTP, &sa, nullptr);
  }
}

// Waits up to timeout_ms for input (-1 forever); false on timeout.
bool wait_input(int timeout_ms) {
  struct pollfd p{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    if (resized) {
      resized = 0;
      if (continued) {  // the terminal was someone else's meanwhile
        continued = 0;
        R.invalidate();
      }
      read_size();
      term_render();
    }
    int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Reads what is there into the decoder; ends the program when the terminal
// is gone (end of input), restoring it first.
void read_input() {
  char buf[512];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    term_stop();
    std::exit(1);
  }
  if (n > 0) D.feed(std::string_view(buf, static_cast<std::size_t>(n)));
}

// The key source of kbd.h: renders before waiting, then decodes keys.
bool term_source(int timeout_ms) {
  if (!active || suspended) return false;
  if (timeout_ms != 0) term_render();
  int before = D.dropped();
  bool got = false;
  if (wait_input(timeout_ms)) {
    read_input();
    while (D.pending() && wait_input(esc_delay)) read_input();
    if (D.pending()) D.flush_pending();
    got = true;
  }
  if (D.dropped() != before) scr_bell();  // a character with no Shift-JIS form
  return got;
}

}  // namespace

void term_render() {
  if (!active || suspended) return;
  std::string out;
  R.frame(out);
  last_frame_ms = now_ms();
  if (!out.empty()) write_all(out.data(), out.size());
}

bool term_start(int cols, int rows) {
  if (active) return true;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
  if (::tcgetattr(STDIN_FILENO, &saved_termios) != 0) return false;
  if (const char* d = std::getenv("ZOR_ESC_DELAY")) term_set_esc_delay(std::atoi(d));
  scr_init(cols, rows > 0 ? rows : screen_rows());
  ansi_reset();
  console_attach();
  std::string state = console_state_path();
  if (console_state_owner() && state.size() < sizeof state_file) {
    std::memcpy(state_file, state.c_str(), state.size() + 1);
    std::string dir = state.substr(0, state.rfind('/'));
    std::memcpy(state_dir, dir.c_str(), dir.size() + 1);
  }
  raw_mode();
  active = 1;
  install_signals();
  std::atexit(term_stop);
  write_all(ENTER, sizeof ENTER - 1);
  read_size();
  kbd_set_source(term_source);
  dos_set_child_hooks(term_suspend, term_resume);
  last_frame_ms = now_ms();
  ansi_set_after_write(after_output);
  return true;
}

void term_stop() {
  if (!active) return;
  if (!suspended) {
    write_all(RESET, sizeof RESET - 1);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
  }
  active = 0;
  suspended = 0;
  kbd_set_source(nullptr);
  dos_set_child_hooks(nullptr, nullptr);
  ansi_set_after_write(nullptr);
  state_file[0] = state_dir[0] = '\0';
  console_detach();
}

bool term_active() { return active != 0; }

bool term_size(int& cols, int& rows) {
  struct winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

void term_suspend() {
  if (!active || suspended) return;
  term_render();
  console_save();
  write_all(RESET, sizeof RESET - 1);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
  suspended = 1;
}

void term_resume() {
  if (!active || !suspended) return;
  suspended = 0;
  raw_mode();  // TCSAFLUSH also drops what was typed meanwhile
  write_all(ENTER, sizeof ENTER - 1);
  read_size();
  console_reload();
  scr_touch_all();
  R.invalidate();
  term_render();
}

void term_set_esc_delay(int ms) {
  esc_delay = ms < 1 ? 1 : ms > 1000 ? 1000 : ms;
  D.esc_delay_ms = esc_delay;
}
