// The key-field search and its add-when-missing.
#include "zor/search/find.h"

#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/search/index_internal.h"
#include "zor/search/textfind.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

constexpr const char* DIALOG = "7";  // the dialog's reverse video
constexpr int VALUE_MAX = 70;
constexpr int VALUE_COLUMN = 5;

int name_row(int i) { return 2 * i + 5; }
int value_row(int i) { return 2 * i + 6; }

std::vector<std::string> key_field_names() {
  std::vector<std::string> out;
  char** desc = igetdesc(rec.db, rec.index);
  for (int i = 0; desc && desc[i]; ++i) out.emplace_back(desc[i]);
  return out;
}

void draw_dialog(const std::vector<std::string>& keys) {
  for (int row = 1; row <= 4; ++row) draw_bar(row, DIALOG, 0, "");
  draw_coloured(TAG2, 0, 1, "【ｷｰ･ﾌｨｰﾙﾄﾞによる検索】");
  draw_coloured(DIALOG, 0, 2, "※ｷｰ･ﾌｨｰﾙﾄﾞをひとつ以上設定しているときは、多重検索となります");
  null_color();
  int n = static_cast<int>(keys.size());
  draw_clear_rows(name_row(0), value_row(n - 1) + 1);
  for (int k = 0; k < n; ++k) {
    std::string text = "(" + std::to_string(k + 1) + ") " + keys[static_cast<std::size_t>(k)];
    draw_text(0, name_row(k), draw_fit(text, static_cast<std::size_t>(WIDTH_X - 1), 0));
  }
}

// One value per key field; false when a value was left empty.
bool read_values(int n, std::vector<std::string>& values) {
  for (int i = 0; i < n; ++i) {
    draw_text(VALUE_COLUMN - 1, value_row(i), ">");
    char buf[VALUE_MAX + 1] = {};
    line_input(buf, sizeof buf, VALUE_COLUMN, value_row(i), 0, nullptr, 0);
    if (!buf[0]) return false;
    values.emplace_back(buf);
  }
  return true;
}

std::vector<const char*> pointers(const std::vector<std::string>& values) {
  std::vector<const char*> out;
  for (const std::string& v : values) out.push_back(v.c_str());
  out.push_back(nullptr);
  return out;
}

// The value less its last character (a double-byte one whole).
std::string less_last_character(const std::string& value) {
  return value.substr(0, sjis_prev_start(value, value.size()));
}

// 2 found (the index on the record), 3 not found, -1 an engine failure.
int search(const std::vector<std::string>& values) {
  if (ifindhead(rec.db, rec.index) == -1) return -1;
  int r = ifindkey(rec.db, rec.index, pointers(values).data());
  if (r != 3) return r;
  std::vector<std::string> shorter;
  for (const std::string& v : values) shorter.push_back(less_last_character(v));
  r = ipartialmatch(rec.db, rec.index, pointers(shorter).data());
  if (r == 1) return 2;
  if (r == -1 && rec.index->position_status != -3) return -1;
  return 3;
}

// The message after the last value typed.
void after_values(const std::vector<std::string>& values, const char* colour, const char* text) {
  int last = static_cast<int>(values.size()) - 1;
  int x = VALUE_COLUMN + static_cast<int>(values.back().size());
  if (x + 3 + static_cast<int>(std::string_view(text).size()) > WIDTH_X) x = VALUE_COLUMN;
  draw_text(x, value_row(last), "   ");
  draw_coloured(colour, x + 3, value_row(last), text);
  null_color();
}

bool every_field_shown() {
  if (!rec.form_desc) return false;
  for (const s_form_field& f : rec.form_desc->ff)
    if (f.dsp_line == -1) return false;
  return true;
}

void make_current(int field) {
  for (int pos = 0; pos < rec.nfield; ++pos) {
    if (rec.arrange[pos] == field) rec.current_field = pos;
  }
  ff_fresh();
}

// A record holding the value in the key field, added, committed and shown
// on the form: 9, 0 not added (a field is not shown), -1 the add failed.
int add_record(const std::string& key_field, const std::string& value) {
  if (!every_field_shown()) return 0;
  int n = rec.db->field_count;
  std::vector<std::string> values(static_cast<std::size_t>(n));
  int field = -1;
  for (int i = 0; i < n; ++i) {
    if (!sjis_equal_nocase(rec.db->field_names[static_cast<std::size_t>(i)], key_field)) continue;
    values[static_cast<std::size_t>(i)] = value;
    field = i;
  }
  std::vector<const char*> p = pointers(values);
  int r = iaddrec(rec.db, rec.index, p.data(), n);
  if (r == 1) r = icommit_db(rec.db);
  if (r != 1) {
    std::string text = std::string("  登録できませんでした ") + isammsg(isam_errno);
    jprint(text.c_str());
    getkey();
    return -1;
  }
  if (rec.form_desc) rec.form_desc->no_data_flag = 0;
  top_bottom_write();
  pause_shown(1);
  // The index is on the new record: into the record buffer and onto the
  // whole screen (the dialog covered the form), so that the editor that
  // follows works on it.
  if (recover_dsp() == -1) return -1;
  if (field >= 0) make_current(field);
  return 9;
}

int not_found(int kind, const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  after_values(values, "", "ありませんでした");
  if (ifindhead(rec.db, rec.index) == -1) return -1;
  if (kind == 1 && keys.size() == 1) {
    int r = add_record(keys[0], values.back());
    if (r != 0) return r;
  }
  pause_shown(1);
  return 0;
}

}  // namespace

int find(int kind, int* count) {
  std::vector<std::string> keys = key_field_names();
  int n = static_cast<int>(keys.size());
  if (count) *count = n;
  if (n == 0 || rec.index->index_nbr == 0) {
    dsp_msg("ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは検索できません", 1, 1, 1);
    return 0;
  }
  draw_dialog(keys);
  std::vector<std::string> values;
  bool typed = read_values(n, values);
  if (!typed) return kind == 15 && !values.empty() ? 1 : 0;
  sh.macro_found_flag = 0;
  int r = search(values);
  if (r == -1) return -1;
  int result = 1;
  if (r == 2) {
    sh.macro_found_flag = 1;
    after_values(values, TAG2, "みつけました!!");
    pause_shown(1);
  } else {
    result = not_found(kind, keys, values);
  }
  if (kind == 15) return result == -1 ? -1 : 1;
  // Not found, the index is on its first record: the form shows it (the
  // selection mode then gives back only the dialog's rows).
  if (result == 0 && dsp_current_record() == -1) return -1;
  return result;
}

void find_install() {
  textfind_install();
  hooks.find = [](int kind) {
    int count = 0;
    return find(kind, &count);
  };
}
