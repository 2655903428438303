/*
 * Delivers keys from the queue, a running macro or the keyboard, and keeps the screen fitted to
 * the host terminal while it waits. getkey() loops over the three sources until one yields a key;
 * a macro step returns no key itself but can fill the queue for the next turn. Keyboard reads go
 * through host_wait(), which is also where end signals are acted on and a new terminal size is
 * noticed. wants_resize tells that wait whether its caller can accept KEY_RESIZED.
 */
#include "zor/console/getkey.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"

key_reader_state kq;
macro_seam macro_hooks;

namespace {

void row1_message(const char* text, int wait_key) {
  locate(0, 1);
  jprint("\x1b[K");
  jprint(text);
  if (wait_key) getkey();
}

volatile std::sig_atomic_t ending_signal = 0;

// Only stores the number, as little else is allowed in a signal handler; host_wait() does the
// quitting.
void on_end_signal(int sig) { ending_signal = sig; }

// Keeps the screen's cells while it gets another number of rows; the
// function-key label row stays on the last row.
void resize_screen(int cols, int rows) {
  int old_cols = scr_cols(), old_rows = scr_rows();
  int label_row = console_label_row();
  std::vector<scr_cell> cells;
  cells.reserve(static_cast<std::size_t>(old_cols * old_rows));
  for (int y = 0; y < old_rows; ++y)
    for (int x = 0; x < old_cols; ++x) cells.push_back(scr_at(x, y));
  int cx = scr_cursor_x(), cy = scr_cursor_y();
  bool shown = scr_cursor_shown();
  scr_attr attr = scr_current_attr();
  scr_init(cols, rows);
  for (int y = 0; y < std::min(old_rows, rows); ++y) {
    // The old label row would otherwise stay behind in the middle of a taller screen;
    // console_show_label_row() draws it again below.
    if (y == label_row) continue;
    for (int x = 0; x < std::min(old_cols, cols); ++x) {
      const scr_cell& c = cells[static_cast<std::size_t>(y * old_cols + x)];
      // A pair is redrawn from its first cell, and dropped when its second half would fall outside
      // the new width.
      if (c.kind == SCR_LEAD && x + 1 < cols) scr_put_double(x, y, c.b1, c.b2, c.attr);
      else if (c.kind == SCR_SINGLE) scr_put_single(x, y, c.b1, c.attr);
    }
  }
  console_show_label_row();
  scr_set_cursor(cx, cy);
  scr_show_cursor(shown);
  scr_set_current_attr(attr);
}

// True while the terminal cannot show the whole screen.
bool terminal_too_small() {
  int cols = 0, rows = 0;
  if (!term_size(cols, rows)) return false;
  return cols < scr_cols() || rows < scr_rows();
}

bool wants_resize = false;

// Waits on the host terminal until a key can be delivered (true) or, for
// getkey_or_resize(), the screen changed its rows (false): renders, follows
// resizes, holds keys back while the terminal is too small, ends the
// program on SIGTERM / SIGHUP.
bool host_wait() {
  for (;;) {
    if (ending_signal) zor_quit(128 + ending_signal);
    fit_screen_to_terminal();
    if (wants_resize && kq.screen_resized) return false;
    bool small = terminal_too_small();
    bool have = kbd_hit();
    if (have && !small) return true;
    term_render();
    // The 500 ms limit on the poll below bounds how long a change of size goes unnoticed when no
    // key arrives.
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    // While keys wait for a larger terminal, stdin stays readable: sleep
    // instead of polling it.
    if (have) ::poll(nullptr, 0, 200);
    else ::poll(&p, 1, 500);
  }
}

int keyboard_key() {
  // Without a host terminal there is nothing to render or watch, and the key is read directly.
  if (term_active() && !host_wait()) return KEY_RESIZED;
  return getkey_org();
}

}  // namespace

void (*keyreader_message)(const char*, int) = row1_message;

