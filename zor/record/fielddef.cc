/*
 * Turns field definitions into their stored text and back, and judges them by the rules for a new
 * database. Two readers share one split at the first two commas: field_def_parse takes whatever
 * leading number it finds, while field_def_read marks bad numbers with special values that the
 * rules then refuse. The rules come in two forms: field_def_admit judges one definition against a
 * running tally kept by the caller, and field_layout_check judges a whole list and says which
 * field is at fault.
 */
#include "zor/record/fielddef.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sjis/sjis.h"

namespace {

// The offsets of the first two commas; false when there are not two.
bool two_commas(std::string_view s, std::size_t& first, std::size_t& second) {
  first = sjis_find(s, ',');
  if (first == std::string_view::npos) return false;
  second = sjis_find(s, ',', first + 1);
  return second != std::string_view::npos;
}

}  // namespace

std::string field_def_make(std::string_view name, long lines, int attribute) {
  char tail[48];
  // %02ld pads but never cuts: 3 gives ",03" and 120 gives ",120". With a 64-bit long the longest
  // tail is 34 bytes with its NUL, so 48 is enough.
  std::snprintf(tail, sizeof tail, ",%02ld,%d", lines, attribute);
  return std::string(name) + tail;
}

std::string field_def_make(const field_def& d) { return field_def_make(d.name, d.lines, d.attribute); }

bool field_def_parse(std::string_view stored, field_def& out) {
  std::size_t first, second;
  if (!two_commas(stored, first, second)) return false;
  // Nothing is written to out before both commas are found, so a false return leaves it as it was.
  out.name.assign(stored.substr(0, first));
  out.lines = std::atol(std::string(stored.substr(first + 1, second - first - 1)).c_str());
  out.attribute = std::atoi(std::string(stored.substr(second + 1)).c_str());
  return true;
}

bool field_def_read(std::string_view written, field_def& out) {
  std::size_t first, second;
  if (!two_commas(written, first, second)) return false;
  out.name.assign(written.substr(0, first));
  out.lines = text_decimal(text_trim_blanks(written.substr(first + 1, second - first - 1)));
  std::string_view attr = written.substr(second + 1);
  // The size is tested first because attr may be empty, as in "a,3,".
  if (attr.size() != 1) out.attribute = FIELD_ATTR_NOT_ONE;
  else if (attr[0] < '0' || attr[0] > '9') out.attribute = FIELD_ATTR_NOT_DIGIT;
  else out.attribute = attr[0] - '0';
  return true;
}

bool field_attribute_valid(int a) { return a >= 0 && a <= 6 && a != 3; }

bool field_short_variable(const field_def& d) { return d.variable() && d.lines < 2; }

bool field_same_name(std::string_view a, std::string_view b) { return sjis_equal_nocase(a, b); }

long field_total_lines(const std::vector<field_def>& fields) {
  long total = 0;
  for (const field_def& f : fields) total += f.lines;
  return total;
}

field_fault field_def_admit(field_tally& tally, const field_def& d, long max_lines,
                            long max_total_lines) {
  if (d.lines < 1) return field_fault::bad_lines;
  // Lines below 1 are already refused, so a definition can't lower the total.
  if (d.lines > max_lines || tally.total_lines + d.lines > max_total_lines)
    return field_fault::too_many_lines;
  if (d.attribute == FIELD_ATTR_NOT_ONE) return field_fault::attribute_text;
  // Must come before serial() and variable() are asked: FIELD_ATTR_NOT_DIGIT is 99, which has both
  // of those bits set.
  if (!field_attribute_valid(d.attribute)) return field_fault::bad_attribute;
  if (d.serial() && tally.have_serial) return field_fault::second_serial;
  if (field_short_variable(d)) return field_fault::short_variable;
  // Reached only when every check passed, so a refused definition leaves the tally unchanged and
  // the caller may go on with the next.
  ++tally.count;
  tally.total_lines += d.lines;
  tally.have_serial = tally.have_serial || d.serial();
  return field_fault::none;
}

namespace {

field_fault one_field_fault(const field_def& d) {
  if (d.lines < 1) return field_fault::bad_lines;
  // Judged before the attribute, unlike in field_def_admit: 1 line with attribute 3 is
  // short_variable here and bad_attribute there.
  if (field_short_variable(d)) return field_fault::short_variable;
  if (d.name.empty()) return field_fault::empty_name;
  if (d.name.find(',') != std::string::npos) return field_fault::comma_in_name;
  if (!field_attribute_valid(d.attribute)) return field_fault::bad_attribute;
  return field_fault::none;
}

int second_serial(const std::vector<field_def>& fields) {
  int seen = 0;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].serial() && ++seen == 2) return static_cast<int>(i);
  return -1;
}

int repeated_name(const std::vector<field_def>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (field_same_name(fields[i].name, fields[j].name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

field_check field_layout_check(const std::vector<field_def>& fields, long max_total_lines) {
  if (field_total_lines(fields) > max_total_lines) return {field_fault::too_many_lines, -1};
  int serial = second_serial(fields);
  if (serial >= 0) return {field_fault::second_serial, serial};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    field_fault f = one_field_fault(fields[i]);
    if (f != field_fault::none) return {f, static_cast<int>(i)};
  }
  // Runs only when each field passed alone, so two empty names are reported as empty_name, not
  // same_name.
  int same = repeated_name(fields);
  if (same >= 0) return {field_fault::same_name, same};
  return {};
}
