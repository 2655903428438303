// The interpreter: one command of the compiled code per call.
//
// The data stack holds 16-bit words from freep up to the end of the store:
//
//   frame at BP      11 words: argument count, p0 .. p9
//   a call's frame   is preceded by the caller's EC and BP (two far
//                    pointers, high word first: 4 words)
//   a string         0, its bytes from the last to the first, 0x7777 on top
//   while frame      condition position (2 words), 0x7779
//   loop frame       body position (2 words), remaining count, 0x7778
//
// A pop never goes below the running frame's own words.
#include <cstdlib>
#include <string_view>

#include "platform/sjis/sjis.h"
#include "zor/macro/internal.h"

namespace {

// Runs compiled macro code held in the store. A step takes the byte at EC: a plain byte goes to
// the key queue, while the byte after a "%" picks a handler, which reads its operand bytes from EC
// and works on the stack at SP. A call lays a new frame above the caller's stack, and exit_macro
// takes it off again. Stack helpers record a failure in cmd_error, and do_macro looks at it once
// the handler is back, shows the message and ends the run. Handlers test cmd_error before they
// store or feed a popped value.
constexpr int STRING_MARK = 0x7777;
constexpr int LOOP_MARK = 0x7778;
constexpr int WHILE_MARK = 0x7779;
constexpr int FRAME_WORDS = 11;
constexpr int FRAME_BYTES = 2 * FRAME_WORDS;

int cmd_error = 0;  // the first error of the command being run

// Keeps the first error, since later ones in the same command are mere consequences. Once it is
// set, pushes and pops do nothing, so a handler may pop several times and test once.
void raise_error(int n) {
  if (!cmd_error) cmd_error = n;
}

const char* error_message(int n) {
  switch (n) {
    case 101: return "ｽﾀｯｸ･ｵｰﾊﾞｰ";
    case 102: return "制御文が閉じていません";
    case 103: return "数値を文字列変数でﾎﾟｯﾌﾟしようとした";
    case 104: return "文字列を数値変数でﾎﾟｯﾌﾟしようとした";
    case 105: return "0で割ろうとした";
  }
  return "";
}

// Folds a result into a signed 16-bit word: 32767 + 1 = 32768 = 0x8000 becomes -32768.
std::int16_t wrap(long v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// ---- the stack

bool push_data(int w) {
  if (cmd_error) return false;
  if (mac.SP + 2 > mac.FAR_BUF_MAX) {
    raise_error(101);
    return false;
  }
  far_put_word(mac.SP, w);
  mac.SP += 2;
  return true;
}

// With BP = 1000 the frame fills 1000 to 1021. SP = 1022 is therefore empty, and SP = 1024 means
// one word.
bool stack_empty() { return mac.SP - 2 < mac.BP + FRAME_BYTES; }

// An empty stack reads as 0, the same as a real 0 on top. Callers that must tell the two apart ask
// stack_empty first.
int top_word() { return stack_empty() ? 0 : far_word(mac.SP - 2); }

int pop_data() {
  if (cmd_error) return 0;
  if (stack_empty()) {
    raise_error(101);
    return 0;
  }
  mac.SP -= 2;
  return far_word(mac.SP);
}

void push_address(int pos) {
  push_data(pos >> 16);
  push_data(pos & 0xFFFF);
}

// Takes the low word first because push_address leaves it on top. The masks stop a negative word
// from spreading its sign into the other half.
int pop_address() {
  int lo = pop_data() & 0xFFFF;
  int hi = pop_data() & 0xFFFF;
  return hi << 16 | lo;
}

bool push_string(std::string_view s) {
  if (cmd_error) return false;
  // The room for all bytes plus the 0 and the mark is checked beforehand, so a string goes on
  // whole or not at all.
  if (mac.SP + 2 * (static_cast<int>(s.size()) + 2) > mac.FAR_BUF_MAX) {
    raise_error(101);
    return false;
  }
  push_data(0);
  // Pushing backwards lets pop_string meet the first byte first: "ab" is stored as 0, 'b', 'a',
  // mark.
  for (std::size_t i = s.size(); i-- > 0;) push_data(static_cast<unsigned char>(s[i]));
  return push_data(STRING_MARK);
}

// Pops a string, cut to max bytes (never half a double-byte character).
std::string pop_string(std::size_t max) {
  if (cmd_error) return {};
  if (stack_empty()) {
    raise_error(101);
    return {};
  }
  if (top_word() != STRING_MARK) {
    raise_error(103);
    return {};
  }
  pop_data();
  std::string s;
  for (;;) {
    if (stack_empty()) {
      raise_error(101);
      break;
    }
    int w = pop_data();
    if (w == 0) break;
    s += static_cast<char>(w & 0xFF);
  }
  // The whole string has left the stack by now, so the cut loses bytes but never leaves some
  // behind. With max 2, "a" plus a double-byte character gives "a", because 1 + 2 is over the
  // limit.
  std::size_t cut = 0;
  while (cut < s.size()) {
    std::size_t n = sjis_is_lead(static_cast<unsigned char>(s[cut])) && cut + 1 < s.size() ? 2 : 1;
    if (cut + n > max) break;
    cut += n;
  }
  s.resize(cut);
  return s;
}

// A number for a numeric place: a string on top is error 104.
int pop_number() {
  // An empty stack falls through to pop_data, which raises 101 rather than 104.
  if (!stack_empty() && top_word() == STRING_MARK) {
    raise_error(104);
    return 0;
  }
  return pop_data();
}

// Word 0 of the frame is the argument count, so p0 lies at BP + 2 and p9 at BP + 20.
int local_pos(int n) { return mac.BP + 2 + 2 * n; }

// ---- keys fed

void feed(std::string_view keys) {
  for (char c : keys) menv.put_queue(static_cast<unsigned char>(c));
}

std::string itos(int v) { return std::to_string(static_cast<std::int16_t>(v)); }

std::string itox(int v) {
  static const char digits[] = "0123456789ABCDEF";
  unsigned u = static_cast<std::uint16_t>(v);
  std::string s;
  // The loop body runs at least once so that 0 gives "0". Negative values show as their 16-bit
  // pattern, -1 as "FFFF".
  do {
    s.insert(s.begin(), digits[u & 15]);
    u >>= 4;
  } while (u);
  return s;
}

std::string putd_width(int v, int w) {
  // The value is widened to int before abs, so -32768 yields 32768.
  std::string digits = std::to_string(std::abs(static_cast<int>(static_cast<std::int16_t>(v))));
  // When the digits fill the width, the last w of them are kept and the sign is lost: 12345 in 3
  // gives "345", -42 in 2 gives "42". With room to spare, -42 in 6 gives three spaces and "-42".
  if (static_cast<int>(digits.size()) >= w) return digits.substr(digits.size() - static_cast<std::size_t>(w));
  std::string s = (static_cast<std::int16_t>(v) < 0 ? "-" : "") + digits;
  if (static_cast<int>(s.size()) > w) s = digits;
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string putx_width(int v, int w) {
  // Short numbers are filled with zeros and long ones keep their last w digits: 255 in 4 gives
  // "00FF", 0x1234 in 2 gives "34". The caller must pass w of at least 1.
  std::string s = itox(v);
  if (static_cast<int>(s.size()) < w) s = std::string(static_cast<std::size_t>(w) - s.size(), '0') + s;
  return s.substr(s.size() - static_cast<std::size_t>(w));
}

// ---- scanning the code

// The position after the element (key byte or command) at pos.
int element_end(int pos) {
  // The lengths found here must agree with what the handlers consume, or a skip would land in the
  // middle of a command. Stepping by whole elements also keeps a "%;" inside a string literal from
  // passing for an endif. A 0 byte is never stepped over here, so scans can stop on it.
  if (far_get(pos) == 0) return pos;
  if (far_get(pos) != '%') return pos + 1;
  int c = far_get(pos + 1);
  auto until = [&](int from, int stop) {
    int p = from;
    while (far_get(p) && far_get(p) != stop) ++p;
    return far_get(p) ? p + 1 : p;
  };
  auto digit = [](int b) { return b >= '0' && b <= '9'; };
  switch (c) {
    case 0: return pos + 1;
    case '{': return until(pos + 2, '}');
    case '"': return until(pos + 2, '"');
    case 'z': return until(pos + 2, '#');
    case 'y': return far_get(pos + 2) == '"' ? until(pos + 3, '"') : pos + 2;
    case '\'': {
      int p = pos + 2 + (sjis_is_lead(static_cast<unsigned char>(far_get(pos + 2))) ? 2 : 1);
      return far_get(p) == '\'' ? p + 1 : p;
    }
    case ',': {
      int n = far_get(pos + 2);
      // A pop into p0..p9 or $0..$9 has a digit and takes 4 bytes, as in "%,p1"; a pop into a
      // letter takes 3, as in "%,A".
      if ((n == 'p' || n == '$') && digit(far_get(pos + 3))) return pos + 4;
      return pos + 3;
    }
    case 'p': case '$': case 'n':
      return digit(far_get(pos + 2)) ? pos + 3 : pos + 2;
    case '<': case '>': case '!':
      return far_get(pos + 2) == '=' ? pos + 3 : pos + 2;
    default: break;
  }
  if (digit(c)) {
    int p = pos + 1;
    while (digit(far_get(p))) ++p;
    int k = far_get(p);
    // Digits count as a width only before d, s or x, as in "%10s". Otherwise "%" and one digit are
    // two keys, the same choice do_macro makes.
    return k == 'd' || k == 's' || k == 'x' ? p + 1 : pos + 2;
  }
  return pos + 2;
}

// The -1 for a plain key keeps a typed ";" apart from the command "%;".
int command_at(int pos) { return far_get(pos) == '%' ? far_get(pos + 1) : -1; }

// Reached the end of the code while looking for the end of a construct.
int unclosed(int end) {
  // The user is asked whether to stop. If the macro goes on, the returned position holds the 0
  // byte, so the next step ends the running frame.
  menv.stop_yes_no();
  return end;
}

// After a false "if" (want_else) or an "else": the position after the
// matching "else" or "endif".
int skip_if(int pos, bool want_else) {
  // Inner ifs and loops are counted so that their else and endif are passed over. In "(0) if (1)
  // if "a" endif (2) loop "x" endloop else "b" endif", ifs goes 1, 0 and loops goes 1, 0. The else
  // is then met with both at 0, and "b" runs.
  int ifs = 0, loops = 0;
  for (;;) {
    if (far_get(pos) == 0) return unclosed(pos);
    int c = command_at(pos);
    int next = element_end(pos);
    if (c == '?') ++ifs;
    else if (c == '[') ++loops;
    else if (c == ']' && loops) --loops;
    else if (c == ';' && ifs) --ifs;
    else if (!ifs && !loops && (c == ';' || (c == ':' && want_else))) return next;
    pos = next;
  }
}

// The position after the command `close` that ends the construct around
// pos, passing over the constructs that `open` starts on the way: "endloop"
// for a loop body, "}" for a while loop.
int skip_to_close(int pos, int open, int close) {
  // The depth is tested before it is lowered: a close at depth 0 is the wanted one, a close at
  // depth 1 ends an inner construct. The start position must lie behind the opening command, or
  // that one would be counted too.
  int depth = 0;
  for (;;) {
    if (far_get(pos) == 0) return unclosed(pos);
    int c = command_at(pos);
    int next = element_end(pos);
    if (c == open) ++depth;
    else if (c == close && depth-- == 0) return next;
    pos = next;
  }
}
int skip_loop(int pos) { return skip_to_close(pos, '[', ']'); }
int skip_while(int pos) { return skip_to_close(pos, 'w', ')'); }

// ---- commands

void report_and_abort(const std::string& text) {
  // The abort comes first, so the interpreter is off and the fed keys are gone before the message
  // waits for its key.
  abort_macro();
  menv.dsp_msg(text.c_str(), 1, -1, 1);
}

void cmd_call() {
  std::string name;
  while (far_get(mac.EC) && far_get(mac.EC) != '#') name += static_cast<char>(far_get(mac.EC++));
  // EC has to be past the "#" before the frame opens, because macro_open_frame saves it as the
  // return position.
  if (far_get(mac.EC) == '#') ++mac.EC;
  if (ref_macro(name, 'L') == 1) {
    macro_open_frame(mac.found_body);
    return;
  }
  if (mac.macro_errno == 19) {
    abort_macro();
    dsp_macro_error();
    return;
  }
  abort_macro();
  menv.dsp_msg((name + "はありません").c_str(), 1, -1, 1);
}

void cmd_param(int n) {
  if (n <= 0) return;
  if (mac.BP == mac.freep) {  // no caller to take arguments from
    menv.stop_yes_no();
    return;
  }
  // Below BP lie the caller's BP in the upper 4 bytes and its EC in the 4 bytes under them. The
  // arguments end at BP - 8.
  int caller_bp = (far_word(mac.BP - 4) & 0xFFFF) << 16 | (far_word(mac.BP - 2) & 0xFFFF);
  // With BP = 1034 and n = 2 the arguments are at 1022 and 1024, and p0 gets the one pushed first.
  // The test below keeps a call with too few arguments from reading the caller's frame words as
  // arguments.
  int first = mac.BP - 8 - 2 * n;
  if (first < caller_bp + FRAME_BYTES) {
    raise_error(101);
    return;
  }
  for (int i = 0; i < n; ++i) far_put_word(local_pos(i), far_word(first + 2 * i));
  // exit_macro uses this count to take the arguments off the caller's stack. Without a param
  // command it stays 0 and they remain there.
  far_put_word(mac.BP, n);
}

// Letters and $ strings live outside the frame, so a called macro shares them with its caller and
// opening a frame does not clear them. Only p0..p9 belong to one call.
void cmd_pop_into() {
  int c = far_get(mac.EC++);
  if (c == '$' || c == 'p') {
    int n = far_get(mac.EC++) - '0';
    if (n < 0 || n > 9) return;
    if (c == '$') {
      std::string s = pop_string(n == 0 ? 255 : 31);
      // After a failed pop the string is empty, and storing it would wipe the variable.
      if (cmd_error) return;
      (n == 0 ? mac.str0 : mac.strn[n]) = s;
    } else {
      int v = pop_number();
      if (!cmd_error) far_put_word(local_pos(n), v);
    }
  } else if (c == 'h') {
    int v = pop_number();
    if (!cmd_error) menv.set_insmode(v);
  } else if (c >= 'A' && c <= 'Z') {
    int v = pop_number();
    if (!cmd_error) mac.global_var[c - 'A'] = static_cast<std::int16_t>(v);
  }
}

void cmd_operator(int c) {
  // "!" alone is the logical not of one value; "!=" goes on to the two-operand part.
  if (c == '!' && far_get(mac.EC) != '=') {
    push_data(pop_data() == 0);
    return;
  }
  if (c == '~') {
    push_data(~pop_data());
    return;
  }
  bool eq = (c == '<' || c == '>' || c == '!') && far_get(mac.EC) == '=';
  if (eq) ++mac.EC;
  // The right operand was pushed last and is popped first: "(3) (4) -" gives 3 - 4 = -1.
  long b = pop_data(), a = pop_data();
  if (cmd_error) return;
  long r = 0;
  switch (c) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/': case '%':
      if (b == 0) {
        raise_error(105);
        return;
      }
      // Division cuts toward zero, so -7 / 2 is -3 and the remainder is -1.
      r = c == '/' ? a / b : a % b;
      break;
    case '&': r = a & b; break;
    case '|': r = a | b; break;
    case '=': r = a == b; break;
    case '<': r = eq ? a <= b : a < b; break;
    case '>': r = eq ? a >= b : a > b; break;
    case '!': r = a != b; break;
  }
  push_data(wrap(r));
}

void cmd_while_open() {  // "{": the condition's value decides
  int v = pop_data();
  // When the value is not 0 the body runs with the while frame still on the stack. The body must
  // leave the stack as it found it, because "}" expects that frame on top.
  if (cmd_error || v) return;
  if (top_word() != WHILE_MARK) {
    raise_error(102);
    return;
  }
  pop_data();
  int cond = pop_address();
  // The scan starts at the condition, behind this loop's own "while" command, so the first "}" at
  // depth 0 is this loop's.
  mac.EC = skip_while(cond);
}

void cmd_while_close() {  // "}": back to the condition
  if (stack_empty() || top_word() != WHILE_MARK) {
    raise_error(102);
    return;
  }
  // The frame is read in place and stays for the next round: the mark is at SP - 2, the low word
  // at SP - 4, the high word at SP - 6.
  mac.EC = (far_word(mac.SP - 6) & 0xFFFF) << 16 | (far_word(mac.SP - 4) & 0xFFFF);
}

void cmd_loop() {
  int n = pop_number();
  if (cmd_error) return;
  // A count of 0 or less runs the body no times, and no frame is made.
  if (n < 1) {
    mac.EC = skip_loop(mac.EC);
    return;
  }
  // EC already stands behind the loop command, which makes it the start of the body.
  push_address(mac.EC);
  push_data(n);
  push_data(LOOP_MARK);
}

void cmd_endloop() {
  if (stack_empty() || top_word() != LOOP_MARK) {
    raise_error(102);
    return;
  }
  pop_data();
  int count = pop_data();
  int body = pop_address();
  // The count includes the round just finished. For "(2) loop" the first endloop finds 2, puts the
  // frame back with 1 and jumps; the second finds 1 and goes on with the frame gone.
  if (count >= 2) {
    push_address(body);
    push_data(count - 1);
    push_data(LOOP_MARK);
    mac.EC = body;
  }
}

void cmd_break() {
  int top = top_word();
  if (!stack_empty() && top == LOOP_MARK) {
    // The loop frame is 4 words and the while frame below is 3. They must go before the jump,
    // since the code behind the loop expects the stack as it was before it.
    for (int i = 0; i < 4; ++i) pop_data();
    mac.EC = skip_loop(mac.EC);
  } else if (!stack_empty() && top == WHILE_MARK) {
    for (int i = 0; i < 3; ++i) pop_data();
    mac.EC = skip_while(mac.EC);
  } else {
    for (int i = 0; i < 3; ++i) pop_data();
  }
}

void cmd_nmsg() {
  int n = pop_number();
  std::string text;
  // Values are joined in the order they are popped: "(1) (2) (2) nmsg" shows "21". A string counts
  // as one value, however many words it takes.
  for (int i = 0; i < n && !cmd_error; ++i) {
    if (stack_empty()) {
      raise_error(101);
      break;
    }
    if (top_word() == STRING_MARK) text += pop_string(255);
    else text += itos(pop_data());
  }
  if (!cmd_error) menv.dsp_msg(text.c_str(), 1, 0, -1);
}

void cmd_input() {
  std::string prompt;
  if (far_get(mac.EC) == '"') {
    ++mac.EC;
    while (far_get(mac.EC) && far_get(mac.EC) != '"') prompt += static_cast<char>(far_get(mac.EC++));
    if (far_get(mac.EC) == '"') ++mac.EC;
  }
  prompt.resize(std::min<std::size_t>(prompt.size(), 255));
  menv.dsp_msg(prompt.c_str(), 1, 0, -1);
  char buf[256] = {};
  // Typing starts right behind the prompt, but no further right than two columns before the width.
  int x = std::min(static_cast<int>(prompt.size()), std::max(0, menv.width() - 2));
  *menv.interpret = 0;
  // The interpret flag is 0 during this call, so macro_step does nothing and the running macro
  // cannot answer its own question.
  menv.line_input(buf, sizeof buf, x, 1);
  *menv.interpret = 1;
  menv.clear_line(1);
  push_string(buf);
}

void cmd_width_output() {
  int w = 0;
  while (far_get(mac.EC) >= '0' && far_get(mac.EC) <= '9') {
    // The cap keeps a long row of digits from overflowing; the tighter limits for each kind follow
    // below.
    w = std::min(w * 10 + far_get(mac.EC) - '0', 1000);
    ++mac.EC;
  }
  int kind = far_get(mac.EC++);
  if (kind == 's') {
    std::string s = pop_string(static_cast<std::size_t>(std::min(w, 255)));
    if (!cmd_error) feed(s);
    return;
  }
  int v = pop_number();
  if (cmd_error) return;
  w = std::min(w, 9);
  // A width of 0 means no padding or cutting for numbers, while a string with width 0 is popped
  // and feeds nothing.
  if (w < 1) feed(kind == 'd' ? itos(v) : itox(v));
  else feed(kind == 'd' ? putd_width(v, w) : putx_width(v, w));
}

void cmd_char_literal() {
  int b1 = far_get(mac.EC++);
  int code = b1;
  // A double-byte character becomes one word with the lead byte high: 0x95 0x5C gives 0x955C. The
  // putc command takes it apart in the same order.
  if (sjis_is_lead(static_cast<unsigned char>(b1)) && far_get(mac.EC)) code = b1 << 8 | far_get(mac.EC++);
  if (far_get(mac.EC) == '\'') ++mac.EC;
  push_data(wrap(code));
}

void cmd_number() {
  long v = 0;
  bool negative = false;
  for (;;) {
    int b = far_get(mac.EC);
    // The mask bounds v however many digits follow, and it leaves the low 16 bits right, which are
    // all that wrap keeps: 70000 ends as 4464.
    if (b == '-') negative = true;
    else if (b >= '0' && b <= '9') v = (v * 10 + (b - '0')) & 0xFFFFF;
    else break;
    ++mac.EC;
  }
  if (far_get(mac.EC) == '}') ++mac.EC;
  push_data(wrap(negative ? -v : v));
}

void cmd_string_literal() {
  std::string s;
  while (far_get(mac.EC) && far_get(mac.EC) != '"') s += static_cast<char>(far_get(mac.EC++));
  if (far_get(mac.EC) == '"') ++mac.EC;
  push_string(s);
}

// Keywords that read or set the program's state.
bool state_keyword(int c) {
  switch (c) {
    case 1: push_data(menv.px()); return true;
    case 2: push_data(menv.py()); return true;
    case 3: push_data(menv.height()); return true;
    case 4: push_data(menv.width()); return true;
    case 5: { int v = pop_number(); if (!cmd_error) menv.fep_set(v); return true; }
    case 6: menv.fep_on(); return true;
    case 7: menv.fep_off(); return true;
    case 8: push_data(menv.found()); return true;
    // do_macro clears this flag at the start of each command, so the permission lasts through
    // plain keys until the next command.
    case 9: *menv.key_macro_doing = 1; return true;
    case 11: { int v = pop_number(); if (!cmd_error) *menv.macro_interval = v < 1 ? 1 : v; return true; }
    case 12: push_data(menv.style()); return true;
    case 14: { int v = pop_number(); if (!cmd_error) menv.set_style(v); return true; }
    case 15: push_string(menv.select_index()); return true;
    case '_': push_data(wrap(menv.cursor_char())); return true;
    case 'f': push_data(menv.cur_position()); return true;
    case 'g': push_string(menv.gets()); return true;
    case 'h': push_data(menv.insmode()); return true;
    case 'i': push_string(menv.indexname()); return true;
    case 'j': push_data(menv.fieldcount()); return true;
    case 'k': push_data(menv.indexcount()); return true;
    case 'l': push_data(menv.status()); return true;
    case 'm': push_data(menv.zormode()); return true;
    case 'o': push_string(menv.dbname()); return true;
    case 'q': push_string(menv.fieldname()); return true;
    case 't': push_data(menv.textline()); return true;
    case 'u': push_data(menv.fieldline()); return true;
  }
  return false;
}

// Language keywords; false for a byte that is no command.
bool language_keyword(int c) {
  switch (c) {
    case '#': {
      std::string s = pop_string(8);
      // At most the first 8 bytes are converted. Text that does not start with a number gives 0,
      // and a large value wraps: "99999" becomes -31073.
      if (!cmd_error) push_data(wrap(std::atol(s.c_str())));
      return true;
    }
    // An else is reached by running when the true branch has finished, so the rest up to endif is
    // skipped.
    case ':': mac.EC = skip_if(mac.EC, false); return true;
    case ';': return true;
    case '?': {
      int b = pop_data();
      if (!cmd_error && b == 0) mac.EC = skip_if(mac.EC, true);
      return true;
    }
    case 'a': {
      int n = pop_number();
      if (!cmd_error && n > 0) menv.sleep_ms(n);
      return true;
    }
    case 'b': cmd_break(); return true;
    case 'c': {
      std::string top = pop_string(255), below = pop_string(255);
      if (cmd_error) return true;
      int r = 0;
      // The loop runs one place past the shorter string, where its end counts as 0, so "ab" sorts
      // before "abc". The result is top minus below: "abd" pushed before "abc" gives 'c' - 'd' =
      // -1.
      for (std::size_t i = 0; r == 0 && i <= std::min(top.size(), below.size()); ++i) {
        int x = i < top.size() ? static_cast<unsigned char>(top[i]) : 0;
        int y = i < below.size() ? static_cast<unsigned char>(below[i]) : 0;
        r = x - y;
      }
      push_data(r);
      return true;
    }
    case 'd': { int v = pop_number(); if (!cmd_error) feed(itos(v)); return true; }
    case 'e': cmd_nmsg(); return true;
    case 'r': exit_macro(1); return true;
    case 's': { std::string s = pop_string(255); if (!cmd_error) feed(s); return true; }
    case 'v': {
      std::string s = pop_string(255);
      if (!cmd_error) menv.dsp_msg(s.c_str(), 1, 0, -1);
      return true;
    }
    // EC is already behind the "while" command, so the saved position is the first element of the
    // condition.
    case 'w': push_address(mac.EC); push_data(WHILE_MARK); return true;
    case 'x': { int v = pop_number(); if (!cmd_error) feed(itox(v)); return true; }
    case '}': push_data(menv.keyboard_key()); return true;
    case '[': cmd_loop(); return true;
    case ']': cmd_endloop(); return true;
    case '^': exit_macro(0); return true;
    case '.': {
      int v = pop_number();
      if (cmd_error) return true;
      // A word with a high byte is a double-byte character and its lead byte goes first; a plain
      // character feeds one key.
      if ((v >> 8) & 0xFF) menv.put_queue((v >> 8) & 0xFF);
      menv.put_queue(v & 0xFF);
      return true;
    }
    case '(': cmd_while_open(); return true;
    case ')': cmd_while_close(); return true;
    case ',': cmd_pop_into(); return true;
    case 'z': cmd_call(); return true;
    case 'y': cmd_input(); return true;
    case '{': cmd_number(); return true;
    case '"': cmd_string_literal(); return true;
    case '\'': cmd_char_literal(); return true;
  }
  return false;
}

// EC moves on only when a digit follows p, $ or n. Without one the bytes are left for do_macro to
// feed as keys.
bool variable_push(int c) {
  if (c >= 'A' && c <= 'Z') return push_data(mac.global_var[c - 'A']), true;
  int n = far_get(mac.EC) - '0';
  if ((c == 'p' || c == '$' || c == 'n') && n >= 0 && n <= 9) {
    ++mac.EC;
    if (c == 'p') push_data(far_word(local_pos(n)));
    else if (c == '$') push_string(n == 0 ? mac.str0 : mac.strn[n]);
    else cmd_param(n);
    return true;
  }
  return false;
}

// The "%" in this list makes "%%" the remainder command, not a way to write a percent key.
constexpr std::string_view OPERATOR_CODES = "+-*/%&|=<>!~";

}  // namespace

bool macro_running() { return *menv.interpret != 0; }

// Serves both a start from outside and a call. When nothing runs, the stack is reset to freep;
// otherwise the caller's EC and BP are pushed first and the new frame begins above them. It
// reports its own stack error, because it can be entered without do_macro around it.
bool macro_open_frame(int body) {
  cmd_error = 0;
  if (!*menv.interpret) mac.BP = mac.SP = mac.freep;
  else {
    push_address(mac.EC);
    push_address(mac.BP);
  }
  int bp = mac.SP;
  if (cmd_error || bp + FRAME_BYTES > mac.FAR_BUF_MAX) {
    raise_error(101);
    int n = cmd_error;
    cmd_error = 0;
    report_and_abort(error_message(n));
    return false;
  }
  // Cleared words make parameters that were not passed read as 0 and the argument count 0 until
  // param sets it.
  for (int i = 0; i < FRAME_WORDS; ++i) far_put_word(bp + 2 * i, 0);
  mac.BP = bp;
  mac.SP = bp + FRAME_BYTES;
  mac.EC = body;
  *menv.interpret = 1;
  return true;
}

void exit_macro(int flag) {
  // The value is popped while BP still marks this frame; an empty stack here is error 101.
  int value = flag == 0 ? pop_data() : 0;
  if (mac.BP <= mac.freep) {
    mac.SP = mac.BP = mac.freep;
    *menv.interpret = 0;
    return;
  }
  // The count and both saved pointers are read before BP changes, since they are found relative to
  // it.
  int args = far_word(mac.BP);
  int saved_bp = (far_word(mac.BP - 4) & 0xFFFF) << 16 | (far_word(mac.BP - 2) & 0xFFFF);
  int saved_ec = (far_word(mac.BP - 8) & 0xFFFF) << 16 | (far_word(mac.BP - 6) & 0xFFFF);
  mac.SP = mac.BP - 8;
  mac.BP = saved_bp;
  mac.EC = saved_ec;
  // Drops the arguments but never the caller's frame. With the caller at BP = 1000, two arguments
  // at 1022 and 1024 and this frame at 1034, SP goes to 1026, then 1022, and the value lands at
  // 1022.
  mac.SP = std::max(mac.SP - 2 * std::max(args, 0), mac.BP + FRAME_BYTES);
  if (flag == 0) push_data(value);
}

void abort_macro() {
  *menv.interpret = 0;
  mac.SP = mac.BP = mac.freep;
  menv.queue_clear();
}

int do_macro() {
  cmd_error = 0;
  *menv.key_macro_doing = 0;
  int c = far_get(mac.EC++);
  if (c == 0) {  // a "%" at the very end
    // EC returns to the 0 byte so that the next step sees the end of the code.
    --mac.EC;
    menv.put_queue('%');
    return 1;
  }
  bool done = false;
  // Bytes below 32 are looked up among the state keywords alone.
  if (c < 32) done = state_keyword(c);
  else if (OPERATOR_CODES.find(static_cast<char>(c)) != std::string_view::npos) {
    cmd_operator(c);
    done = true;
  } else if (c >= '0' && c <= '9') {
    int p = mac.EC;
    while (far_get(p) >= '0' && far_get(p) <= '9') ++p;
    int k = far_get(p);
    if (k == 'd' || k == 's' || k == 'x') {
      // cmd_width_output reads the whole width itself, so the first digit is given back.
      --mac.EC;
      cmd_width_output();
      done = true;
    }
  } else {
    // The three lists share no byte, and the search stops at the first that knows it.
    done = state_keyword(c) || variable_push(c) || language_keyword(c);
  }
  if (!done) {  // not a command: "%" and the byte are keys
    menv.put_queue('%');
    menv.put_queue(c);
    return 1;
  }
  if (cmd_error) {
    int n = cmd_error;
    // Cleared before the report, so that no error is left over when other code uses the stack
    // next.
    cmd_error = 0;
    report_and_abort(error_message(n));
    return -1;
  }
  return 1;
}

void macro_step() {
  if (!*menv.interpret) return;
  int b = far_get(mac.EC);
  if (b == 0) {
    exit_macro(1);
    // Still running means a called macro ended and its caller goes on; the screen is put in order
    // only after the outermost one.
    if (*menv.interpret) return;
    if (menv.zormode() == 1 && !menv.question_shown()) {
      menv.dsp_msg("    ", 1, 0, -1);
      menv.restore_cursor();
    } else if (!menv.cursor_shown()) {
      menv.clear_line(1);
    }
    return;
  }
  // EC moves before the command runs, because do_macro expects it behind the "%" and jumps and
  // calls set it anew.
  ++mac.EC;
  if (b == '%') do_macro();
  else menv.put_queue(b);
}
