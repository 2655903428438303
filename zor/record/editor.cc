// The external editor and the record text file read back; the single
// record written out (W) and read in (N).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/child.h"
#include "platform/dos/outfile.h"
#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/outsink.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/record/layout.h"
#include "zor/record/recfile.h"
#include "zor/record/recfile_internal.h"
#include "zor/record/rectext.h"
#include "zor/record/textbuf.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"

using recfile::ask_file_name;

namespace {

// Results of reading the editor's file back beyond get_outdata's own.
constexpr int READ_TOO_LONG = -9;  // more than the record buffer takes (edit mode)
constexpr int READ_BAD_CHAR = -11; // a character Shift-JIS cannot hold

std::vector<std::string_view> views(const std::vector<std::string>& v) {
  return std::vector<std::string_view>(v.begin(), v.end());
}

// ---- the record's values

// The current record of the current index read whole, one value per field
// (a field the stored record lacks is empty); false when there is none.
bool record_values(std::vector<std::string>& out) {
  if (!rec.db || !rec.index || rec.index->position_status != 1) return false;
  int len = 0;
  if (igetreclen(rec.db, rec.index, &len) != 1 || len < 0) return false;
  std::vector<char> buf(static_cast<std::size_t>(len) + 1, '\0');
  std::vector<char*> f(static_cast<std::size_t>(rec.nfield) + 1, nullptr);
  if (igetrec(rec.db, rec.index, f.data(), buf.data(), len + 1) != 1) return false;
  out.clear();
  for (int k = 0; k < rec.nfield; ++k) out.emplace_back(f[static_cast<std::size_t>(k)] ? f[static_cast<std::size_t>(k)] : "");
  return true;
}

// ---- ZOR.TMP

// A file's time (to the nanosecond), size and bytes; ok false when it is
// no regular file that can be read.
struct file_mark {
  bool ok = false;
  timespec mtime{};
  off_t size = 0;
  std::string bytes;
};

file_mark mark_of(const std::string& path) {
  file_mark m;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return m;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    m.mtime = st.st_mtim;
    m.size = st.st_size;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) m.bytes.append(buf, static_cast<std::size_t>(n));
    m.ok = n == 0;
  }
  ::close(fd);
  return m;
}

bool same_file(const file_mark& a, const file_mark& b) {
  return a.ok == b.ok && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.size == b.size && a.bytes == b.bytes;
}

// ZOR.TMP made new with the bytes: owner-only, never through a link, an
// old one of this user removed first. 0; 1 it cannot be made; 2 writing
// failed (nothing is left then).
int make_work_file(const std::string& path, const std::string& bytes) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && st.st_uid == ::getuid()) ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = ::close(fd) == 0 && done == bytes.size();
  if (!ok) ::unlink(path.c_str());
  return ok ? 0 : 2;
}

std::string shown_name(const std::string& host_path) { return host_to_sjis(host_path); }

// ---- the editor's command

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The editor's argument vector for the file (host strings): the E=
// setting's program when it is there, else $VISUAL, $EDITOR, vi. `tried`
// names the program looked for first. Empty when none is found.
std::vector<std::string> editor_argv(const std::string& file, std::string& tried) {
  std::vector<std::string> e = words(cfg.command);
  tried = e.empty() ? std::string("vi") : e[0];
  if (!e.empty()) {
    std::string program = dos_find_program(e[0].c_str());
    if (!program.empty()) {
      std::vector<std::string> argv{program};
      for (std::size_t i = 1; i < e.size(); ++i) argv.push_back(sjis_to_host(e[i]));
      argv.push_back(file);
      for (const std::string& w : words(cfg.command2)) argv.push_back(sjis_to_host(w));
      return argv;
    }
  }
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    std::vector<std::string> w = words(v ? v : "");
    if (w.empty()) continue;
    std::string program = dos_find_program(host_to_sjis(w[0]).c_str());
    if (program.empty()) continue;
    w[0] = program;
    w.push_back(file);
    return w;
  }
  std::string vi = dos_find_program("vi");
  if (vi.empty()) return {};
  return {vi, file};
}

constexpr int EDITOR_NOT_STARTED = -1, EDITOR_PAGE_NOT_SAVED = -2, EDITOR_PAGE_NOT_LOADED = -3;

