#include "tools/db3tozor/db3ask.h"

#include "platform/sjis/sjis.h"
#include "tools/db3tozor/dbfvalue.h"

namespace {

// Host bytes kept of one input line; the rest of a longer line is dropped.
constexpr std::size_t LINE_KEEP = 65536;

// Offset of the extension's dot (after the last path separator), or npos.
std::size_t ext_dot(std::string_view name) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); i += sjis_char_len(name, i)) {
    if (sjis_char_len(name, i) == 2) continue;  // a second byte may be 0x5C: no separator
    char c = name[i];
    if (c == '\\' || c == '/' || c == ':') dot = std::string_view::npos;
    else if (c == '.') dot = i;
  }
  return dot;
}

// Applies one option group ("-sz"); false on an undefined letter.
bool take_options(const char* arg, db3_options& out, char* bad, bool* usage) {
  if (arg[1] == '\0') {
    *bad = 0;
    return false;
  }
  for (const char* p = arg + 1; *p; ++p) {
    switch (*p) {
      case 's': out.structure_only = true; break;
      case 'z': out.zenkaku_to_blanks = true; break;
      case '?': *usage = true; break;
      default: *bad = *p; return false;
    }
  }
  return true;
}

}  // namespace

db3_args db3_parse_args(int argc, char** argv, db3_options& out, char* bad) {
  out = db3_options{};
  out.any_argument = argc > 1;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-') {
      if (!take_options(arg, out, bad, &usage)) return db3_args::bad_option;
    } else if (out.dbf_name.empty()) {
      out.dbf_name = host_to_sjis(arg);
    } else if (out.db_name.empty()) {
      out.db_name = host_to_sjis(arg);
    } else {
      return db3_args::too_many_names;
    }
  }
  return usage ? db3_args::usage : db3_args::run;
}

std::string db3_dbf_name(std::string_view name) { return db3_strip_ext(name) + ".dbf"; }

std::string db3_strip_ext(std::string_view name) {
  return std::string(name.substr(0, ext_dot(name)));
}

bool db3_read_answer(std::FILE* in, std::size_t max, std::string& out, bool* cut) {
  std::string line;
  int c;
  bool any = false;
  while ((c = std::getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < LINE_KEEP) line.push_back(static_cast<char>(c));
  }
  std::string sjis = host_to_sjis(line);
  std::string_view answer = dbf_trim(sjis);
  std::size_t keep = sjis_cut(answer, max);
  if (cut) *cut = keep < answer.size();
  out.assign(dbf_trim(answer.substr(0, keep)));
  return any;
}
