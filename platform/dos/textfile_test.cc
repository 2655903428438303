#include "platform/dos/textfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/dos/file.h"
#include "platform/dos/scratch.h"

namespace {

std::string hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Decodes raw in pieces cut at the given offsets, as a file read in
// pieces would be; false at a bad character.
bool decode_cut(std::string_view raw, std::size_t cut, std::string& out, text_decoder& d) {
  out.clear();
  cut = std::min(cut, raw.size());
  return text_decode_piece(d, raw.substr(0, cut), false, out) &&
         text_decode_piece(d, raw.substr(cut), true, out);
}

// bad_line 0: the text decodes to sjis; else decoding stops on that line.
struct Case {
  const char* raw;
  const char* sjis;
  long bad_line;
};
const Case cases[] = {
    {"a\r\nb\r\n", "a\nb\n", 0},
    {"a\r\r\nb", "a\r\nb", 0},  // only the CR right before the LF goes
    {"a\rb\r", "a\rb\r", 0},    // a lone CR stays
    {"\r\n\r\n\x1A", "\n\n", 0},  // a final Ctrl-Z goes too
    {"\x1A\x1A", "\x1A", 0},      // only the last one
    {u8"名前\r\n住所\n\x1A", "\x96\xBC\x91\x4F\n\x8F\x5A\x8F\x8A\n", 0},
    {u8"表\r\n\r", "\x95\x5C\n\r", 0},
    {"\x96\xBC\x91\x4F\r\n", "\x96\xBC\x91\x4F\n", 0},  // Shift-JIS stays as it is
    {"\x95\x5C\r\n", "\x95\x5C\n", 0},
    // A byte-order mark is skipped and makes the file UTF-8.
    {"\xEF\xBB\xBF#START\r\n", "#START\n", 0},
    {u8"\xEF\xBB\xBF住所", "\x8F\x5A\x8F\x8A", 0},
    {"\xEF\xBB\xBF", "", 0},
    {"\xEF\xBB", "\xEF\xBB", 0},  // not a whole mark: Shift-JIS bytes
    // UTF-8 at the first non-ASCII character, a bad byte later: the file stays
    // UTF-8 and the bad byte is reported with its line.
    {"\xE8\xA1\xA8\r\n\x95\x5C\r\n", nullptr, 2},
    {u8"一\n二\n\U0001F600\n", nullptr, 3},  // no Shift-JIS form
    {u8"ok\n表\n\xC0\xAF", nullptr, 3},  // an overlong form is no UTF-8
    {"\xEF\xBB\xBF\x95\x5C", nullptr, 1},  // a mark, then Shift-JIS bytes
    // Shift-JIS at the first non-ASCII character: later UTF-8 is taken as bytes.
    {"\x95\x5C\n\xE8\xA1\xA8", "\x95\x5C\n\xE8\xA1\xA8", 0},
    {"abc\xE8\xA1", "abc\xE8\xA1", 0},  // a UTF-8 character cut by the end
};

TEST(TextFile, DecodesByTheFirstCharacterWhereverThePiecesAreCut) {
  for (const Case& c : cases) {
    std::string_view raw = c.raw;
    for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
      text_decoder d;
      std::string out;
      bool ok = decode_cut(raw, cut, out, d);
      ASSERT_EQ(ok, c.bad_line == 0) << hex(raw) << " cut " << cut;
      if (ok) EXPECT_EQ(out, c.sjis) << hex(raw) << " cut " << cut << ": " << hex(out);
      else EXPECT_EQ(d.bad.line, c.bad_line) << hex(raw) << " cut " << cut;
    }
    std::string whole = "old";
    long line = 0;
    EXPECT_EQ(text_decode(raw, whole, &line), c.bad_line == 0) << hex(raw);
    if (c.bad_line) EXPECT_EQ(whole, "old") << "a failed decode leaves the output alone";
    else EXPECT_EQ(whole, c.sjis);
  }
}

// Decodes raw in pieces of random sizes; false at a bad character.
bool decode_random_pieces(std::string_view raw, text_bad on_bad, std::mt19937& rng, std::string& out,
                          text_decoder& d) {
  d.on_bad = on_bad;
  out.clear();
  std::size_t at = 0;
  while (at < raw.size()) {
    std::size_t n = std::min<std::size_t>(raw.size() - at, 1 + rng() % 6);
    if (!text_decode_piece(d, raw.substr(at, n), false, out)) return false;
    at += n;
  }
  return text_decode_piece(d, {}, true, out);
}

