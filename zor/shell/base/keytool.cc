#include "zor/shell/base/keytool.h"

#include <cerrno>
#include <string>

#include "platform/dos/child.h"
#include "platform/dos/file.h"
#include "platform/screen/keydef.h"
#include "zor/console/console.h"
#include "zor/console/quit.h"
#include "zor/shell/base/config.h"

int key_tool_ran = 0;

int key_tool(char letter) {
  if (!cfg.FUNC) return 1;
  std::string l(1, letter);
  console_save();  // the tool starts from this program's keys
  int code = dos_spawn("zorkey.exe", {l, MACHINE == 1 ? "9" : "J"});
  if (code >= 0) {
    console_reload();  // its keys, and its label row onto the screen
    return 1;
  }
  if (dos_errno == ENOENT) zor_fatal("-LｽｲｯﾁがｵﾝになっているがZORKEY.EXEが起動できない\n");
  return -1;
}
