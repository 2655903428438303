// The compiler: macro files into the store.
//
// A body line is scanned from the left:
//   blank, tab, line end      skipped
//   ;                         the rest is a comment
//   "keys" 'keys'             key bytes; \e Esc, \n CR, \t Tab, a backslash
//                             before another character is dropped
//   \\ \n \t \e               a backslash, LF, Tab, the letter e
//   ^X                        the control key X - 64 (X from "A" on)
//   ("text")                  push a string          ('c')  push a character
//   input"prompt"             line input, pushed as a string
//   pN=123 pN='c' $N="text"   assignments; X=123 sets the global X
//   tokens (up to a blank)    (123) (X) (pN) ($N) pop(X) pop(pN) pop($N)
//                             call(name) param(N) putd(W) puts(W) putx(W),
//                             the operators - + = < > / * % & ! | ~ { }
//                             <= >= !=, keywords; another single character
//                             is a key; push(...) is the form alone
// and becomes code: key bytes as they are, "%" and a command code with its
// operands for the rest:
//   %{-123}  %X  %pN  %$N  %"text"  %'c'  %,X  %,pN  %,$N  %,h  %zname#
//   %nN  %Wd %Ws %Wx  %y"prompt"  %+ ... %( %)  %<= %>= %!=  %<keyword code>
#include <cstring>
#include <string_view>

#include "platform/sjis/sjis.h"
#include "zor/macro/internal.h"

namespace {

struct keyword {
  const char* name;
  const char* code;
};
constexpr keyword KEYWORDS[] = {
    {"px", "\x01"},           {"py", "\x02"},        {"height", "\x03"},   {"width", "\x04"},
    {"fep_set", "\x05"},      {"fep_on", "\x06"},    {"fep_off", "\x07"},  {"found", "\x08"},
    {"permit", "\x09"},       {"interval", "\x0B"},  {"style", "\x0C"},    {"set_style", "\x0E"},
    {"select_index", "\x0F"}, {"atoi", "#"},         {"else", ":"},        {"endif", ";"},
    {"if", "?"},              {"getc", "_"},         {"wait", "a"},        {"break", "b"},
    {"cmp", "c"},             {"putd", "d"},         {"nmsg", "e"},        {"cur_position", "f"},
    {"gets", "g"},            {"insmode", "h"},      {"set_insmode", ",h"}, {"indexname", "i"},
    {"fieldcount", "j"},      {"indexcount", "k"},   {"status", "l"},      {"zormode", "m"},
    {"dbname", "o"},          {"fieldname", "q"},    {"return", "r"},      {"puts", "s"},
    {"textline", "t"},        {"fieldline", "u"},    {"msg", "v"},         {"while", "w"},
    {"putx", "x"},            {"getkey", "}"},       {"loop", "["},        {"endloop", "]"},
    {"return[]", "^"},        {"putc", "."},
};

constexpr std::string_view OPERATORS = "-+=<>/*%&!|~{}";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || is_upper(c) || c == '_'; }

// The compiled line, written to the store at the end when it all fits.
struct emitter {
  std::string code;
  void key(char c) { code += c; }
  void cmd(std::string_view s) {
    code += '%';
    code += s;
  }
};

// A quoted text from line[i] (the opening quote): the bytes up to the same
// quote or the line end, with escapes; i ends after the closing quote.
// esc_e is the byte that "\e" gives.
std::string quoted(std::string_view line, std::size_t& i) {
  char q = line[i++];
  std::string out;
  while (i < line.size() && line[i] != q && line[i] != '\n' && line[i] != '\r') {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (sjis_is_lead(c) && i + 1 < line.size()) {
      out += line.substr(i, 2);
      i += 2;
      continue;
    }
    if (c == '\\' && i + 1 < line.size()) {
      char n = line[i + 1];
      if (n == 'e') out += '\x1B';
      else if (n == 'n') out += '\r';
      else if (n == 't') out += '\t';
      if (n == 'e' || n == 'n' || n == 't') {
        i += 2;
        continue;
      }
      ++i;  // the backslash is dropped; the character is taken normally
      continue;
    }
    out += static_cast<char>(c);
    ++i;
  }
  if (i < line.size() && line[i] == q) ++i;
  return out;
}