// Runs the editor on ZOR.TMP with the terminal given to it: its exit code,
// or one of the EDITOR_ results.
int run_editor(std::string& tried) {
  std::vector<std::string> argv = editor_argv(cfg.tmp_file, tried);
  if (argv.empty()) return EDITOR_NOT_STARTED;
  if (hooks.before_child && !hooks.before_child()) return EDITOR_PAGE_NOT_SAVED;
  jprint("\x1b[2J\x1b[;H");
  cursor_on();
  int code = dos_spawn_argv(argv);
  bool loaded = !hooks.after_child || hooks.after_child();
  cursor_off();
  if (!loaded) return EDITOR_PAGE_NOT_LOADED;
  return code < 0 ? EDITOR_NOT_STARTED : code;
}

// ---- the editing session

struct editor_session {
  bool edit_mode = false;
  std::vector<rectext_field> fields;
  rectext_style style;
  std::vector<std::string> original;    // the record's values
  std::vector<std::string> as_written;  // what ZOR.TMP gives back when nobody changes it
  file_mark before;                     // ZOR.TMP before the last run of the editor
  bool keep_file = false;               // the edit could not be used: ZOR.TMP stays
  long bad_line = 0;
  long bytes_read = 0;
};
editor_session es;

void session_start(bool edit_mode) {
  es = editor_session{};
  es.edit_mode = edit_mode;
  es.fields = rectext_fields();
  es.style = rectext_settings();
}

// The number of fields the host encoding cannot carry exactly (their
// as_written value differs from the stored one).
int lossy_fields() {
  int n = 0;
  for (std::size_t k = 0; k < es.original.size(); ++k)
    if (k >= es.as_written.size() || es.as_written[k] != rectext_value(es.original[k])) ++n;
  return n;
}

// Writes ZOR.TMP for the session's record: true when the editor can start.
bool write_work_file() {
  std::string bytes = text_encode(rectext_write(views(es.original), es.fields, es.style, true));
  std::string back;
  if (!text_decode(bytes, back) || rectext_read(back, es.fields, es.style, false, es.as_written) != RECTEXT_OK)
    es.as_written.clear();
  int r = make_work_file(cfg.tmp_file, bytes);
  if (r == 1) {
    std::string text = "[" + shown_name(cfg.tmp_file) + "] ファイルがオープンできません";
    dsp_msg(text.c_str(), 1, 2, 1);
    return false;
  }
  if (r == 2) {
    dsp_msg("ディスクがいっぱいか、書き込みエラー", 1, 2, 1);
    return false;
  }
  if (int n = lossy_fields()) {
    char text[160];
    std::snprintf(text, sizeof text, "表示できない文字を〓で書いたﾌｨｰﾙﾄﾞ: %d (変えなければそのまま残ります)", n);
    dsp_msg(text, 1, -1, 1);
  }
  es.before = mark_of(cfg.tmp_file);
  return true;
}

// The fields read back from the file's bytes, applied: 1 (also when
// nothing changed), RECTEXT_FEW_SEPARATORS, READ_BAD_CHAR, READ_TOO_LONG,
// -4 the new record could not be added (the old one stays).
int read_back(const std::string& bytes) {
  std::string text;
  if (!text_decode(bytes, text, &es.bad_line)) return READ_BAD_CHAR;
  es.bytes_read = static_cast<long>(text.size());
  std::vector<std::string> values;
  if (rectext_read(text, es.fields, es.style, false, values) != RECTEXT_OK) return RECTEXT_FEW_SEPARATORS;
  // A field read back as it was written keeps its stored bytes.
  for (std::size_t k = 0; k < values.size() && k < es.as_written.size() && k < es.original.size(); ++k)
    if (values[k] == es.as_written[k]) values[k] = es.original[k];
  if (values == es.original) return 1;
  if (es.edit_mode) {
    if (!load_values(values)) return READ_TOO_LONG;
    tb.IS_MODIFIED = 1;
    rec.blk_flag = 0;
    blk_begin = blk_end = nullptr;
    return 1;
  }
  std::vector<const char*> p;
  for (const std::string& v : values) p.push_back(v.c_str());
  p.push_back(nullptr);
  int r = replace_record(p.data());
  if (r == -1) return -4;
  es.original = values;
  return 1;
}

