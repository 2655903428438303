// The condition compiler: recursive descent over kensaku.kensaku_buffer,
// writing operand records and the postfix program (see condition.h).
#include <cstring>
#include <string_view>

#include "platform/sjis/sjis.h"
#include "zor/search/condition.h"

Kensaku_Report kensaku_report = nullptr;

namespace {

std::string_view text() { return std::string_view(kensaku.kensaku_buffer.c_str()); }
bool complex_kind() { return kensaku.kensaku_op == 'F'; }
bool at(std::string_view s) { return text().substr(kensaku.buf).starts_with(s); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// strchr also finds the NUL that ends its string, so a zero byte has to be ruled out first.
bool is_operator(char c) { return c != 0 && std::strchr("=#$<>!*", c) != nullptr; }

int append_entry(std::int16_t entry) {
  // The last slot stays free for KENSAKU_END: with 30 slots the 29th entry goes to index 28 and a
  // 30th is refused.
  if (kensaku.kensaku_p >= KENSAKU_PROGRAM_SIZE - 1) return KENSAKU_BAD_DATA;
  kensaku.eval_stack_buffer[kensaku.kensaku_p++] = entry;
  return 1;
}

// "[" digits "]": the field from 1; without it the current field.
int read_field(const Kensaku_Form& form, int* field) {
  std::string_view t = text();
  std::size_t i = kensaku.buf;
  *field = form.field_no + 1;
  // A "[" without a digit leaves buf where it is and so becomes pattern text, but the current
  // field must still lie within nfields.
  if (!(i + 1 < t.size() && t[i] == '[' && is_digit(t[i + 1]))) {
    return *field >= 1 && *field <= form.nfields ? 1 : KENSAKU_BAD_FIELD;
  }
  if (t[i + 1] == '0') return KENSAKU_BAD_FIELD;
  int n = 0;
  for (++i; i < t.size() && is_digit(t[i]); ++i) {
    n = n * 10 + (t[i] - '0');
    // Tested at each digit, so a long number stops early and n cannot overflow: with 5 fields,
    // 99999999999 fails at its first 9.
    if (n > form.nfields) return KENSAKU_BAD_FIELD;
  }
  if (i >= t.size() || t[i] != ']') return KENSAKU_BAD_FIELD;
  kensaku.buf = i + 1;
  *field = n;
  return 1;
}

// "%" and the operator character, and an optional second "%"; without it $.
int read_operator(char* op) {
  std::string_view t = text();
  std::size_t i = kensaku.buf;
  *op = '$';
  if (i >= t.size() || t[i] != '%') return 1;
  if (i + 1 >= t.size() || !is_operator(t[i + 1])) return KENSAKU_BAD_DATA;
  *op = t[i + 1];
  i += 2;
  // The second "%" is consumed, so a pattern that begins with "%" has to follow it: "%=%%ab" gives
  // the operator = and the pattern "%ab".
  if (i < t.size() && t[i] == '%') ++i;
  kensaku.buf = i;
  return 1;
}

// Where the pattern that starts at kensaku.buf ends. The scan goes by whole
// characters, so a second byte 0x7C is never taken for "|".
std::size_t pattern_end() {
  std::string_view t = text();
  if (!complex_kind()) return t.size();
  std::size_t i = kensaku.buf;
  while (i < t.size()) {
    char c = t[i];
    if (c == ')' || c == '&' || (c == '|' && i + 1 < t.size() && t[i + 1] == '|')) break;
    i += sjis_char_len(t, i);
  }
  return i;
}

int store_operand(int field, char op, std::string_view pattern) {
  int need = static_cast<int>(pattern.size()) + 4;
  if (kensaku.data_p + need > KENSAKU_DATA_SIZE) return KENSAKU_BAD_DATA;
  unsigned char* r = kensaku.data_stack_buffer + kensaku.data_p;
  r[0] = static_cast<unsigned char>(field);
  r[1] = static_cast<unsigned char>(op);
  r[2] = static_cast<unsigned char>(pattern.size());
  std::memcpy(r + 3, pattern.data(), pattern.size());
  r[3 + pattern.size()] = 0;
  // Counting from 1 keeps 0 free for KENSAKU_END and the negative values for AND and OR.
  int at_entry = kensaku.data_p + 1;
  kensaku.data_p += need;
  return append_entry(static_cast<std::int16_t>(at_entry));
}

int operand(const Kensaku_Form& form) {
  if (kensaku.buf >= text().size()) return KENSAKU_BAD_DATA;
  int field;
  int r = read_field(form, &field);
  if (r != 1) return r;
  char op;
  r = read_operator(&op);
  if (r != 1) return r;
  std::size_t end = pattern_end();
  std::string_view pattern = text().substr(kensaku.buf, end - kensaku.buf);
  kensaku.buf = end;
  // This comes before the test for an empty pattern, so a lone line end counts as empty too.
  if (pattern.ends_with('\n')) pattern.remove_suffix(1);
  if (pattern.empty() && op != '*') return KENSAKU_BAD_DATA;
  return store_operand(field, op, pattern);
}

}  // namespace

int factor(const Kensaku_Form& form) {
  if (!(complex_kind() && at("("))) return operand(form);
  // Only a closed parenthesis lowers depth again; after an error it stays raised until
  // kensaku_joken_check resets it.
  if (++kensaku.depth > KENSAKU_MAX_DEPTH) return KENSAKU_BAD_DATA;
  ++kensaku.buf;
  int r = expression(form);
  if (r != 1) return r;
  // expression stops at what it cannot continue: in "(a&b)" the pattern ends at "&", which is not
  // "&&", so the result is KENSAKU_NO_PAREN.
  if (!at(")")) return KENSAKU_NO_PAREN;
  ++kensaku.buf;
  --kensaku.depth;
  return 1;
}

namespace {

// part { op part }, appending entry after each right-hand part.
int chain(int (*part)(const Kensaku_Form&), std::string_view op, std::int16_t entry,
          const Kensaku_Form& form) {
  int r = part(form);
  while (r == 1 && at(op)) {
    kensaku.buf += op.size();
    r = part(form);
    // Written once the right side is complete, which gives postfix order from the left: a||b||c
    // becomes a, b, OR, c, OR.
    if (r == 1) r = append_entry(entry);
  }
  return r;
}

}  // namespace

int term(const Kensaku_Form& form) { return chain(factor, "&&", KENSAKU_AND, form); }
int expression(const Kensaku_Form& form) { return chain(term, "||", KENSAKU_OR, form); }

int kensaku_joken_check(int x, int y, const Kensaku_Form& form) {
  kensaku.buf = 0;
  kensaku.kensaku_p = 0;
  kensaku.data_p = 0;
  kensaku.depth = 0;
  kensaku.kensaku_field_no = static_cast<std::int16_t>(form.field_no);
  int r = expression(form);
  if (r == 1) {
    kensaku.eval_stack_buffer[kensaku.kensaku_p] = KENSAKU_END;
    // The kind is replaced only after success, since complex_kind reads it throughout the parse.
    // "((a))" compiled as 'F' leaves one entry and ends as '$'.
    kensaku.kensaku_op =
        kensaku.kensaku_p == 1 ? static_cast<char>(kensaku_operand(kensaku.eval_stack_buffer[0])[1]) : 'F';
    return 1;
  }
  kensaku.kensaku_field_no = -1;
  kensaku.kensaku_p = 0;
  kensaku.eval_stack_buffer[0] = KENSAKU_END;
  if (kensaku_report) kensaku_report(r, kensaku_error_text(r), x, y);
  return 0;
}
