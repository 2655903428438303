#include "platform/sjis/sjis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <strings.h>
#include <vector>

// Conversion is table-driven. The tables are filled once, on first use, by
// asking the C library's CP932 converter about every code, so the results
// are exactly the library's, including the extra characters it accepts
// when encoding (U+301C, U+2212, U+00A5 ...). ASCII maps to itself in both
// directions and is copied in runs without looking at the tables.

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

// Converts one piece with iconv, appending to `out`; false on the first byte
// that cannot convert, with *stop set to its offset in `in`. Used to fill the
// tables and for any code the tables cannot hold.
bool convert(bool to_utf8, std::string_view in, std::string& out, std::size_t* stop) {
  iconv_t cd = converter(to_utf8);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (stop) *stop = 0;
    return false;
  }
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

// Number of ASCII bytes at the start of p[0..n), eight at a time.
std::size_t ascii_prefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// `out` grows geometrically; bytes are written at out[used..] and the string
// is cut to `used` when the conversion ends.
char* room(std::string& out, std::size_t used, std::size_t more) {
  if (out.size() - used < more) out.resize(std::max(used + more, out.size() * 2));
  return out.data() + used;
}

void put(std::string& out, std::size_t& used, const char* bytes, std::size_t n) {
  std::memcpy(room(out, used, n), bytes, n);
  used += n;
}

// Copies the ASCII run at in[i..] to the output; returns its length.
std::size_t copy_ascii(std::string_view in, std::size_t i, std::string& out, std::size_t& used) {
  std::size_t run = ascii_prefix(in.data() + i, in.size() - i);
  char* d = room(out, used, run);
  if (run < 16) {
    for (std::size_t k = 0; k < run; ++k) d[k] = in[i + k];  // short runs: no call
  } else {
    std::memcpy(d, in.data() + i, run);
  }
  used += run;
  return run;
}

// Length of the well-formed UTF-8 character at s[i], its code point in *cp;
// 0 when the bytes there are not UTF-8 (overlong, surrogate, cut short ...).
std::size_t utf8_char_at(std::string_view s, std::size_t i, std::uint32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if ((c >> 4) == 14 && s.size() - i >= 3) {  // most Japanese text: three bytes
    std::uint32_t d1 = static_cast<unsigned char>(s[i + 1]), d2 = static_cast<unsigned char>(s[i + 2]);
    if ((d1 & 0xC0) != 0x80 || (d2 & 0xC0) != 0x80) return 0;
    std::uint32_t v = (c & 0x0Fu) << 12 | (d1 & 0x3Fu) << 6 | (d2 & 0x3Fu);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return 3;
  }
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size() - i) return 0;
  std::uint32_t v = n == 1 ? c : c & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3Fu);
  }
  static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// ---- Shift-JIS to UTF-8 ------------------------------------------------

// The UTF-8 form of one Shift-JIS character. len 0: the code does not
// convert; ODD_FORM: the library gives no bytes or more than four, and is
// asked again for each such character.
struct utf8_form {
  std::uint8_t len = 0;
  char bytes[4] = {};
};
constexpr std::uint8_t ODD_FORM = 0xFF;

// Single bytes, and for each lead byte (a byte that converts only with the
// byte after it) a row of 256 forms indexed by that second byte.
struct decode_table {
  std::array<utf8_form, 256> single;
  std::array<std::int16_t, 256> row;  // -1: not a lead byte
  std::vector<utf8_form> pairs;       // row * 256 + trail
};

utf8_form form_of(std::string_view code) {
  utf8_form f;
  std::string out;
  if (!convert(true, code, out, nullptr)) return f;
  if (out.empty() || out.size() > sizeof f.bytes) {
    f.len = ODD_FORM;
  } else {
    f.len = static_cast<std::uint8_t>(out.size());
    std::memcpy(f.bytes, out.data(), out.size());
  }
  return f;
}

decode_table build_decode_table() {
  decode_table t;
  t.row.fill(-1);
  for (int b = 0; b < 256; ++b) {
    const char one = static_cast<char>(b);
    t.single[b] = form_of(std::string_view(&one, 1));
    if (t.single[b].len != 0) continue;
    std::vector<utf8_form> row(256);
    bool any = false;
    for (int trail = 0; trail < 256; ++trail) {
      const char two[2] = {one, static_cast<char>(trail)};
      row[trail] = form_of(std::string_view(two, 2));
      any = any || row[trail].len != 0;
    }
    if (!any) continue;
    t.row[b] = static_cast<std::int16_t>(t.pairs.size() / 256);
    t.pairs.insert(t.pairs.end(), row.begin(), row.end());
  }
  return t;
}

const decode_table& decoding() {
  static const decode_table t = build_decode_table();
  return t;
}

