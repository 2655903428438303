// The index menu, the index list, choosing, removing and replacing indexes,
// and the key list. Making an index is index_make.cc.
#include "zor/search/index_cmd.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/record/frame.h"
#include "zor/search/index_internal.h"
#include "zor/shell/base/command.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

constexpr int MENU_ITEMS = 5;
// The order is fixed by run_item's cases and by the digits menu_item_of accepts, so an item moved
// or added here needs both changed, along with MENU_ITEMS.
constexpr const char* MENU[MENU_ITEMS] = {"(1)選択", "(2)新規作成", "(3)削除", "(4)初期化",
                                          "(5)ｷｰﾘｽﾄ"};
// The label before the items is seven double-byte characters, two columns each, which gives 14.
constexpr int MENU_COLUMN = 14;
constexpr int LIST_TITLE_ROW = 3;

void draw_menu(int highlight) {
  draw_clear_row(1);
  draw_text(0, 1, "インデックス：");
  int x = MENU_COLUMN;
  for (int i = 0; i < MENU_ITEMS; ++i) {
    draw_coloured(i == highlight ? TAG3 : "", x, 1, MENU[i]);
    null_color();
    // Byte length serves as screen width, plus one blank: "(1)選択" is 3 + 4 = 7 wide, so the second
    // item starts at 14 + 7 + 1 = 22.
    x += static_cast<int>(std::string_view(MENU[i]).size()) + 1;
  }
}

// ---- the index list

struct index_list {
  std::vector<std::string> names;
  int width = 0;   // of each entry, blanks included
  int column = 0;  // where the entries start
  int top = 0;     // first entry shown
  int rows = 0;    // entries shown at a time
};

std::string entry_text(const index_list& l, int i) {
  std::string text = "(" + std::to_string(i + 1) + ")" + l.names[static_cast<std::size_t>(i)];
  return draw_fit(text, static_cast<std::size_t>(l.width), static_cast<std::size_t>(l.width));
}

index_list make_list(const char* title) {
  index_list l;
  l.names = index_names();
  std::size_t longest = 0;
  for (const std::string& n : l.names) longest = std::max(longest, n.size());
  std::size_t title_width = std::string_view("インデックス:").size() + std::string_view(title).size();
  // The title sets a minimum: "インデックス:選択" is 13 + 4 = 17 wide, so the list grows beyond that only
  // for names longer than 14 bytes.
  l.width = static_cast<int>(std::max(longest + 3, title_width));
  // Keeps WIDTH_X - width at 1 or more, so the clamp below has a valid range. The column must be
  // at least 1 because list_row draws a blank to its left.
  l.width = std::min(l.width, WIDTH_X - 1);
  int column = cfg.user_column ? cfg.user_column : WIDTH_X - l.width;
  l.column = std::clamp(column, 1, WIDTH_X - l.width);
  // With no names this still gives one row, so a caller must not draw an empty list; which_index
  // returns before that.
  l.rows = std::max(1, std::min(static_cast<int>(l.names.size()), MAX_Y_SIZE - LIST_TITLE_ROW));
  return l;
}

// One row of the list: a blank column, then the text in the colour.
void list_row(const index_list& l, int row, const char* colour, const std::string& text) {
  draw_text(l.column - 1, row, " ");
  draw_coloured(colour, l.column, row, text);
  null_color();
}

// Expects follow to have run first: it keeps top + rows within the names, so every n below is a
// valid entry.
void draw_list(const index_list& l, const char* title, int cursor) {
  std::string head = std::string("インデックス:") + title;
  list_row(l, LIST_TITLE_ROW, TAG2,
           draw_fit(head, static_cast<std::size_t>(l.width), static_cast<std::size_t>(l.width)));
  const char* mark = MACHINE == 2 ? TAG0 : TAG3;
  for (int i = 0; i < l.rows; ++i) {
    int n = l.top + i;
    list_row(l, LIST_TITLE_ROW + 1 + i, n == cursor ? mark : TAG2, entry_text(l, n));
  }
}

// The window of a long list follows the cursor.
void follow(index_list& l, int cursor) {
  // With 10 rows and 25 names, going up from entry 0 wraps to cursor 24 and top becomes 15; going
  // down again wraps to 0 and top returns to 0.
  if (cursor < l.top) l.top = cursor;
  if (cursor >= l.top + l.rows) l.top = cursor - l.rows + 1;
}

// ---- the menu's items

bool restricted() {
  // With cfg.vell set, making, removing and initializing do nothing but clear the menu row;
  // choosing and the key list stay available.
  if (!cfg.vell) return false;
  clear_line(1);
  return true;
}

int choose_item(int highlight) {
  if (highlight != 0) draw_menu(0);
  int count = 0;
  int r = select_index(0, &count);
  if (r == -1) return -1;
  // The list title is on row 3 and the entries start on row 4, so count entries shown in full end
  // on row count + 3.
  chg(0, count + 3);
  return r == 5 ? 5 : 1;
}

