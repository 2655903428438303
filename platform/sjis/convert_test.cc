// The table-driven conversions against the C library's CP932 converter over
// the whole code space: every single byte, every pair of bytes, every code
// point, and malformed UTF-8 around the edges of its byte ranges. A wrong or
// missing table entry, or a failure reported at another offset, shows here.

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sjis/hex.h"
#include "platform/sjis/sjis.h"

namespace {

constexpr std::size_t ALL = std::string::npos;

// What iconv makes of `in`: the bytes converted before the first character
// that fails, and that character's offset (ALL when none fails).
struct library_result {
  std::string out;
  std::size_t stop = ALL;
};

library_result by_library(bool to_utf8, std::string_view in) {
  static iconv_t to_u = iconv_open("UTF-8", "CP932");
  static iconv_t to_s = iconv_open("CP932", "UTF-8");
  iconv_t cd = to_utf8 ? to_u : to_s;
  library_result r;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char buf[256];
    char* dst = buf;
    std::size_t room = sizeof buf;
    std::size_t n = iconv(cd, &src, &left, &dst, &room);
    r.out.append(buf, static_cast<std::size_t>(dst - buf));
    if (n == static_cast<std::size_t>(-1) && errno != E2BIG) {
      r.stop = in.size() - left;
      break;
    }
  }
  return r;
}

// For showing: the library's conversion with each failing character as the
// geta mark, a failing lead byte taking its second byte along when that is
// a valid second byte.
std::string shown_by_library(std::string_view in) {
  std::string shown;
  std::size_t i = 0;
  while (i < in.size()) {
    library_result r = by_library(true, in.substr(i));
    shown += r.out;
    if (r.stop == ALL) break;
    i += r.stop;
    shown += u8"\u3013";
    bool pair = sjis_is_lead(static_cast<unsigned char>(in[i])) && i + 1 < in.size() &&
                sjis_is_trail(static_cast<unsigned char>(in[i + 1]));
    i += pair ? 2 : 1;
  }
  return shown;
}

std::string hex(std::string_view s) { return hex_encode(s); }

void expect_decoded_as_library(std::string_view sjis) {
  library_result lib = by_library(true, sjis);
  std::string out;
  bool ok = sjis_to_utf8_strict(sjis, out);
  ASSERT_EQ(ok, lib.stop == ALL) << hex(sjis);
  if (ok) {
    ASSERT_EQ(out, lib.out) << hex(sjis);
  }
  ASSERT_EQ(sjis_to_utf8(sjis), shown_by_library(sjis)) << hex(sjis);
}

void expect_encoded_as_library(std::string_view utf8) {
  library_result lib = by_library(false, utf8);
  std::string out;
  std::size_t at = ALL;
  bool ok = utf8_to_sjis(utf8, out, &at);
  ASSERT_EQ(ok, lib.stop == ALL) << hex(utf8);
  ASSERT_EQ(out, lib.out) << hex(utf8);
  if (!ok) {
    ASSERT_EQ(at, lib.stop) << hex(utf8);
  }
}

// UTF-8 bytes of a code point, surrogates included (the library must refuse
// those too).
std::string utf8_of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(Conversion, EveryShiftJisByteAndPairAsTheLibrary) {
  for (int a = 0; a < 256; ++a) {
    const char one = static_cast<char>(a);
    expect_decoded_as_library(std::string_view(&one, 1));
    for (int b = 0; b < 256; ++b) {
      const std::string pair{one, static_cast<char>(b)};
      expect_decoded_as_library(pair);
      // Between other text, and before a lead byte cut off by the end.
      expect_decoded_as_library("a" + pair + "\x82");
    }
  }
}

TEST(Conversion, EveryCodePointAsTheLibrary) {
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) expect_encoded_as_library("a" + utf8_of(cp) + "b");
  // U+0080..U+FFFF alone as well: a conversion that starts on them.
  for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) expect_encoded_as_library(utf8_of(cp));
}

TEST(Conversion, MalformedUtf8AsTheLibrary) {
  // Bytes at the edges of the ranges of UTF-8 continuation and lead bytes.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) expect_encoded_as_library(std::string{static_cast<char>(a), static_cast<char>(b)});
    for (unsigned char b : edges)
      for (unsigned char c : edges) {
        const std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        expect_encoded_as_library(three);
        if (a >= 0xF0)
          for (unsigned char d : edges) expect_encoded_as_library(three + static_cast<char>(d));
      }
  }
}

// Long texts, so that the output grows many times over: mixed Shift-JIS
// with bad bytes scattered in, and its UTF-8 form with one character in the
// middle that has no Shift-JIS form.
TEST(Conversion, LongTextsAsTheLibrary) {
  std::mt19937 rng(932);
  std::string sjis;
  while (sjis.size() < 300000) {
    int kind = static_cast<int>(rng() % 8);
    if (kind < 3) {
      sjis += static_cast<char>(0x20 + rng() % 0x5F);
    } else if (kind == 3) {
      sjis += static_cast<char>(0xA1 + rng() % 0x3F);
    } else if (kind == 7 && rng() % 50 == 0) {
      sjis += static_cast<char>(0x80);
    } else {
      sjis += static_cast<char>(0x88 + rng() % 0x18);
      sjis += static_cast<char>(0x40 + rng() % 0x3F);
    }
  }
  EXPECT_EQ(sjis_to_utf8(sjis), shown_by_library(sjis));

  std::string utf8 = shown_by_library(sjis);
  expect_encoded_as_library(utf8);
  expect_encoded_as_library(utf8.substr(0, utf8.size() / 2) + u8"\U0001F600" + utf8.substr(utf8.size() / 2));
}

}  // namespace
