// The frame of the record screen: title row, mode label, tag rows, bar.
#include "zor/record/frame.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"

// Draws the fixed parts of the record screen from rec and cfg: the title row, the tag rows and the
// bar line. gamen points rec.ff at each shown field in turn, lets dsp_pre_tag and dsp_tag draw its
// tag row, then gives form_bar the row below the last one. file_name_dsp notes in ident_locate
// whether the title row holds the mark string; form_bar reads it, so the title row has to be drawn
// first.
const char* kemino = " (Linux) ";
int ident_locate = 0;
int file_name_column = 80;

namespace {

std::string base_name(const std::string& dos) {
  std::size_t slash = dos.find_last_of("\\/:");
  return slash == std::string::npos ? dos : dos.substr(slash + 1);
}

int columns(const std::string& s) { return static_cast<int>(s.size()); }

// Both halves of a double-byte character or nothing: at most max bytes.
std::string cut(const std::string& s, int max) { return max <= 0 ? std::string() : s.substr(0, sjis_cut(s, max)); }

}  // namespace

void file_name_dsp() {
  if (!rec.db) return;
  std::string name = cut(base_name(rec.db->data_filename), 80);
  std::string index = rec.index ? rec.index->index_name : std::string();
  // 16 is "File(n):" with 8 columns, " Index:" with 7 and one spare. At WIDTH_X 80 a name of 8 and
  // an index of 6 give a = 50. The mark string fills columns 37 to 45, so it needs a >= 46.
  int a = WIDTH_X - (columns(name) + columns(index) + 16);
  ident_locate = 0;
  if (a >= 46) {
    locate(37, 0);
    jprint("\x1b[K");
    color(TAG5);
    jprint(kemino);
    null_color();
    ident_locate = 1;
  }
  if (a < 0) {  // names longer than the row: the index name gives way
    // a is negative here, so adding it shortens the index: name 60 and index 30 at WIDTH_X 80 give
    // a = -26 and leave 4 bytes. cut may drop one more to keep a double-byte character whole,
    // hence a is worked out again.
    index = cut(index, columns(index) + a);
    a = WIDTH_X - (columns(name) + columns(index) + 16);
    a = std::max(a, 0);
  }
  file_name_column = a;
  locate(a, 0);
  color(TAG5);
  char num[32];
  std::snprintf(num, sizeof num, "File(%d):", rec.form_no + 1);
  jprint(num);
  null_color();
  jprint(name.c_str());
  color(TAG5);
  jprint(" Index:");
  null_color();
  jprint(index.c_str());
}

void dsp_sentaku(int flag) {
  locate(0, 0);
  color(flag ? TAG11 : TAG2);
  jprint(flag ? "一 覧" : "選 択");
  null_color();
  jprint("     ");
  color(TAG5);
  jprint("《ＺＯＲ ");
  jprint(ZOR_VERSION);
  jprint("》(^J = HELP)");
  null_color();
  if (hooks.dsp_kensaku) hooks.dsp_kensaku(hooks.filter_on && hooks.filter_on() ? 1 : 0);
}

void add_ami() {
  // No pass at 80 columns or fewer; 100 columns give ten more pieces.
  for (int i = 0; i < (WIDTH_X - 80) / 2; ++i) jprint(cfg.ami_no_moto_org.c_str());
}

void dsp_pre_tag() {
  s_form_field* x = rec.ff;
  if (!x || x->dsp_line < 1) return;
  locate(0, x->dsp_line - 1);
  if (x->scroll_switch) {
    color(TAG8);
    jprint(cfg.ami_no_moto_org.c_str());
  } else {
    color(TAG9);
    jprint(cfg.mark.c_str());
  }
  color(TAG8);
  jprint(rec.ami.c_str());
  add_ami();
  null_color();
}

void dsp_tag(int highlight) {
  s_form_field* x = rec.ff;
  if (!x || x->dsp_line < 1) return;
  locate(4, x->dsp_line - 1);
  color(highlight ? TAG6 : TAG7);
  jprint(x->tag);
  // The blanks take the tag's colour, so a short name still gets a 12-column label; a longer one
  // is printed whole.
  if (x->tag_len < 12) jprint(std::string(static_cast<std::size_t>(12 - x->tag_len), ' ').c_str());
  null_color();
}

void dsp_bar_line(int row) {
  locate(0, row);
  color(TAG8);
  jprint(rec.ami.c_str());
  jprint(cfg.ami_no_moto_org.c_str());
  add_ami();
  null_color();
}

int gamen(int current, int frame) {
  if (!rec.form_desc) return 1;
  s_form_field* keep = rec.ff;
  int bar_row = -1;
  for (int pos = 0; pos < rec.nfield; ++pos) {
    s_form_field& x = rec.form_desc->ff[static_cast<std::size_t>(rec.arrange[pos])];
    x.triangle = 0;
    if (x.dsp_line < 0) continue;
    rec.ff = &x;
    dsp_pre_tag();
    dsp_tag(pos == current);
    bar_row = x.max_next_line;
  }
  rec.ff = keep;
  if (!frame) return 1;
  // With no field shown the bar goes to row 2, where the first tag row would stand.
  form_bar(bar_row < 0 ? 2 : bar_row);
  if (rec.now_edit == 0 || rec.now_edit == 4) return key_tool('S');
  return 1;
}

void form_bar(int row) {
  dsp_bar_line(row);
  if (rec.form_desc && rec.form_desc->hidden_fields > 0) {
    char note[48];
    std::snprintf(note, sizeof note, " 画面外%d項目 ", rec.form_desc->hidden_fields);
    locate(60, row);
    color(TAG9);
    jprint(note);
  } else if (!cfg.FUNC && !ident_locate) {
    locate(60, row);
    jprint(" ");
    jprint(kemino);
  }
  null_color();
}