// Digits with an optional sign at line[i]; i moves past them. Empty when
// there are none.
std::string signed_digits(std::string_view line, std::size_t& i) {
  std::size_t j = i;
  std::string out;
  if (j < line.size() && (line[j] == '-' || line[j] == '+')) {
    if (line[j] == '-') out += '-';
    ++j;
  }
  std::size_t start = j;
  while (j < line.size() && is_digit(line[j])) out += line[j++];
  if (j == start) return {};
  i = j;
  return out;
}

// ('c'): the character (one or two bytes) and i past the literal, or false.
bool char_literal(std::string_view line, std::size_t& i, std::string& ch) {
  // line[i] is "(" and line[i + 1] is "'".
  std::size_t j = i + 2;
  if (j >= line.size()) return false;
  std::size_t n = sjis_is_lead(static_cast<unsigned char>(line[j])) && j + 1 < line.size() ? 2 : 1;
  if (j + n >= line.size() || line[j + n] != '\'') return false;
  ch = std::string(line.substr(j, n));
  i = j + n + 1;
  if (i < line.size() && line[i] == ')') ++i;
  return true;
}

// The character literal 'c' after an assignment's "=" (the code as digits).
bool quoted_char_value(std::string_view line, std::size_t& i, std::string& ch) {
  if (i >= line.size() || (line[i] != '\'' && line[i] != '"')) return false;
  char q = line[i];
  std::size_t j = i + 1;
  if (j >= line.size()) return false;
  std::size_t n = sjis_is_lead(static_cast<unsigned char>(line[j])) && j + 1 < line.size() ? 2 : 1;
  ch = std::string(line.substr(j, n));
  j += n;
  if (j < line.size() && line[j] == q) ++j;
  i = j;
  return true;
}

// Inside "( ... )": a number when it holds a digit (other characters but
// the sign are ignored).
bool paren_number(std::string_view inner, std::string& digits) {
  bool negative = false, any = false;
  std::string d;
  for (char c : inner) {
    if (is_digit(c)) {
      d += c;
      any = true;
    } else if (c == '-') {
      negative = true;
    }
  }
  if (!any) return false;
  digits = (negative ? "-" : "") + d;
  return true;
}

bool single_digit_arg(std::string_view tok, std::string_view head, char& n) {
  if (tok.size() != head.size() + 2 || tok.substr(0, head.size()) != head || tok.back() != ')')
    return false;
  n = tok[head.size()];
  return is_digit(n);
}

