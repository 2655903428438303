#include "platform/sjis/sjis.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

namespace {

// One converter per direction, opened on first use and kept.
iconv_t converter(bool to_utf8) {
  static iconv_t to_u = reinterpret_cast<iconv_t>(-1);
  static iconv_t to_s = reinterpret_cast<iconv_t>(-1);
  iconv_t& cd = to_utf8 ? to_u : to_s;
  if (cd == reinterpret_cast<iconv_t>(-1))
    cd = to_utf8 ? iconv_open("UTF-8", "CP932") : iconv_open("CP932", "UTF-8");
  return cd;
}

// Converts one piece with iconv; false on the first byte that cannot convert,
// with *stop set to its offset in `in`.
bool convert(bool to_utf8, std::string_view in, std::string& out, std::size_t* stop) {
  iconv_t cd = converter(to_utf8);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buf[1024];
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      if (stop) *stop = in.size() - left;
      return false;
    }
  }
  return true;
}

// Length of the Shift-JIS character at s[i] (1 or 2).
std::size_t sjis_char_len(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (sjis_is_lead(c) && i + 1 < s.size() && sjis_is_trail(static_cast<unsigned char>(s[i + 1])))
    return 2;
  return 1;
}

}  // namespace

bool sjis_to_utf8_strict(std::string_view sjis, std::string& out) {
  out.clear();
  return convert(true, sjis, out, nullptr);
}

std::string sjis_to_utf8(std::string_view sjis) {
  std::string out;
  std::size_t i = 0;
  while (i < sjis.size()) {
    std::size_t stop = 0;
    std::string part;
    if (convert(true, sjis.substr(i), part, &stop)) {
      out += part;
      break;
    }
    out += part;
    i += stop;
    out += u8"\u3013";
    i += sjis_char_len(sjis, i);
  }
  return out;
}

bool utf8_to_sjis(std::string_view utf8, std::string& out, std::size_t* bad_at) {
  out.clear();
  return convert(false, utf8, out, bad_at);
}

bool utf8_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    unsigned long cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool has_non_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

text_charset host_charset() {
  const char* forced = std::getenv("ZOR_CHARSET");
  if (forced && *forced) {
    if (strcasecmp(forced, "SJIS") == 0 || strcasecmp(forced, "CP932") == 0 ||
        strcasecmp(forced, "SHIFT_JIS") == 0)
      return text_charset::sjis;
    return text_charset::utf8;
  }
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (!v || !*v) continue;
    std::string s(v);
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (s.find("SJIS") != std::string::npos || s.find("SHIFT_JIS") != std::string::npos ||
        s.find("CP932") != std::string::npos)
      return text_charset::sjis;
    return text_charset::utf8;
  }
  return text_charset::utf8;
}

std::string sjis_to_host(std::string_view sjis) {
  if (host_charset() == text_charset::sjis) return std::string(sjis);
  return sjis_to_utf8(sjis);
}

std::string host_to_sjis(std::string_view host) {
  std::string out;
  if (has_non_ascii(host) && utf8_valid(host) && utf8_to_sjis(host, out)) return out;
  return std::string(host);
}

bool text_decode(std::string_view raw, std::string& sjis, long* bad_line) {
  if (!raw.empty() && raw.back() == '\x1A') raw.remove_suffix(1);
  std::string text;
  if (has_non_ascii(raw) && utf8_valid(raw)) {
    std::size_t bad = 0;
    if (!utf8_to_sjis(raw, text, &bad)) {
      if (bad_line) {
        long line = 1;
        for (std::size_t i = 0; i < bad && i < raw.size(); ++i) line += raw[i] == '\n';
        *bad_line = line;
      }
      return false;
    }
  } else {
    text.assign(raw);
  }
  sjis.clear();
  sjis.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    sjis += text[i];
  }
  return true;
}

std::string text_encode(std::string_view sjis) { return sjis_to_host(sjis); }
