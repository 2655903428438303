// Shift-JIS (CP932) and the host's UTF-8.
//
// Inside the programs all text is Shift-JIS bytes; these calls convert only at
// the host boundary (terminal, host file names, arguments, environment, text
// files). Stored bytes are never round-tripped through Unicode: convert one
// way for display or output, and canonicalise input with utf8_to_sjis().
//
// Conversion gives exactly what the C library's CP932 converter gives, where
// 0x5C and 0x7E stay ASCII; its answers for every code are kept in tables
// filled on first use (a few milliseconds), so that a long text costs a
// table look-up per character. Half-width katakana (A1..DF) are single bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// First byte of a double-byte character (81..9F, E0..FC).
inline bool sjis_is_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
// Second byte of a double-byte character (40..7E, 80..FC).
inline bool sjis_is_trail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}
// Half-width katakana and their punctuation (A1..DF), one column wide.
inline bool sjis_is_kana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// ---- whole characters
// One rule for every caller: a lead byte followed by a trail byte is one
// double-byte character; any other byte stands alone (a lead byte at the end
// of the text, or before a byte that cannot be a second byte, such as a line
// end, a NUL or a quote). Positions are byte offsets counted from the start
// of the text, which is where a character boundary can be known from. A
// second byte may be 0x5C (the backslash) or 0x7C ("|"), as in 表 95 5C:
// the calls below never take it for that ASCII character.

// Length of the character at s[i]: 2 or 1; 0 when i is at or past the end.
std::size_t sjis_char_len(std::string_view s, std::size_t i);
// Where the character before position i starts (0 when i is 0). A position
// inside a double-byte character counts as that character's end.
std::size_t sjis_prev_start(std::string_view s, std::size_t i);
// What byte n is: 0 a single-byte character, 1 the first byte of a
// double-byte character, 2 its second byte (0 past the end).
int sjis_byte_kind(std::string_view s, std::size_t n);
// The length of the longest start of s of at most max bytes that does not
// end inside a double-byte character.
std::size_t sjis_cut(std::string_view s, std::size_t max);
// Where the shortest end part of s of at most max bytes starts, on a
// character boundary.
std::size_t sjis_tail_start(std::string_view s, std::size_t max);
// First / last occurrence of the byte that is not the second byte of a
// double-byte character; npos when there is none.
std::size_t sjis_find(std::string_view s, char byte, std::size_t from = 0);
std::size_t sjis_rfind(std::string_view s, char byte);
// ASCII letters compared without case; double-byte characters compare
// exactly (their second byte is never folded, so ア 83 41 and ヂ 83 61
// differ).
bool sjis_equal_nocase(std::string_view a, std::string_view b);
bool sjis_starts_nocase(std::string_view s, std::string_view prefix);
// Upper-cases the single-byte letters a..z, leaving double-byte characters
// alone.
void sjis_upper(std::string& s);

// ---- plain text (blanks, tabs and digits are never second bytes)
// The text without the blanks and tabs at either end.
std::string_view text_trim_blanks(std::string_view s);
// A decimal number of 1 to 9 digits and nothing else; -1 for anything else.
long text_decimal(std::string_view s);

// Shift-JIS to UTF-8; false (and out unspecified) when a byte cannot convert.
bool sjis_to_utf8_strict(std::string_view sjis, std::string& out);
// Shift-JIS to UTF-8 for showing: a byte or pair that cannot convert becomes
// the geta mark U+3013, so nothing is silently dropped.
std::string sjis_to_utf8(std::string_view sjis);
// UTF-8 to Shift-JIS. False when the text is not UTF-8 or holds a character
// that CP932 cannot hold; *bad_at then gets the byte offset of the culprit.
bool utf8_to_sjis(std::string_view utf8, std::string& out, std::size_t* bad_at = nullptr);
// True when the bytes are well-formed UTF-8.
bool utf8_valid(std::string_view bytes);
// Bytes of the UTF-8 character this byte begins (1 for ASCII); 0 when it
// begins none (a continuation byte, C0, C1, F5..FF).
inline std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}
bool has_non_ascii(std::string_view bytes);

enum class text_charset { utf8, sjis };
// The encoding of text the programs write for the host: ZOR_CHARSET ("SJIS",
// "UTF-8") when set, else Shift-JIS under a Shift-JIS locale, else UTF-8.
text_charset host_charset();
// Shift-JIS text in the host's encoding (for standard output and error).
std::string sjis_to_host(std::string_view sjis);
// Writes Shift-JIS text to a stream in the host's encoding, and flushes it.
void host_print(std::FILE* to, std::string_view sjis);
// A command-line argument or environment value as Shift-JIS: valid UTF-8
// with non-ASCII bytes is converted, anything else is taken as Shift-JIS.
std::string host_to_sjis(std::string_view host);

// Shift-JIS text (lines ended by LF) as bytes of a text file in the host's
// encoding (host_charset()). Reading text files, with the rule that decides
// their encoding, is platform/dos/textfile.h.
std::string text_encode(std::string_view sjis);