// A token (no blanks inside) into code; false when it is no form of the
// language.
bool token(std::string_view tok, emitter& e) {
  for (const keyword& k : KEYWORDS)
    if (tok == k.name) {
      e.cmd(k.code);
      return true;
    }
  if (tok.size() == 1) {
    char c = tok[0];
    if (OPERATORS.find(c) != std::string_view::npos) e.cmd(std::string(1, c == '{' ? '(' : c == '}' ? ')' : c));
    else e.key(c);
    return true;
  }
  if (tok == "<=" || tok == ">=" || tok == "!=") {
    e.cmd(tok);
    return true;
  }
  if (tok.size() == 2 && tok[1] == '=') return true;  // nothing
  char n = 0;
  if (tok.size() == 3 && tok[0] == '(' && tok[2] == ')' && is_upper(tok[1])) {
    e.cmd(tok.substr(1, 1));
    return true;
  }
  if (single_digit_arg(tok, "(p", n)) return e.cmd(std::string("p") + n), true;
  if (single_digit_arg(tok, "($", n)) return e.cmd(std::string("$") + n), true;
  if (tok.size() == 6 && tok.substr(0, 4) == "pop(" && tok[5] == ')' && is_upper(tok[4]))
    return e.cmd(std::string(",") + tok[4]), true;
  if (single_digit_arg(tok, "pop(p", n)) return e.cmd(std::string(",p") + n), true;
  if (single_digit_arg(tok, "pop($", n)) return e.cmd(std::string(",$") + n), true;
  if (single_digit_arg(tok, "param(", n)) return e.cmd(std::string("n") + n), true;
  if (tok.size() > 6 && tok.substr(0, 5) == "call(" && tok.back() == ')') {
    std::string_view name = tok.substr(5, tok.size() - 6);
    for (char c : name)
      if (!is_name_char(c)) return false;
    e.cmd("z" + std::string(name) + "#");
    return true;
  }
  for (const char* out : {"putd(", "puts(", "putx("}) {
    std::string_view head = out;
    if (tok.size() > head.size() + 1 && tok.substr(0, head.size()) == head && tok.back() == ')') {
      std::string_view w = tok.substr(head.size(), tok.size() - head.size() - 1);
      for (char c : w)
        if (!is_digit(c)) return false;
      e.cmd(std::string(w) + head[3]);
      return true;
    }
  }
  if (tok.front() == '(' && tok.back() == ')') {
    std::string digits;
    if (paren_number(tok.substr(1, tok.size() - 2), digits)) {
      e.cmd("{" + digits + "}");
      return true;
    }
  }
  return false;
}

// The assignment forms at line[i]; true when one was taken (i moved), and
// *error set when it was malformed.
bool assignment(std::string_view line, std::size_t& i, emitter& e, bool& bad) {
  char c = line[i];
  if ((c == 'p' || c == '$') && i + 2 < line.size() && is_digit(line[i + 1]) && line[i + 2] == '=') {
    char n = line[i + 1];
    std::size_t j = i + 3;
    if (c == '$') {
      if (j < line.size() && line[j] == '"') {
        std::string text = quoted(line, j);
        e.cmd("\"" + text + "\"");
        e.cmd(std::string(",$") + n);
        i = j;
      } else {
        i += 1;  // the "$" is dropped
      }
      return true;
    }
    std::string digits = signed_digits(line, j), ch;
    if (!digits.empty()) {
      e.cmd("{" + digits + "}");
    } else if (quoted_char_value(line, j, ch)) {
      e.cmd("'" + ch + "'");
    } else {
      bad = true;
      return true;
    }
    e.cmd(std::string(",p") + n);
    i = j;
    return true;
  }
  if (is_upper(c) && i + 2 < line.size() && line[i + 1] == '=' && is_digit(line[i + 2])) {
    std::size_t j = i + 2;
    std::string digits;
    while (j < line.size() && is_digit(line[j])) digits += line[j++];
    e.cmd("{" + digits + "}");
    e.cmd(std::string(",") + c);
    i = j;
    return true;
  }
  return false;
}

// The text of an error: the token at `at` and the rest of the line, without
// the line end.
std::string error_text(std::string_view line, std::size_t at) {
  std::string_view rest = line.substr(at);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  return std::string(rest);
}

