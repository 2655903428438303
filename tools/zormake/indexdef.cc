// The index definition screen: key fields by number, an index name, and the
// index made over them, up to MK_MAX_INDEXES times.

#include "tools/zormake/mkscreen.h"
#include "tools/zormake/zormake.h"
#include "zor/console/draw.h"
#include "zor/console/keycodes.h"

namespace {

constexpr int FIRST_ROW = 5;
// Clear of the longest definition: a 34-byte name plus ",100,5" is 40 bytes, which from column 6
// ends at column 45.
constexpr int INDEX_COL = 50;

void draw_index_screen(const std::vector<std::string>& defs) {
  draw_clear_screen();
  draw_bar(0, mk_title_colour.c_str(), 0, "      【ＺＯＲデータベース・インデックス新規作成】");
  draw_text(0, 4, "(No.) ﾌｨｰﾙﾄﾞ名(Zorの内部形式)");
  draw_text(INDEX_COL, 4, "ｲﾝﾃﾞｯｸｽ(ｷｰ)");
  for (std::size_t i = 0; i < defs.size(); ++i) {
    int row = FIRST_ROW + static_cast<int>(i);
    draw_text(0, row, "(" + std::to_string(i + 1) + ") ");
    // The same test decides in mk_parse_keys, so the fields drawn in colour are the ones it
    // accepts as keys.
    if (mk_is_key_field(defs[i]))
      draw_coloured("7", 6, row, defs[i]);
    else
      draw_text(6, row, defs[i]);
  }
}

// Text typed at (col, 1) after the prompt; false when the user ends.
bool ask_text(const char* prompt, int col, const char* hint, std::string& typed) {
  // Each call starts empty, so refused key numbers are not offered for editing again.
  typed.clear();
  while (true) {
    draw_clear_rows(1, 2);
    draw_text(0, 1, prompt);
    if (hint) draw_text(0, 2, hint);
    int key = mk_line_edit(typed, MK_TEXT_LIMIT, col, 1, false);
    if (key == KEY_ESC) {
      draw_clear_row(2);
      if (mk_ask_yes("zormakeを終了", 1)) return false;
      typed.clear();
      continue;
    }
    if (key == KEY_CR && !typed.empty()) return true;
  }
}

// Null for a repeated number, whose message needs the number itself and is built in ask_keys.
const char* key_error_text(const mk_keys& k) {
  switch (k.error) {
    case mk_keys::out_of_range: return "番号が範囲外です。[ﾘﾀｰﾝ]";
    case mk_keys::not_fixed: return "番号エラーです。[ﾘﾀｰﾝ]";
    default: return nullptr;
  }
}

// The key fields, asked until they are valid; false when the user ends.
bool ask_keys(const std::vector<std::string>& defs, std::string& typed, mk_keys& keys) {
  while (true) {
    if (!ask_text("★キー・フィールドNo.を指定してください :", 41,
                  "反転ﾌｨｰﾙﾄﾞのみ指定できます。[多重ｷｰのばあいは 2,1 のように優先度順に指定]",
                  typed))
      return false;
    keys = mk_parse_keys(typed, defs);
    if (keys.error == mk_keys::ok) return true;
    // Removes the hint, because the error message uses the same row.
    draw_clear_row(2);
    if (keys.error == mk_keys::repeated)
      mk_message("同一番号<" + std::to_string(keys.number) + ">のエラーです。[ﾘﾀｰﾝ]", 2);
    else
      mk_message(key_error_text(keys), 2);
  }
}

}  // namespace

// Needs mk_db open and mk_fields unchanged since the database was made. Ending early returns go,
// not quit, so the session still counts as done.
mk_step mk_index_screen() {
  draw_clear_rows(1, 2);
  mk_message("いまからインデックス・キーを定義します。[ﾘﾀｰﾝ]", 1);
  std::vector<std::string> defs = mk_definitions(mk_fields);
  draw_index_screen(defs);
  std::vector<char> buf(5120);
  // Counts successes only; a refused index name does not use up one of the 16.
  int made = 0;
  while (made < MK_MAX_INDEXES) {
    std::string numbers, name;
    mk_keys keys;
    if (!ask_keys(defs, numbers, keys)) return mk_step::go;
    if (!ask_text("★新インデックス名 :", 21, nullptr, name)) return mk_step::go;
    std::vector<const char*> fields;
    // These pointers refer into defs, which must stay unchanged until imkindex returns.
    for (int f : keys.fields) fields.push_back(defs[f].c_str());
    fields.push_back(nullptr);
    draw_clear_rows(1, 2);
    // The flush runs only once the index is made, and a failed flush is reported like a failed
    // creation.
    if (imkindex(mk_db, name.c_str(), fields.data(), buf.data(), static_cast<int>(buf.size()),
                 nullptr) != 1 ||
        iflush_db(mk_db) != 1) {
      bool again;
      std::string text = mk_index_error_text(isam_errno, cberrcode, &again);
      mk_message(text + "[ﾘﾀｰﾝ]", 2);
      // Goes back to the key fields, not just the name, as both are declared anew on each pass.
      if (again) continue;
      mk_fail_text = text;
      return mk_step::fail;
    }
    mk_message("インデックス<" + name + ">が作成できました。[ﾘﾀｰﾝ]", 1);
    // Uses made before it is raised, so the first index lands on row 5 and a sixteenth on row 20.
    draw_text(INDEX_COL, FIRST_ROW + made, name + "(" + numbers + ")");
    ++made;
    // The count is tested first, so after the sixteenth index the question is not asked.
    if (made < MK_MAX_INDEXES && !mk_ask_yes("さらにインデックスを定義", 1)) break;
  }
  mk_message("無事終了しました。おつかれさまでした。[ﾘﾀｰﾝ]", 1);
  return mk_step::go;
}