// The reason on a cleared screen, then the way back to the editor; waits
// for a key.
void back_to_the_editor(const std::string& reason) {
  draw_clear_screen();
  locate(0, 0);
  jprint(reason.c_str());
  jprint("もういちどエディターにもどります。\r\n\r\n実行を中止させるときは、ファイルを書き換えずにエディターを終了\r\n"
         "させてください。（何かキーを押してください。）\r\n");
  getkey();
}

// True when the editor is to run again on the file.
bool retry_after(int r) {
  char text[200];
  if (r == RECTEXT_FEW_SEPARATORS)
    std::snprintf(text, sizeof text, "\r\n読み込んだ[%lX ﾊﾞｲﾄ]のデータ中のセパレーターが足りませんでした。\n\r", es.bytes_read);
  else if (r == READ_BAD_CHAR)
    std::snprintf(text, sizeof text, "\r\n読み込んだデータの%ld行目にシフトJISで表せない文字がありました。\r\n", es.bad_line);
  else if (r == READ_TOO_LONG)
    std::snprintf(text, sizeof text, "\r\n読み込んだ[%lX ﾊﾞｲﾄ]のデータがﾚｺｰﾄﾞ領域に入りきりませんでした。\r\n", es.bytes_read);
  else
    return false;
  back_to_the_editor(text);
  return true;
}

// The editor ended without a usable result: the user is told.
void editor_failed(int code, const std::string& tried, bool changed) {
  char text[200];
  if (code == EDITOR_NOT_STARTED)
    std::snprintf(text, sizeof text, "エディター[%s]を起動できません。ﾚｺｰﾄﾞはそのままです", tried.c_str());
  else
    std::snprintf(text, sizeof text, "エディターが終了ｺｰﾄﾞ%dで終わりました。ﾚｺｰﾄﾞはそのままです", code);
  dsp_msg(text, 1, -1, 1);
  es.keep_file = changed;
}

void session_end() {
  if (es.keep_file) {
    std::string text = "編集したﾌｧｲﾙを残しました: " + shown_name(cfg.tmp_file);
    dsp_msg(text.c_str(), 1, -1, 1);
  } else {
    ::unlink(cfg.tmp_file.c_str());
  }
  cursor_off();
}

void report_unmapped(long unmapped) {
  if (unmapped <= 0) return;
  char text[120];
  std::snprintf(text, sizeof text, "〓で書いた文字: %ld (ｼﾌﾄJISで書くには ZOR_CHARSET=SJIS)", unmapped);
  dsp_msg(text, 1, -1, 1);
}

// ---- N: a text file as a new record

int import_file() {
  std::string name = ask_file_name("ﾚｺｰﾄﾞ登録するﾃｷｽﾄﾌｧｲﾙ名 :", 25, 30, 1);
  if (name.empty()) {
    clear_line(1);
    return -8;
  }
  std::string text;
  long bad_line = 0;
  text_status st = dos_read_text(name.c_str(), text, &bad_line);
  if (st == text_status::bad_char) {
    char note[160];
    std::snprintf(note, sizeof note, "%ld行目にシフトJISで表せない文字があります", bad_line);
    dsp_msg(note, 1, 2, 1);
  }
  if (st != text_status::ok) return -3;
  std::size_t room = static_cast<std::size_t>(std::max(cfg.BUFFER_AREA - 1, 0));
  if (text.size() > room) {
    text.resize(sjis_cut(text, room));
    char note[120];
    std::snprintf(note, sizeof note, "ﾚｺｰﾄﾞデータを最大容量[%zX] ﾊﾞｲﾄまで読み込みました", text.size());
    dsp_msg(note, 1, 3, 1);
  }
  std::vector<std::string> values;
  if (rectext_read(text, rectext_fields(), rectext_settings(), true, values) != RECTEXT_OK) return -2;
  std::vector<const char*> p;
  for (const std::string& v : values) p.push_back(v.c_str());
  p.push_back(nullptr);
  int r = add_new_record(p.data());
  return r == 1 ? 1 : r == 0 ? -8 : -4;
}

// ---- W: the output

int open_output(out_sink& s, const std::string& name) {
  switch (dos_device(name.c_str())) {
    case dos_device_kind::con:
      draw_clear_screen();
      locate(0, 0);
      return sink_screen(s);
    case dos_device_kind::prn: return sink_printer(s);
    case dos_device_kind::nul: return sink_file(s, name.c_str(), false);
    case dos_device_kind::none: break;
  }
  if (dos_out_replaces(name.c_str())) {
    dsp_msg("追加出力", 1, 1, 1);
    return sink_file(s, name.c_str(), true);
  }
  return sink_file(s, name.c_str(), false);
}

}  // namespace

