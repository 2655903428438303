// U: duplicating the current database or appending it to another; '"':
// an empty database like the current one.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/quit.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/command.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"
#include "zor/transfer/internal.h"
#include "zor/transfer/transfer.h"

using namespace transfer;

int copy_group_records = COPY_GROUP;

namespace {

constexpr int NAME_ROW = 8, QUESTION_ROW = 9, COUNT_ROW = 10, MESSAGE_ROW = 11;
constexpr const char* REVERSE = "7";

// ---- the dialog's rows

void message(const char* text, int seconds) {
  draw_bar(MESSAGE_ROW, REVERSE, 0, "");
  locate(0, MESSAGE_ROW);
  color(REVERSE);
  jprint(text);
  null_color();
  if (seconds > 0) zor_sleep(seconds);
  else if (seconds < 0) getkey();
}

// A question on the dialog's question row, asked on a fresh row.
int ask_yes_no(const std::string& question) {
  draw_bar(QUESTION_ROW, REVERSE, 0, "");
  return yes_no(question.c_str(), QUESTION_ROW, 0, 1);
}

void show_count(long n) {
  if (cfg.count_skip && n % 10 != 0) return;
  locate(0, COUNT_ROW);
  color(TAG3);
  dsp_count(static_cast<std::int32_t>(n));
  null_color();
}

// The name fitted into `room` bytes: its last whole characters.
std::string tail_fit(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  return "…" + name.substr(sjis_tail_start(name, room - 2));
}

// ---- copying records

// A field's text with a trailing run of full-width blanks cut off.
std::string cut_wide_blanks(std::string_view v) {
  std::string_view t = v;
  if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  auto wide_blank_at_end = [&] {
    return t.size() >= 2 && sjis_prev_start(t, t.size()) == t.size() - 2 &&
           static_cast<unsigned char>(t[t.size() - 2]) == 0x81 && t.back() == 0x40;
  };
  if (v.size() <= 2 || !wide_blank_at_end()) return std::string(v);
  while (wide_blank_at_end()) t.remove_suffix(2);
  return std::string(t) + "\n";
}

const char* add_error_text(int err) {
  switch (err) {
    case I_ERR_DB_IN_USE: return "ISAM内部のﾒﾓﾘｰが足りません";
    case I_ERR_NO_MEMORY: return "ﾒﾓﾘｰｵｰﾊﾞｰです";
    case I_ERR_IO: return "ﾃﾞｨｽｸが一杯か、書き込みｴﾗｰです";
    case I_ERR_COPY_SELF: return "同名ﾃﾞｰﾀﾍﾞｰｽは無効です";
    default: return nullptr;
  }
}

void report_engine_error(int err) {
  char text[64];
  const char* known = add_error_text(err);
  if (!known) std::snprintf(text, sizeof text, "ｴﾗｰ番号[%d]です", err);
  message(known ? known : text, -1);
}

struct copy_run {
  Db_Obj* target = nullptr;
  bool moving = false;
  long copied = 0;  // added to the target and committed there
  long kept = 0;    // too long for the record buffer: left in the source
  int result = 1;   // 1, 0 a write error or a refused add, -1 the source failed
  bool stop = false;
};

bool too_long(int len) { return len > buffer_area() - 1; }

// The current record's length; false (result -1) when it cannot be had.
bool current_length(copy_run& run, int& len) {
  if (igetreclen(rec.db, rec.index, &len) == 1) return true;
  run.result = -1;
  run.stop = true;
  return false;
}

void report_long(std::int32_t address, int len) {
  char line1[96], line2[96];
  std::snprintf(line1, sizeof line1, "ﾚｺｰﾄﾞが%lX番地より%Xﾊﾞｲﾄ になりました",
                static_cast<unsigned long>(address), static_cast<unsigned>(len));
  std::snprintf(line2, sizeof line2, "ﾊﾞｯﾌｧ(%Xﾊﾞｲﾄ)より長いので転送せず、元のﾃﾞｰﾀﾍﾞｰｽに残します。",
                static_cast<unsigned>(buffer_area() - 1));
  message(line1, 0);
  draw_clear_row(MESSAGE_ROW + 1);
  draw_text(0, MESSAGE_ROW + 1, line2);
  zor_sleep(5);
}

// Adds the current record to the target: 1, or 0 (the add failed; the
// message is shown).
int add_current(copy_run& run) {
  whole_record r;
  if (read_whole(rec.db, rec.index, r) != 1) {
    run.result = -1;
    return 0;
  }
  int count = igetfldcount(rec.db);
  std::vector<std::string> values;
  std::vector<const char*> ptrs;
  for (int k = 0; k < count; ++k) {
    const char* v = r.fields[static_cast<std::size_t>(k)];
    values.push_back(cut_wide_blanks(v ? v : ""));
  }
  for (const std::string& v : values) ptrs.push_back(v.c_str());
  if (iaddrec(run.target, nullptr, ptrs.data(), count) == 1) return 1;
  run.result = 0;
  return 0;
}

// One group: up to copy_group_records records from the current position added to
// the target, then committed there. The number added and committed.
long copy_group(copy_run& run) {
  long added = 0;
  while (rec.index->position_status == 1 && added < copy_group_records) {
    int len = 0;
    if (!current_length(run, len)) break;
    if (passes()) {
      if (too_long(len)) {
        report_long(record_address(rec.index), len);
        ++run.kept;
      } else if (!add_current(run)) {
        int err = isam_errno;
        if (run.result == 0) report_engine_error(err);
        run.stop = true;
        if (err == I_ERR_IO) return 0;  // the target's open group was rolled back
        break;
      } else {
        ++added;
        show_count(run.copied + added);
      }
    }
    if (ifindnext(rec.db, rec.index) == -1) {
      run.result = -1;
      run.stop = true;
      break;
    }
  }
  if (icommit_db(run.target) != 1) {
    report_engine_error(isam_errno);
    run.result = 0;
    run.stop = true;
    return 0;
  }
  return added;
}

// Deletes from the source the `n` records the group added, walking again
// from where the group began (the source did not change meanwhile); then
// commits the source.
void delete_group(copy_run& run, const place& start, long n) {
  place_go(rec.index, start);
  std::vector<char> deleted(static_cast<std::size_t>(I_MAX_RECLEN) + 1);
  long done = 0;
  while (done < n && rec.index->position_status == 1) {
    int len = 0;
    if (!current_length(run, len)) return;
    if (passes() && !too_long(len)) {
      if (idelrec(rec.db, rec.index, deleted.data(), static_cast<int>(deleted.size())) != 1) {
        run.result = isam_errno == I_ERR_IO ? 0 : -1;
        if (run.result == 0) report_engine_error(isam_errno);
        run.stop = true;
        return;
      }
      ++done;  // the position is now on the record that followed
    } else if (ifindnext(rec.db, rec.index) == -1) {
      run.result = -1;
      run.stop = true;
      return;
    }
  }
  if (done < n) {  // the walk did not meet the records again: leave the rest
    run.result = -1;
    run.stop = true;
  }
  if (icommit_db(rec.db) != 1) {
    report_engine_error(isam_errno);
    run.result = 0;
    run.stop = true;
  }
}

void copy_records(copy_run& run) {
  show_count(0);
  int r = ifindhead(rec.db, rec.index);
  if (r == -1) run.result = -1;
  while (!run.stop && rec.index->position_status == 1) {
    place start = place_here(rec.index);
    long added = copy_group(run);
    run.copied += added;
    if (run.moving && added > 0 && run.result != -1) delete_group(run, start, added);
  }
}

// ---- the target

// The field definitions of a database, or false when they cannot be read.
bool field_list(Db_Obj* db, std::vector<std::string>& out) {
  char** names = igetfldnames(db);
  if (names == I_BAD_NAMES || !names) return false;
  for (int k = 0; names[k]; ++k) out.emplace_back(names[k]);
  return true;
}

// 1 the target may take the source's records; 0 refused (message shown).
int fields_match(Db_Obj* target) {
  std::vector<std::string> mine, theirs;
  if (!field_list(rec.db, mine) || !field_list(target, theirs)) {
    message("ﾃﾞｰﾀがﾍﾝです", -1);
    return 0;
  }
  if (mine != theirs) {
    message("ﾌｨｰﾙﾄﾞ構造がちがいます", -1);
    return 0;
  }
  return 1;
}

bool is_open_here(const std::string& data_name) {
  for (const auto& f : rec.form_desc_p)
    if (f && f->db && sjis_equal_nocase(f->db->data_filename, data_name)) return true;
  return rec.db && sjis_equal_nocase(rec.db->data_filename, data_name);
}

struct target_names {
  char full[I_NAME_BUF] = {};
  char data[I_NAME_BUF] = {};
  char index[I_NAME_BUF] = {};
};

bool make_names(const char* typed, target_names& n) {
  return abs_filename(typed, n.full, sizeof n.full) && I_mkdata_filename(n.full, n.data, sizeof n.data) &&
         I_mkindex_filename(n.full, n.index, sizeof n.index);
}

// The target opened for the copy (the user agreed), or null (the command
// ends; the message was shown).
Db_Obj* open_target(const target_names& n) {
  std::string shown = tail_fit(file_part(n.data), 24);
  Db_Obj* t = iopen_db(n.full, cfg.keycmp);
  if (t && t->index_filename.empty()) {
    int err = isam_errno;
    (void)iclose_db(t);
    std::string text = "ｲﾝﾃﾞｯｸｽﾌｧｲﾙが開けません: " + std::string(isammsg(err));
    message(text.c_str(), -1);
    return nullptr;
  }
  if (t) {
    std::string q = "ﾌｧｲﾙ[" + shown + "]に、ﾃﾞｰﾀの追加実行を";
    if (ask_yes_no(q) != 'Y' || !fields_match(t)) {
      (void)iclose_db(t);
      return nullptr;
    }
    return t;
  }
  int err = isam_errno;
  if (err == I_ERR_DB_IN_USE) {
    message(I_IN_USE_NOTE, -1);
    return nullptr;
  }
  if (dos_exists(n.data) || dos_exists(n.index)) {
    std::string text = "ﾌｧｲﾙ[" + shown + "]はｵｰﾌﾟﾝできません: " + isammsg(err);
    message(text.c_str(), -1);
    return nullptr;
  }
  if (ask_yes_no("新ﾌｧｲﾙとして複製") != 'Y') return nullptr;
  t = mk_new_db(n.full);
  if (!t) message("新ﾌｧｲﾙが作成できません", -1);
  return t;
}

// Where the selection mode goes on after the copy.
void settle_source(const copy_run& run, const place& before) {
  if (run.moving) {
    if (hooks.filter_set) hooks.filter_set(0);
    else if (hooks.kensaku_switch && filter_is_on()) hooks.kensaku_switch();
    (void)ifindhead(rec.db, rec.index);  // none left: the record view says so when it redraws
    top_bottom_write();
  } else {
    place_go(rec.index, before);
  }
}

void report_end(const copy_run& run) {
  if (run.kept > 0) {
    char note[80];
    std::snprintf(note, sizeof note, "  ﾊﾞｯﾌｧより長く残したﾚｺｰﾄﾞ %ld 件", run.kept);
    locate(16, COUNT_ROW);
    color(REVERSE);
    jprint(note);
    null_color();
  }
  if (run.result != 1) return;
  draw_bar(MESSAGE_ROW, REVERSE, 0, "");
  draw_coloured(TAG3, 0, MESSAGE_ROW, "追加・複製が完了しました");
  getkey();
}

// The name typed on the dialog's row; empty when the command ends.
std::string ask_target() {
  locate(0, NAME_ROW);
  color(REVERSE);
  jprint("追加・複製する外部ﾌｧｲﾙ名 >");
  null_color();
  char name[61] = {};
  int key = line_input(name, sizeof name, 26, NAME_ROW, 1, "*.db", 15);
  if (key == KEY_ESC || !name[0] || name[0] == ' ') return {};
  dup_sub();  // the file selector may have covered the dialog
  locate(0, NAME_ROW);
  color(REVERSE);
  jprint("追加・複製する外部ﾌｧｲﾙ名 >");
  jprint(name);
  null_color();
  return name;
}

}  // namespace

