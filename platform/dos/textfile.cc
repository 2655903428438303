/*
 * Converts text from the host into Shift-JIS with LF line ends, piece by piece, and writes such
 * text back. text_decode_piece is the core that the whole-text and file readers share: it joins
 * the bytes held from the last piece to the new ones, settles the encoding once, converts what is
 * complete and holds the rest in the decoder. One decoder serves one text from start to end, and
 * its last call must pass last = true, or the held bytes are lost. text_read makes that call when
 * a read returns no bytes.
 */
#include "platform/dos/textfile.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"

namespace {

constexpr int CODEC_UNKNOWN = 0, CODEC_SJIS = 1, CODEC_UTF8 = 2;
constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view GETA = "\x81\xAC";  // 〓
constexpr std::size_t PIECE = 65536;

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// True when s, shorter than the character its first byte begins, may still
// grow into that character with the bytes that follow.
bool utf8_cut_short(std::string_view s) {
  // A length below 2 means that the byte begins no multibyte character, so there is nothing to
  // wait for.
  std::size_t n = utf8_length(byte_at(s, 0));
  if (n < 2 || n <= s.size()) return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((byte_at(s, i) & 0xC0) != 0x80) return false;
  return true;
}

// The whole UTF-8 character at s[i] is well formed.
bool utf8_char_ok(std::string_view s, std::size_t i) {
  std::size_t n = utf8_length(byte_at(s, i));
  return n >= 2 && i + n <= s.size() && utf8_valid(s.substr(i, n));
}

std::size_t first_non_ascii(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (byte_at(s, i) >= 0x80) return i;
  return std::string_view::npos;
}

void choose_codec(text_decoder& d, std::string_view s) {
  if (d.codec != CODEC_UNKNOWN) return;
  // Pure ASCII leaves the codec open, since both encodings read it alike; a later piece may still
  // decide.
  std::size_t i = first_non_ascii(s);
  if (i == std::string_view::npos) return;
  d.codec = utf8_char_ok(s, i) ? CODEC_UTF8 : CODEC_SJIS;
}

// How much of s can be decoded now when more bytes follow: an undecided
// first non-ASCII character, a cut UTF-8 character at the end, and a final
// CR or 1A wait for the next piece. Chooses the codec when it can.
std::size_t ready_length(text_decoder& d, std::string_view s) {
  std::size_t end = s.size();
  std::size_t first = d.codec == CODEC_UNKNOWN ? first_non_ascii(s) : std::string_view::npos;
  if (first != std::string_view::npos && utf8_cut_short(s.substr(first))) {
    // Deciding now could take a cut UTF-8 character for Shift-JIS. The ASCII text before it is
    // still released.
    end = first;
  } else {
    choose_codec(d, s);
    // A UTF-8 character has at most 4 bytes, so a cut one leaves at most 3 at the end. For a piece
    // ending in E8 A1, k = 2 reaches the lead byte and both bytes wait. Shift-JIS needs no such
    // care because its bytes are copied unchanged.
    for (std::size_t k = 1; d.codec == CODEC_UTF8 && k <= 3 && k <= end; ++k) {
      if (utf8_cut_short(s.substr(end - k))) {
        end -= k;
        break;
      }
    }
  }
  // A CR may be followed by an LF in the next piece, and a 1A is dropped only at the very end of
  // the text; neither is known yet.
  if (end > 0 && (s[end - 1] == '\r' || s[end - 1] == '\x1A')) --end;
  return end;
}

long lines_in(std::string_view s) { return static_cast<long>(std::count(s.begin(), s.end(), '\n')); }

// Converts UTF-8 text, marking or stopping at bad characters.
bool convert_utf8(text_decoder& d, std::string_view s, std::string& out) {
  std::string piece;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t bad = 0;
    if (utf8_to_sjis(s.substr(pos), piece, &bad)) {
      out += piece;
      return true;
    }
    if (!utf8_to_sjis(s.substr(pos, bad), piece)) return false;  // cannot happen
    out += piece;
    std::size_t at = pos + bad;
    // d.line is the line at the start of s, so the LFs before the bad byte are added to it.
    long line = d.line + lines_in(s.substr(0, at));
    // Lines count from 1, so 0 means that no bad character was met yet; later ones do not replace
    // the first.
    if (d.bad.line == 0) d.bad.line = line;
    if (d.on_bad == text_bad::stop) return false;
    out += GETA;
    ++d.bad.count;
    // A well-formed character without a Shift-JIS form is skipped whole and gets one mark. After a
    // malformed byte only that byte is skipped, so 95 5C becomes a mark and a backslash.
    pos = at + (utf8_char_ok(s, at) ? utf8_length(byte_at(s, at)) : 1);
  }
  return true;
}

