// Fuzzes vanlog's log reader, the records and display made of what it cuts,
// and the board file reader. The first byte chooses the settings (-20, -p,
// -f, NIFTY, board file, repeated); the rest is the log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/vanlog/boardfile.h"
#include "tools/vanlog/logparse.h"
#include "tools/vanlog/vlrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  vl_options opt;
  opt.lines20 = data[0] & 1;
  opt.protect = data[0] & 2;
  opt.full_name = data[0] & 4;
  opt.nifty = data[0] & 8;
  std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);
  // Repeated past several windows, so that refills and window moves cut
  // through the fuzzed text at every offset.
  std::string repeated;
  if ((data[0] & 96) == 96 && !log.empty()) {
    while (repeated.size() < 2 * VL_BUFSIZE + 17) repeated += log;
    log = repeated;
  }
  vl_reader reader(log, opt);
  vl_message m;
  std::size_t total = 0;
  for (int n = 0; n < 100000 && reader.next(m) == vl_result::message; ++n) {
    for (const vl_record& r : vl_records_of(m, m.regno)) {
      if (r.length() > VL_MAX_RECORD) __builtin_trap();
      total += r.length();
    }
    total += vl_display(m).size();
    std::string board;
    (void)vl_board_of(m.regno, board);
  }
  if (data[0] & 16) {
    vl_board_table table;
    std::string detail;
    (void)vl_parse_board_text(log, table, &detail);
  }
  return total == 1 ? 1 : 0;
}
