// zorkey: function-key codes and labels per mode (see zorkey.h).
// Usage: zorkey <command> <machine>; exit code 0, or 1 after an error.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "platform/term/term.h"
#include "tools/zorkey/zorkey.h"

int main(int argc, char** argv) {
  // The screen only carries the label row back to the parent: as tall as
  // the terminal, at least the 25 rows of the PC screen.
  int cols = 80, rows = 25;
  if (!term_size(cols, rows) || rows < 25) rows = 25;
  scr_init(80, rows);
  console_attach();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(host_to_sjis(argv[i]));
  std::vector<const char*> ptrs;
  for (const std::string& a : args) ptrs.push_back(a.c_str());
  std::string messages;
  int code = zorkey_run(static_cast<int>(ptrs.size()), ptrs.data(), messages);
  console_detach();
  if (!messages.empty()) std::fputs(sjis_to_host(messages).c_str(), stderr);
  return code;
}
