// Arbitrary condition texts through the compiler, and the compiled program
// over a record made from the same bytes: no crash, no hang; an error
// leaves no condition; a compiled program is well formed (fields in range,
// the seven operators, records inside the operand area, a stack that ends
// with one value); the && short cut never changes a result; a partial match
// agrees with a plain search over character boundaries and its span lies
// inside the field; the record in its stored form gives the same verdict
// and the same span as the array of its values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sjis/sjis.h"
#include "zor/search/condition.h"

namespace {

int reported_code = 0;
void on_report(int code, const char* text, int, int) {
  if (!text) std::abort();
  reported_code = code;
}

void check_program(const Kensaku_Form& form) {
  int depth = 0;
  if (kensaku.kensaku_p < 1 || kensaku.kensaku_p >= KENSAKU_PROGRAM_SIZE) std::abort();
  if (kensaku.eval_stack_buffer[kensaku.kensaku_p] != KENSAKU_END) std::abort();
  for (int i = 0; i < kensaku.kensaku_p; ++i) {
    std::int16_t e = kensaku.eval_stack_buffer[i];
    if (e == KENSAKU_AND || e == KENSAKU_OR) {
      if (depth < 2) std::abort();
      --depth;
      continue;
    }
    if (e < 1 || e > kensaku.data_p) std::abort();
    const unsigned char* r = kensaku_operand(e);
    if (r[0] < 1 || r[0] > form.nfields) std::abort();
    if (!std::strchr("=#$<>!*", r[1]) || r[1] == 0) std::abort();
    if (e - 1 + r[2] + 4 > kensaku.data_p || r[3 + r[2]] != 0) std::abort();
    if (r[2] == 0 && r[1] != '*') std::abort();
    ++depth;
  }
  if (depth != 1) std::abort();
  if ((kensaku.kensaku_p == 1) != (kensaku.kensaku_op != 'F')) std::abort();
}

std::string_view field(const std::vector<const char*>& rec, int no) {
  return no >= 1 && no <= static_cast<int>(rec.size()) && rec[no - 1] ? rec[no - 1] : "";
}

bool found_at_boundary(std::string_view s, std::string_view p) {
  for (std::size_t i = 0; i < s.size(); i += sjis_char_len(s, i))
    if (s.substr(i).starts_with(p)) return true;
  return p.empty();
}

// The program's value without the short cut, each operand tested alone.
int plain_value(const std::vector<const char*>& rec) {
  std::vector<int> stack;
  for (int i = 0; i < kensaku.kensaku_p; ++i) {
    std::int16_t e = kensaku.eval_stack_buffer[i];
    if (e == KENSAKU_AND || e == KENSAKU_OR) {
      int b = stack.back();
      stack.pop_back();
      stack.back() = e == KENSAKU_AND ? (stack.back() && b) : (stack.back() || b);
      continue;
    }
    const unsigned char* r = kensaku_operand(e);
    int v = str_condi_sub(r, rec.data(), static_cast<int>(rec.size()), 0);
    if (v != 0 && v != 1) std::abort();
    std::string_view p(reinterpret_cast<const char*>(r + 3), r[2]);
    if (r[1] == '$' && (v == 1) != found_at_boundary(field(rec, r[0]), p)) std::abort();
    if (r[1] == '!' && (v == 1) == found_at_boundary(field(rec, r[0]), p)) std::abort();
    stack.push_back(v);
  }
  return stack.back();
}

void check_span(const std::vector<const char*>& rec) {
  if (!kensaku.blk_flag) return;
  if (kensaku.blk_field < 0 || kensaku.blk_field >= static_cast<int>(rec.size())) std::abort();
  std::string_view s = field(rec, kensaku.blk_field + 1);
  if (kensaku.blk_begin < s.data() || kensaku.blk_end > s.data() + s.size() ||
      kensaku.blk_end < kensaku.blk_begin)
    std::abort();
  if (sjis_byte_kind(s, static_cast<std::size_t>(kensaku.blk_begin - s.data())) == 2) std::abort();
}


// The values in their stored form (each ended by a NUL), also with the two
// unused bytes a slot may keep after them and without the last NUL (a
// damaged record): the verdict and the span are the array's.
void check_stored(const std::vector<std::string>& values) {
  std::vector<std::string> cut;
  for (const std::string& v : values) cut.push_back(v.substr(0, v.find('\0')));
  std::vector<const char*> rec;
  for (const std::string& v : cut) rec.push_back(v.c_str());
  const int count = static_cast<int>(rec.size());
  const int want = str_condition(rec.data(), count, 0);
  const Kensaku_State was = kensaku;
  std::string stored;
  for (const std::string& v : cut) stored += v + '\0';
  std::vector<std::string> forms = {stored, stored + "\x01\x02"};
  // Without its NUL an empty last value is not there at all.
  if (!cut.back().empty()) forms.push_back(stored.substr(0, stored.size() - 1));
  for (const std::string& form : forms) {
    if (str_condition(std::string_view(form), count, 0) != want) std::abort();
    if (kensaku.blk_flag != was.blk_flag) std::abort();
    if (was.blk_flag && (kensaku.blk_field != was.blk_field || kensaku.blk_offset != was.blk_offset ||
                         kensaku.blk_length != was.blk_length))
      std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte: the kind (complex most of the time), the field count
  // and the current field; the text runs up to the first 0xFF byte, the
  // rest is the record, its fields separated by 0xFE.
  static const char kinds[] = "FFFF$=#<>!*D";
  Kensaku_Form form{1 + data[0] % 6, 0};
  form.field_no = (data[0] >> 4) % form.nfields;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t cut = in.find('\xFF');
  std::string text(in.substr(0, cut));
  std::string record(cut == std::string_view::npos ? "" : in.substr(cut + 1));

  kensaku = Kensaku_State{};
  kensaku.kensaku_buffer = text;
  kensaku.kensaku_op = kinds[(data[0] >> 1) % (sizeof kinds - 1)];
  kensaku_report = on_report;
  reported_code = 0;
  int r = kensaku_joken_check(0, 1, form);
  if (r == 0) {
    if (reported_code < 20 || reported_code > 22 || kensaku.kensaku_field_no != -1) std::abort();
    const char* none[] = {"x"};
    if (str_condition(none, 1, 0) != 0) std::abort();
    return 0;
  }
  if (r != 1 || reported_code != 0) std::abort();
  check_program(form);

  std::vector<std::string> values;
  for (std::size_t from = 0;;) {
    std::size_t at = record.find('\xFE', from);
    values.push_back(record.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  std::vector<const char*> rec;
  for (const std::string& v : values) rec.push_back(v.c_str());
  if (rec.size() > 2) rec[1] = nullptr;  // a field the record does not store
  int v = str_condition(rec.data(), static_cast<int>(rec.size()), 0);
  if (v != 0 && v != 1) std::abort();
  check_span(rec);
  if (v != plain_value(rec)) std::abort();
  check_stored(values);
  return 0;
}
