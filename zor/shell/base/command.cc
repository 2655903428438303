/*
 * Shows a running count in place and asks for confirmation.
 */
#include "zor/shell/base/command.h"

#include <cstdio>

#include "zor/console/console.h"
#include "zor/console/lineinput.h"
#include "zor/shell/base/config.h"

std::int32_t dsp_count_last = 0;

void dsp_count(std::int32_t n) {
  dsp_count_last = n;
  if (cfg.count_skip && n % 10 != 0) return;
  char text[48];
  // 13 backspaces cover ｶｳﾝﾄ (4), the brackets (2) and 7 digits, so the next count overwrites this
  // one.
  std::snprintf(text, sizeof text, "ｶｳﾝﾄ[%7ld]\b\b\b\b\b\b\b\b\b\b\b\b\b", static_cast<long>(n));
  jprint(text);
}

int is_honto() { return yes_no("ほんとうですか？", 1, 0, 0); }
