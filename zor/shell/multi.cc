// Several open databases: opening one more, making one current, closing.
#include "zor/shell/multi.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "zor/console/console.h"
#include "zor/console/lineinput.h"
#include "zor/menu/repaint.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/select.h"

namespace {

// The arrangement of each form that is not current (positions to field
// numbers), as it was when another database became current.
std::map<const s_form*, std::vector<int>> kept_arrangement;

// The current form keeps what it needs to become current again.
void keep_current() {
  if (!rec.form_desc) return;
  rec.form_desc->index = rec.index;
  rec.form_desc->cur_field = rec.current_field;
  // Positions 0 to FIELD_MAX are copied over what an earlier call kept. The key is the form's
  // address, so the entry has to be erased before the form is freed.
  kept_arrangement[rec.form_desc].assign(rec.arrange, rec.arrange + FIELD_MAX + 1);
}

// The condition database: the help file's name with its last seven
// characters ("ZOR.HLP") replaced by KENSAKU.
std::string condition_database_name() {
  std::string name = cfg.env_hlp_buf;
  // C:\ZOR\ZOR.HLP has 14 characters: the first 7 stay and give C:\ZOR\KENSAKU. A name shorter
  // than 7 gives KENSAKU alone.
  name.resize(name.size() >= 7 ? name.size() - 7 : 0);
  return name + "KENSAKU";
}

// The name typed at the prompt (the file selector on an empty Return);
// empty when none was given.
std::string ask_database_name() {
  char name[31] = {};
  clear_line(1);
  locate(0, 1);
  jprint("新しいデータベース名:");
  if (line_input(name, sizeof name, 21, 1, 1, "*.db", 1) == 27 || !name[0]) {
    clear_line(1);
    return {};
  }
  return name;
}

Db_Obj* open_named(const std::string& name, bool either_mode) {
  Db_Obj* db = iopen_db(name.c_str(), cfg.keycmp);
  if (!db && either_mode && isam_errno != I_ERR_DB_IN_USE)
    db = iopen_db(name.c_str(), cfg.keycmp, I_OPEN_READ);
  return db;
}

void make_arrange_plain() {
  for (int k = 0; k <= FIELD_MAX; ++k) rec.arrange[k] = k;
}

// Puts the current descriptor's state back after a failed build.
void back_to(int form_no) {
  // Freed first, while rec.form_no still points at the failed form's slot.
  rec.form_desc_p[rec.form_no].reset();
  rec.form_no = form_no;
  revival();
}

}  // namespace

int form_count() {
  // The slots in use stay together from 0, so the count is also the next free index;
  // transform_open and transform_next rely on that.
  int n = 0;
  for (const auto& f : rec.form_desc_p) n += f ? 1 : 0;
  return n;
}

void revival() {
  s_form* f = rec.form_desc_p[rec.form_no].get();
  if (!f) return;
  rec.form_desc = f;
  rec.db = f->db;
  rec.index = f->index;
  rec.current_field = f->cur_field;
  rec.nfield = f->nfields;
  rec.true_last_field = f->nfields - 1;
  // The kept arrangement is not put back here; it serves current_field_of while the form is not
  // current.
  make_arrange_plain();
  form_layout();
  // Without a recall that answers 1 the form keeps the plain order, and dsp_status 0 records that.
  if (f->dsp_status && !(hooks.call_redsp && hooks.call_redsp(1) == 1)) f->dsp_status = 0;
  ff_fresh();
}

int current_field_of(const s_form& f) {
  int position = &f == rec.form_desc ? rec.current_field : f.cur_field;
  if (position < 0 || position > FIELD_MAX) return -1;
  if (&f == rec.form_desc) return rec.arrange[position];
  auto kept = kept_arrangement.find(&f);
  if (kept == kept_arrangement.end()) return position;
  // With a kept arrangement of 3, 1, 2, 0, position 0 is field 3.
  return kept->second[static_cast<std::size_t>(position)];
}

int transform_next() {
  int n = form_count();
  if (n <= 1 || !rec.form_desc) return 6;
  int rows = rec.form_desc->field_total_lines;
  keep_current();
  // With three open, form 2 goes on to (2 + 1) % 3 = 0.
  rec.form_no = (rec.form_no + 1) % n;
  revival();
  return rec.form_desc->field_total_lines == rows ? 100 : 1;
}