// The form of the Shift-JIS character at in[i] and its length in *width;
// nullptr when it does not convert.
const utf8_form* sjis_char_form(const decode_table& t, std::string_view in, std::size_t i,
                                std::size_t* width) {
  unsigned char c = static_cast<unsigned char>(in[i]);
  *width = 1;
  if (t.single[c].len != 0) return &t.single[c];
  if (t.row[c] < 0 || i + 1 >= in.size()) return nullptr;
  const utf8_form& f = t.pairs[static_cast<std::size_t>(t.row[c]) * 256 + static_cast<unsigned char>(in[i + 1])];
  *width = 2;
  return f.len != 0 ? &f : nullptr;
}

// Converts in[i..] to UTF-8 until a character does not convert; returns the
// offset of that character (in.size() when all converted).
std::size_t decode_from(std::string_view in, std::size_t i, std::string& out, std::size_t& used) {
  const decode_table* t = nullptr;
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      i += copy_ascii(in, i, out, used);
      continue;
    }
    if (!t) t = &decoding();
    std::size_t width = 0;
    const utf8_form* f = sjis_char_form(*t, in, i, &width);
    if (!f) return i;
    if (f->len == ODD_FORM) {
      std::string piece;
      convert(true, in.substr(i, width), piece, nullptr);
      put(out, used, piece.data(), piece.size());
    } else {
      std::memcpy(room(out, used, sizeof f->bytes), f->bytes, sizeof f->bytes);
      used += f->len;
    }
    i += width;
  }
  return i;
}

// Room enough for most text at once: ASCII keeps its size, a double-byte
// character (the most common other) grows by half.
std::size_t utf8_size_guess(std::string_view sjis) {
  std::size_t rest = sjis.size() - ascii_prefix(sjis.data(), sjis.size());
  return sjis.size() + (rest ? rest / 2 + 8 : 0);
}

// ---- UTF-8 to Shift-JIS ------------------------------------------------

// The Shift-JIS code of every character of the Basic Multilingual Plane and
// of the tag characters U+E0000..U+E007F (which the library accepts and
// drops); CP932 holds nothing else beyond the BMP. A single byte is kept as
// 00..FF, a pair as lead << 8 | trail.
constexpr std::uint16_t NO_CODE = 0xFFFF;    // CP932 cannot hold it
constexpr std::uint16_t ODD_CODE = 0xFFFE;   // the library gives another shape: ask it
constexpr std::uint32_t TAGS = 0xE0000, TAGS_END = 0xE0080;

// Index of a code point in the table; NO_INDEX when outside it.
constexpr std::size_t NO_INDEX = ~std::size_t{0};
std::size_t code_index(std::uint32_t cp) {
  if (cp < 0x10000) return cp;
  if (cp >= TAGS && cp < TAGS_END) return 0x10000 + (cp - TAGS);
  return NO_INDEX;
}

void append_utf8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
    return;
  }
  int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
  s += static_cast<char>(((0xFFu << (7 - tail)) & 0xFF) | (cp >> (6 * tail)));
  for (int k = tail - 1; k >= 0; --k) s += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
}

std::uint16_t code_of(std::uint32_t cp) {
  std::string utf8, out;
  append_utf8(utf8, cp);
  if (!convert(false, utf8, out, nullptr)) return NO_CODE;
  unsigned char b0 = out.empty() ? 0 : static_cast<unsigned char>(out[0]);
  if (out.size() == 1) return b0;
  if (out.size() == 2 && b0 != 0) return static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
  return ODD_CODE;
}

std::vector<std::uint16_t> build_encode_table() {
  std::vector<std::uint16_t> codes(0x10000 + (TAGS_END - TAGS), NO_CODE);
  for (std::uint32_t cp = 0; cp < 0x10000; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) codes[cp] = code_of(cp);
  for (std::uint32_t cp = TAGS; cp < TAGS_END; ++cp) codes[code_index(cp)] = code_of(cp);
  return codes;
}

const std::vector<std::uint16_t>& encoding() {
  static const std::vector<std::uint16_t> codes = build_encode_table();
  return codes;
}

// Converts in[i..] to Shift-JIS until a character is not UTF-8 or has no
// Shift-JIS form; returns its offset (in.size() when all converted).
std::size_t encode_from(std::string_view in, std::size_t i, std::string& out, std::size_t& used) {
  const std::vector<std::uint16_t>* codes = nullptr;
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      i += copy_ascii(in, i, out, used);
      continue;
    }
    if (!codes) codes = &encoding();
    std::uint32_t cp = 0;
    std::size_t width = utf8_char_at(in, i, &cp);
    std::size_t at = width == 0 ? NO_INDEX : code_index(cp);
    if (at == NO_INDEX || (*codes)[at] == NO_CODE) return i;
    std::uint16_t code = (*codes)[at];
    if (code == ODD_CODE) {
      std::string piece;
      convert(false, in.substr(i, width), piece, nullptr);
      put(out, used, piece.data(), piece.size());
    } else if (code < 0x100) {
      *room(out, used, 1) = static_cast<char>(code);
      used += 1;
    } else {
      const char two[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      put(out, used, two, 2);
    }
    i += width;
  }
  return i;
}

}  // namespace

