// Walking the current index for the copy and output commands.
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/transfer/internal.h"

namespace transfer {

bool filter_is_on() { return hooks.filter_on && hooks.filter_on(); }

// An unset filter_test lets everything pass; with one set, only a result of exactly 1 does.
bool passes() { return !filter_is_on() || !hooks.filter_test || hooks.filter_test(0) == 1; }

place place_here(Index_Obj* ix) {
  place p;
  p.status = ix->position_status;
  if (ix->index_nbr == 0) p.phys = ix->phys_ptr;
  else cbgetcursor(ix->tree, &p.cur);
  return p;
}

// p must come from place_here on the same index: only phys or cur was filled there, depending on
// whether index_nbr is 0.
void place_go(Index_Obj* ix, const place& p) {
  if (ix->index_nbr == 0) ix->phys_ptr = p.phys;
  else cbsetcursor(ix->tree, &p.cur);
  ix->position_status = p.status;
}

int read_whole(Db_Obj* db, Index_Obj* ix, whole_record& r) {
  // Room for the longest record the engine stores, so that one read takes
  // any record whole.
  r.buf.resize(static_cast<std::size_t>(I_MAX_RECLEN) + 1);
  // One slot more than there are fields, all null beforehand. The pointers lead into r.buf, so the
  // next read into r overwrites the values they show.
  r.fields.assign(static_cast<std::size_t>(igetfldcount(db)) + 1, nullptr);
  return igetrec(db, ix, r.fields.data(), r.buf.data(), static_cast<int>(r.buf.size()));
}

std::int32_t record_address(Index_Obj* ix) {
  if (ix->index_nbr == 0) return ix->phys_ptr;
  Item item = 0;
  return cbcurr(ix->tree, &item) == 1 ? item : 0;
}

std::string file_part(const std::string& dos_path) {
  // A plain byte search would go wrong, since 5C can also be the second byte of a Shift-JIS
  // character, as in 表 (95 5C). A path without a backslash comes back unchanged, drive letter
  // included.
  std::size_t slash = sjis_rfind(dos_path, '\\');
  return slash == std::string::npos ? dos_path : dos_path.substr(slash + 1);
}

bool ask_line(const char* prompt, int size, int column, const char* pattern, std::string& answer) {
  clear_line(1);
  locate(0, 1);
  jprint(prompt);
  char text[81] = {};
  int room = size < static_cast<int>(sizeof text) ? size : static_cast<int>(sizeof text);
  int key = line_input(text, room, column, 1, pattern ? 1 : 0, pattern ? pattern : "", 1);
  // Set after ESC too, so callers must test the result before using the answer.
  answer = text;
  return key != KEY_ESC;
}

// Zero or a negative setting counts as not set.
int buffer_area() { return cfg.BUFFER_AREA > 0 ? cfg.BUFFER_AREA : BUFFER_DEFAULT; }

}  // namespace transfer
