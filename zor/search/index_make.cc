// Making an index: the key fields chosen by number, the order confirmed,
// the name asked, the index built by the engine with the running count.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/record/display.h"
#include "zor/record/fielddef.h"
#include "zor/record/form.h"
#include "zor/search/index_cmd.h"
#include "zor/search/index_internal.h"
#include "zor/shell/base/command.h"
#include "zor/shell/base/config.h"

namespace {

constexpr int MADE_INDEXES_MAX = 7;   // besides "Physical Index"
constexpr int LIST_TOP = 2;           // the field list starts here
constexpr int LIST_ROWS_MAX = 12;     // more fields go into columns
constexpr int LAST_QUESTION_ROW = 19; // the order question stays above the name
constexpr int NAME_ROW = 20;
constexpr int NAME_COLUMN = 18;
constexpr int KEYS_COLUMN = 48;
constexpr int ERROR_ROW = 12;

struct make_layout {
  int list_rows = 0;
  int prompt_row = 0;
  int error_row = 0;
  int chosen_row = 0;
  int chosen_rows = 0;
};

int field_count() { return rec.db ? rec.db->field_count : 0; }

const char* field_name(int i) { return rec.db->field_names[static_cast<std::size_t>(i)]; }

bool variable_field(int i) {
  field_def def;
  return !field_def_parse(field_name(i), def) || def.variable();
}

make_layout layout() {
  make_layout l;
  l.list_rows = std::max(1, std::min(field_count(), LIST_ROWS_MAX));
  l.prompt_row = LIST_TOP + l.list_rows + 1;
  l.chosen_row = l.prompt_row + 2;
  l.error_row = std::max(ERROR_ROW, l.chosen_row);
  l.chosen_rows = std::max(1, LAST_QUESTION_ROW - l.chosen_row);
  return l;
}

// The texts in columns of at most `rows` rows from row `top`, each in its
// colour: the rows used.
int draw_columns(const std::vector<std::string>& texts, const std::vector<const char*>& colours,
                 int top, int rows) {
  int n = static_cast<int>(texts.size());
  if (n == 0) return 0;
  int columns = (n + rows - 1) / rows;
  int width = WIDTH_X / columns;
  std::size_t room = static_cast<std::size_t>(columns > 1 ? width - 1 : width);
  for (int i = 0; i < n; ++i) {
    std::size_t k = static_cast<std::size_t>(i);
    draw_coloured(colours[k], (i / rows) * width, top + i % rows, draw_fit(texts[k], room, 0));
    null_color();
  }
  return std::min(n, rows);
}

void draw_fields(const make_layout& l) {
  std::vector<std::string> texts;
  std::vector<const char*> colours;
  for (int i = 0; i < field_count(); ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "(%02d)", i + 1);
    texts.push_back(number + std::string(field_name(i)));
    colours.push_back(variable_field(i) ? "" : TAG3);
  }
  draw_columns(texts, colours, LIST_TOP, l.list_rows);
}

// A part of the key text as a decimal number, as atoi reads it (leading
// blanks, a sign, the digits up to the first other byte); 0 for none.
long part_number(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  bool minus = i < part.size() && part[i] == '-';
  if (i < part.size() && (part[i] == '-' || part[i] == '+')) ++i;
  long n = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9' && n < 100000; ++i)
    n = n * 10 + (part[i] - '0');
  return minus ? -n : n;
}

}  // namespace

// The key fields typed as "3,1,2" (empty parts between commas are passed
// over): null with the fields (from 0) in key order, else the message.
const char* parse_key_fields(std::string_view text, std::vector<int>& keys) {
  keys.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view part = text.substr(start, comma - start);
    start = comma + 1;
    if (part.empty()) continue;
    long n = part_number(part);
    if (n < 1 || n > field_count() || variable_field(static_cast<int>(n - 1)))
      return "指定した番号が範囲外です";
    if (std::find(keys.begin(), keys.end(), n - 1) != keys.end()) return "おなじ番号があります";
    keys.push_back(static_cast<int>(n - 1));
  }
  return keys.empty() ? "指定した番号が範囲外です" : nullptr;
}