TEST(TextFile, RandomTextsDecodeInPiecesAsWhole) {
  // Fragments of UTF-8, Shift-JIS, line ends, Ctrl-Z and the mark, so that
  // every kind of byte falls on a piece boundary.
  const char* fragments[] = {u8"表", u8"ア", "\xE8\xA1", "\xA8", "\x95\x5C", "\xFF", "\r", "\n", "\r\n",
                             "\x1A", "\xEF\xBB\xBF", "\xEF", "a", "#", u8"\U0001F600", "\xC3"};
  std::mt19937 rng(1220);
  for (int round = 0; round < 4000; ++round) {
    std::string raw;
    int n = static_cast<int>(rng() % 9);
    for (int i = 0; i < n; ++i) raw += fragments[rng() % std::size(fragments)];
    for (text_bad on_bad : {text_bad::stop, text_bad::mark}) {
      text_decoder whole;
      whole.on_bad = on_bad;
      std::string want;
      bool ok = text_decode_piece(whole, raw, true, want);
      text_decoder d;
      std::string got;
      ASSERT_EQ(decode_random_pieces(raw, on_bad, rng, got, d), ok) << hex(raw);
      ASSERT_EQ(d.bad.line, whole.bad.line) << hex(raw);
      ASSERT_EQ(d.bad.count, whole.bad.count) << hex(raw);
      if (ok) {
        ASSERT_EQ(got, want) << hex(raw) << ": " << hex(got) << " / " << hex(want);
      }
    }
  }
}

TEST(TextFile, MarkedBadCharactersAreCountedAndTheRestKept) {
  struct Marked {
    const char* raw;
    const char* sjis;
    long count, line;
  } marked[] = {
      {u8"表\n\x95\x5C\n表", "\x95\x5C\n\x81\xAC\\\n\x95\x5C", 1, 2},  // 95 bad, 5C is ASCII
      {u8"表\n\U0001F600!", "\x95\x5C\n\x81\xAC!", 1, 2},  // one mark for the whole character
      {u8"表\xFF\xFE", "\x95\x5C\x81\xAC\x81\xAC", 2, 1},
      {u8"表", "\x95\x5C", 0, 0},
  };
  for (const Marked& m : marked) {
    std::string out;
    text_problem bad;
    text_decode_marked(m.raw, out, bad);
    EXPECT_EQ(out, m.sjis) << hex(m.raw) << ": " << hex(out);
    EXPECT_EQ(bad.count, m.count) << hex(m.raw);
    EXPECT_EQ(bad.line, m.line) << hex(m.raw);
  }
}

class TextFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir("/"), 0); }
  void write(const char* name, const std::string& bytes) {
    int fd = dos_create(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dos_write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    ASSERT_EQ(dos_close(fd), 1);
  }
  scratch_dir scratch_{"textfile"};
};

// A file of several pieces, with characters and CR LF pairs across every
// piece boundary, reads as the same text decoded at once.
TEST_F(TextFileOnDisk, PiecesJoinIntoTheWholeText) {
  std::string raw = "\xEF\xBB\xBF";
  while (raw.size() < 300000) raw += u8"住所 ab\r\n表\r\n";
  raw += "\x1A";
  write("BIG.TXT", raw);
  std::string whole;
  ASSERT_TRUE(text_decode(raw, whole));
  text_file f;
  ASSERT_EQ(text_open(f, "BIG.TXT"), text_status::ok);
  std::string read;
  int pieces = 0;
  while (!f.at_end) {
    ASSERT_EQ(text_read(f, read), text_status::ok);
    ++pieces;
  }
  text_close(f);
  EXPECT_GT(pieces, 3);
  EXPECT_EQ(read, whole);
  std::string again;
  ASSERT_EQ(dos_read_text("BIG.TXT", again), text_status::ok);
  EXPECT_EQ(again, whole);
}

TEST_F(TextFileOnDisk, BadCharacterFarIntoTheFileNamesItsLine) {
  std::string raw;
  for (int i = 0; i < 20000; ++i) raw += u8"行です\n";
  raw += "\x95\x5C\n";
  write("BAD.TXT", raw);
  std::string out = "old";
  long line = 0;
  EXPECT_EQ(dos_read_text("BAD.TXT", out, &line), text_status::bad_char);
  EXPECT_EQ(line, 20001);
  EXPECT_EQ(out, "old");
  EXPECT_EQ(dos_read_text("NONE.TXT", out, &line), text_status::cannot_open);
}

}  // namespace