// Compiles one line; false with the error position.
bool compile_line(std::string_view line, emitter& e, std::size_t& error_at) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == ';' || c == '\0') break;
    if (c == '"' || c == '\'') {
      e.code += quoted(line, i);
      continue;
    }
    if (line.substr(i, 5) == "push(") {
      i += 4;
      continue;
    }
    if (c == '(' && i + 1 < line.size() && line[i + 1] == '"') {
      ++i;
      std::string text = quoted(line, i);
      e.cmd("\"" + text + "\"");
      if (i < line.size() && line[i] == ')') ++i;
      continue;
    }
    if (c == '\\' && i + 1 < line.size()) {
      char n = line[i + 1];
      if (n == '\\') e.key('\\');
      else if (n == 'n') e.key('\n');
      else if (n == 't') e.key('\t');
      else if (n == 'e') e.key('e');
      i += 2;
      continue;
    }
    if (c == '^' && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) > '@' &&
        static_cast<unsigned char>(line[i + 1]) < 0x80) {
      e.key(static_cast<char>(line[i + 1] - 64));
      i += 2;
      continue;
    }
    std::string ch;
    if (c == '(' && i + 1 < line.size() && line[i + 1] == '\'' && char_literal(line, i, ch)) {
      e.cmd("'" + ch + "'");
      continue;
    }
    if (line.substr(i, 6) == "input\"") {
      i += 5;
      std::string prompt = quoted(line, i);
      e.cmd("y\"" + prompt + "\"");
      continue;
    }
    bool bad = false;
    std::size_t at = i;
    if (assignment(line, i, e, bad)) {
      if (bad) {
        error_at = at;
        return false;
      }
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    if (!token(line.substr(i, end - i), e)) {
      error_at = i;
      return false;
    }
    i = end;
  }
  return true;
}

// ---- the file

enum class compiler_state { before_start, between, in_body };

bool starts_with_ci(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != p[i]) return false;
  }
  return true;
}

int header_mode(std::string_view line, std::size_t& keyword_len) {
  struct h {
    const char* word;
    int mode;
  } headers[] = {{"#henshu", 'E'}, {"#sentaku", 'S'}, {"#ichiran", 'I'}, {"#local", 'L'}};
  for (const h& x : headers)
    if (starts_with_ci(line, x.word)) {
      keyword_len = std::strlen(x.word);
      return x.mode;
    }
  return 0;
}

std::string_view without_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct compiler {
  int entries = 0;
  int body_start = 0;    // where the current body's code starts
  int record = 0;        // the current record (its mode byte)
  bool skipping = false; // the rest of this body is skipped (after an error)
  bool full = false;     // the store is full: compilation ended
  bool open_body = false;
  long line_no = 0;

  int limit() const { return mac.FAR_BUF_MAX - MACRO_CODE_RESERVE; }

  bool write(std::string_view bytes) {
    if (mac.farp + static_cast<int>(bytes.size()) > limit()) return false;
    for (char c : bytes) far_put(mac.farp++, static_cast<unsigned char>(c));
    return true;
  }

  void note_error(const std::string& text) {
    mac.load_errors.push_back({line_no, text});
    if (!mac.entry_lines.empty()) mac.entry_lines.back() = line_no;
  }

  // The store has no room for this definition: it is dropped and the
  // compilation ends.
  void overflow() {
    mac.farp = record;
    set_vector_entry(--entries, 0);
    mac.entry_lines.pop_back();
    mac.load_errors.push_back({line_no, "ﾏｸﾛ･ﾌｧｲﾙが大きすぎます"});
    full = true;
    open_body = false;
  }

  void error_entry(std::string_view header_line) {
    far_put(record, '*' | 0x80);
    mac.farp = record + 1;
    std::string text(without_line_end(header_line));
    if (!write(text + std::string(1, '\0'))) return overflow();
    note_error(text);
    skipping = true;
    open_body = true;
  }

  // Key of an E, S, I header after "^O"; -1 when it is not one.
  static int header_key(std::string_view rest, std::size_t& used) {
    if (rest.empty()) return -1;
    used = 2;
    if (rest[0] == '\\' && rest.size() >= 2) {
      if (rest[1] == 'n') return 13;
      if (rest[1] == 'e') return 27;
      if (rest[1] == 't') return 9;
      return -1;
    }
    if (rest[0] == '^' && rest.size() >= 2) return (static_cast<unsigned char>(rest[1]) - 64) & 0xFF;
    used = 1;
    return static_cast<unsigned char>(rest[0]);
  }

  // A header line; false when the compilation must stop here.
  bool header(std::string_view line, int mode, std::size_t keyword_len) {
    line = without_line_end(line);
    if (++entries > MACRO_MAX) return false;
    record = mac.farp;
    set_vector_entry(entries - 1, record);
    set_vector_entry(entries, 0);
    mac.entry_lines.push_back(line_no);
    skipping = false;
    if (!write(std::string(1, static_cast<char>(mode)))) return overflow(), false;
    std::string_view rest = line.substr(keyword_len);
    if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) {
      error_entry(line);
      return !full;
    }
    if (mode == 'L') return local_header(line, rest.substr(1));
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    rest.remove_prefix(i);
    std::size_t used = 0;
    int key = rest.substr(0, 2) == "^O" ? header_key(rest.substr(2), used) : -1;
    if (key < 0) {  // no "^O", or a bad escape: the compilation stops here
      mac.farp = record;
      set_vector_entry(--entries, 0);
      mac.entry_lines.pop_back();
      mac.load_errors.push_back({line_no, std::string(line)});
      return false;
    }
    rest.remove_prefix(2 + used);
    std::string bytes = {'\x0F', static_cast<char>(key), '\0', '\xFF'};
    i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i < rest.size() && rest[i] == '"') {
      std::string_view title = rest.substr(i + 1);
      bytes += std::string(title.substr(0, title.find('"')));
    }
    bytes += std::string("\0\0", 2);
    if (!write(bytes)) return overflow(), false;
    body_start = mac.farp;
    open_body = true;
    return true;
  }

  bool local_header(std::string_view line, std::string_view rest) {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\n' && rest[n] != '\r') {
      if (!is_name_char(rest[n])) {
        error_entry(line);
        return !full;
      }
      ++n;
    }
    if (n == 0) {
      error_entry(line);
      return !full;
    }
    if (!write(std::string(rest.substr(0, n)) + std::string("\0\0", 2))) return overflow(), false;
    body_start = mac.farp;
    open_body = true;
    return true;
  }

  void end_body() {
    if (!open_body) return;
    open_body = false;
    if (!write(std::string(1, '\0'))) overflow();
  }

  void body_line(std::string_view line) {
    if (skipping) return;
    emitter e;
    std::size_t at = 0;
    if (compile_line(line, e, at)) {
      if (!write(e.code)) overflow();
      return;
    }
    std::string text = error_text(line, at);
    far_put(record, far_get(record) | 0x80);
    mac.farp = body_start;
    if (!write(text + std::string(1, '\0'))) return overflow();
    note_error(text);
    skipping = true;
  }
};

}  // namespace

