/*
 * Turns raw terminal bytes into key events and hands each one to the sink while decoding. Input
 * collects in held_, and decode_one takes one unit at a time from its front, going by the first
 * byte to the escape, UTF-8 or plain path. Each decoder returns the number of bytes it used, and 0
 * means "not complete yet", which ends the loop and leaves the rest held. The final flag, set by
 * flush_pending, says that no more bytes are to be waited for. Bracketed paste and an expected
 * cursor report are modes kept between calls.
 */
#include "platform/term/keys.h"

#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/sjis/sjis.h"

namespace {

constexpr std::size_t SEQ_MAX = 64;  // longer escape sequences are dropped whole
constexpr std::string_view PASTE_END = "\x1b[201~";

// xterm's modifier parameter (1 + Shift 1 | Alt 2 | Ctrl 4 | Meta 8) to kbd_mod.
std::uint8_t xterm_mods(long param) {
  // 0 (parameter missing) and 1 both mean no modifier. For example, 6 gives bits 5, which is Shift
  // and Ctrl.
  if (param < 2) return 0;
  long bits = param - 1;
  std::uint8_t m = 0;
  if (bits & 1) m |= KM_SHIFT;
  if (bits & (2 | 8)) m |= KM_ALT;
  if (bits & 4) m |= KM_CTRL;
  return m;
}

// Extended code of function key n (1..12) with modifiers.
int fkey_code(int n, std::uint8_t mods) {
  // Only one modifier picks the code, Alt before Ctrl before Shift. The EXT_ codes of F1..F10 must
  // be consecutive in each group; F11 and F12 have bases of their own.
  if (n <= 10) {
    if (mods & KM_ALT) return EXT_ALT_F1 + n - 1;
    if (mods & KM_CTRL) return EXT_CTRL_F1 + n - 1;
    if (mods & KM_SHIFT) return EXT_SHIFT_F1 + n - 1;
    return EXT_F1 + n - 1;
  }
  int base = mods & KM_ALT ? EXT_ALT_F11 : mods & KM_CTRL ? EXT_CTRL_F11
             : mods & KM_SHIFT ? EXT_SHIFT_F11 : EXT_F11;
  return base + n - 11;
}

// Extended code of a CSI / SS3 final letter, or 0.
int letter_code(char f, std::uint8_t mods) {
  // The modifiers matter only for P to S (F1..F4); a cursor key keeps its code, and its modifiers
  // travel in the event.
  switch (f) {
    case 'A': return EXT_UP;
    case 'B': return EXT_DOWN;
    case 'C': return EXT_RIGHT;
    case 'D': return EXT_LEFT;
    case 'H': return EXT_HOME;
    case 'F': return EXT_END;
    case 'P': return fkey_code(1, mods);
    case 'Q': return fkey_code(2, mods);
    case 'R': return fkey_code(3, mods);
    case 'S': return fkey_code(4, mods);
    default: return 0;
  }
}

// Extended code of CSI n ~, or 0.
int tilde_code(long n, std::uint8_t mods) {
  switch (n) {
    case 1: case 7: return EXT_HOME;
    case 2: return EXT_INS;
    case 3: return EXT_DEL;
    case 4: case 8: return EXT_END;
    case 5: return EXT_PGUP;
    case 6: return EXT_PGDN;
    default: break;
  }
  // The numbers have gaps (16 and 22), so they are looked up, not computed; one that is not listed
  // gives 0 and no key.
  static const int fkeys[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6},
                                 {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
  for (auto& f : fkeys)
    if (f[0] == n) return fkey_code(f[1], mods);
  return 0;
}

// Splits "a;b" into numbers (missing ones 0, at most two kept).
void two_numbers(std::string_view p, long& a, long& b) {
  // "1;5" gives a = 1 and b = 5, and a second semicolon ends the scan. Digits are ignored once a
  // number reaches 100000, so it stays at 999999 or below and cannot overflow. Other characters
  // are skipped.
  a = b = 0;
  long* cur = &a;
  for (char c : p) {
    if (c == ';') {
      if (cur == &b) break;
      cur = &b;
    } else if (c >= '0' && c <= '9' && *cur < 100000) {
      *cur = *cur * 10 + (c - '0');
    }
  }
}

}  // namespace

void key_decoder::emit_text(std::string bytes, std::uint8_t mods) {
  key_event e;
  e.kind = key_event::text;
  e.bytes = std::move(bytes);
  e.mods = mods;
  // The event is a local object, so the sink must copy what it wants to keep.
  out_(e, ctx_);
}

void key_decoder::emit_ext(int code, std::uint8_t mods) {
  key_event e;
  e.kind = key_event::ext;
  e.code = code;
  e.mods = mods;
  out_(e, ctx_);
}

void key_decoder::feed(std::string_view bytes) {
  // The decoders work on views into held_, so the sink must not call feed() or flush_pending() on
  // this decoder. What was used is erased once, after the loop.
  held_.append(bytes);
  std::size_t pos = 0;
  while (pos < held_.size()) {
    std::size_t n = decode_one(std::string_view(held_).substr(pos), false);
    if (n == 0) break;
    pos += n;
  }
  held_.erase(0, pos);
}

bool key_decoder::pending() const { return !held_.empty(); }

void key_decoder::flush_pending() {
  std::size_t pos = 0;
  while (pos < held_.size()) {
    std::size_t n = decode_one(std::string_view(held_).substr(pos), true);
    if (n == 0) break;  // only an unfinished UTF-8 character waits longer
    pos += n;
  }
  held_.erase(0, pos);
}

std::size_t key_decoder::decode_one(std::string_view in, bool final) {
  if (paste_) {
    if (in.substr(0, PASTE_END.size()) == PASTE_END) {
      paste_ = false;
      return PASTE_END.size();
    }
    // The bytes so far could still become the end mark, for example ESC [ 2 0, so wait. On a flush
    // they are taken as pasted text instead.
    if (!final && in.size() < PASTE_END.size() && PASTE_END.substr(0, in.size()) == in) return 0;
    unsigned char c = static_cast<unsigned char>(in[0]);
    if (c < 0x80) {
      // A pasted line feed is passed on as a carriage return, the byte the Enter key sends.
      emit_text(std::string(1, static_cast<char>(c == '\n' ? '\r' : c)), 0);
      return 1;
    }
    return decode_utf8(in, final, 0);
  }
  unsigned char c = static_cast<unsigned char>(in[0]);
  if (c == 0x1B) return decode_escape(in, final);
  if (c == 0x7F) {  // the Backspace key of most terminals
    emit_text("\x08", 0);
    return 1;
  }
  if (c == 0x00) {  // Ctrl+Space: a blank with Ctrl held (a 0 byte would start an extended key)
    emit_text(" ", KM_CTRL);
    return 1;
  }
  // Control bytes such as Tab or Ctrl+A pass through as they are, without KM_CTRL.
  if (c < 0x80) {
    emit_text(std::string(1, static_cast<char>(c)), 0);
    return 1;
  }
  return decode_utf8(in, final, 0);
}

std::size_t key_decoder::decode_escape(std::string_view in, bool final) {
  if (in.size() < 2) {
    if (!final) return 0;
    emit_text("\x1b", 0);
    return 1;
  }
  unsigned char next = static_cast<unsigned char>(in[1]);
  if (next == '[' || next == 'O') {
    std::size_t n = next == '[' ? decode_csi(in, 2, 0) : decode_ss3(in, 2, 0);
    // A result of 0 would stop the flush loop with the bytes still held, so on a flush the whole
    // rest counts as used.
    return n == 0 && final ? in.size() : n;  // unfinished after the delay: dropped
  }
  if (next >= 0x20 && next < 0x7F) {  // Alt + a character
    emit_text(std::string(1, static_cast<char>(next)), KM_ALT);
    return 2;
  }
  // Only the ESC is used up; the byte after it is decoded on its own in the next round.
  emit_text("\x1b", 0);  // ESC before a control byte or ESC: a lone Esc
  return 1;
}

std::size_t key_decoder::decode_csi(std::string_view in, std::size_t start, std::uint8_t alt) {
  std::size_t i = start;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // A byte from 40 to 7E ends the sequence; what stands before it is the parameters.
    if (c >= 0x40 && c <= 0x7E) break;
    // The offending byte is not counted as used, so an ESC that interrupts a sequence starts one
    // of its own.
    if (c < 0x20 || c > 0x7E) return i;  // malformed: drop what came so far
    ++i;
    if (i - start > SEQ_MAX) return i;  // too long: dropped
  }
  if (i >= in.size()) return 0;  // unfinished: wait (flush_pending drops it)
  std::string_view params = in.substr(start, i - start);
  char f = in[i];
  std::size_t used = i + 1;
  long a = 0, b = 0;
  two_numbers(params, a, b);
  if (f == '~') {
    if (params == "200") paste_ = true;
    else if (int code = tilde_code(a, xterm_mods(b))) emit_ext(code, xterm_mods(b) | alt);
    return used;
  }
  // One report clears the expectation, so a later CSI 1;2 R is Shift+F3 again. Without a semicolon
  // it is a key even while a report is expected.
  if (f == 'R' && expect_report_ && params.find(';') != std::string_view::npos) {
    key_event e;
    e.kind = key_event::report;
    e.row = static_cast<int>(a);
    e.col = static_cast<int>(b);
    expect_report_ = false;
    out_(e, ctx_);
    return used;
  }
  if (f == 'Z') {  // Shift+Tab
    emit_ext(15, KM_SHIFT);
    return used;
  }
  // CSI A and CSI 1;5 A are Up and Ctrl+Up. With another first number no key is sent, but the
  // sequence is still used up.
  if (params.empty() || a == 1) {
    std::uint8_t mods = static_cast<std::uint8_t>(xterm_mods(b) | alt);
    if (int code = letter_code(f, mods)) emit_ext(code, mods);
  }
  return used;
}

