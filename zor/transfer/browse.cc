// L: the continuous output of the current index's records.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/outsink.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/command.h"
#include "zor/shell/base/config.h"
#include "zor/transfer/format.h"
#include "zor/transfer/internal.h"
#include "zor/transfer/transfer.h"

using namespace transfer;

namespace {

// A number from lo to hi typed after the question on the message line,
// asked again until it is one; -1 when the answer is empty or ESC.
long ask_number(const char* question, long lo, long hi) {
  for (;;) {
    std::string text;
    if (!ask_line(question, 10, static_cast<int>(std::strlen(question)), nullptr, text) || text.empty())
      return -1;
    long n = text_decimal(text);
    if (n >= lo && n <= hi) return n;
  }
}

struct choices {
  out_format format = OUT_DATA;
  int start = 1;
  int end = 1;
  long limit = LONG_MAX;
};

bool ask_choices(choices& c) {
  long f = ask_number("出力の形式 :(1)データのみ(2)ケミノ形式(3)CSV形式(4)表計算用CSV :", 1, 4);
  if (f < 0) return false;
  long s = ask_number("出力の開始位置 :(1)先頭より(2)カレント位置より :", 1, 2);
  if (s < 0) return false;
  long e = ask_number("出力の終了位置 : (1)最後まで(2)１レコードだけ(3)指定レコード数 :", 0, 3);
  if (e < 0) return false;
  c.format = static_cast<out_format>(f);
  c.start = static_cast<int>(s);
  c.end = static_cast<int>(e);
  if (e == 2) c.limit = 1;
  if (e == 3) {
    c.limit = ask_number("レコード数 :", 1, 999999999);
    if (c.limit < 0) return false;
  }
  return true;
}

// The fields written, in order: every field in field order for the batch
// form; else the form's shown fields in display order, with those that are
// off the screen only because the terminal is too small for the form.
std::vector<int> written_fields(out_format format) {
  std::vector<int> out;
  const s_form& f = *rec.form_desc;
  int screen_hidden_from = f.nfields - f.hidden_fields;
  for (int pos = 0; pos < f.nfields; ++pos) {
    int field = format == OUT_BATCH ? pos : rec.arrange[pos];
    if (format == OUT_BATCH || f.ff[static_cast<std::size_t>(field)].dsp_line != -1 ||
        pos >= screen_hidden_from)
      out.push_back(field);
  }
  return out;
}

out_layout layout_for(const choices& c, const std::vector<int>& fields) {
  out_layout l;
  l.format = c.format;
  l.one_field = fields.size() == 1;
  l.one_variable = l.one_field && rec.form_desc->ff[static_cast<std::size_t>(fields[0])].scroll_switch;
  l.one_record = c.end == 2;
  l.db_name = rec.db->data_filename;
  for (int f : fields) {
    const s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(f)];
    l.names.emplace_back(x.tag ? std::string(x.tag, static_cast<std::size_t>(x.tag_len)) : "");
  }
  return l;
}

struct run_state {
  long written = 0;
  long unsafe = 0;        // batch records the loader would read differently
  long first_unsafe = 0;
  bool engine_failed = false;
  place last;             // the last record written
};

void note_unsafe(run_state& st, const std::vector<std::string_view>& texts) {
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!out_batch_unsafe(out_text(texts[k]), k + 1 == texts.size())) continue;
    if (st.unsafe++ == 0) st.first_unsafe = st.written;  // counted from 1
    return;
  }
}

void show_count(const out_sink& s, long n) {
  if (s.target == out_target::screen || (cfg.count_skip && n % 10 != 0)) return;
  locate(23, 1);
  dsp_count(static_cast<std::int32_t>(n));
}

// Writes the records from the current position: every record that passes
// the filter, up to the limit.
void write_records(out_sink& s, const out_layout& l, const std::vector<int>& fields, long limit,
                   run_state& st) {
  whole_record r;
  std::string text;
  std::vector<std::string_view> texts(fields.size());
  while (rec.index->position_status == 1 && st.written < limit && !s.failed) {
    if (passes()) {
      if (read_whole(rec.db, rec.index, r) != 1) {
        st.engine_failed = true;
        return;
      }
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const char* v = r.fields[static_cast<std::size_t>(fields[k])];
        texts[k] = v ? v : "";
      }
      text.clear();
      if (st.written > 0) out_separator(l, st.written, text);
      out_record(l, texts, text);
      sink_put(s, text);
      ++st.written;
      if (l.format == OUT_BATCH) note_unsafe(st, texts);
      st.last = place_here(rec.index);
      show_count(s, st.written);
      if (st.written >= limit) return;  // the output stops on the last record written
    }
    if (ifindnext(rec.db, rec.index) == -1) st.engine_failed = true;
  }
}

