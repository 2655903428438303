/*
 * Packs the live console settings into a block of fixed size and reads such a block back into a
 * settings_values. Export encodes the block, turns it into hexadecimal text and sets the
 * environment variable; import undoes those steps in reverse. Encoding and decoding find the tags
 * through the same two helpers, so a change to the tag layout reaches both.
 */
#include "zor/console/settings.h"

#include <cstdlib>
#include <cstring>

#include "platform/sjis/hex.h"
#include "zor/console/console.h"

namespace {

void put16(std::string& b, std::size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The casts keep bytes above 0x7F from being sign-extended: FF 00 gives 255. A negative value put
// in comes back as a number from 0 to 65535.
int get16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

void put_text(std::string& b, std::size_t at, const char* text, std::size_t slot) {
  // Stops one byte short of the slot, so the NUL comes from the zero-filled block: a 56-byte slot
  // takes at most 55 bytes of text.
  std::size_t n = strnlen(text, slot - 1);
  std::memcpy(&b[at], text, n);
}

// The text of a slot: up to its NUL, or the whole slot when it has none.
std::string get_text(std::string_view b, std::size_t at, std::size_t slot) {
  std::string_view s = b.substr(at, slot);
  return std::string(s.substr(0, s.find('\0')));
}

// Where TAGn lies in the block.
std::size_t tag_offset(int n) {
  // TAG14 gives slot 1, so its offset is 0x34 + 65 + 56 = 0xAD.
  std::size_t slot = static_cast<std::size_t>(n <= 12 ? n : n - 13);
  return SETTINGS_COLOURS + slot * TAG_SLOT + (n <= 12 ? 0 : TAG_LONG);
}
std::size_t tag_size(int n) { return n <= 12 ? TAG_LONG : TAG_SHORT; }

}  // namespace

std::string settings_encode() {
  std::string b(SETTINGS_SIZE, '\0');
  std::memcpy(&b[0], SETTINGS_MARKER.data(), SETTINGS_MARKER.size());
  put16(b, SETTINGS_CURSOR_OFF, CURSOR_OFF);
  for (int n = 0; n < TAG_COUNT; ++n) put_text(b, tag_offset(n), tag(n), tag_size(n));
  put_text(b, SETTINGS_ON, ON, sizeof ON);
  put_text(b, SETTINGS_OFF, OFF, sizeof OFF);
  put16(b, SETTINGS_MACHINE, MACHINE);
  return b;
}

bool settings_decode(std::string_view bytes, settings_values& out) {
  std::size_t at = bytes.find(SETTINGS_MARKER);
  // The length is counted from the marker, not from the start of bytes; out is still untouched
  // here.
  if (at == std::string_view::npos || bytes.size() - at < SETTINGS_SIZE) return false;
  std::string_view b = bytes.substr(at, SETTINGS_SIZE);
  out.cursor_off = get16(b, SETTINGS_CURSOR_OFF);
  for (int n = 0; n < TAG_COUNT; ++n) out.tags[n] = get_text(b, tag_offset(n), tag_size(n));
  out.on = get_text(b, SETTINGS_ON, sizeof ON);
  out.off = get_text(b, SETTINGS_OFF, sizeof OFF);
  out.machine = get16(b, SETTINGS_MACHINE);
  return true;
}

void settings_export() { ::setenv(SETTINGS_ENV, hex_encode(settings_encode()).c_str(), 1); }

void settings_unexport() { ::unsetenv(SETTINGS_ENV); }

bool settings_import(settings_values& out) {
  const char* env = std::getenv(SETTINGS_ENV);
  std::string bytes;
  if (!env || std::strlen(env) > 65536 || !hex_decode(env, bytes)) return false;
  return settings_decode(bytes, out);
}