void dup_sub() {
  for (int row = 1; row <= MESSAGE_ROW; ++row) draw_bar(row, REVERSE, 0, "");
  draw_coloured(TAG2, 0, 1, "【 データベースの複製・追加 】<Ｕpdate>");
  if (hooks.kensaku_spec_dsp) hooks.kensaku_spec_dsp(filter_is_on() ? 1 : 0);
  locate(0, 6);
  std::string db = " " + file_part(rec.db->data_filename) + " ";
  std::string ix = " " + (rec.index ? rec.index->index_name : std::string()) + " ";
  color(TAG3);
  jprint(db.c_str());
  null_color();
  color(REVERSE);
  jprint("を、ｲﾝﾃﾞｯｸｽ");
  null_color();
  color(TAG3);
  jprint(ix.c_str());
  null_color();
  color(REVERSE);
  jprint("の順に追加・複製します");
  null_color();
}

int dup_db() {
  if (cfg.vell || !rec.db || !rec.index) return 1;
  dup_sub();
  std::string typed = ask_target();
  if (typed.empty()) return 1;
  target_names names;
  if (!make_names(typed.c_str(), names)) {
    message("  ﾊﾟｽ名が無効です", 2);
    return 1;
  }
  if (is_open_here(names.data)) {
    message("  同じﾃﾞｰﾀﾍﾞｰｽ名です", 2);
    return 1;
  }
  copy_run run;
  if (filter_is_on() && !rec.db->read_only)
    run.moving = ask_yes_no("複製のとき,もとのﾚｺｰﾄﾞを削除") == 'Y';
  run.target = open_target(names);
  if (!run.target) return 1;
  place before = place_here(rec.index);
  copy_records(run);
  if (iclose_db(run.target) != 1 && run.result == 1) {
    report_engine_error(isam_errno);
    run.result = 0;
  }
  if (run.result == -1) return -1;
  settle_source(run, before);
  report_end(run);
  return run.result;
}

