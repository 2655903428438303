// zorbat: creates, loads and lists databases from a batch definition file.
#include <cstdio>

#include "platform/sjis/sjis.h"
#include "tools/zorbat/batfile.h"
#include "tools/zorbat/load/batload.h"

// Usage and summary both return 1, so a script never mistakes help output for a completed load.
int main(int argc, char** argv) {
  host_print(stderr, bat_title());
  bat_options opt;
  switch (bat_parse_args(argc, argv, opt)) {
    case bat_action::usage:
      if (!opt.bad.empty()) host_print(stderr, "<" + host_to_sjis(opt.bad) + ">･･ｽｲｯﾁの記述不適合\n");
      host_print(stdout, bat_usage_text());
      return 1;
    case bat_action::summary:
      host_print(stdout, bat_summary_text());
      return 1;
    case bat_action::run:
      break;
  }
  // bat_run expects the name already in Shift-JIS, so the conversion has to come before the call.
  opt.file = host_to_sjis(opt.file);
  return bat_run(opt);
}
