// Text find and replace in the field being edited, and their set-up.
#include "zor/search/textfind.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/record/textbuf.h"
#include "zor/search/condition.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/shell.h"

text_find_state tf;

namespace {

constexpr int TEXT_MAX = 65;  // bytes of a search text or a replacement
constexpr int INPUT_COLUMN = 11;

// ---- the match shown in TAG3 while a replace asks about it

char* shown_at = nullptr;  // the match drawn highlighted, or null
std::size_t shown_len = 0;

bool field_shown() { return rec.ff && rec.ff->dsp_line >= 0 && rec.ff->fdata; }

// The window row that starts with the display row `row`, or -1.
int window_row(const char* row) {
  for (int r = rec.ff->dsp_line; r <= rec.ff->max_line; ++r)
    if (rec.text_ptr[r] == row) return r;
  return -1;
}

// The n bytes at p drawn in the colour where they stand in the window
// (each character on the row it wraps to; what is outside the window is
// left alone).
void draw_span(char* p, std::size_t n, const char* colour) {
  char* end = p + n;
  while (p < end) {
    int len = char_bytes(p);
    if (len <= 0) break;
    char* row = row_of(p);
    int r = window_row(row);
    if (r >= 0 && static_cast<unsigned char>(*p) >= 0x20)
      draw_coloured(colour, column_of(row, p), r, std::string(p, static_cast<std::size_t>(len)));
    p += len;
  }
  null_color();
}

void show_match(char* p, std::size_t n) {
  draw_span(p, n, TAG3);
  shown_at = p;
  shown_len = n;
}

// The match shown last back in the normal colour (unless it was replaced:
// then its rows were drawn again already).
void unshow_match() {
  if (shown_at) draw_span(shown_at, shown_len, TAG0);
  shown_at = nullptr;
}

void cursor_to(char* p) {
  rec.ff->cp = p;
  jump_cur_cp();
  just_line();
  indicator(rec.ff->py + rec.ff->line - rec.ff->dsp_line + 1, rec.ff->px + 1, 0);
}

// The replacement over the match at m: 1, or -1 when the field had no room.
int replace_at(char* m) {
  int key = static_cast<int>(tf.search_key.size());
  int rep = static_cast<int>(tf.replace_key.size());
  if (rep < key) delete_text(m, key - rep);
  if (rep > key && insert_text(m, rep - key) != 1) return -1;
  if (rep > 0) {
    std::memcpy(m, tf.replace_key.data(), static_cast<std::size_t>(rep));
    text_changed(m, rep);
  }
  shown_at = nullptr;
  rec.ff->cp = m;
  check_down();
  return 1;
}

// ---- the set-up's choices on row 1

// Items side by side from column x, the chosen one in TAG13: the index
// chosen with CR. ESC: -1 when esc_gives_up, else the row is cleared and
// the choice shown again.
int choose(const char* const* items, int n, int x, bool esc_gives_up) {
  int chosen = 0;
  for (;;) {
    int col = x;
    for (int i = 0; i < n; ++i) {
      draw_coloured(i == chosen ? TAG13 : TAG0, col, 1, items[i]);
      null_color();
      col += static_cast<int>(std::strlen(items[i])) + 1;
    }
    int key = getkey();
    if (key == KEY_CR) return chosen;
    if (key == KEY_RIGHT || key == KEY_SPACE) chosen = (chosen + 1) % n;
    else if (key == KEY_LEFT) chosen = (chosen + n - 1) % n;
    else if (key == KEY_ESC) {
      if (esc_gives_up) return -1;
      draw_clear_row(1);
    }
  }
}

int choose_direction(bool replace, std::size_t last_text) {
  static const char* const items[] = {"↓方向検索", "↑方向検索", "全域検索"};
  std::size_t longest = replace ? 38 : 47;
  int x = static_cast<int>(last_text) + 12;
  if (last_text > longest) {
    draw_clear_row(1);
    x = 0;
  }
  return choose(items, replace ? 3 : 2, x, false);
}

// "置換問い合せ" あり / なし: 1 ask, 0 do not, -1 the replace was given up.
int choose_confirmation() {
  static const char* const items[] = {"あり", "なし"};
  draw_clear_row(1);
  draw_text(0, 1, "置換問い合せ");
  int r = choose(items, 2, static_cast<int>(std::strlen("置換問い合せ")) + 1, true);
  return r < 0 ? -1 : (r == 0 ? 1 : 0);
}

// One text on row 1 after its prompt: false when given up (ESC, or an
// empty text when empty_gives_up).
bool ask_text(const char* prompt, std::string& text, bool empty_gives_up) {
  draw_clear_row(1);
  draw_text(0, 1, prompt);
  char buf[TEXT_MAX + 1] = {};
  int key = line_input(buf, sizeof buf, INPUT_COLUMN, 1, 0, nullptr, 0);
  text = buf;
  return key != KEY_ESC && !(empty_gives_up && text.empty());
}

}  // namespace

