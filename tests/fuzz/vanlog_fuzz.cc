// Fuzzes vanlog's log reader, the records and display made of what it cuts,
// and the board file reader. The first byte chooses the settings (-20, -p,
// -f, NIFTY, board file) and the reader's window; the rest is the log.
//
// Bits 5-7 give the window: 64 << n bytes for n from 0 to 6, vanlog's own
// VL_BUFSIZE for 7. With an odd n the log is repeated past two windows, so
// that refills and moves of the window cut through the fuzzed text at every
// offset. Small windows meet every edge of the window logic on short logs;
// the full window on a repeated log took 12 ms an input under the
// sanitizers (a quarter of the inputs held the rate at 400 a second).
// (That the messages cut are the same whatever the window is not checked:
// the kind of a message read near a window's edge can depend on where the
// edge falls.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/vanlog/boardfile.h"
#include "tools/vanlog/logparse.h"
#include "tools/vanlog/vlrecord.h"

namespace {

// Reads every message the reader gives and what is made of each.
void read_all(std::string_view log, const vl_options& opt, std::size_t block, std::size_t& total) {
  vl_reader reader(log, opt, block);
  vl_message m;
  for (int n = 0; n < 100000 && reader.next(m) == vl_result::message; ++n) {
    for (const vl_record& r : vl_records_of(m, m.regno)) {
      if (r.length() > VL_MAX_RECORD) __builtin_trap();
      total += r.length();
    }
    total += vl_display(m).size();
    std::string board;
    (void)vl_board_of(m.regno, board);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  vl_options opt;
  opt.lines20 = data[0] & 1;
  opt.protect = data[0] & 2;
  opt.full_name = data[0] & 4;
  opt.nifty = data[0] & 8;
  std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);
  const int n = data[0] >> 5;
  const std::size_t block = n == 7 ? VL_BUFSIZE : std::size_t{64} << n;
  std::string repeated;
  if (n % 2 == 1 && n != 7 && !log.empty()) {
    while (repeated.size() < 2 * block + 17) repeated += log;
    log = repeated;
  }
  std::size_t total = 0;
  read_all(log, opt, block, total);
  if (data[0] & 16) {
    vl_board_table table;
    std::string detail;
    (void)vl_parse_board_text(log, table, &detail);
  }
  return total == 1 ? 1 : 0;
}
