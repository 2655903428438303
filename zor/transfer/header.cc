// \: the structure of the current database as the head of a batch file.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/keycodes.h"
#include "zor/console/lineinput.h"
#include "zor/console/outsink.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/transfer/format.h"
#include "zor/transfer/internal.h"
#include "zor/transfer/transfer.h"

using namespace transfer;

namespace {

// The indexes but Physical Index with their key fields numbered from 1;
// false when a key field is none of the fields (the message names it).
bool index_list(const std::vector<std::string>& fields, std::vector<header_index>& out) {
  std::vector<std::string> names;
  if (char** list = igetindexnames(rec.db))
    for (int k = 0; list[k]; ++k) names.emplace_back(list[k]);
  for (const std::string& name : names) {
    if (name == I_PHYSICAL) continue;
    header_index hi{name, {}};
    Index_Obj* ix = ihandle(rec.db, name.c_str());
    char** desc = ix ? igetdesc(rec.db, ix) : nullptr;
    for (int k = 0; desc && desc[k]; ++k) {
      int found = 0;
      // A found of 0 means no match yet, so the scan stops at the first equal name, case ignored.
      // With fields NAME, TOWN, MEMO, an index on TOWN then NAME gets the keys 2, 1.
      for (std::size_t f = 0; f < fields.size() && !found; ++f)
        if (sjis_equal_nocase(fields[f], desc[k])) found = static_cast<int>(f) + 1;
      // Clearing desc both ends the loop and marks the failure, so an unknown key field, a missing
      // handle and a missing description share the message below.
      if (!found) desc = nullptr;
      else hi.keys.push_back(found);
    }
    if (!desc || hi.keys.empty()) {
      std::string text = "ｲﾝﾃﾞｯｸｽ[" + name + "]のｷｰﾌｨｰﾙﾄﾞがわかりません";
      dsp_msg(text.c_str(), 1, -1, 1);
      return false;
    }
    out.push_back(hi);
  }
  return true;
}

// The sink for the named file; false (message shown) when it cannot be had.
bool open_output(out_sink& s, const std::string& name) {
  dos_device_kind dev = dos_device(name.c_str());
  // The console is refused without a sink being opened: -1 falls through to the message like a
  // failed open.
  int r = dev == dos_device_kind::con    ? -1
          : dev == dos_device_kind::prn  ? sink_printer(s)
                                         : sink_file(s, name.c_str(), true);
  if (r == 1) return true;
  dsp_msg("ファイルへの出力ができません", 1, 2, 1);
  return false;
}

}  // namespace

// Gives 0 on every path, so the caller cannot tell success from cancelling. Once open_output
// succeeds, each way out passes through sink_cancel or sink_finish.
int header_out() {
  if (!rec.db || !rec.form_desc || rec.form_desc->no_data_flag) return 0;
  if (yes_no("#CREATEのヘッダーを出力", 1, 0, 1) != 'Y') {
    clear_line(1);
    return 0;
  }
  std::string file, db_name;
  // Here an empty answer cancels like ESC; at the later question for the database name it selects
  // the default instead.
  if (!ask_line("ヘッダーを出力するファイル名 :", 31, 30, nullptr, file) || file.empty()) {
    clear_line(1);
    return 0;
  }
  std::vector<std::string> fields;
  // Without usable names fields stays empty, and index_list then refuses the first index other
  // than Physical Index.
  if (char** names = igetfldnames(rec.db); names && names != I_BAD_NAMES)
    for (int k = 0; names[k]; ++k) fields.emplace_back(names[k]);
  std::vector<header_index> indexes;
  // Checked before the output is opened, so a refused index leaves no sink to cancel.
  if (!index_list(fields, indexes)) return 0;
  out_sink s;
  if (!open_output(s, file)) return 0;
  if (!ask_line("新ﾃﾞｰﾀﾍﾞｰｽ名(適当ならﾘﾀｰﾝ):", 31, 27, nullptr, db_name)) {
    sink_cancel(s);
    clear_line(1);
    return 0;
  }
  if (db_name.empty()) db_name = "$$$$$$$$.DB";
  sink_put(s, header_text(db_name, fields, indexes));
  // Taken before sink_finish, so the count does not depend on what finishing does to the sink.
  long unmapped = s.unmapped;
  if (sink_finish(s) != 1) {
    dsp_msg("ディスクがいっぱいか、書き込みエラー", 1, -1, 1);
    return 0;
  }
  dsp_msg("ヘッダー出力完了", 1, 2, 1);
  if (unmapped > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "〓で書いた文字: %ld (ｼﾌﾄJISで書くには ZOR_CHARSET=SJIS)", unmapped);
    dsp_msg(text, 1, -1, 1);
  }
  return 0;
}