Db_Obj* mk_new_db(const char* path) {
  std::vector<std::string> fields;
  if (!rec.db || !field_list(rec.db, fields)) return nullptr;
  std::vector<const char*> names;
  for (const std::string& f : fields) names.push_back(f.c_str());
  names.push_back(nullptr);
  Db_Obj* fresh = icreate_db(path, 512, names.data(), cfg.keycmp);
  if (!fresh) return nullptr;
  std::vector<std::string> indexes;
  if (char** list = igetindexnames(rec.db))
    for (int k = 0; list[k]; ++k) indexes.emplace_back(list[k]);
  bool ok = true;
  for (const std::string& name : indexes) {
    if (name == I_PHYSICAL) continue;
    std::vector<std::string> keys;
    Index_Obj* ix = ihandle(rec.db, name.c_str());
    char** desc = ix ? igetdesc(rec.db, ix) : nullptr;
    for (int k = 0; desc && desc[k]; ++k) keys.emplace_back(desc[k]);
    std::vector<const char*> key_ptrs;
    for (const std::string& key : keys) key_ptrs.push_back(key.c_str());
    key_ptrs.push_back(nullptr);
    ok = desc && imkindex(fresh, name.c_str(), key_ptrs.data(), nullptr, 0, cfg.keycmp) == 1;
    if (!ok) break;
  }
  if (ok && icommit_db(fresh) == 1) return fresh;
  // Made here and not complete: nothing of it stays.
  std::string data = fresh->data_filename, index = fresh->index_filename;
  (void)iclose_db(fresh);
  (void)dos_remove(data.c_str());
  if (!index.empty()) (void)dos_remove(index.c_str());
  return nullptr;
}

