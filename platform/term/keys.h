// The key decoder: bytes from the host terminal to PC keys.
//
// UTF-8 text becomes Shift-JIS bytes (a double-byte character is one key of
// two bytes); a character CP932 cannot hold, or bytes that are not UTF-8,
// are dropped and counted (the caller beeps). Cursor and editing keys and
// F1..F12, with the xterm modifier parameter (1 + Shift 1 | Alt 2 | Ctrl 4),
// become extended keys (keydef.h): CSI A-D/H/F/P-S, CSI 1;m A..S, SS3 A..S,
// CSI n ~ and CSI n;m ~ (1/7 Home, 2 Ins, 3 Del, 4/8 End, 5/6 PgUp/PgDn,
// 11..15, 17..21, 23, 24 = F1..F12). The cursor and editing keys keep one
// extended code whatever the modifiers (Shift+Up is Up, with Shift in the
// shift state); the function keys have their Shift, Ctrl and Alt codes.
// Alt+key (ESC and a character) is the character with Alt; Ctrl+Space (a 0
// byte) is a blank with Ctrl; the DEL byte of the Backspace key is BS. Unknown CSI
// sequences are consumed whole. Text between ESC[200~ and ESC[201~
// (bracketed paste) is all text. A cursor report CSI r;c R is a report only
// while one is expected, else F3 with modifiers.
// A lone ESC is told from the start of a sequence by time: when the input
// ends in an ESC or inside a sequence, the caller waits esc_delay_ms for more
// and then calls flush_pending(). A UTF-8 character is never cut by time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct key_event {
  enum kind_t : std::uint8_t { text, ext, report } kind = text;
  std::string bytes;       // text: Shift-JIS bytes of one key
  int code = 0;            // ext: extended key code
  std::uint8_t mods = 0;   // kbd_mod bits
  int row = 0, col = 0;    // report: 1-based cursor position
};

class key_decoder {
 public:
  using sink = void (*)(const key_event&, void* ctx);
  key_decoder(sink out, void* ctx) : out_(out), ctx_(ctx) {}
  // Decodes what is complete; keeps an incomplete tail for the next call.
  void feed(std::string_view bytes);
  // True when bytes are held that only time can complete (ESC, a sequence).
  bool pending() const;
  // The delay has passed: what is held is taken as it stands (a lone ESC;
  // Alt-less keys; an unfinished sequence dropped).
  void flush_pending();
  void expect_report(bool on) { expect_report_ = on; }
  // Bytes dropped because they were not UTF-8 or had no Shift-JIS form.
  int dropped() const { return dropped_; }
  int esc_delay_ms = 40;

 private:
  std::size_t decode_one(std::string_view in, bool final);
  std::size_t decode_escape(std::string_view in, bool final);
  std::size_t decode_csi(std::string_view in, std::size_t start, std::uint8_t alt);
  std::size_t decode_ss3(std::string_view in, std::size_t start, std::uint8_t alt);
  std::size_t decode_utf8(std::string_view in, bool final, std::uint8_t alt);
  void emit_text(std::string bytes, std::uint8_t mods);
  void emit_ext(int code, std::uint8_t mods);
  sink out_;
  void* ctx_;
  std::string held_;
  bool paste_ = false;
  bool expect_report_ = false;
  int dropped_ = 0;
};
