// Internals shared by the macro module's files: checked access to the
// macro store and the messages of the module.
#pragma once

#include <cstdint>
#include <string>

#include "zor/macro/macro.h"

// A byte of the store; 0 outside it (so a walk off the end meets an end).
inline int far_get(int pos) {
  if (!mac.farbuf || pos < 0 || pos >= mac.FAR_BUF_MAX) return 0;
  return mac.farbuf[pos];
}
// Writes a byte; false outside the store.
inline bool far_put(int pos, int b) {
  if (!mac.farbuf || pos < 0 || pos >= mac.FAR_BUF_MAX) return false;
  mac.farbuf[pos] = static_cast<std::uint8_t>(b);
  return true;
}
inline int far_word(int pos) {
  return static_cast<std::int16_t>(far_get(pos) | far_get(pos + 1) << 8);
}
inline bool far_put_word(int pos, int w) {
  return far_put(pos, w & 0xFF) && far_put(pos + 1, (w >> 8) & 0xFF);
}
// The NUL-ended bytes from pos.
std::string far_string(int pos);

// Table entries: record position of entry i (0 at the end of the table).
int vector_entry(int i);
void set_vector_entry(int i, int record);

// Messages of the module on screen line 1.
void macro_msg(const std::string& text, int wait, int clear_row = 1);
