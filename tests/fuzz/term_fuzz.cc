// Arbitrary bytes through the key decoder and the console interpreter: no
// crash, no hang, and the screen grid keeps its invariants (every
// double-byte character whole, the cursor inside), whatever comes in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen/ansi.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/term/keys.h"
#include "platform/term/render.h"

namespace {

void on_key(const key_event& e, void*) {
  if (e.kind == key_event::ext) kbd_push_ext(e.code, e.mods);
  else if (e.kind == key_event::text) kbd_push_text(e.bytes);
}

void check_grid() {
  if (scr_cursor_x() < 0 || scr_cursor_x() >= scr_cols() || scr_cursor_y() < 0 ||
      scr_cursor_y() >= scr_rows())
    std::abort();
  for (int y = 0; y < scr_rows(); ++y)
    for (int x = 0; x < scr_cols(); ++x) {
      const scr_cell& c = scr_at(x, y);
      if (c.kind == SCR_LEAD && (x + 1 >= scr_cols() || scr_at(x + 1, y).kind != SCR_TRAIL)) std::abort();
      if (c.kind == SCR_TRAIL && (x == 0 || scr_at(x - 1, y).kind != SCR_LEAD)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the screen size, so that edges are met often.
  int cols = 2 + data[0] % 30, rows = 1 + (data[0] >> 5);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  scr_init(cols, rows);
  ansi_reset();
  keydef_initial();
  kbd_flush();
  ansi_write(rest);  // as console output
  check_grid();
  renderer r;
  r.resize(cols, rows);
  std::string out;
  r.frame(out);
  key_decoder d(on_key, nullptr);  // as terminal input
  std::size_t half = rest.size() / 2;
  d.feed(rest.substr(0, half));
  d.feed(rest.substr(half));
  d.flush_pending();
  d.feed("\x1b[A");
  d.flush_pending();
  while (kbd_hit()) ansi_putc(static_cast<unsigned char>(kbd_getch()));  // keys echoed back
  check_grid();
  out.clear();
  r.frame(out);
  return 0;
}
