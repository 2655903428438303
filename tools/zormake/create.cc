// Making the database: its name, the overwrite question, the data and index
// files, and the "$BANGO" index over a serial-number field.
#include <cstring>

#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"
#include "tools/zormake/mkscreen.h"
#include "tools/zormake/zormake.h"
#include "zor/console/draw.h"
#include "zor/console/keycodes.h"

Db_Obj* mk_db = nullptr;
std::string mk_fail_text;

namespace {

// Bytes that a DOS file name cannot hold.
bool bad_name_byte(unsigned char c) {
  return c < 0x21 || c == 0x7F || std::strchr("*?\"<>|+=;,[]", c) != nullptr;
}

// The last path component of a full name, without its extension.
std::string base_name(const char* full) {
  std::string s = full;
  std::size_t slash = sjis_rfind(s, '\\');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  return last.substr(0, last.rfind('.'));
}

bool file_names(const std::string& name, std::string& data, std::string& index) {
  char d[I_NAME_BUF], x[I_NAME_BUF];
  if (!I_mkdata_filename(name.c_str(), d, sizeof d)) return false;
  if (!I_mkindex_filename(name.c_str(), x, sizeof x)) return false;
  data = d;
  index = x;
  return true;
}

bool database_exists(const std::string& name) {
  if (Db_Obj* db = iopen_db(name.c_str(), nullptr, I_OPEN_READ)) {
    iclose_db(db);
    return true;
  }
  std::string data, index;
  return file_names(name, data, index) && (dos_exists(data.c_str()) || dos_exists(index.c_str()));
}

// The name typed at row 1; false when the user ends zormake.
bool ask_name(std::string& name) {
  std::string typed;
  while (true) {
    draw_clear_rows(1, 2);
    draw_text(0, 1, "★新データベース名 :");
    int key = mk_line_edit(typed, MK_TEXT_LIMIT, 20, 1, false);
    if (key == KEY_ESC) {
      if (mk_ask_yes("zormakeを終了", 1)) return false;
      typed.clear();
      continue;
    }
    if (key == KEY_CR && !typed.empty()) {
      name = typed;
      return true;
    }
  }
}

// The name to create under, asked until it is usable and, when a database
// of that name exists, its replacement is confirmed.
bool choose_name(std::string& name, bool& replace) {
  while (true) {
    if (name.empty() && !ask_name(name)) return false;
    if (!mk_name_usable(name)) {
      mk_message("[" + name + "]はﾃﾞｰﾀﾍﾞｰｽのﾌｧｲﾙ名にできません。[ﾘﾀｰﾝ]", 2);
      name.clear();
      continue;
    }
    replace = database_exists(name);
    if (!replace || mk_ask_yes("同名ファイルが存在します。上書き", 1)) return true;
    name.clear();
  }
}

mk_step fail(const std::string& text) {
  mk_message(text + "[ﾘﾀｰﾝ]", 2);
  mk_fail_text = text;
  return mk_step::fail;
}

// Makes "$BANGO" over the serial-number field, when there is one.
mk_step make_serial_index(const std::vector<std::string>& defs) {
  for (std::size_t i = 0; i < mk_fields.size(); ++i) {
    if (mk_fields[i].attr != '2') continue;
    const char* keys[] = {defs[i].c_str(), nullptr};
    std::vector<char> buf(5120);
    if (imkindex(mk_db, "$BANGO", keys, buf.data(), static_cast<int>(buf.size()), nullptr) != 1 ||
        iflush_db(mk_db) != 1) {
      bool again;
      std::string text = mk_index_error_text(isam_errno, cberrcode, &again);
      return fail(text);
    }
  }
  return mk_step::go;
}

}  // namespace

bool mk_name_usable(const std::string& name) {
  std::string data, index;
  if (name.empty() || !file_names(name, data, index)) return false;
  std::string base = base_name(data.c_str());
  if (base.empty()) return false;
  for (std::size_t i = 0; i < base.size(); i += sjis_char_len(base, i))
    if (sjis_char_len(base, i) == 1 && bad_name_byte(static_cast<unsigned char>(base[i]))) return false;
  return !dos_host_path(data.c_str()).empty() && !dos_host_path(index.c_str()).empty();
}

mk_step mk_create_database(std::string name) {
  bool replace = false;
  if (!choose_name(name, replace)) return mk_step::quit;
  std::string data, index;
  file_names(name, data, index);
  if (replace) {
    (void)dos_remove(index.c_str());
    (void)dos_remove(data.c_str());
  }
  std::vector<std::string> defs = mk_definitions(mk_fields);
  std::vector<const char*> names;
  for (const std::string& d : defs) names.push_back(d.c_str());
  names.push_back(nullptr);
  mk_db = icreate_db(name.c_str(), 512, names.data(), nullptr);
  if (!mk_db)
    return fail("ﾃﾞｰﾀﾍﾞｰｽ[" + name + "]が作成できませんでした。(" + isammsg(isam_errno) + ")");
  mk_step step = make_serial_index(defs);
  if (step != mk_step::go) return step;
  mk_message("新データベースの作成を完了しました。[ﾘﾀｰﾝ]", 1);
  return mk_step::go;
}

void mk_close_db() {
  if (mk_db) iclose_db(mk_db);
  mk_db = nullptr;
}
