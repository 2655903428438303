// Fuzzes the settings block a started program (the file selector) takes
// over from the main program: the block found in any bytes, and the
// hexadecimal text of the environment variable that carries it. Whatever
// the bytes, every text taken stays inside its slot, and a block taken
// from the environment is the block its hexadecimal text spells.
//
// Input: byte 0 chooses the form (bit 0: the bytes as the variable's text;
// else the bytes themselves, and again as hexadecimal text); the rest is
// the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zor/console/settings.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "settings_fuzz: %s\n", what);
  __builtin_trap();
}

void check(const settings_values& v) {
  for (int n = 0; n < 26; ++n) {
    std::size_t room = n <= 12 ? 56 : 9;
    if (v.tags[n].size() > room) fault("a colour text overruns its slot");
    if (v.tags[n].find('\0') != std::string::npos) fault("a colour text holds its NUL");
  }
  if (v.on.size() > 11 || v.off.size() > 11) fault("a cursor text overruns its slot");
  if (v.cursor_off < 0 || v.cursor_off > 0xFFFF || v.machine < 0 || v.machine > 0xFFFF)
    fault("a 16-bit value out of its range");
}

bool same(const settings_values& a, const settings_values& b) {
  for (int n = 0; n < 26; ++n)
    if (a.tags[n] != b.tags[n]) return false;
  return a.cursor_off == b.cursor_off && a.on == b.on && a.off == b.off && a.machine == b.machine;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The block the environment variable with this text gives. The variable
// goes in with putenv, on the fuzzer's own buffer: setenv keeps a copy of
// every value it was ever given (the C library cannot know whether a caller
// still holds one), and a run of a few million inputs reached 2 GB that way.
bool from_env(const std::string& text, settings_values& out) {
  static std::string entry;  // in the environment only until unsetenv below
  entry = std::string(SETTINGS_ENV) + "=" + text;
  if (::putenv(entry.data()) != 0) std::abort();
  bool ok = settings_import(out);
  ::unsetenv(SETTINGS_ENV);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  settings_values v;
  if (data[0] & 1) {
    // The variable's text as it comes: NUL ends it, as in the environment.
    std::string text(bytes.substr(0, bytes.find('\0')));
    if (from_env(text, v)) check(v);
    return 0;
  }
  bool found = settings_decode(bytes, v);
  if (found) check(v);
  if (bytes.size() <= 2 * SETTINGS_SIZE) {
    settings_values e;
    bool env_found = from_env(hex(bytes), e);
    if (env_found != found) fault("the block and its hexadecimal text are read differently");
    if (found && !same(v, e)) fault("the block and its hexadecimal text give other settings");
  }
  return 0;
}
