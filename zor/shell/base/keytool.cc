#include "zor/shell/base/keytool.h"

#include "zor/console/quit.h"
#include "zor/console/keytool.h"
#include "zor/shell/base/config.h"

int key_tool_ran = 0;

namespace {
[[noreturn]] void missing(const char* message) { zor_fatal(message); }
}  // namespace

int key_tool(char letter) {
  keytool_missing = missing;
  return zorkey(cfg.FUNC, letter);
}