int mk_new_db_command() {
  std::string name;
  if (!ask_line("空ファイル作成 : ﾌｧｲﾙ名>", 61, 24, "*.db", name) || name.empty()) {
    clear_line(1);
    return 0;
  }
  target_names n;
  if (!make_names(name.c_str(), n)) {
    dsp_msg("パス名が無効です", 1, 2, 1);
    return 0;
  }
  if (dos_exists(n.data) || dos_exists(n.index)) {
    std::string q = "ﾌｧｲﾙ[" + tail_fit(file_part(n.data), 24) + "]を空にして作り直";
    bool yes = yes_no(q.c_str(), 1, 0, 1) == 'Y' && is_honto() == 'Y';
    clear_line(1);
    if (!yes) return 0;
  }
  Db_Obj* fresh = mk_new_db(n.full);
  if (!fresh) {
    dsp_msg("ｵｰﾌﾟﾝできません", 1, 2, 1);
    return 0;
  }
  if (!hooks.multi_open) {
    (void)iclose_db(fresh);
    dsp_msg("空ファイルを作成しました", 1, 2, 1);
    return 0;
  }
  Db_Obj* previous = rec.db;
  rec.db = fresh;
  int r = hooks.multi_open(1);
  if (rec.db == fresh && r != 1) {  // not taken (four databases open already)
    rec.db = previous;
    (void)iclose_db(fresh);
  }
  return 5;
}