// ---- whole characters

std::size_t sjis_char_len(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (sjis_is_lead(c) && i + 1 < s.size() && sjis_is_trail(static_cast<unsigned char>(s[i + 1])))
    return 2;
  return 1;
}

std::size_t sjis_prev_start(std::string_view s, std::size_t i) {
  std::size_t at = 0, last = 0;
  while (at < i && at < s.size()) {
    last = at;
    at += sjis_char_len(s, at);
  }
  return last;
}

int sjis_byte_kind(std::string_view s, std::size_t n) {
  std::size_t at = 0;
  while (at < n && at < s.size()) at += sjis_char_len(s, at);
  if (at > n) return 2;
  return sjis_char_len(s, at) == 2 ? 1 : 0;
}

std::size_t sjis_cut(std::string_view s, std::size_t max) {
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t n = sjis_char_len(s, at);
    if (at + n > max) break;
    at += n;
  }
  return at;
}

std::size_t sjis_tail_start(std::string_view s, std::size_t max) {
  std::size_t at = 0;
  while (s.size() - at > max) at += sjis_char_len(s, at);
  return at;
}

std::size_t sjis_find(std::string_view s, char byte, std::size_t from) {
  for (std::size_t at = 0; at < s.size(); at += sjis_char_len(s, at))
    if (at >= from && s[at] == byte) return at;
  return std::string_view::npos;
}

std::size_t sjis_rfind(std::string_view s, char byte) {
  std::size_t found = std::string_view::npos;
  for (std::size_t at = 0; at < s.size(); at += sjis_char_len(s, at))
    if (s[at] == byte) found = at;
  return found;
}

namespace {
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool sjis_starts_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t at = 0; at < prefix.size();) {
    std::size_t n = sjis_char_len(s, at);
    if (n == 2) {
      if (s.substr(at, 2) != prefix.substr(at, 2)) return false;
    } else if (ascii_upper(s[at]) != ascii_upper(prefix[at])) {
      return false;
    }
    at += n;
  }
  return true;
}

bool sjis_equal_nocase(std::string_view a, std::string_view b) {
  // With equal sizes one walk decides: a lone byte never folds equal to a
  // second byte of b, whose range holds no byte that folds to another.
  return a.size() == b.size() && sjis_starts_nocase(a, b);
}

void sjis_upper(std::string& s) {
  for (std::size_t at = 0; at < s.size(); at += sjis_char_len(s, at)) s[at] = ascii_upper(s[at]);
}

std::string_view text_trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

long text_decimal(std::string_view s) {
  if (s.empty() || s.size() > 9) return -1;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool sjis_to_utf8_strict(std::string_view sjis, std::string& out) {
  out.clear();
  out.resize(utf8_size_guess(sjis));
  std::size_t used = 0;
  std::size_t stop = decode_from(sjis, 0, out, used);
  out.resize(used);
  return stop == sjis.size();
}

std::string sjis_to_utf8(std::string_view sjis) {
  std::string out(utf8_size_guess(sjis), '\0');
  std::size_t used = 0;
  std::size_t i = decode_from(sjis, 0, out, used);
  while (i < sjis.size()) {
    put(out, used, u8"\u3013", 3);
    i += sjis_char_len(sjis, i);
    i = decode_from(sjis, i, out, used);
  }
  out.resize(used);
  return out;
}

bool utf8_to_sjis(std::string_view utf8, std::string& out, std::size_t* bad_at) {
  out.clear();
  out.resize(utf8.size());  // never more: no character grows
  std::size_t used = 0;
  std::size_t stop = encode_from(utf8, 0, out, used);
  out.resize(used);
  if (stop == utf8.size()) return true;
  if (bad_at) *bad_at = stop;
  return false;
}

bool utf8_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += ascii_prefix(s.data() + i, s.size() - i);
    if (i == s.size()) break;
    std::uint32_t cp = 0;
    std::size_t n = utf8_char_at(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool has_non_ascii(std::string_view s) { return ascii_prefix(s.data(), s.size()) < s.size(); }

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

void host_print(std::FILE* to, std::string_view sjis) {
  std::string host = sjis_to_host(sjis);
  std::fwrite(host.data(), 1, host.size(), to);
  std::fflush(to);
}

std::string host_to_sjis(std::string_view host) {
  std::string out;
  if (has_non_ascii(host) && utf8_valid(host) && utf8_to_sjis(host, out)) return out;
  return std::string(host);
}

std::string text_encode(std::string_view sjis) { return sjis_to_host(sjis); }
