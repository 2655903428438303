/*
 * Holds typed input as a queue of bytes, each with the modifiers of its key. The push calls fill
 * it, and kbd_getch and kbd_hit ask the installed source when it is empty.
 */
#include "platform/screen/kbd.h"

#include <deque>

#include "platform/screen/keydef.h"

namespace {

struct queued {
  std::uint8_t byte;
  std::uint8_t mods;
};

std::deque<queued> Q;
std::uint8_t last_mods = 0;
kbd_source_fn source = nullptr;
constexpr std::size_t QUEUE_MAX = 4096;  // type-ahead beyond this is dropped

void push(std::uint8_t b, std::uint8_t mods) {
  if (Q.size() < QUEUE_MAX) Q.push_back({b, mods});
}

}  // namespace

void kbd_push_byte(std::uint8_t b, std::uint8_t mods) {
  for (char c : keydef_get(b)) push(static_cast<std::uint8_t>(c), mods);
}

void kbd_push_text(std::string_view sjis) {
  // Only one-byte keys go through the key table; a double-byte character is queued as it is.
  if (sjis.size() == 1) {
    kbd_push_byte(static_cast<std::uint8_t>(sjis[0]));
    return;
  }
  for (char c : sjis) push(static_cast<std::uint8_t>(c), 0);
}

void kbd_push_ext(int ext, std::uint8_t mods) {
  for (char c : keydef_get(KEY_EXT + ext)) push(static_cast<std::uint8_t>(c), mods);
}

void kbd_push_raw(std::string_view bytes) {
  for (char c : bytes) push(static_cast<std::uint8_t>(c), 0);
}

int kbd_getch() {
  // Loops because a source may return without queueing a byte; with no source, Esc is returned
  // instead of waiting forever.
  while (Q.empty()) {
    if (!source) return 0x1B;
    source(-1);
  }
  queued q = Q.front();
  Q.pop_front();
  last_mods = q.mods;
  return q.byte;
}

bool kbd_hit() {
  if (Q.empty() && source) source(0);
  return !Q.empty();
}

void kbd_flush() {
  // Draws in what the source still holds, so that it is discarded too.
  while (source && source(0)) {
  }
  Q.clear();
}

std::uint8_t kbd_shift_state() { return last_mods; }
void kbd_set_source(kbd_source_fn s) { source = s; }
