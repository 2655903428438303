/*
 * Builds the ten-key label row as one string of escape sequences and prints it on the last screen
 * row, then passes that row's zero-based number to the console. Other mode letters return before
 * anything is drawn.
 */
#include "zor/shell/base/fkeys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"

namespace {

constexpr int KEYS = 10;
constexpr int LABEL_BYTES = 5;

// The zero test comes first because strchr would also match the string's terminator.
bool is_mode(char mode) { return mode && std::strchr("SIKHEP", mode); }

// One label: a blank and five bytes in reverse video.
std::string label_cell(int n) {
  std::string label = fkey_default_label(n);
  label.resize(LABEL_BYTES, ' ');
  return "\x1b[7m " + label + "\x1b[0m";
}

}  // namespace

const char* fkey_default_label(int n) { return n == 1 ? "ﾍﾙﾌﾟ" : ""; }

void fkey_default_labels(char mode) {
  if (!is_mode(mode)) return;
  int row = scr_rows() - 1;
  char at[32];
  std::snprintf(at, sizeof at, "\x1b[s\x1b[%d;1H\x1b[m\x1b[K\x1b[%d;5H", row + 1, row + 1);
  std::string out = at;
  for (int n = 1; n <= KEYS; ++n) {
    if (n > 1) out += ' ';
    if (n == 6) out += mode == 'E' ? " 編" : "   ";
    out += label_cell(n);
  }
  out += "\x1b[m\x1b[u";
  jprint(out.c_str());
  console_publish_label_row(row);
}