void put_queue(int key) {
  // qfirst equals qlast both when the ring is empty and when it is full, so the count decides.
  if (kq.qbufl >= QUEUE_SLOTS) {
    keyreader_message("queue は一杯です", 0);
    return;
  }
  kq.queuebuf[kq.qlast] = static_cast<unsigned char>(key);
  kq.qlast = (kq.qlast + 1) % QUEUE_SLOTS;
  ++kq.qbufl;
}

void sput_queue(const char* text) {
  for (; text && *text; ++text) put_queue(static_cast<unsigned char>(*text));
}

int get_queue() {
  if (kq.qbufl <= 0) return 0;
  int key = kq.queuebuf[kq.qfirst];
  kq.qfirst = (kq.qfirst + 1) % QUEUE_SLOTS;
  --kq.qbufl;
  return key;
}

void queue_clear() { kq.qfirst = kq.qlast = kq.qbufl = 0; }

int kb_hit() { return kbd_hit() ? kbd_getch() : 0; }

void drop_second_byte() {
  if (kq.qbufl > 0) {
    if (sjis_is_trail(kq.queuebuf[kq.qfirst])) get_queue();
    return;
  }
  int next = kb_hit();
  // The queue is empty here, so the key put into it is the next one getkey() returns.
  if (next && !sjis_is_trail(static_cast<unsigned char>(next))) put_queue(next);
}

int stop_yes_no() {
  locate(0, 1);
  jprint("\x1b[K");
  // The macro must be off while the question waits, or a read through getkey() would run its next
  // step instead of waiting for the user.
  kq.interpret = 0;
  int answer = yes_no("マクロを中止しますか? :", 1, 0, 0);
  locate(0, 1);
  jprint("\x1b[K");
  if (answer == 'N') {
    kq.interpret = 1;
    return 'N';
  }
  return 'Y';
}

int no_permission() {
  if (kq.interpret != 1 || kq.key_macro_doing) return 0;
  keyreader_message("許可がないので書き換え、削除は実行しないモードです[Hit Any Key]", 1);
  return 1;
}

int getkey() {
  for (;;) {
    if (kq.qbufl > 0) {
      if (int key = get_queue()) return key;
      continue;
    }
    if (kq.interpret && macro_hooks.step) {
      int polls = std::max(1, kq.macro_interval);
      bool hit = false;
      for (int i = 0; i < polls && !hit; ++i) hit = kb_hit() != 0;
      if (hit && stop_yes_no() == 'Y') {
        if (macro_hooks.stopped) macro_hooks.stopped();
        continue;
      }
      macro_hooks.step();
      continue;
    }
    int key = keyboard_key();
    // Returned before the recording below, so a resize never enters a keyboard macro.
    if (key == KEY_RESIZED) return key;
    if (key == 0) {  // a key without a definition: 0 and its extended code
      if (kbd_hit()) kbd_getch();
      continue;
    }
    if (kq.keyboard_macro_start && macro_hooks.record) macro_hooks.record(key);
    return key;
  }
}

int getkey_or_resize() {
  // The flag stays set until take_screen_resized() clears it, and until then no key is read here.
  if (kq.screen_resized) return KEY_RESIZED;
  wants_resize = true;
  int key = KEY_RESIZED;
  try {
    key = getkey();
  } catch (...) {
    // If the flag stayed set, a later plain getkey() could return KEY_RESIZED.
    wants_resize = false;
    throw;
  }
  wants_resize = false;
  return key;
}

int take_screen_resized() {
  int r = kq.screen_resized;
  kq.screen_resized = 0;
  return r;
}

bool fit_screen_to_terminal() {
  int cols = 0, rows = 0;
  if (!term_size(cols, rows)) return false;
  return fit_screen_rows(rows);
}

bool fit_screen_rows(int rows) {
  // A terminal of 20 rows still gets a screen of 24, with MAX_Y_SIZE 22; terminal_too_small() then
  // holds the keys back.
  int want = std::clamp(rows, MIN_TERM_ROWS, 100);
  if (want == scr_rows() && scr_cols() == WIDTH_X) return false;
  resize_screen(WIDTH_X, want);
  MAX_Y_SIZE = want - 2;
  kq.screen_resized = 1;
  return true;
}

void key_reader_signals() {
  struct sigaction sa{};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}