int remove_item(int highlight) {
  if (restricted()) return 1;
  if (highlight != 2) draw_menu(2);
  int count = 0;
  int r = remove_index(&count);
  if (r == -1) return -1;
  chg(0, count + 6);
  return r;
}

// A database opened read-only refuses the new file before anything is
// closed: the program goes on with its indexes as they were.
int init_failed() {
  std::string text = std::string("失敗しました！ ") + isammsg(isam_errno);
  if (isam_errno == I_ERR_READ_ONLY) {
    dsp_msg(text.c_str(), 1, -1, 1);
    return 1;
  }
  dsp_msg(text.c_str(), 1, -1, 0);
  return -1;
}

int init_item() {
  if (restricted()) return 1;
  bool yes = yes_no("インデックスファイルを初期化", 1, 0, 1) == 'Y';
  clear_line(1);
  // Two confirmations are needed, and the second is asked only after a yes to the first.
  if (!yes || is_honto() != 'Y') {
    clear_line(1);
    return 1;
  }
  int r = inew_index_file(rec.db, 0, 1, cfg.keycmp);
  if (r == 1) r = icommit_db(rec.db);
  if (r != 1) return init_failed();
  // Replaced before index_changed, so that what runs from there works with the new physical index
  // and not the earlier handle.
  rec.index = ihandle(rec.db, I_PHYSICAL);
  index_changed();
  file_name_dsp();  // the mode loop shows the record but leaves the title
  dsp_msg("完了しました！", 1, 2, 1);
  cfg.Physical_Start = 1;
  return 3;
}

int key_list_item() {
  int last = dsp_key_list();
  chg(0, last + 2);
  return 1;
}

// The result becomes that of iii. Item is 0 to 4 here, so the default case is the key list.
int run_item(int item, int highlight) {
  switch (item) {
    case 0: return choose_item(highlight);
    case 1: return restricted() ? 1 : make_index();
    case 2: return remove_item(highlight);
    case 3: return init_item();
    default: return key_list_item();
  }
}

// Enter takes the highlighted item and '3' gives item 2, whatever is highlighted; -1 makes iii
// wait for another key.
int menu_item_of(int key, int highlight) {
  if (key == KEY_CR) return highlight;
  if (key >= '1' && key <= '5') return key - '1';
  return -1;
}

}  // namespace

// ---- what the index commands share (index_internal.h)

std::vector<std::string> index_names() {
  // Copies the names out of the engine's null-terminated array; without a database the list is
  // empty.
  std::vector<std::string> out;
  char** names = rec.db ? igetindexnames(rec.db) : nullptr;
  for (int i = 0; names && names[i]; ++i) out.emplace_back(names[i]);
  return out;
}

bool physical_name(const std::string& name) {
  Index_Obj* ix = ihandle(rec.db, name.c_str());
  return ix && ix->index_nbr == 0;
}

void index_changed() {
  top_bottom_write();
  // The hooks may not be installed, so both are tested before the call; a filter that is on is set
  // again for the new index.
  if (hooks.filter_on && hooks.filter_set && hooks.filter_on()) hooks.filter_set(1);
}

bool current_index_again(const std::string& name) {
  // Looks the index up by name because a handle held from before a removal or rollback may no
  // longer be valid. Only when the name is gone is the head read again and index_changed run.
  if (Index_Obj* ix = ihandle(rec.db, name.c_str())) {
    rec.index = ix;
    return true;
  }
  if (read_head_isam(1) == -1) return false;
  index_changed();
  return true;
}

// The count is drawn on every call but sent to the terminal at most every 100 ms: calls at 5000,
// 5040 and 5100 ms render at 5000 and 5100. The starting value of -1000 lets the very first call
// render.
void index_progress(std::int32_t count) {
  static long shown_ms = -1000;
  dsp_count(count);
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  long now_ms = static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  if (now_ms - shown_ms >= 100) {
    term_render();
    shown_ms = now_ms;
  }
}

void pause_shown(int seconds) {
  // Without this the text just drawn would not be on the terminal during the sleep.
  term_render();
  zor_sleep(seconds);
}

// One buffer shared by all callers, so its contents last only until the next user writes to it.
std::vector<char>& index_work_buffer() {
  static std::vector<char> work(static_cast<std::size_t>(I_MAX_RECLEN) + 1);
  return work;
}

// ---- the commands

int iii() {
  int highlight = 0;
  draw_menu(highlight);
  for (;;) {
    int key = getkey();
    if (key == KEY_ESC) {
      clear_line(1);
      return 1;
    }
    if (key == KEY_RIGHT || key == KEY_SPACE) {
      highlight = (highlight + 1) % MENU_ITEMS;
      draw_menu(highlight);
      continue;
    }
    if (key == KEY_LEFT) {
      // Adding MENU_ITEMS - 1 steps left without going negative: from 0 it gives 4.
      highlight = (highlight + MENU_ITEMS - 1) % MENU_ITEMS;
      draw_menu(highlight);
      continue;
    }
    int item = menu_item_of(key, highlight);
    if (item >= 0) return run_item(item, highlight);
  }
}