std::size_t key_decoder::decode_ss3(std::string_view in, std::size_t start, std::uint8_t alt) {
  // An optional modifier may stand before the letter: ESC O 5 P is Ctrl+F1. At most four digits
  // are read, which keeps the number small.
  std::size_t i = start;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i - start < 4) ++i;
  if (i >= in.size()) return 0;
  long mod = 0;
  for (std::size_t k = start; k < i; ++k) mod = mod * 10 + (in[k] - '0');
  std::uint8_t mods = static_cast<std::uint8_t>(xterm_mods(mod) | alt);
  if (int code = letter_code(in[i], mods)) emit_ext(code, mods);
  return i + 1;
}

std::size_t key_decoder::decode_utf8(std::string_view in, bool final, std::uint8_t alt) {
  unsigned char c = static_cast<unsigned char>(in[0]);
  std::size_t len = utf8_length(c);
  // A byte that cannot begin a character is dropped alone, so decoding picks up again at the next
  // byte.
  if (len == 0) {
    ++dropped_;
    return 1;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (k >= in.size()) return 0;  // never cut a character by time
    if ((static_cast<unsigned char>(in[k]) & 0xC0) != 0x80) {
      ++dropped_;
      // The byte that broke the character is left for the next round: E8 A1 41 drops two bytes,
      // counts once, and then gives the key A.
      return k;
    }
  }
  std::string sjis;
  // The character goes out as one event even when it is two Shift-JIS bytes. One that cannot
  // convert is used up and counted once, whatever its length.
  if (utf8_to_sjis(in.substr(0, len), sjis) && !sjis.empty()) emit_text(sjis, alt);
  else ++dropped_;
  return len;
}
