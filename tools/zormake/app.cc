// One session of zormake on the console, from the first screen to the end.
#include <algorithm>

#include "platform/screen/screen.h"
#include "tools/zormake/mkscreen.h"
#include "tools/zormake/zormake.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"

mk_settings mk_conf;

namespace {

// Width and colours of the settings, on the console.
void apply_settings() {
  WIDTH_X = std::min(mk_conf.width, scr_cols());
  for (int i = 0; i < 22; ++i) set_tag(i, mk_conf.tags[i].c_str());
  mk_title_colour = mk_conf.tags[2];
}

// With a name on the command line: make it? false when the user says no.
bool confirm_name(const std::string& name) {
  draw_text(0, 1, "【確認】 新データベース[" + name + "]を");
  bool yes = mk_ask_yes("         作成", 2);
  draw_clear_row(1);
  if (!yes) mk_message("終了します。[ﾘﾀｰﾝ]", 1);
  return yes;
}

mk_end session(const std::string& name) {
  draw_clear_screen();
  draw_bar(0, mk_title_colour.c_str(), 6, std::string("【ＺＯＲデータベース・ファイル新規作成】") + MK_VERSION);
  if (!name.empty() && !confirm_name(name)) return mk_end::quit;
  switch (mk_field_entry()) {
    case mk_step::quit: return mk_end::quit;
    case mk_step::help: return mk_end::help;
    default: break;
  }
  mk_step step = mk_create_database(name);
  if (step == mk_step::quit) return mk_end::quit;
  if (step == mk_step::fail) return mk_end::fail;
  return mk_index_screen() == mk_step::fail ? mk_end::fail : mk_end::done;
}

}  // namespace

mk_end zormake_run(const std::string& name) {
  mk_fail_text.clear();
  mk_fields.clear();
  apply_settings();
  mk_end end = session(name);
  mk_close_db();
  cursor_off();
  return end;
}