// Returns 1 with name set, or 0 with name untouched on Esc or when there are no indexes; count is
// filled in either way.
int which_index(const char* title, std::string& name, int* count) {
  index_list l = make_list(title);
  int n = static_cast<int>(l.names.size());
  if (count) *count = n;
  if (n == 0) return 0;
  int cursor = 0;
  for (;;) {
    follow(l, cursor);
    // Recorded on each move, so it holds the last highlighted name even when the user gives up.
    sh.select_index_name = l.names[static_cast<std::size_t>(cursor)];
    draw_list(l, title, cursor);
    int key = getkey();
    if (key == KEY_CR) {
      name = l.names[static_cast<std::size_t>(cursor)];
      return 1;
    }
    if (key == KEY_ESC) return 0;
    if (key == KEY_UP) cursor = (cursor + n - 1) % n;
    else if (key == KEY_DOWN || key == KEY_SPACE) cursor = (cursor + 1) % n;
  }
}

// Returns 5 once an index is chosen, 1 when given up and -1 on failure. A physical index refused
// from list mode also gives 5, with rec.index unchanged.
int select_index(int from_list, int* count) {
  std::string name;
  if (!which_index("選択", name, count)) return 1;
  Index_Obj* ix = ihandle(rec.db, name.c_str());
  if (!ix) return -1;
  if (from_list && ix->index_nbr == 0) {
    dsp_msg("ﾌｨｼﾞｶﾙ･ｲﾝﾃﾞｯｸｽは選択できません", 1, 1, 1);
    return 5;
  }
  rec.index = ix;
  index_changed();
  return ifindhead(rec.db, ix) == -1 ? -1 : 5;
}

int remove_index(int* count) {
  std::string name;
  if (!which_index("削除", name, count)) return 1;
  clear_line(1);
  if (physical_name(name)) {
    dsp_msg("ﾌｨｼﾞｶﾙ・ｲﾝﾃﾞｯｸｽは削除できません", 1, 1, 1);
    return 1;
  }
  if (is_honto() != 'Y') {
    clear_line(1);
    return 1;
  }
  // Copied before the removal, since the index object it comes from may not outlive it.
  std::string current = rec.index ? rec.index->index_name : std::string();
  bool removing_current = sjis_equal_nocase(current, name);
  iprogress(index_progress);
  std::vector<char>& work = index_work_buffer();
  int r = irmindex(rec.db, name.c_str(), work.data(), static_cast<int>(work.size()));
  if (r == 1) r = icommit_db(rec.db);
  if (r != 1) {
    // The reason is put into the text before current_index_again makes further engine calls, which
    // could change isam_errno.
    std::string text = "このｲﾝﾃﾞｯｸｽ[" + name + "]は削除できません " + isammsg(isam_errno);
    dsp_msg(text.c_str(), 1, -1, 1);
    // A failed write rolled the index side back and opened it again.
    if (!current_index_again(current)) return -1;
    return 1;
  }
  if (!current_index_again(removing_current ? std::string() : current)) return -1;
  dsp_msg("** 削除しました **", 1, 2, 1);
  // 5 tells the caller that the current index is a different one, as after select_index.
  return removing_current ? 5 : 1;
}

int dsp_key_list() {
  draw_bar(1, "7", 8, "【現在登録されているインデックス・キー 一覧】");
  null_color();
  int row = 1, n = 0;
  for (const std::string& name : index_names()) {
    // Each index takes two rows, the first on 2 and 3, the next on 4 and 5; those that no longer
    // fit are skipped. The numbers count only the indexes shown here, so they can differ from
    // those in the selection list.
    if (physical_name(name) || row + 2 > MAX_Y_SIZE) continue;
    Index_Obj* ix = ihandle(rec.db, name.c_str());
    std::string keys;
    char** desc = ix ? igetdesc(rec.db, ix) : nullptr;
    for (int i = 0; desc && desc[i]; ++i) keys += std::string("  ") + desc[i] + " ";
    draw_clear_row(++row);
    draw_coloured(TAG2, 0, row, draw_fit(" (" + std::to_string(++n) + ")" + name,
                                         static_cast<std::size_t>(WIDTH_X), 0));
    null_color();
    draw_clear_row(++row);
    draw_text(0, row, draw_fit(keys, static_cast<std::size_t>(WIDTH_X - 1), 0));
  }
  if (n == 0) dsp_msg("Physical Index 以外登録されていません。", 1, 0, 0);
  getkey();
  return row;
}

void index_install() {
  hooks.iii = iii;
  hooks.select_index = [](int from_list) {
    int count = 0;
    return select_index(from_list, &count);
  };
  // Installs the key-field and text searches too, so one call sets up all these hooks.
  find_install();
}
