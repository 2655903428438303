// zorfile: the full-screen file selector. Usage: zorfile [path-and-mask]
// Exit code 0 when a file was chosen (its path is in $$$.TMP of the TMP /
// TEMP directory), 1 when the user cancelled.
#include <cstdio>
#include <string>

#include "platform/sjis/sjis.h"
#include "tools/zorfile/zorfile.h"
#include "zor/console/console.h"

int main(int argc, char** argv) {
  // The screen takes the terminal's rows (24 at the least): messages go to
  // the last row, and alone the list grows with a taller terminal.
  if (!console_open()) {
    std::fputs(sjis_to_host("zorfile: 端末で起動してください\n").c_str(), stderr);
    return 1;
  }
  std::string start = argc > 1 ? host_to_sjis(argv[1]) : "*.*";
  int code = zorfile_run(start);
  console_close();
  return code;
}