// Drops each CR that stands before an LF in out[from..].
void drop_cr_before_lf(std::string& out, std::size_t from) {
  std::size_t w = from;
  for (std::size_t r = from; r < out.size(); ++r) {
    // Looks at the next byte as read, not as kept, so CR CR LF loses only its second CR.
    if (out[r] == '\r' && r + 1 < out.size() && out[r + 1] == '\n') continue;
    out[w++] = out[r];
  }
  out.resize(w);
}

}  // namespace

bool text_decode_piece(text_decoder& d, std::string_view raw, bool last, std::string& out) {
  std::string data = std::move(d.carry);
  d.carry.clear();
  data.append(raw);
  std::string_view s = data;
  if (!d.started) {
    // So far the bytes match the start of the mark, which is also true of no bytes at all; the
    // decision waits for more.
    if (!last && s.size() < BOM.size() && BOM.substr(0, s.size()) == s) {
      d.carry = data;
      return true;
    }
    d.started = true;
    if (s.substr(0, BOM.size()) == BOM) {
      s.remove_prefix(BOM.size());
      d.codec = CODEC_UTF8;
    }
  }
  std::size_t end = s.size();
  if (!last) end = ready_length(d, s);
  else if (end > 0 && s[end - 1] == '\x1A') --end;
  std::string_view part = s.substr(0, end);
  std::size_t from = out.size();
  // For the last piece this is the only place that chooses; a character still cut here is not
  // valid UTF-8, so the text becomes Shift-JIS.
  choose_codec(d, part);
  if (d.codec == CODEC_UTF8) {
    std::size_t before = out.size();
    if (!convert_utf8(d, part, out)) {
      // Removes what this piece had added before the bad character; output of earlier pieces
      // stays.
      out.resize(before);
      return false;
    }
  } else {
    out.append(part);
  }
  // Starts at from, so text that was already in out is not touched.
  drop_cr_before_lf(out, from);
  // Counted in the raw bytes released, which leaves d.line at the line where the carry begins.
  d.line += lines_in(part);
  if (!last) d.carry.assign(s.substr(end));
  return true;
}

bool text_decode(std::string_view raw, std::string& sjis, long* bad_line) {
  text_decoder d;
  // Decoding into a separate string leaves sjis untouched on failure.
  std::string out;
  if (!text_decode_piece(d, raw, true, out)) {
    if (bad_line) *bad_line = d.bad.line;
    return false;
  }
  sjis = std::move(out);
  return true;
}

void text_decode_marked(std::string_view raw, std::string& sjis, text_problem& bad) {
  text_decoder d;
  d.on_bad = text_bad::mark;
  // Cleared before raw is read, so raw must not be a view of sjis.
  sjis.clear();
  (void)text_decode_piece(d, raw, true, sjis);
  bad = d.bad;
}

void text_adopt(text_file& f, int fd, text_bad on_bad) {
  // Resets the whole state, including any descriptor in f without closing it, so f must not hold
  // an open file.
  f = text_file{};
  f.fd = fd;
  f.dec.on_bad = on_bad;
}

text_status text_open(text_file& f, const char* name, text_bad on_bad) {
  int fd = dos_open(name, DOS_READ);
  if (fd < 0) return text_status::cannot_open;
  text_adopt(f, fd, on_bad);
  return text_status::ok;
}

text_status text_read(text_file& f, std::string& out) {
  if (f.at_end) return text_status::ok;
  std::string raw(PIECE, '\0');
  long got = dos_read(f.fd, raw.data(), raw.size());
  if (got < 0) return text_status::read_error;
  raw.resize(static_cast<std::size_t>(got));
  // Only an empty read means the end; a short one does not. The empty piece then releases what the
  // decoder still holds.
  f.at_end = got == 0;
  if (!text_decode_piece(f.dec, raw, f.at_end, out)) return text_status::bad_char;
  return text_status::ok;
}

void text_close(text_file& f) {
  if (f.fd >= 0) (void)dos_close(f.fd);
  // Makes a second close harmless, as is closing after an open that failed.
  f.fd = -1;
}

text_status dos_read_text(const char* name, std::string& sjis, long* bad_line) {
  text_file f;
  text_status st = text_open(f, name);
  std::string out;
  while (st == text_status::ok && !f.at_end) st = text_read(f, out);
  text_close(f);
  if (st == text_status::bad_char && bad_line) *bad_line = f.dec.bad.line;
  // The result is handed over only after a complete read, so any failure leaves sjis as it was.
  if (st == text_status::ok) sjis = std::move(out);
  return st;
}

int dos_write_text(int fd, std::string_view sjis) {
  std::string bytes = text_encode(sjis);
  long put = dos_write(fd, bytes.data(), bytes.size());
  // Compared with the encoded length, which may differ from sjis.size().
  return put == static_cast<long>(bytes.size()) ? 1 : -1;
}
