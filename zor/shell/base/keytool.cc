/*
 * Installs the fatal handler before running the tool, then draws the default labels when the tool
 * is off or no label row is set.
 */
#include "zor/shell/base/keytool.h"

#include "platform/screen/keydef.h"
#include "zor/console/quit.h"
#include "zor/console/keytool.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/fkeys.h"

int key_tool_ran = 0;

namespace {
[[noreturn]] void missing(const char* message) { zor_fatal(message); }
}  // namespace

int key_tool(char letter) {
  keytool_missing = missing;
  int r = zorkey(cfg.FUNC, letter);
  if (!cfg.FUNC || console_label_row() < 0) fkey_default_labels(letter);
  return r;
}
