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
bool has_non_ascii(std::string_view bytes);

enum class text_charset { utf8, sjis };
// The encoding of text the programs write for the host: ZOR_CHARSET ("SJIS",
// "UTF-8") when set, else Shift-JIS under a Shift-JIS locale, else UTF-8.
text_charset host_charset();
// Shift-JIS text in the host's encoding (for standard output and error).
std::string sjis_to_host(std::string_view sjis);
// A command-line argument or environment value as Shift-JIS: valid UTF-8
// with non-ASCII bytes is converted, anything else is taken as Shift-JIS.
std::string host_to_sjis(std::string_view host);

// Shift-JIS text (lines ended by LF) as bytes of a text file in the host's
// encoding (host_charset()). Reading text files, with the rule that decides
// their encoding, is platform/dos/textfile.h.
std::string text_encode(std::string_view sjis);
