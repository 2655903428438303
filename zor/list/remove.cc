// Deleting the record under the cursor, and keeping the page whole.
//
// Saved positions are B-tree cursors (block and entry), which a deletion
// can shift onto other records; marks move with their entries (a mark on
// the removed entry moves to the one that followed it). So the page's
// boundaries are held in marks 1 and 2 across the deletion: mark 1 on the
// record that will be the page's first row, mark 2 on the record that will
// be its last. The index's own cursor ends on the record after the deleted
// one.
#include <algorithm>
#include <cstdio>

#include "engine/isam/isam.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/list/internal.h"
#include "zor/list/list.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

Db_Obj* db() { return rec.db; }
Index_Obj* ix() { return rec.index; }

int deletion_failed() {
  char text[80];
  if (isam_errno == I_ERR_BTREE) {
    std::snprintf(text, sizeof text, "CBTﾚﾍﾞﾙｴﾗｰ<<crterr = %d>>", static_cast<int>(cberrcode));
    dsp_msg(text, 1, 0, 0);
  } else {
    dsp_msg("削除できませんでした", 1, 0, 0);
  }
  return -1;
}

// Sets mark n on the record at the index position.
bool mark_here(int n) { return imarkrec(db(), ix(), n) == 1; }

// Goes to mark n; a mark that moved past the end steps back onto the last
// record. False on a failure.
bool go_mark(int n) {
  if (ifindmark(db(), ix(), n) == -1) return false;
  if (ix()->position_status == -3 && ifindprev(db(), ix()) == -1) return false;
  return true;
}

// Places marks 1 and 2 for the page after the deletion of the cursor row;
// true when a (passing) record follows the page (it comes in at the bottom).
int place_marks(bool& below) {
  sss(7);
  if (ls.browse_y == 0) {  // the first row goes: the page starts at the next one
    int r = ifindnext2(0);
    if (r == -1) return -1;
    if (r != 1) sss(7);
  }
  if (!mark_here(1)) return -1;
  sss(9);
  int r = ifindnext2(0);
  if (r == -1) return -1;
  below = r == 1;
  if (!below) sss(9);
  if (!mark_here(2)) return -1;
  sss(1);
  return 1;
}

// After the deletion: 1 records are left, 0 none, -1 failure.
int records_left() {
  if (ix()->position_status != -3) return 1;
  int r = ifindprev(db(), ix());
  if (r == -1) return -1;
  return r == 1 ? 1 : 0;
}

// The rows and positions of the page once the cursor row c is gone from
// the page of rows 0..m; below: the record after the page comes in.
int rebuild_page(int c, int m, bool below) {
  int new_max = below ? m : m - 1;
  if (new_max < 0) return browse_back(0, 1);  // the page held only the deleted record
  bool forward = c < m || below;
  int found = seek_passing(forward ? 1 : 0);  // the cursor's record
  if (found == -1) return -1;
  if (found == 0) return browse_back(0, 1);
  sss(0);
  if (!go_mark(1)) return -1;
  sss(6);
  if (forward) {
    if (!go_mark(2)) return -1;
  } else {
    sss(1);  // the last row goes with the cursor on it: the row above is the last now
  }
  sss(8);
  list_row incoming;
  if (below && read_here() == 1) incoming.text = browse_row(incoming.rest);
  int more = below ? ifindnext2(0) : 0;
  if (more == -1) return -1;
  ls.last_flag = more == 1 ? 0 : 1;
  if (c < m) list_delete_row(c);
  if (below) {
    ls.shown[static_cast<std::size_t>(m)] = incoming;
    paint_row(m, 0);
  } else {
    blank_row(m);
  }
  ls.max_line = new_max;
  sss(1);
  browse_cursor(std::min(c, new_max));
  return 1;
}

}  // namespace

int browse_del() {
  if (yes_no("このﾚｺｰﾄﾞを消去します。いいですか? ", 1, 0, 0) != 'Y') {
    clear_line(1);
    return 1;
  }
  if (no_permission()) return 1;
  const int c = ls.browse_y, m = ls.max_line;
  bool below = false;
  if (place_marks(below) == -1) return -1;
  if (idelrec(db(), ix(), ls.record.data(), static_cast<int>(ls.record.size())) != 1)
    return deletion_failed();
  if (icommit_db(db()) != 1) return deletion_failed();
  int left = records_left();
  if (left == -1) return -1;
  if (left == 0) {
    dsp_msg("登録ﾚｺｰﾄﾞ数が 0 になりました", 1, 2, 0);
    rec.form_desc->no_data_flag = 1;
    return 0;
  }
  sss(0);
  top_bottom_write();
  list_notice("データが消滅しました");
  return rebuild_page(c, m, below);
}
