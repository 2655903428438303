// zor: the full-screen card database. Usage: zor [switches] [database]
// (zor --help shows the usage page). Every subsystem installs its commands
// into the shell's dispatch table before the program starts.
#include "zor/list/list.h"
#include "zor/macro/install.h"
#include "zor/menu/menu.h"
#include "zor/record/edit.h"
#include "zor/record/recfile.h"
#include "zor/search/filter.h"
#include "zor/search/index_cmd.h"
#include "zor/shell/multi.h"
#include "zor/shell/shell.h"
#include "zor/transfer/transfer.h"

int main(int argc, char** argv) {
  list_install();
  macro_install();
  menu_install();
  multi_install();  // before search_install, which wraps its closing entries
  search_install();
  index_install();
  edit_install();
  recfile_install();
  transfer_install();
  zor_main(argc, argv);
}
