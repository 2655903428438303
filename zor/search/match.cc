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

// The record under test: either the array of values (NUL-terminated texts,
// igetrec's form) or the stored bytes of the record (ipeekrec's form), whose
// values are found on demand without splitting the whole record. Field
// numbers count from 1; a missing field is an empty text.
class Record_Fields {
 public:
  Record_Fields(const char* const* fields, int count) : fields_(fields), count_(count) {}
  Record_Fields(std::string_view stored, int count) : stored_(stored), in_stored_form_(true), count_(count) {}

  // The text of field no; never a null pointer, also for a missing field.
  std::string_view field(int no) {
    if (no < 1 || no > count_) return empty();
    if (in_stored_form_) return stored_field(no);
    return fields_ && fields_[no - 1] ? std::string_view(fields_[no - 1]) : empty();
  }

 private:
  static std::string_view empty() { return std::string_view("", 0); }

  // Value no of the stored bytes, found from the start or from the value
  // found last (conditions usually name fields in ascending order). A value
  // without its NUL runs to the end of the bytes, and the values after it
  // are missing, as in igetrec's split.
  std::string_view stored_field(int no) {
    if (no < found_no_) found_no_ = 1, found_at_ = 0;
    const char* base = stored_.data();
    const std::size_t size = stored_.size();
    for (; found_no_ < no; ++found_no_) {
      const void* nul = found_at_ < size ? std::memchr(base + found_at_, 0, size - found_at_) : nullptr;
      if (!nul) {
        found_at_ = size;  // no more values
        return empty();
      }
      found_at_ = static_cast<std::size_t>(static_cast<const char*>(nul) - base) + 1;
    }
    if (found_at_ >= size) return empty();
    const void* nul = std::memchr(base + found_at_, 0, size - found_at_);
    std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - base) : size;
    return stored_.substr(found_at_, end - found_at_);
  }

  const char* const* fields_ = nullptr;
  std::string_view stored_;
  bool in_stored_form_ = false;
  int count_ = 0;
  int found_no_ = 1;         // the value that starts at found_at_
  std::size_t found_at_ = 0;
};

// The value without the line end that closes its last line.
std::string_view without_line_end(std::string_view s) {
  if (s.ends_with('\n')) s.remove_suffix(1);
  return s;
}

// The first occurrence of p in s that starts on a character boundary, or
// null. Candidates are found by one byte of p (memchr), its second byte
// when it has one: second bytes of double-byte characters take many more
// values than first bytes, so a Japanese text holds far fewer false
// candidates for it; each is compared in place, and one that starts on a
// second byte is passed over, the search going on one byte further. An
// empty p is found at the start.
const char* find_at_boundary(std::string_view s, std::string_view p) {
  const std::size_t n = p.size();
  if (n == 0) return s.data();
  if (s.size() < n) return nullptr;
  const std::size_t k = n > 1 ? 1 : 0;  // the byte of p looked for
  const char* base = s.data();
  const char* last = base + (s.size() - n);  // the last place p can start
  for (const char* at = base; at <= last; ++at) {
    const void* hit = std::memchr(at + k, p[k], static_cast<std::size_t>(last - at) + 1);
    if (!hit) return nullptr;
    at = static_cast<const char*>(hit) - k;
    if (std::memcmp(at, p.data(), n) == 0 && !on_second_byte(base, static_cast<std::size_t>(at - base))) return at;
  }
  return nullptr;
}

// strncmp over the first p.size() bytes, unsigned; a text that ends first
// compares below.
int compare_head(std::string_view s, std::string_view p) {
  std::size_t m = s.size() < p.size() ? s.size() : p.size();
  int c = m ? std::memcmp(s.data(), p.data(), m) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return s.size() < p.size() ? -1 : 0;
}

// Records a match of n bytes at begin inside the text s of field.
int matched(int field, std::string_view s, const char* begin, std::size_t n) {
  kensaku.blk_begin = begin;
  kensaku.blk_end = begin + n;
  kensaku.blk_flag = 1;
  kensaku.blk_field = field - 1;
  kensaku.blk_offset = static_cast<int>(begin - s.data());
  kensaku.blk_length = static_cast<int>(n);
  return 1;
}

int suffix_test(int field, std::string_view s, std::string_view p) {
  std::string_view t = without_line_end(s);
  if (!t.ends_with(p)) return 0;
  std::size_t start = t.size() - p.size();
  return !on_second_byte(t.data(), start) ? matched(field, s, t.data() + start, p.size()) : 0;
}

bool escape_pressed() {
  if (!kensaku_poll) return false;
  return kensaku_poll() == ESC;
}

int test_operand(const unsigned char* operand, Record_Fields& rec, int esc_check) {
  int field = operand[0];
  char op = static_cast<char>(operand[1]);
  std::string_view p(reinterpret_cast<const char*>(operand + 3), operand[2]);
  kensaku.kensaku_len = static_cast<std::uint16_t>(p.size());
  if (esc_check && escape_pressed()) return -1;
  std::string_view s = rec.field(field);
  switch (op) {
    case '$': {
      const char* hit = find_at_boundary(s, p);
      return hit ? matched(field, s, hit, p.size()) : 0;
    }
    case '!': return find_at_boundary(s, p) ? 0 : 1;
    case '=': return s.starts_with(p) ? matched(field, s, s.data(), p.size()) : 0;
    case '#': return suffix_test(field, s, p);
    case '<': return compare_head(without_line_end(s), p) < 0 ? 1 : 0;
    case '>': return compare_head(without_line_end(s), p) > 0 ? 1 : 0;
    case '*': return without_line_end(s).empty() ? 1 : 0;
  }
  return 0;  // the compiler stores none other
}

int test_record(Record_Fields& rec, int esc_check) {
  kensaku.blk_flag = 0;
  const std::int16_t* program = kensaku.eval_stack_buffer;
  int n = kensaku.kensaku_p;
  if (kensaku.kensaku_field_no == -1 || n < 1 || n >= KENSAKU_PROGRAM_SIZE) return 0;
  if (kensaku.kensaku_op != 'F') return test_operand(kensaku_operand(program[0]), rec, esc_check);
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
    int r = test_operand(kensaku_operand(e), rec, esc_check);
    if (r < 0) return -1;
    stack[sp++] = static_cast<unsigned char>(r);
  }
  return sp > 0 ? stack[sp - 1] : 0;
}

}  // namespace

int str_condi_sub(const unsigned char* operand, const char* const* fields, int count,
                  int esc_check) {
  Record_Fields rec(fields, count);
  return test_operand(operand, rec, esc_check);
}

int str_condition(const char* const* fields, int count, int esc_check) {
  Record_Fields rec(fields, count);
  return test_record(rec, esc_check);
}

int str_condition(std::string_view stored, int count, int esc_check) {
  Record_Fields rec(stored, count);
  return test_record(rec, esc_check);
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