long text_search(const char* text, std::size_t size, long first, const std::string& key,
                 bool backward) {
  if (key.empty() || key.size() > size) return -1;
  long last = static_cast<long>(size - key.size());
  auto at = [&](long p) {
    return text[p] == key[0] && std::memcmp(text + p, key.data(), key.size()) == 0 &&
           !on_second_byte(text, static_cast<std::size_t>(p));
  };
  if (!backward) {
    for (long p = first < 0 ? 0 : first; p <= last; ++p)
      if (at(p)) return p;
  } else {
    for (long p = first > last ? last : first; p >= 0; --p)
      if (at(p)) return p;
  }
  return -1;
}

char* exec_search(char* start, bool include_start) {
  sh.macro_found_flag = 1;
  s_form_field& x = *rec.ff;
  bool backward = (tf.find_order & 1) != 0;
  long s = start - x.fdata;
  long first = include_start ? s : (backward ? s - 1 : s + 1);
  long p = text_search(x.fdata, x.text_size, first, tf.search_key, backward);
  if (p < 0) {
    sh.macro_found_flag = 0;
    return nullptr;
  }
  return x.fdata + p;
}

void just_line() { calc_py(); }

int exec_find() {
  if (tf.search_key.empty() || !field_shown()) return 0;
  char* m = exec_search(rec.ff->cp);
  if (!m) {
    dsp_msg("見つかりません", 1, 1, 1);
    return 0;
  }
  cursor_to(m);
  clear_line(1);
  return 1;
}

int exec_replace() {
  if (tf.search_key.empty() || !field_shown()) return 0;
  clear_line(1);
  s_form_field& x = *rec.ff;
  bool whole = (tf.find_order & 3) == FIND_WHOLE;
  int limit = whole ? INT_MAX : 1;
  bool include = false;
  char* from = x.cp;
  if (whole) {
    tf.find_order &= FIND_ASK;
    x.cp = x.fdata;
    window_show(x.fdata, 0);
    just_line();
    from = x.fdata;
    include = true;
  }
  shown_at = nullptr;
  int replaced = 0;
  while (limit > 0) {
    char* m = exec_search(from, include);
    include = false;
    if (!m) {
      unshow_match();
      if (replaced) dsp_msg("終了しました", 1, 2, 1);
      else dsp_msg("ありませんでした", 1, 1, 1);
      return 1;
    }
    cursor_to(m);
    unshow_match();
    show_match(m, tf.search_key.size());
    if (tf.find_order & FIND_ASK) {
      int answer = yes_no("変換", 1, 1, 1);
      if (answer == KEY_ESC) break;
      if (answer == 'N') {
        from = m;
        --limit;
        continue;
      }
    }
    if (replace_at(m) == -1) {
      unshow_match();
      return -1;
    }
    ++replaced;
    --limit;
    from = m + tf.replace_key.size();  // the search goes on after the replacement
    include = true;
  }
  unshow_match();
  clear_line(1);
  return 1;
}

int find_replace_input(int kind) {
  bool replace = kind == 'A';
  std::string key, replacement;
  bool go = ask_text("検索文字列:", key, true);
  if (go && replace) go = ask_text("置換文字列:", replacement, false);
  if (!go) {
    clear_line(1);
    return 0;
  }
  int order = choose_direction(replace, (replace ? replacement : key).size());
  if (order == FIND_WHOLE) {
    int ask = choose_confirmation();
    if (ask < 0) {
      clear_line(1);
      return 0;
    }
    if (ask) order |= FIND_ASK;
  } else if (replace) {
    order |= FIND_ASK;
  }
  tf.search_key = key;
  tf.replace_key = replacement;
  tf.replace_diff = static_cast<int>(replacement.size()) - static_cast<int>(key.size());
  tf.find_order = order;
  ed.find_replace_flag = replace ? 'A' : 'F';
  if (replace) exec_replace();
  else exec_find();
  return 1;
}

void textfind_install() {
  tf = text_find_state{};
  shown_at = nullptr;
  hooks.exec_find = exec_find;
  hooks.exec_replace = exec_replace;
  hooks.find_replace_input = find_replace_input;
}
