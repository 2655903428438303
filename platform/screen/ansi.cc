#include "platform/screen/ansi.h"

#include <string>
#include <vector>

#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"

namespace {

enum class phase { text, esc, esc_intermediate, csi };

constexpr std::size_t CSI_MAX = 300;  // longer "sequences" are dropped

struct interp_state {
  phase ph = phase::text;
  std::string csi;        // bytes after ESC [ up to the final byte
  bool in_quote = false;
  int lead = -1;          // a lead byte waiting for its second byte
  int saved_x = 0, saved_y = 0;
};

interp_state I;
ansi_tap_fn tap = nullptr;
ansi_after_fn after_write = nullptr;
bool in_write = false;  // inside ansi_write: one tap and one after-call for the whole text

// One parameter of a CSI sequence: a number (possibly missing) or a string.
struct csi_param {
  bool is_string = false;
  bool present = false;
  long value = 0;
  std::string text;
};

// Splits at semicolons outside quotes: 0;59;"a;b" gives 0, 59 and the string a;b.
std::vector<csi_param> split_params(std::string_view body) {
  // Starts with one missing parameter, so that an empty body still has ps[0] and the callers'
  // defaults apply.
  std::vector<csi_param> out(1);
  bool quote = false;
  for (char ch : body) {
    csi_param& p = out.back();
    if (quote) {
      if (ch == '"') quote = false;
      else p.text += ch;
    } else if (ch == '"') {
      quote = true;
      p.is_string = true;
      p.present = true;
    } else if (ch == ';') {
      out.emplace_back();
    } else if (ch >= '0' && ch <= '9' && !p.is_string) {
      // Stops growing at six digits, which keeps the value within int: 1234567 is read as 123456.
      if (p.value < 100000) p.value = p.value * 10 + (ch - '0');
      p.present = true;
    }
  }
  return out;
}

long num(const std::vector<csi_param>& ps, std::size_t i, long dflt) {
  if (i >= ps.size() || !ps[i].present || ps[i].is_string) return dflt;
  return ps[i].value;
}

// The last row that scrolls with text written on row y: the row above the
// function-key label row while one is shown (the driver keeps that row, as
// the PC-9801's did with its key row on), else the screen's last row.
int text_bottom(int y) {
  int keep = console_label_row();
  return keep >= 0 && y < keep ? keep - 1 : scr_rows() - 1;
}

// Clears whole rows from..to, except the label row.
void clear_rows(int from, int to, scr_attr a) {
  int keep = console_label_row();
  for (int r = from; r <= to; ++r)
    if (r != keep) scr_clear_span(r, 0, scr_cols() - 1, a);
}

void new_line() {
  scr_set_wrap_pending(false);
  int y = scr_cursor_y();
  int bottom = text_bottom(y);
  if (y + 1 > bottom) {
    scr_attr blank = scr_current_attr();
    // The row opened by the scroll takes the current colours and reverse, but is not underlined or
    // blinking.
    blank.flags &= static_cast<std::uint8_t>(~(SA_UNDERLINE | SA_BLINK));
    scr_scroll(0, bottom, 0, scr_cols() - 1, 1, blank);
    scr_set_cursor(scr_cursor_x(), y);
  } else {
    scr_set_cursor(scr_cursor_x(), y + 1);
  }
}

void advance(int width) {
  int x = scr_cursor_x() + width;
  if (x >= scr_cols()) {
    scr_set_cursor(scr_cols() - 1, scr_cursor_y());
    // Set after the move, because a cursor move cancels a pending wrap. In 80 columns a character
    // written at x 79 gives 80, so the cursor stays on 79 and the wrap waits.
    scr_set_wrap_pending(true);
  } else {
    scr_set_cursor(x, scr_cursor_y());
  }
}

void wrap_if_pending() {
  if (!scr_wrap_pending()) return;
  new_line();
  // new_line keeps the column, as a bare LF does, so the return to column 0 is done here.
  scr_set_cursor(0, scr_cursor_y());
}

void put_single(std::uint8_t b) {
  wrap_if_pending();
  scr_put_single(scr_cursor_x(), scr_cursor_y(), b, scr_current_attr());
  advance(1);
}

void put_double(std::uint8_t lead, std::uint8_t trail) {
  wrap_if_pending();
  if (scr_cols() < 2) return;
  // A pair needs two cells in one row: at x 79 of 80 it goes to the next row and the last cell is
  // left unwritten.
  if (scr_cursor_x() + 1 >= scr_cols()) {
    new_line();
    scr_set_cursor(0, scr_cursor_y());
  }
  scr_put_double(scr_cursor_x(), scr_cursor_y(), lead, trail, scr_current_attr());
  advance(2);
}

std::uint8_t pc98_to_ansi_colour(long v) {
  // PC-9801 colour bits: 1 red, 2 blue, 4 green.
  return static_cast<std::uint8_t>(((v & 1) ? 1 : 0) | ((v & 4) ? 2 : 0) | ((v & 2) ? 4 : 0));
}

void sgr(const std::vector<csi_param>& ps) {
  // Works on a copy and applies the codes left to right: 0;1;31 resets, then adds bold and red,
  // while 31;0 ends at the defaults. A missing code counts as 0, so ESC [ m resets.
  scr_attr a = scr_current_attr();
  for (std::size_t i = 0; i < ps.size(); ++i) {
    long v = num(ps, i, 0);
    switch (v) {
      case 0: a = scr_attr{}; break;
      case 1: a.flags |= SA_BOLD; break;
      case 4: a.flags |= SA_UNDERLINE; break;
      case 5: a.flags |= SA_BLINK; break;
      case 7: a.flags |= SA_REVERSE; break;
      case 8: a.flags |= SA_SECRET; break;
      case 22: a.flags &= static_cast<std::uint8_t>(~SA_BOLD); break;
      case 24: a.flags &= static_cast<std::uint8_t>(~SA_UNDERLINE); break;
      case 25: a.flags &= static_cast<std::uint8_t>(~SA_BLINK); break;
      case 27: a.flags &= static_cast<std::uint8_t>(~SA_REVERSE); break;
      case 28: a.flags &= static_cast<std::uint8_t>(~SA_SECRET); break;
      case 39: a.fg = SCR_DEFAULT_COLOUR; break;
      case 49: a.bg = SCR_DEFAULT_COLOUR; break;
      default:
        if (v >= 30 && v <= 37) a.fg = static_cast<std::uint8_t>(v - 30);
        else if (v >= 40 && v <= 47) a.bg = static_cast<std::uint8_t>(v - 40);
        else if (v == 16) a.flags |= SA_SECRET;
        else if (v >= 17 && v <= 23) {
          a.fg = pc98_to_ansi_colour(v - 16);
          a.flags &= static_cast<std::uint8_t>(~SA_SECRET);
        }
        break;
    }
  }
  scr_set_current_attr(a);
}

void redefine_key(const std::vector<csi_param>& ps) {
  if (ps.empty() || ps[0].is_string) return;
  std::size_t first = 1;
  int code = static_cast<int>(num(ps, 0, 0));
  // A leading 0 announces an extended key: 0;59;"dir";13 makes entry KEY_EXT + 59 send dir and a
  // carriage return, with first moved past both key numbers.
  if (code == 0) {
    if (ps.size() < 2 || ps[1].is_string) return;
    code = KEY_EXT + static_cast<int>(num(ps, 1, 0));
    first = 2;
  }
  if (code < 0 || code >= 2 * KEY_EXT) return;
  std::string bytes;
  for (std::size_t i = first; i < ps.size(); ++i) {
    if (ps[i].is_string) bytes += ps[i].text;
    else if (ps[i].present) bytes += static_cast<char>(ps[i].value & 0xFF);
  }
  // With no replacement the key sends its own code again: a zero byte and the code for an extended
  // key, one byte otherwise, so 65p restores A.
  if (bytes.empty()) keydef_set(code, code >= KEY_EXT ? std::string{'\0', static_cast<char>(code - KEY_EXT)}
                                                       : std::string(1, static_cast<char>(code)));
  else keydef_set(code, bytes);
}

void erase_display(long how) {
  int x = scr_cursor_x(), y = scr_cursor_y();
  scr_attr a = scr_current_attr();
  if (how == 2) {
    clear_rows(0, scr_rows() - 1, a);
    scr_set_cursor(0, 0);
  } else if (how == 0) {
    scr_clear_span(y, x, scr_cols() - 1, a);
    clear_rows(y + 1, scr_rows() - 1, a);
  } else if (how == 1) {
    clear_rows(0, y - 1, a);
    scr_clear_span(y, 0, x, a);
  }
}

void erase_line(long how) {
  int x = scr_cursor_x(), y = scr_cursor_y();
  scr_attr a = scr_current_attr();
  if (how == 0) scr_clear_span(y, x, scr_cols() - 1, a);
  else if (how == 1) scr_clear_span(y, 0, x, a);
  else if (how == 2) scr_clear_span(y, 0, scr_cols() - 1, a);
}

void private_mode(char marker, const std::vector<csi_param>& ps, char final) {
  long v = num(ps, 0, 0);
  bool set = final == 'h';
  if (marker == '>' && v == 5) scr_show_cursor(!set);   // >5h hides, >5l shows
  else if (marker == '?' && v == 25) scr_show_cursor(set);
  else if (marker == '>' && v == 1) console_set_fkey_row(!set);
}

void run_csi() {
  std::string_view body = I.csi;
  char final = body.empty() ? 0 : body.back();
  body.remove_suffix(body.empty() ? 0 : 1);
  char marker = 0;
  if (!body.empty() && (body[0] == '>' || body[0] == '?' || body[0] == '=' || body[0] == '<')) {
    marker = body[0];
    body.remove_prefix(1);
  }
  std::vector<csi_param> ps = split_params(body);
  if (marker) {
    if (final == 'h' || final == 'l') private_mode(marker, ps, final);
    return;
  }
  int x = scr_cursor_x(), y = scr_cursor_y();
  // A count of 0 or none means 1. The caps below keep the coordinate sums small; results off the
  // grid are left to scr_set_cursor.
  long n = std::max(1L, num(ps, 0, 1));
  // These three neither move nor erase, so a colour change after the last column does not lose the
  // wrap.
  if (final != 'm' && final != 'p' && final != 'n') scr_set_wrap_pending(false);
  switch (final) {
    case 'H': case 'f':
      scr_set_cursor(static_cast<int>(std::max(1L, num(ps, 1, 1))) - 1,
                     static_cast<int>(std::max(1L, num(ps, 0, 1))) - 1);
      break;
    case 'A': scr_set_cursor(x, y - static_cast<int>(std::min(n, 1000L))); break;
    case 'B': scr_set_cursor(x, y + static_cast<int>(std::min(n, 1000L))); break;
    case 'C': scr_set_cursor(x + static_cast<int>(std::min(n, 1000L)), y); break;
    case 'D': scr_set_cursor(x - static_cast<int>(std::min(n, 1000L)), y); break;
    case 's': I.saved_x = x; I.saved_y = y; break;
    case 'u': scr_set_cursor(I.saved_x, I.saved_y); break;
    case 'J': erase_display(num(ps, 0, 0)); break;
    case 'K': erase_line(num(ps, 0, 0)); break;
    // A negative count moves rows down to insert, and the positive one in M moves them up; rows
    // above the cursor stay put.
    case 'L': scr_scroll(y, text_bottom(y), 0, scr_cols() - 1, -static_cast<int>(std::min(n, 100L)), scr_current_attr()); break;
    case 'M': scr_scroll(y, text_bottom(y), 0, scr_cols() - 1, static_cast<int>(std::min(n, 100L)), scr_current_attr()); break;
    case 'm': sgr(ps); break;
    case 'p': redefine_key(ps); break;
    case 'n':
      // Queued raw so that key redefinitions cannot alter the reply; x 9, y 4 sends ESC [ 5 ; 10
      // R.
      if (num(ps, 0, 0) == 6)
        kbd_push_raw("\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "R");
      break;
    default: break;
  }
}

void control(std::uint8_t b) {
  switch (b) {
    case 0x07: scr_bell(); break;
    case 0x08:
      scr_set_wrap_pending(false);
      scr_set_cursor(scr_cursor_x() - 1, scr_cursor_y());
      break;
    case 0x09: {
      wrap_if_pending();
      // The next multiple of 8: 5 goes to 8, and 8 to 16. From 76 in 80 columns it is 80, held to
      // 79 with no wrap pending.
      int x = (scr_cursor_x() / 8 + 1) * 8;
      scr_set_cursor(std::min(x, scr_cols() - 1), scr_cursor_y());
      break;
    }
    case 0x0A: new_line(); break;
    case 0x0D:
      scr_set_wrap_pending(false);
      scr_set_cursor(0, scr_cursor_y());
      break;
    default: put_single(b); break;
  }
}

void text_byte(std::uint8_t b) {
  // Tested first, because the second byte of a pair can have the value of an ordinary ASCII
  // character. If b does not fit, it is then handled as a fresh byte, so an ESC after a stray lead
  // byte still opens a sequence.
  if (I.lead >= 0) {
    std::uint8_t lead = static_cast<std::uint8_t>(I.lead);
    I.lead = -1;
    if (sjis_is_trail(b)) {
      put_double(lead, b);
      return;
    }
    put_single(lead);  // a lone lead byte stays visible as an invalid cell
  }
  if (b == 0x1B) {
    I.ph = phase::esc;
    return;
  }
  if (b < 0x20 && b != 0) {
    control(b);
    return;
  }
  if (sjis_is_lead(b)) {
    I.lead = b;
    return;
  }
  put_single(b);
}

void csi_byte(std::uint8_t b) {
  if (b == 0x1B && !I.in_quote) {  // a new sequence cuts the unfinished one
    I.csi.clear();
    I.ph = phase::esc;
    return;
  }
  // CAN and SUB abort the sequence without being shown; inside quotes they are data, as ESC is.
  if ((b == 0x18 || b == 0x1A) && !I.in_quote) {
    I.csi.clear();
    I.ph = phase::text;
    return;
  }
  if (I.csi.size() >= CSI_MAX) {
    // Too long to be a real sequence (an unclosed quote, say): drop it and
    // take what follows as text again, so that output is never swallowed.
    I.csi.clear();
    I.in_quote = false;
    // The phase must be text before text_byte runs, since that may itself switch to esc.
    I.ph = phase::text;
    text_byte(b);
    return;
  }
  if (b == '"') I.in_quote = !I.in_quote;
  I.csi += static_cast<char>(b);
  // Letters within quotes do not end the sequence: in 65;"Hi"p only p does, and it is stored as
  // the last byte for run_csi.
  if (!I.in_quote && b >= 0x40 && b <= 0x7E) {
    run_csi();
    I.csi.clear();
    I.ph = phase::text;
  }
}

}  // namespace

void ansi_putc(unsigned char b) {
  if (tap) {
    char c = static_cast<char>(b);
    tap(std::string_view(&c, 1));
  }
  switch (I.ph) {
    case phase::text: text_byte(b); break;
    case phase::esc:
      if (b == '[') {
        I.ph = phase::csi;
        I.csi.clear();
        I.in_quote = false;
      } else {
        // Text is the default outcome, so an unknown byte after ESC is swallowed and ends the
        // sequence; the branches below override it.
        I.ph = phase::text;
        if (b == 'c' || b == '*') {
          clear_rows(0, scr_rows() - 1, scr_current_attr());
          scr_set_cursor(0, 0);
          scr_set_wrap_pending(false);
        } else if (b == 0x1B) {
          I.ph = phase::esc;
        } else if (b >= 0x20 && b <= 0x2F) {
          I.ph = phase::esc_intermediate;  // ESC ( B, ESC ) 3 ...: one more byte
        }
      }
      break;
    case phase::esc_intermediate:
      // Further intermediates, 0x20 to 0x2F, match neither test and keep waiting; a control or
      // high byte abandons the sequence and is handled as text.
      if (b >= 0x30 && b <= 0x7E) I.ph = phase::text;
      else if (b < 0x20 || b > 0x7E) {
        I.ph = phase::text;
        text_byte(b);
      }
      break;
    case phase::csi: csi_byte(b); break;
  }
  if (after_write && !in_write) after_write();
}

void ansi_write(std::string_view bytes) {
  ansi_tap_fn t = tap;
  if (t) t(bytes);
  // Detached during the loop, since ansi_putc would otherwise report each byte a second time.
  tap = nullptr;
  in_write = true;
  for (char c : bytes) ansi_putc(static_cast<unsigned char>(c));
  in_write = false;
  tap = t;
  if (after_write) after_write();
}

void ansi_set_after_write(ansi_after_fn after) { after_write = after; }

void ansi_set_tap(ansi_tap_fn t) { tap = t; }

void ansi_reset() {
  I = interp_state{};
  scr_set_wrap_pending(false);
}
