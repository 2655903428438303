// Fuzzes the ZORKEY.TBL reader: the global settings and every section, for
// both machine kinds; what it accepts must keep the table's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/zorkey/keytable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view table(reinterpret_cast<const char*>(data), size);
  for (bool pc98 : {false, true}) {
    for (bool hard : {false, true}) {
      kt_globals g;
      if (kt_read_globals(table, true, pc98, hard, g).error) continue;
      if (g.line.size() > 2) __builtin_trap();
      for (const char* h : {"#SENTAKU", "#ICHIRAN", "#KENSAKU", "#HELP", "#HENSHU", "#PANEL"}) {
        kt_section sec;
        if (kt_read_section(table, h, g.key_max, pc98, hard, sec).error) continue;
        if (sec.color.size() > 20) __builtin_trap();
        for (const kt_key& k : sec.keys)
          if (k.label.size() != 5 || k.code.size() > (pc98 ? 9u : 50u) || k.number < 1 || k.number > g.key_max)
            __builtin_trap();
      }
    }
  }
  return 0;
}