void report_notes(const out_sink& s, const run_state& st) {
  char text[120];
  if (s.unmapped > 0) {
    std::snprintf(text, sizeof text, "〓で書いた文字: %ld (ｼﾌﾄJISで書くには ZOR_CHARSET=SJIS)", s.unmapped);
    dsp_msg(text, 1, -1, 1);
  }
  if (st.unsafe > 0) {
    std::snprintf(text, sizeof text, "zorbatが区切りと読む文字列を含むﾚｺｰﾄﾞ: %ld件 (最初は%ld件目)", st.unsafe,
                  st.first_unsafe);
    dsp_msg(text, 1, -1, 1);
  }
}

// After a write error: the messages, and the last record written current.
int write_failed(out_sink& s, const run_state& st) {
  sink_cancel(s);
  dsp_msg("ディスクがいっぱいか、書き込みエラー", 1, -1, 0);
  dsp_msg("書き込み最終ﾚｺｰﾄﾞに移動します", 1, -1, 1);
  if (st.written > 0) place_go(rec.index, st.last);
  return 6;
}

// The output's destination for the typed name: 1, 0 (the user would not
// replace the file), -1 (it cannot be opened).
int open_sink(out_sink& s, const std::string& name) {
  switch (dos_device(name.c_str())) {
    case dos_device_kind::con: return sink_screen(s);
    case dos_device_kind::prn: return sink_printer(s);
    case dos_device_kind::nul: return sink_file(s, name.c_str(), false);
    case dos_device_kind::none: break;
  }
  if (dos_out_replaces(name.c_str()) && yes_no("既存のﾌｧｲﾙに上書き", 1, 0, 1) != 'Y') return 0;
  return sink_file(s, name.c_str(), false);
}

// The name typed; empty when the command is cancelled.
std::string ask_file() {
  std::string name;
  if (!ask_line("連続出力するファイル名(画面=[con]):", 31, 35, "*.*", name) || name[0] == ' ') return {};
  return name;
}

}  // namespace

int browse() {
  if (!rec.db || !rec.index || !rec.form_desc) return 1;
  std::string name = ask_file();
  if (name.empty()) {
    clear_line(1);
    return 1;
  }
  out_sink s;
  int opened = open_sink(s, name);
  if (opened == 0) {
    clear_line(1);
    return 1;
  }
  if (opened != 1) {
    dsp_msg("ファイルがオープンできません", 1, 2, 1);
    return -1;
  }
  choices c;
  if (!ask_choices(c)) {
    sink_cancel(s);
    clear_line(1);
    return 1;
  }
  std::vector<int> fields = written_fields(c.format);
  out_layout l = layout_for(c, fields);
  std::string text;
  out_opening(l, text);
  sink_put(s, text);
  if (c.start == 1 && ifindhead(rec.db, rec.index) == -1) return write_failed(s, {});
  if (c.limit > 10) dsp_msg("しばらくおまちください", 1, 0, 0);
  if (s.target == out_target::screen) {
    draw_clear_screen();
    locate(0, 0);
  }
  run_state st;
  write_records(s, l, fields, c.limit, st);
  // Past the end of the index: the last record written is where it stopped.
  if (rec.index->position_status != 1 && st.written > 0) place_go(rec.index, st.last);
  bool screen = s.target == out_target::screen;
  if (st.engine_failed) {
    sink_cancel(s);
    dsp_index_corrupt();
    return screen ? 5 : 6;
  }
  if (s.failed) return write_failed(s, st);
  if (screen) {
    draw_text(0, MAX_Y_SIZE + 1, "★なにかキーを押してください");
    getkey();
    return 5;
  }
  text.clear();
  out_closing(l, st.written, text);
  if (s.target == out_target::printer) text += '\f';
  sink_put(s, text);
  long unmapped = s.unmapped;
  if (sink_finish(s) != 1) return write_failed(s, st);
  s.unmapped = unmapped;
  dsp_msg("連続出力終了", 1, 2, 1);
  report_notes(s, st);
  return 6;
}