int conv(const std::string& line, std::string* error) {
  emitter e;
  std::size_t at = 0;
  if (!compile_line(line, e, at)) {
    if (error) *error = error_text(line, at);
    return -1;
  }
  for (char c : e.code)
    if (!far_put(mac.farp++, static_cast<unsigned char>(c))) return -1;
  return 1;
}

void macro_set(const std::string& text) {
  compiler cc;
  compiler_state st = compiler_state::before_start;
  set_vector_entry(0, 0);
  std::size_t pos = 0;
  while (pos < text.size() && !cc.full) {
    std::size_t lf = text.find('\n', pos);
    std::string_view line(text.data() + pos, (lf == std::string::npos ? text.size() : lf + 1) - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    ++cc.line_no;
    if (st == compiler_state::before_start) {
      if (starts_with_ci(line, "#start")) st = compiler_state::between;
      continue;
    }
    if (st == compiler_state::in_body) {
      if (line.empty() || line[0] != '#') {
        cc.body_line(line);
        continue;
      }
      bool new_header = line.find(" ^O", 6) != std::string_view::npos || line.substr(0, 6) == "#local";
      if (starts_with_ci(line, "#end") && !new_header) {
        cc.end_body();
        break;
      }
      if (!new_header) continue;  // a comment
      cc.end_body();
      st = compiler_state::between;
    }
    std::size_t klen = 0;
    int mode = header_mode(line, klen);
    if (!mode) continue;
    if (!cc.header(line, mode, klen)) break;
    st = compiler_state::in_body;
  }
  cc.end_body();
  set_vector_entry(std::min(cc.entries, MACRO_MAX), 0);
}
