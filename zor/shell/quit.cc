// The end of the program, and the reset of every global for the harness.
#include <cstdio>
#include <cstdlib>

#include "engine/isam/isam.h"
#include "platform/screen/keydef.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/getkey.h"
#include "zor/console/keyboard.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/shell/multi.h"
#include "zor/shell/shell.h"

namespace {

// Stays true through the whole ending, so a second call made from one of its steps takes the short
// way out.
bool quitting = false;

void restore_keys() {
  // The second branch also serves machine 1: with FUNC 0 and AUTO_KEYSET 2 it is M31_key_reset
  // that runs.
  if (key_tool_ran && MACHINE == 1 && cfg.FUNC == 1) keyset(1);
  else if (MACHINE == 2 || AUTO_KEYSET == 2) M31_key_reset();
  if (key_tool_ran) key_tool('R');
}

void reset_palette() {
  if (!cfg.palette_clear) return;
  // Entry 6 gets 20, the others below 8 their own number, and 8 to 15 get 0x38 to 0x3F.
  for (int i = 0; i < 16; ++i) mon(i, i == 6 ? 20 : i < 8 ? i : i + 0x30);
}

}  // namespace

void shell_quit(int status) {
  if (quitting) {  // a failure while ending: end now
    if (!sh.headless) {
      console_close();
      std::exit(status);
    }
    throw zor_ended(status);
  }
  quitting = true;
  close_others();
  if (rec.db) iclose_db(rec.db);
  rec.db = nullptr;
  rec.buffer0.clear();
  // clear() alone keeps the capacity; this asks for the memory back as well.
  rec.buffer0.shrink_to_fit();
  if (!cursor_status) cursor_on();
  // Must come before console_up is cleared below, or the keys would never be restored.
  if (sh.console_up) restore_keys();
  set_mode(1);
  if (hooks.ems_release) hooks.ems_release();
  reset_palette();
  sh.console_up = false;
  set_stderr_writer(nullptr);
  // Taken before the two ways part, since both write it; outside the harness it is written only
  // after console_close.
  std::string text = take_quit_messages() + "\nZor..終了\n";
  if (sh.headless) {
    zor_stderr(text);
    // The exception leaves the process alive, so the next ending has to find the flag down to run
    // in full.
    quitting = false;
    throw zor_ended(status);
  }
  console_close();
  zor_stderr(text);
  std::exit(status);
}

void shell_reset() {
  quitting = false;
  config_reset();
  record_reset();
  sh = shell_state{};
  kq = key_reader_state{};
  macro_hooks = macro_seam{};
  ime = fep_state{};
  key_tool_ran = 0;
  (void)take_quit_messages();
  set_stderr_writer(nullptr);
  // The console's settings as before any switch.
  MACHINE = 0;
  INT29H = 1;
  W_text = 0;
  W_text_line = 45;
  WIDTH_X = 80;
  WIDTH_XL = 80;
  WIDTH_X_save = 0;
  MAX_Y_SIZE = 31;
  CURSOR_OFF = 1;
  std::snprintf(ON, sizeof ON, "%s", "[>5l");
  std::snprintf(OFF, sizeof OFF, "%s", "[>5h");
  CR = 31;
  use_esc_cursor = 0;
  tabstop = 4;
  dot_high_num = 0;
  AUTO_KEYSET = 1;
  KEY_BUFFERED_ON = 1;
  ROLL_CHANGE = 0;
  colour_defaults();
  // Comes after the settings above because the install changes at least one of them.
  console_install();
  INT29H = 1;  // the generic console's install clears it; a later start installs again
  console_getkey = getkey_org;
}
