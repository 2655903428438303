// zorfile: the full-screen file selector. Usage: zorfile [path-and-mask]
// Exit code 0 when a file was chosen (its path is in $$$.TMP of the TMP /
// TEMP directory), 1 when the user cancelled.
#include <cstdio>
#include <string>

#include "platform/screen/ansi.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "tools/zorfile/zorfile.h"

int main(int argc, char** argv) {
  // 25 rows as on DOS; a terminal of 24 rows gets a 24-row screen (the
  // list still has its 20 rows, messages go to the last one).
  int cols = 80, rows = 25;
  if (term_size(cols, rows) && rows == 24) rows = 24;
  else rows = 25;
  if (!term_start(80, rows)) {
    std::fputs(sjis_to_host("zorfile: 端末で起動してください\n").c_str(), stderr);
    return 1;
  }
  std::string start = argc > 1 ? host_to_sjis(argv[1]) : "*.*";
  int code = zorfile_run(start);
  term_stop();
  return code;
}