int transform_open() {
  int old = rec.form_no;
  // rec.db already holds the new database, so the old one is taken from the form that is still
  // current.
  Db_Obj* old_db = rec.form_desc ? rec.form_desc->db : nullptr;
  keep_current();
  Db_Obj* fresh = rec.db;
  // Fewer than FORM_MAX forms must be open, as multi_open checks, or this index would lie past the
  // last slot.
  rec.form_no = form_count();
  int r = mk_form_desc();
  if (r == 1) {
    rec.form_desc->no_data_flag = 0;
    return 1;
  }
  rec.db = old_db;
  // The old form becomes current before the new database is closed, so rec never describes a
  // closed one.
  back_to(old);
  if (r == -1) {
    iclose_db(fresh);
    dsp_msg("ﾒﾓﾘｰがたりません", 1, 1, 1);
    return -1;
  }
  int fields = igetfldcount(fresh);
  iclose_db(fresh);
  if (r == 8) {
    char text[160];
    std::snprintf(text, sizeof text, "項目数が %d あります。Zor が扱える項目は %d までです", fields,
                  FIELD_MAX);
    dsp_msg(text, 1, 2, 1);
  } else {
    dsp_msg("ﾌｧｲﾙ構造が異常です", 1, 2, 1);
  }
  return 7;
}

int multi_open(int flag) {
  if (form_count() >= FORM_MAX) {
    char text[80];
    std::snprintf(text, sizeof text, "すでにMAX %d ﾌｧｲﾙ ｵｰﾌﾟﾝしています", FORM_MAX);
    dsp_msg(text, 1, 1, 1);
    return 0;
  }
  Db_Obj* previous = rec.db;
  if (flag != 1) {
    std::string name = flag == 2 ? condition_database_name() : ask_database_name();
    if (name.empty()) return 0;
    rec.db = open_named(name, flag == 2);
  }
  if (!rec.db) {
    rec.db = previous;
    dsp_msg("ファイルがオープンできません", 1, 1, 1);
    return 5;
  }
  if (transform_open() != 1) return 5;
  top_bottom_write();
  recover_dsp();
  if (flag == 2) dsp_msg("検索条件を画面上に選択してTABキーを押して下さい", 1, 3, 0);
  return 1;
}

int current_close() {
  int n = form_count();
  if (n <= 1) return 0;
  iclose_db(rec.db);
  kept_arrangement.erase(rec.form_desc_p[rec.form_no].get());
  rec.form_desc_p[rec.form_no].reset();
  // The forms behind move up one place. With three open, closing form 1 makes the old form 2
  // current as form 1; closing form 2 steps back to form 1.
  for (int k = rec.form_no; k + 1 < FORM_MAX; ++k) rec.form_desc_p[k] = std::move(rec.form_desc_p[k + 1]);
  if (rec.form_no >= n - 1) rec.form_no = n - 2;
  // The pointer still names the freed form; revival sets it anew.
  rec.form_desc = nullptr;
  revival();
  return 1;
}

void close_others() {
  for (int k = 0; k < FORM_MAX; ++k) {
    if (k == rec.form_no || !rec.form_desc_p[k]) continue;
    // A handle shared with the current form stays open.
    if (rec.form_desc_p[k]->db != rec.db) iclose_db(rec.form_desc_p[k]->db);
    kept_arrangement.erase(rec.form_desc_p[k].get());
    rec.form_desc_p[k].reset();
  }
  if (rec.form_no != 0) {
    // Only the ownership moves, so rec.form_desc stays valid.
    rec.form_desc_p[0] = std::move(rec.form_desc_p[rec.form_no]);
    rec.form_no = 0;
  }
}

void multi_install() {
  kept_arrangement.clear();
  hooks.multi_open = multi_open;
  hooks.transform_next = transform_next;
  hooks.transfer_record = transfer_record;
  hooks.copy_record = copy_record;
  hooks.open_count = form_count;
  hooks.close_all = [] {
    close_others();
    return 1;
  };
  hooks.close_current = current_close;
}
