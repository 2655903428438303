/*
 * Feeds the keyboard from a queue of scripted keys instead of a terminal. headless_start must come
 * first, since it empties the script and installs script_source; keys added after that are pulled
 * by kbd_getch as it needs them.
 */
#include "platform/screen/headless.h"

#include <deque>
#include <string>

#include "platform/screen/ansi.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"

namespace {

struct script_key {
  bool ext = false;
  std::string bytes;
  int code = 0;
  std::uint8_t mods = 0;
};

std::deque<script_key> script;

// Delivers one scripted key per wait; a wait with nothing left ends the run.
bool script_source(int timeout_ms) {
  if (script.empty()) {
    // A poll just reports no key; only a real wait throws, and the exception passes up through
    // kbd_getch.
    if (timeout_ms == 0) return false;
    throw kbd_script_end();
  }
  if (timeout_ms == 0) return false;  // no type-ahead: keys come one per wait
  script_key k = script.front();
  script.pop_front();
  if (k.ext) kbd_push_ext(k.code, k.mods);
  else kbd_push_text(k.bytes);
  return true;
}

}  // namespace

void headless_start(int cols, int rows) {
  scr_init(cols, rows);
  ansi_reset();
  keydef_initial();
  console_clear_label_row();
  script.clear();
  kbd_flush();
  kbd_set_source(script_source);
}

void headless_keys(std::string_view sjis) {
  for (std::size_t i = 0; i < sjis.size(); i += sjis_char_len(sjis, i))
    script.push_back({false, std::string(sjis.substr(i, sjis_char_len(sjis, i))), 0, 0});
}

void headless_utf8(std::string_view utf8) {
  std::string sjis;
  // Text that fails to convert adds no keys at all.
  if (utf8_to_sjis(utf8, sjis)) headless_keys(sjis);
}

void headless_ext(int ext, int mods) {
  script.push_back({true, {}, ext, static_cast<std::uint8_t>(mods)});
}

int headless_pending() { return static_cast<int>(script.size()); }