int editor_input(int from_mode) {
  session_start(from_mode == -10);
  if (es.edit_mode) es.original = field_values();
  else if (!record_values(es.original)) return 1;
  if (!write_work_file()) return 1;
  int result = 1;
  for (;;) {
    std::string tried;
    int code = run_editor(tried);
    if (code == EDITOR_PAGE_NOT_SAVED || code == EDITOR_PAGE_NOT_LOADED) {
      result = -1;
      break;
    }
    file_mark after = mark_of(cfg.tmp_file);
    bool changed = !same_file(es.before, after);
    if (code != 0) {
      editor_failed(code, tried, changed);
      break;
    }
    if (!changed) break;  // left without a change: nothing to read
    es.before = after;
    if (!after.ok) {
      std::string text = "[" + shown_name(cfg.tmp_file) + "]の読み込みに失敗しました";
      dsp_msg(text.c_str(), 1, 2, 1);
      break;
    }
    int r = read_back(after.bytes);
    if (retry_after(r)) continue;
    if (r == -4) {
      dsp_msg("カレントﾚｺｰﾄﾞの書き換えに失敗しました", 1, 2, 1);
      es.keep_file = true;
    }
    break;
  }
  session_end();
  return result;
}

int get_outdata(int mode) {
  if (!rec.db || !rec.index || !rec.form_desc) return -3;
  if (mode == -7) return import_file();
  if (mode != -6 && mode != -10) return -8;
  if (es.fields.empty() || es.edit_mode != (mode == -10)) {  // no session of this kind: take the record as it is
    session_start(mode == -10);
    if (es.edit_mode) es.original = field_values();
    else (void)record_values(es.original);
  }
  file_mark m = mark_of(cfg.tmp_file);
  if (!m.ok) return -3;
  int r = read_back(m.bytes);
  return r == READ_BAD_CHAR || r == READ_TOO_LONG ? -3 : r;
}

int cur_rec_copy(int flag) {
  if (!rec.db || !rec.index || !rec.form_desc) return 0;
  std::string name = ask_file_name("【ﾚｺｰﾄﾞの外部出力】このﾚｺｰﾄﾞを出力するﾌｧｲﾙ名(画面=[con]):", 57, 30, flag);
  if (name.empty() || name[0] == ' ') {
    clear_line(1);
    return 0;
  }
  int headers = yes_no("ｾﾊﾟﾚｰﾀｰをつけますか", 1, 0, 0);
  clear_line(1);
  std::vector<std::string> values;
  if (!record_values(values)) return 0;
  out_sink s;
  if (open_output(s, name) != 1) {
    dsp_msg("ファイルがオープンできません", 1, 2, 1);
    return -1;
  }
  std::string text = rectext_write(views(values), rectext_fields(), rectext_settings(), headers == 'Y');
  if (s.target == out_target::printer) text += '\f';
  sink_put(s, text);
  long unmapped = s.unmapped;
  bool screen = s.target == out_target::screen;
  if (sink_finish(s) != 1) {
    dsp_msg("ディスクがいっぱいか、書き込みエラー", 1, -1, 1);
    return screen && recover_dsp() == -1 ? -1 : 1;
  }
  if (screen) {
    draw_text(0, MAX_Y_SIZE + 1, "★なにかキーを押してください");
    getkey();
    return recover_dsp() == -1 ? -1 : 1;
  }
  dsp_msg("ﾌｧｲﾙの書き込み完了", 1, 1, 1);
  report_unmapped(unmapped);
  return 1;
}

void recfile_install() {
  es = editor_session{};
  hooks.editor_input = editor_input;
  hooks.get_outdata = get_outdata;
  hooks.cur_rec_copy = cur_rec_copy;
  hooks.re_init = re_init;
  hooks.single_field = single_field;
  hooks.block_command = block_command;
  hooks.quick_command = quick_command;
  // The several-database module asks for applied (1) or not (0); a stored
  // layout that does not fit has had its note and counts as none.
  hooks.call_redsp = [](int flag) { return call_redsp(flag) == 1 ? 1 : 0; };
}
