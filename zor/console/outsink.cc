/*
 * Routes Shift-JIS text to the screen at once, or converts it to the host encoding and gathers it
 * for the printer or a file. Opening a target cancels whatever the sink held, sink_put adds text,
 * and sink_finish or sink_cancel ends the output. The failed flag ties these together: after one
 * bad write, later pieces are refused until a cancel resets it.
 */
#include "zor/console/outsink.h"

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"

namespace {

// Bytes collected before a write.
constexpr std::size_t PIECE = 256 * 1024;

bool flush(out_sink& s) {
  if (s.pending.empty() || s.failed) {
    s.pending.clear();
    return !s.failed;
  }
  if (dos_out_write(s.file, s.pending) != 1) s.failed = true;
  s.pending.clear();
  return !s.failed;
}

// Characters of the text that have no UTF-8 form.
long count_unmapped(std::string_view sjis) {
  long n = 0;
  std::string one;
  for (std::size_t i = 0; i < sjis.size();) {
    std::size_t len = sjis_char_len(sjis, i);
    if (!sjis_to_utf8_strict(sjis.substr(i, len), one)) ++n;
    i += len;
  }
  return n;
}

}  // namespace

std::string sink_screen_text(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() + sjis.size() / 16);
  for (char ch : sjis) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\r\n";
    } else if (c == '\t' || (c >= 0x20 && c != 0x7F)) {
      out += ch;  // a control byte is never the second byte of a pair
    } else {
      out += '^';
      // Adding 0x40 gives the letter: ESC 0x1B becomes 0x5B, shown as ^[. DEL would become 0xBF,
      // hence its own case.
      out += c == 0x7F ? '?' : static_cast<char>(c + '@');
    }
  }
  return out;
}

std::string sink_host_text(std::string_view sjis, long& unmapped) {
  if (host_charset() == text_charset::sjis) return std::string(sjis);
  std::string out;
  // The strict conversion fails if a character has no UTF-8 form; only then is the text walked
  // again to count such characters.
  if (sjis_to_utf8_strict(sjis, out)) return out;
  unmapped += count_unmapped(sjis);
  return sjis_to_utf8(sjis);
}

int sink_screen(out_sink& s) {
  sink_cancel(s);
  s.target = out_target::screen;
  return 1;
}

int sink_printer(out_sink& s) {
  sink_cancel(s);
  s.target = out_target::printer;
  return dos_out_printer(s.file);
}

int sink_file(out_sink& s, const char* name, bool append) {
  sink_cancel(s);
  s.target = out_target::file;
  return append ? dos_out_append(s.file, name) : dos_out_create(s.file, name);
}

bool sink_put(out_sink& s, std::string_view sjis) {
  if (s.target == out_target::screen) {
    jprint(sink_screen_text(sjis).c_str());
    return true;
  }
  if (s.failed) return false;
  s.pending += sink_host_text(sjis, s.unmapped);
  return s.pending.size() < PIECE || flush(s);
}

int sink_finish(out_sink& s) {
  if (s.target == out_target::screen) return 1;
  bool ok = flush(s);
  if (!ok) {
    // The cancel clears failed and unmapped, so after -1 the sink can take a new target but the
    // count is gone.
    sink_cancel(s);
    return -1;
  }
  return dos_out_finish(s.file);
}

void sink_cancel(out_sink& s) {
  s.pending.clear();
  if (s.file.kind != dos_out_kind::none) dos_out_cancel(s.file);
  s.failed = false;
  s.unmapped = 0;
}
