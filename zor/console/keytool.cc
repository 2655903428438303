/*
 * Brackets a child run of the key tool with a console save and reload, and sends the case of an
 * absent tool to a replaceable hook.
 */
#include "zor/console/keytool.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos/child.h"
#include "platform/dos/file.h"
#include "platform/screen/keydef.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"

namespace {
void write_missing(const char* message) { std::fputs(sjis_to_host(message).c_str(), stderr); }
}  // namespace

void (*keytool_missing)(const char*) = write_missing;

int zorkey(int func, int letter) {
  if (!func) return 1;
  std::string command(1, static_cast<char>(letter));
  console_save();  // the tool starts from this program's keys
  int code = dos_spawn("zorkey.exe", {command, MACHINE == 1 ? "9" : "J"});
  if (code < 0) {
    // Should the hook return, as the default does, the caller gets the same -1 as for other start
    // failures.
    if (dos_errno == ENOENT) {
      keytool_missing("-LｽｲｯﾁがｵﾝになっているがZORKEY.EXEが起動できない\n");
      return -1;
    }
    return -1;
  }
  console_reload();
  return 1;
}
