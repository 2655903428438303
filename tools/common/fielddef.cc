/*
 * Builds and splits the comma-separated text of a stored field, and writes Shift-JIS text to a
 * stream in the host's encoding.
 */
#include "tools/common/fielddef.h"

#include <cstdlib>

#include "platform/sjis/sjis.h"

std::string make_field_def(std::string_view name, long lines, int attribute) {
  char tail[32];
  std::snprintf(tail, sizeof tail, ",%02ld,%d", lines, attribute);
  return std::string(name) + tail;
}

bool parse_field_def(std::string_view stored, field_def& out) {
  std::size_t first = stored.find(',');
  if (first == std::string_view::npos) return false;
  std::size_t second = stored.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  // out is touched only once both commas are found. Numbers stop at the first character that does
  // not fit, so "X,3,1,9" gives attribute 1.
  out.name.assign(stored.substr(0, first));
  std::string lines(stored.substr(first + 1, second - first - 1));
  std::string attr(stored.substr(second + 1));
  out.lines = std::atol(lines.c_str());
  out.attribute = std::atoi(attr.c_str());
  return true;
}

void tool_print(std::FILE* to, std::string_view sjis) {
  std::string host = sjis_to_host(sjis);
  std::fwrite(host.data(), 1, host.size(), to);
  std::fflush(to);
}
