// Testing records against the compiled condition, and the Shift-JIS
// character functions the tests stand on.
#include <cstring>
#include <string_view>

#include "platform/sjis/sjis.h"
#include "zor/search/condition.h"

Kensaku_State kensaku;
Kensaku_Poll kensaku_poll = nullptr;

namespace {

constexpr int ESC = 0x1B;

// Field no (from 1) of the record; missing fields are empty.
const char* field_text(const char* const* fields, int count, int no) {
  if (!fields || no < 1 || no > count || !fields[no - 1]) return "";
  return fields[no - 1];
}

// The value without the line end that closes its last line.
std::string_view without_line_end(std::string_view s) {
  if (s.ends_with('\n')) s.remove_suffix(1);
  return s;
}

// The first occurrence of the NUL-terminated p in s that starts on a
// character boundary, or null. A candidate on a second byte is passed over
// and the search goes on one byte further. The text is not measured first:
// most fields do not hold the pattern at all.
const char* find_at_boundary(const char* s, const char* p) {
  for (const char* hit = std::strstr(s, p); hit; hit = std::strstr(hit + 1, p))
    if (!on_second_byte(s, static_cast<std::size_t>(hit - s))) return hit;
  return nullptr;
}

// strncmp over the first p.size() bytes, unsigned; a text that ends first
// compares below.
int compare_head(std::string_view s, std::string_view p) {
  std::size_t m = s.size() < p.size() ? s.size() : p.size();
  int c = std::memcmp(s.data(), p.data(), m);
  if (c != 0) return c < 0 ? -1 : 1;
  return s.size() < p.size() ? -1 : 0;
}

int matched(int field, const char* begin, std::size_t n) {
  kensaku.blk_begin = begin;
  kensaku.blk_end = begin + n;
  kensaku.blk_flag = 1;
  kensaku.blk_field = field - 1;
  return 1;
}

int suffix_test(int field, std::string_view s, std::string_view p) {
  std::string_view t = without_line_end(s);
  if (!t.ends_with(p)) return 0;
  std::size_t start = t.size() - p.size();
  return !on_second_byte(t.data(), start) ? matched(field, t.data() + start, p.size()) : 0;
}

bool escape_pressed() {
  if (!kensaku_poll) return false;
  return kensaku_poll() == ESC;
}

}  // namespace

int str_condi_sub(const unsigned char* operand, const char* const* fields, int count,
                  int esc_check) {
  int field = operand[0];
  char op = static_cast<char>(operand[1]);
  std::size_t n = operand[2];
  const char* p = reinterpret_cast<const char*>(operand + 3);  // NUL-terminated
  const char* s = field_text(fields, count, field);
  kensaku.kensaku_len = static_cast<std::uint16_t>(n);
  if (esc_check && escape_pressed()) return -1;
  switch (op) {
    case '$': {
      const char* hit = find_at_boundary(s, p);
      return hit ? matched(field, hit, n) : 0;
    }
    case '!': return find_at_boundary(s, p) ? 0 : 1;
    case '=': return std::strncmp(s, p, n) == 0 ? matched(field, s, n) : 0;
    case '#': return suffix_test(field, s, {p, n});
    case '<': return compare_head(without_line_end(s), {p, n}) < 0 ? 1 : 0;
    case '>': return compare_head(without_line_end(s), {p, n}) > 0 ? 1 : 0;
    case '*': return without_line_end(s).empty() ? 1 : 0;
  }
  return 0;  // the compiler stores none other
}

int str_condition(const char* const* fields, int count, int esc_check) {
  kensaku.blk_flag = 0;
  const std::int16_t* program = kensaku.eval_stack_buffer;
  int n = kensaku.kensaku_p;
  if (kensaku.kensaku_field_no == -1 || n < 1 || n >= KENSAKU_PROGRAM_SIZE) return 0;
  if (kensaku.kensaku_op != 'F') return str_condi_sub(kensaku_operand(program[0]), fields, count, esc_check);
  unsigned char stack[KENSAKU_PROGRAM_SIZE];
  int sp = 0;
  for (int i = 0; i < n; ++i) {
    std::int16_t e = program[i];
    if (e == KENSAKU_AND || e == KENSAKU_OR) {
      if (sp < 2) return 0;
      --sp;
      stack[sp - 1] = e == KENSAKU_AND ? (stack[sp - 1] && stack[sp]) : (stack[sp - 1] || stack[sp]);
      continue;
    }
    if (e < 1 || e > kensaku.data_p) return 0;
    // x AND: with a false value on top, x cannot change the result.
    if (i + 1 < n && program[i + 1] == KENSAKU_AND && sp > 0 && stack[sp - 1] == 0) {
      ++i;
      continue;
    }
    int r = str_condi_sub(kensaku_operand(e), fields, count, esc_check);
    if (r < 0) return -1;
    stack[sp++] = static_cast<unsigned char>(r);
  }
  return sp > 0 ? stack[sp - 1] : 0;
}

bool on_second_byte(const char* s, std::size_t pos) {
  if (pos == 0 || !sjis_is_trail(static_cast<unsigned char>(s[pos]))) return false;
  std::size_t run = 0;
  while (run < pos && sjis_is_lead(static_cast<unsigned char>(s[pos - 1 - run]))) ++run;
  return run % 2 == 1;
}

int nth_kanji(const char* s, int i) {
  if (!s || i < 0) return 0;
  std::string_view t(s);
  return static_cast<std::size_t>(i) < t.size() && sjis_byte_kind(t, i) == 1 ? 1 : 0;
}

int my_nthctype(const char* s, int i) {
  if (!s || i < 0) return 0;
  std::string_view t(s);
  if (static_cast<std::size_t>(i) >= t.size()) return 0;
  int kind = sjis_byte_kind(t, i);
  if (kind != 0) return kind;
  bool after_lone_lead = i > 0 && sjis_is_lead(static_cast<unsigned char>(t[i - 1])) &&
                         sjis_byte_kind(t, i - 1) == 0;
  return after_lone_lead ? -1 : 0;
}
