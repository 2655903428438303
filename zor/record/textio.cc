// Edit mode's text files: a file inserted at the cursor, the block or the
// field written out, the date and time stamp; and the small helpers the
// block commands share with them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos/outfile.h"
#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/outsink.h"
#include "zor/record/display.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/record/recfile.h"
#include "zor/record/recfile_internal.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"

namespace recfile {

int paste(const std::string& bytes, bool cursor_after) {
  s_form_field* x = rec.ff;
  if (!x || x->dsp_line < 0 || bytes.empty()) return bytes.empty() ? 1 : -1;
  char* cp = x->cp;
  int n = static_cast<int>(bytes.size());
  if (insert_text(cp, n) != 1) return -1;
  std::memcpy(cp, bytes.data(), bytes.size());
  x->cp = cursor_after ? cp + n : cp;
  check_down();
  return 1;
}

void redraw_windows() {
  if (!rec.form_desc) return;
  s_form_field* keep = rec.ff;
  for (s_form_field& x : rec.form_desc->ff) {
    if (x.dsp_line < 0) continue;
    rec.ff = &x;
    window_show(rec.text_ptr[x.dsp_line], x.line);
  }
  rec.ff = keep;
  if (rec.ff && rec.ff->dsp_line >= 0) jump_cur_cp();
}

void redraw_edit_screen() { edit_redraw(); }

std::string ask_file_name(const char* prompt, int column, int size, int redraw) {
  clear_line(1);
  locate(0, 1);
  jprint(prompt);
  size = std::max(1, std::min(size, WIDTH_X - 1 - column));
  char buf[82] = {};
  int k = line_input(buf, size + 1, column, 1, 1, "*.*", redraw);
  return k == KEY_ESC ? std::string() : std::string(buf);
}

}  // namespace recfile

namespace {

constexpr char GETA[] = "\x81\xAC";

// Text of a file as the record buffer holds it: line ends as NUL, the
// bytes NUL and 0xFF (which the buffer cannot hold in a text) as 〓.
std::string memory_form(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += '\0';
    else if (c == '\0' || static_cast<unsigned char>(c) == 0xFF) out += GETA;
    else out += c;
  }
  return out;
}

// The inserted text of a fixed-length field cut after the field's rows of
// lines, counted from the field's start.
void cut_to_rows(std::string& text, const s_form_field& x) {
  long before = std::count(x.fdata, x.cp, '\0');
  long allowed = std::max(1L, static_cast<long>(x.field_line) - before);
  std::size_t at = 0;
  for (long n = 0; n < allowed; ++n) {
    std::size_t nul = text.find('\0', at);
    if (nul == std::string::npos) return;
    if (n + 1 == allowed) {
      text.resize(nul);
      return;
    }
    at = nul + 1;
  }
}

// The room the current field has for an inserted text (the buffer's
// capacity rule and the field's).
long insert_room() {
  const s_form_field& x = *rec.ff;
  long used = rec.last_text - rec.buffer;
  long room = cfg.BUFFER_AREA - rec.nfield - used - 2;
  return std::min(room, static_cast<long>(x.field_size) - static_cast<long>(x.text_size) - 1);
}

// What a block or the field gives a file: every NUL as a line feed.
std::string file_form(const char* from, const char* to) {
  std::string out(from, static_cast<std::size_t>(to - from));
  std::replace(out.begin(), out.end(), '\0', '\n');
  return out;
}

// The block when one is marked in one field, else the whole current field.
std::string text_to_write() {
  const s_form_field& x = *rec.ff;
  if (blk_begin && blk_end && blk_begin != blk_end) {
    const char* lo = std::min(blk_begin, blk_end);
    const char* hi = std::max(blk_begin, blk_end);
    return file_form(lo, hi);
  }
  return file_form(x.fdata, x.fdata + x.text_size);
}

// Opens the file the text goes to (asking before appending or replacing
// an existing one): 1, 0 the user would not, -1 it cannot be opened.
int open_for_writing(out_sink& s, const std::string& name) {
  switch (dos_device(name.c_str())) {
    case dos_device_kind::con: return sink_screen(s);
    case dos_device_kind::prn: return sink_printer(s);
    case dos_device_kind::nul: return sink_file(s, name.c_str(), false);
    case dos_device_kind::none: break;
  }
  if (!dos_out_replaces(name.c_str())) return sink_file(s, name.c_str(), false);
  int a = yes_no("同名ﾌｧｲﾙがあります｡追加出力", 1, 0, 1);
  clear_line(1);
  if (a == 'Y') return sink_file(s, name.c_str(), true);
  a = yes_no("上書き", 1, 0, 1);
  clear_line(1);
  return a == 'Y' ? sink_file(s, name.c_str(), false) : 0;
}

}  // namespace

void text_read() {
  if (!rec.ff || rec.ff->dsp_line < 0) return;
  fep_off();
  std::string name = recfile::ask_file_name("入力するﾌｧｲﾙ名:", 15, 30, 1);
  clear_line(1);
  if (name.empty()) return;
  long room = insert_room();
  if (room <= 3) {
    dsp_msg("入力ﾊﾞｯﾌｧがいっぱいです", 1, 1, 1);
    return;
  }
  std::string text;
  long bad_line = 0;
  text_status st = dos_read_text(name.c_str(), text, &bad_line);
  if (st == text_status::bad_char) {
    char note[120];
    std::snprintf(note, sizeof note, "%ld行目にシフトJISで表せない文字があります", bad_line);
    dsp_msg(note, 1, 2, 1);
    return;
  }
  if (st != text_status::ok) {
    dsp_msg("ファイルがオープンできません", 1, 1, 1);
    return;
  }
  text = memory_form(text);
  if (static_cast<long>(text.size()) >= room) {
    text.resize(sjis_cut(text, static_cast<std::size_t>(room)));
    if (rec.ff->scroll_switch) {
      dsp_msg("入力ﾊﾞｯﾌｧいっぱいまで読み込みました", 1, 2, 1);
    } else {
      cut_to_rows(text, *rec.ff);
      dsp_msg("固定長ﾌｨｰﾙﾄﾞのため、あふれたﾃﾞｰﾀを削除しました", 1, 2, 1);
    }
  }
  recfile::paste(text, false);
}

void text_write() {
  if (!rec.ff) return;
  fep_off();
  std::string name = recfile::ask_file_name("出力するﾌｧｲﾙ名:", 15, 30, 1);
  clear_line(1);
  if (name.empty()) return;
  out_sink s;
  int r = open_for_writing(s, name);
  if (r == 0) return;
  if (r != 1) {
    dsp_msg("ファイルがオープンできません", 1, 1, 1);
    return;
  }
  bool screen = s.target == out_target::screen;
  if (screen) {
    clear_line(1);
    locate(0, 2);
  }
  sink_put(s, text_to_write());
  bool ok = sink_finish(s) == 1;
  dsp_msg(ok ? "書き込み完了（何かｷｰを押してください）" : "ディスクがいっぱいか、書き込みエラー", 1, -1, 1);
  if (screen) recfile::redraw_edit_screen();
}

std::string time_stamp(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%2d/%2d  %2d:%2d:%2d", (t.tm_year + 1900) % 100, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(buf, 18);
}

void do_timeset() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  recfile::paste(time_stamp(t), true);
}