namespace {

// The field list and the key question, until valid numbers are typed
// (true) or the user gives up (false).
bool ask_key_fields(const make_layout& l, std::vector<int>& keys) {
  for (;;) {
    draw_clear_screen();
    draw_text(0, 0, "【データベース・インデックス新規作成】");
    draw_fields(l);
    draw_text(0, l.prompt_row, "インデックスのキーとなるフィールドの番号を選択 :         ");
    draw_text(0, l.prompt_row + 1, "[ 複数のときは , で区切る (例)3,1,2  ] Esc = 中止");
    char buf[21] = {};
    int key = line_input(buf, sizeof buf, KEYS_COLUMN, l.prompt_row, 0, nullptr, 0);
    if (key == KEY_ESC || !buf[0]) return false;
    const char* error = parse_key_fields(buf, keys);
    if (!error) return true;
    dsp_msg(error, l.error_row, 2, 0);
  }
}

// The chosen fields and "この順番でよろしいですか?(y/n)": 'Y', 'N' or ESC.
int confirm_order(const make_layout& l, const std::vector<int>& keys) {
  std::vector<std::string> texts;
  std::vector<const char*> colours;
  for (int k : keys) {
    texts.emplace_back(field_name(k));
    colours.push_back("");
  }
  int used = draw_columns(texts, colours, l.chosen_row, l.chosen_rows);
  draw_text(0, l.chosen_row + used, "この順番でよろしいですか?(y/n)");
  for (;;) {
    int key = getkey();
    if (key == KEY_ESC) return KEY_ESC;
    int answer = key == 'y' || key == 'n' ? key - ('a' - 'A') : key;
    if (answer == 'Y' || answer == 'N') {
      INT21H_putc(key);
      return answer;
    }
  }
}

// The new index's name; false when the user gave up (ESC).
bool ask_name(std::string& name) {
  for (;;) {
    draw_clear_row(NAME_ROW);
    draw_text(0, NAME_ROW, "新インデックス名 :");
    char buf[31] = {};
    if (line_input(buf, sizeof buf, NAME_COLUMN, NAME_ROW, 0, nullptr, 0) == KEY_ESC) return false;
    if (buf[0]) {
      name = buf;
      return true;
    }
  }
}

void after_name(const std::string& name) {
  locate(NAME_COLUMN + static_cast<int>(name.size()), NAME_ROW);
}

// An index that the engine made in part is removed again: 5 when the
// database is whole again, -1 when that failed too.
int remove_half_made(const std::string& name, const std::string& current) {
  int r = 1;
  if (ihandle(rec.db, name.c_str())) {
    std::vector<char>& work = index_work_buffer();
    r = irmindex(rec.db, name.c_str(), work.data(), static_cast<int>(work.size()));
    if (r == 1) r = icommit_db(rec.db);
    if (r != 1) {
      std::string text = "このｲﾝﾃﾞｯｸｽ[" + name + "]は削除できません " + isammsg(isam_errno);
      dsp_msg(text.c_str(), 1, -1, 0);
    }
  }
  if (!current_index_again(current)) return -1;
  return r == 1 ? 5 : -1;
}

int make_failed(const std::string& name, const std::string& current) {
  int error = isam_errno;
  after_name(name);
  if (error == I_ERR_BAD_INDEX || (error == I_ERR_BTREE && cberrcode == 15)) {
    jprint("   ← ｲﾝﾃﾞｯｸｽ初期化 を実行してください");
    pause_shown(2);
    return current_index_again(current) ? 5 : -1;
  }
  if (error == I_ERR_DUP_INDEX) {
    jprint("   ← 同名のインデックスがあります");
    pause_shown(2);
    return 5;
  }
  if (error == I_ERR_IO) {
    jprint("   ← 書き込みエラーとなりました");
    getkey();
    // The engine rolled the change back and opened the index side again.
    (void)current_index_again(current);
    return -1;
  }
  jprint(("   ← [" + std::to_string(error) + "]番のエラーです").c_str());
  draw_clear_row(NAME_ROW + 1);
  draw_text(0, NAME_ROW + 1, isammsg(error));
  getkey();
  return remove_half_made(name, current);
}

int build_index(const std::string& name, const std::vector<int>& keys) {
  std::vector<const char*> fields;
  for (int k : keys) fields.push_back(field_name(k));
  fields.push_back(nullptr);
  std::string current = rec.index ? rec.index->index_name : std::string();
  after_name(name);
  iprogress(index_progress);
  std::vector<char>& work = index_work_buffer();
  int r = imkindex(rec.db, name.c_str(), fields.data(), work.data(), static_cast<int>(work.size()),
                   cfg.keycmp);
  if (r == 1) r = icommit_db(rec.db);
  if (r != 1) return make_failed(name, current);
  Index_Obj* ix = ihandle(rec.db, name.c_str());
  if (!ix) {
    dsp_msg("インデックスが異常です", 22, 2, 0);
    (void)current_index_again(current);
    return -1;
  }
  dsp_msg("新インデックス作成を完了しました", NAME_ROW, 2, 0);
  rec.index = ix;
  index_changed();
  return 5;
}

}  // namespace

int make_index() {
  if (static_cast<int>(index_names().size()) > MADE_INDEXES_MAX) {
    dsp_msg("8 つ以上のインデックスは作成できません", 1, 1, 1);
    return -8;
  }
  make_layout l = layout();
  std::vector<int> keys;
  for (;;) {
    if (!ask_key_fields(l, keys)) return 5;
    int answer = confirm_order(l, keys);
    if (answer == KEY_ESC) return 5;
    if (answer == 'Y') break;
  }
  std::string name;
  if (!ask_name(name)) return 5;
  return build_index(name, keys);
}
