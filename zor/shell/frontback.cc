// The front record into the back file: & adds it there, # copies it into
// the back file's current record. Exactly two databases are open; the
// current one is the front file (表), the other the back file (裏).
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "zor/console/getkey.h"
#include "zor/console/lineinput.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/multi.h"

namespace {

// The values of the current record of `index`, one per field, as the
// engine stores them (a field the record lacks is empty).
bool read_values(Db_Obj* db, Index_Obj* index, int fields, std::vector<std::string>& values) {
  int len = 0;
  if (!index || index->position_status != 1 || igetreclen(db, index, &len) != 1 || len < 0) return false;
  std::vector<char> buf(static_cast<std::size_t>(len) + 1, '\0');
  std::vector<char*> ptr(static_cast<std::size_t>(fields) + 1, nullptr);
  if (igetrec(db, index, ptr.data(), buf.data(), len + 1) != 1) return false;
  values.clear();
  for (int k = 0; k < fields; ++k) values.emplace_back(ptr[static_cast<std::size_t>(k)] ? ptr[static_cast<std::size_t>(k)] : "");
  return true;
}

std::vector<const char*> pointers(const std::vector<std::string>& values) {
  std::vector<const char*> p;
  for (const std::string& v : values) p.push_back(v.c_str());
  p.push_back(nullptr);
  return p;
}

// Bytes of a stored record: every value and its terminating NUL.
std::size_t stored_size(const std::vector<std::string>& values) {
  std::size_t n = 0;
  for (const std::string& v : values) n += v.size() + 1;
  return n;
}

// An engine failure: its text until a key. A failed write has rolled the
// back file back to its last commit and lost its index's position: the
// index goes to its first record. 5 (the caller redraws).
int engine_failed(s_form* back = nullptr) {
  dsp_msg(isammsg(isam_errno), 1, -1, 1);
  if (back && back->index->position_status != 1) (void)ifindhead(back->db, back->index);
  return 5;
}

// The front record's fields, each on a line of its own.
std::string front_lines(const std::vector<std::string>& front) {
  std::string text;
  for (const std::string& v : front) {
    text += v;
    if (v.empty() || v.back() != '\n') text += '\n';
  }
  return text;
}

// The text appended to a field's value on a line of its own; an empty
// field (no text, or only its line end) takes the text alone.
void append_lines(std::string& value, const std::string& text) {
  if (value == "\n") value.clear();
  if (!value.empty() && value.back() != '\n') value += '\n';
  value += text;
}

int variable_fields(const s_form& f) {
  int n = 0;
  for (int k = 0; k < f.nfields; ++k) n += f.ff[static_cast<std::size_t>(k)].scroll_switch ? 1 : 0;
  return n;
}

// The back field that takes the copy: its current field when that is
// variable-length, else its first variable-length one; -1 when it has none
// or when it has more than two and the user must choose (after the
// message).
int target_field(const s_form& back) {
  int current = current_field_of(back);
  if (current >= 0 && current < back.nfields && back.ff[static_cast<std::size_t>(current)].scroll_switch)
    return current;
  if (variable_fields(back) > 2) {
    dsp_msg("ｶﾚﾝﾄﾌｨｰﾙﾄﾞを指定してください", 1, 1, 1);
    return -1;
  }
  for (int k = 0; k < back.nfields; ++k)
    if (back.ff[static_cast<std::size_t>(k)].scroll_switch) return k;
  return -1;
}

// The back record with the front record's lines added to its target field:
// false (after a message, or silently when the back file has no
// variable-length field) when it cannot be made.
bool combine(const s_form& back, const std::vector<std::string>& front, std::vector<std::string>& values) {
  if (variable_fields(back) == 0) return false;
  std::size_t area = static_cast<std::size_t>(cfg.BUFFER_AREA > 0 ? cfg.BUFFER_AREA : BUFFER_DEFAULT);
  std::size_t room = area > static_cast<std::size_t>(2 * back.nfields + 1) ? area - 2 * back.nfields - 1 : 0;
  if (stored_size(front) + stored_size(values) > room) {
    dsp_msg("ｻｲｽﾞがｵｰﾊﾞｰします", 1, 1, 1);
    return false;
  }
  int target = target_field(back);
  if (target < 0) return false;
  append_lines(values[static_cast<std::size_t>(target)], front_lines(front));
  return true;
}

// After a rewrite the back index goes to the record in its new place.
void find_again(const s_form& back, const std::vector<std::string>& values) {
  if (back.index->index_nbr == 0) return;
  std::vector<const char*> p = pointers(values);
  std::vector<char> buf(static_cast<std::size_t>(I_MAX_RECLEN) + 1);
  if (ifindrec(back.db, back.index, p.data(), buf.data(), static_cast<int>(buf.size())) != 2 &&
      back.index->position_status != 1)
    ifindhead(back.db, back.index);
}

s_form* back_file() {
  if (form_count() != 2 || !rec.form_desc) return nullptr;
  s_form* back = rec.form_desc_p[rec.form_no == 0 ? 1 : 0].get();
  return back && back->db && back->index ? back : nullptr;
}

bool asked(const char* question) {
  int answer = yes_no(question, 1, 0, 1);
  clear_line(1);
  return answer == 'Y';
}

// The front record as stored: false after the engine's message.
bool read_front(std::vector<std::string>& front) {
  if (read_values(rec.db, rec.index, rec.nfield, front)) return true;
  engine_failed();
  return false;
}

}  // namespace

int transfer_record() {
  s_form* back = back_file();
  if (!back || no_permission()) return 0;
  if (!asked("表ﾚｺ－ﾄﾞを裏ﾌｧｲﾙへ転送を")) return 0;
  std::vector<std::string> front;
  if (!read_front(front)) return 5;
  std::vector<std::string> values = front;
  if (back->nfields != rec.nfield) {
    values.assign(static_cast<std::size_t>(back->nfields), "\n");
    if (!combine(*back, front, values)) return 0;
  }
  std::vector<const char*> p = pointers(values);
  if (iaddrec(back->db, back->index, p.data(), back->nfields) != 1) return engine_failed(back);
  if (icommit_db(back->db) != 1) return engine_failed(back);
  back->no_data_flag = 0;
  dsp_msg("裏ﾚｺｰﾄﾞに転送しました", 1, 1, 1);
  return 5;
}

int copy_record() {
  s_form* back = back_file();
  if (!back || no_permission()) return 0;
  if (!asked("表ﾚｺ－ﾄﾞから裏ﾚｺｰﾄﾞへの複写を")) return 0;
  std::vector<std::string> old_values;
  if (back->no_data_flag || !read_values(back->db, back->index, back->nfields, old_values)) {
    dsp_msg("裏ﾌｧｲﾙにﾚｺｰﾄﾞがありません", 1, 1, 1);
    return 0;
  }
  std::vector<std::string> front;
  if (!read_front(front)) return 5;
  std::vector<std::string> values = old_values;
  if (!combine(*back, front, values)) return 0;
  std::vector<const char*> old_p = pointers(old_values), new_p = pointers(values);
  if (imodrec(back->db, back->index, old_p.data(), new_p.data(), back->nfields) != 1) return engine_failed(back);
  if (icommit_db(back->db) != 1) return engine_failed(back);
  find_again(*back, values);
  dsp_msg("裏ﾚｺｰﾄﾞに複写しました", 1, 1, 1);
  return 5;
}
