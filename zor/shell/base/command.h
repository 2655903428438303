// Small pieces that the commands of several folders share: the running
// record count of long work (copies, output, index builds) and the second
// question before a command that cannot be undone.
#pragma once

#include <cstdint>

// The running count at the cursor: "ｶｳﾝﾄ[%7ld]" and 13 backspaces, so that
// the next count is written over it. While the count display is thinned
// (cfg.count_skip, the default; -D turns it off) only multiples of 10 are
// written. The last count given is kept in dsp_count_last. Also the
// engine's progress callback (iprogress) while an index is built.
void dsp_count(std::int32_t n);
extern std::int32_t dsp_count_last;
// "ほんとうですか？" (really?) on the message line: 'Y' or 'N'.
int is_honto();
