#include "platform/dos/path.h"

#include "platform/sjis/sjis.h"

// First form: backslashes become slashes and the name is taken as a host
// path relative to the working directory (drive letters come with the full
// path layer).
std::string dos_host_path(const char* dos_name) {
  std::string name = dos_name ? dos_name : "";
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (sjis_is_lead(c) && i + 1 < name.size()) {
      ++i;  // a trail byte may be 0x5C and is no separator
      continue;
    }
    if (c == '\\') name[i] = '/';
  }
  std::string host;
  if (!sjis_to_utf8_strict(name, host)) return {};
  return host;
}

#include <unistd.h>

// First form: C: is the host root and the current directory is the host's.
int dos_current_drive() { return 2; }

bool dos_current_dir(int drive, std::string& dir) {
  if (drive != 2) return false;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return false;
  std::string host(buf + 1);  // drop the leading slash
  for (char& c : host)
    if (c == '/') c = '\\';
  dir = host_to_sjis(host);
  return true;
}

std::string dos_drive_root(int drive) { return drive == 2 ? "/" : ""; }
