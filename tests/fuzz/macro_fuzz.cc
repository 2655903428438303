// Fuzzes the macro compiler and interpreter: the input is a macro file
// (a "#start" line is put before it when the first byte is odd); every
// definition of the three modes is then started and run for a bounded
// number of steps, with the stop question answered "N" (go on) and every
// value the program would give fixed. Nothing may read or write outside
// the store, whatever the code.
//
// Only the keys of the store's table (and one key it lacks) are tried in
// each mode: every other key takes the same "not defined" path, and trying
// all 256 in three modes cost nine tenths of each input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/dos/ems.h"
#include "zor/macro/internal.h"
#include "zor/macro/macro.h"

namespace {
void no_msg(const char*, int, int, int) {}
void no_row(int) {}
int key_x() { return 'x'; }
int go_on() { return 'N'; }

// The keys the store's table names (the byte after the 0x0F of each
// record), and one more.
std::set<int> table_keys(int extra) {
  std::set<int> keys = {extra};
  for (int i = 0; i < MACRO_MAX && vector_entry(i); ++i) keys.insert(far_get(vector_entry(i) + 2));
  return keys;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  macro_env_defaults();
  menv.dsp_msg = no_msg;
  menv.clear_line = no_row;
  menv.getkey = key_x;
  menv.keyboard_key = key_x;
  menv.stop_yes_no = go_on;
  ems_set_present((data[0] & 2) == 0);
  std::string text = (data[0] & 1) ? "#start\n" : "";
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  macro_build_store(&text);
  const std::set<int> keys = table_keys(data[0]);
  for (int mode : {'S', 'E', 'I'}) {
    for (int key : keys) {
      if (macro_start_set(mode, key) != 1) continue;
      for (int step = 0; step < 2000 && macro_running(); ++step) macro_step();
      abort_macro();
    }
  }
  keyboard_macro_set('S');
  for (std::size_t i = 1; i < size && i < 600; ++i) macro_record_key(data[i]);
  keyboard_macro_set('S');
  if (macro_start_set('K', 'S') == 1)
    for (int step = 0; step < 2000 && macro_running(); ++step) macro_step();
  abort_macro();
  return 0;
}
