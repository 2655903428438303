// Fuzzes the proverb file: its text decoded as the program reads it, and
// the saying taken for every byte a draw can land on. A saying is the text
// between two "$" marks (the first one starts the file); the program reads
// 514 bytes around the byte drawn, so it sees a saying of at most 512 bytes
// (513 at the file's start) and calls a longer one, or a byte with no "$"
// within its reach, wrong data.
//
// Checked for the bytes up to the last "$" (see check_text): the saying given is exactly
// the text between the marks around the byte, never holds a "$" and keeps
// the length limit; wrong data is reported only where the saying is longer
// or its end mark out of reach; and a byte past the text reads nothing.
//
// Input: the file, decoded as the program does (and as raw bytes, when
// decoding changed them).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/textfile.h"
#include "zor/menu/menu.h"

namespace {

[[noreturn]] void fault(const char* what, std::size_t p) {
  std::fprintf(stderr, "proverb_fuzz: byte %zu: %s\n", p, what);
  __builtin_trap();
}

constexpr std::size_t REACH = 514;  // bytes the program reads from the byte drawn

// Where the saying that holds each byte starts and ends (its "$"), found
// in one pass.
struct marks {
  std::vector<std::size_t> start, end;  // end: npos when no "$" follows
  explicit marks(const std::string& text) : start(text.size()), end(text.size()) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      start[i] = from;
      if (text[i] == '$') from = i + 1;
    }
    std::size_t next = std::string::npos;
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == '$') next = i;
      end[i] = next;
    }
  }
};

void check_byte(const std::string& text, const marks& m, std::size_t p) {
  std::string saying;
  proverb_result r = proverb_pick(text, p, saying);
  std::size_t end = m.end[p];
  if (end == std::string::npos || end - p >= REACH) {
    if (r != PROVERB_BAD) fault("a saying without its end mark in reach", p);
    return;
  }
  std::size_t start = m.start[end];
  std::size_t limit = start == 0 ? REACH - 1 : REACH - 2;
  if (end - start > limit) {
    if (r != PROVERB_BAD) fault("a saying longer than the limit was taken", p);
    return;
  }
  if (r != PROVERB_OK) fault("a sound saying was called wrong data", p);
  if (saying != std::string_view(text).substr(start, end - start)) fault("another text than the saying", p);
}

// Every byte of a short text; of a longer one, bytes spread over it and
// those where the limits bite: each mark, the bytes beside it, and the
// bytes just inside and outside its reach.
void check_text(const std::string& text) {
  std::size_t last = text.rfind('$');
  if (last != std::string::npos) {
    marks m(text);
    // Each draw reads up to 514 bytes, which under the sanitizers costs
    // more than the rest of an input: about a hundred draws an input.
    std::size_t step = last < 64 ? 1 : last / 48;
    for (std::size_t p = 0; p <= last; p += step) check_byte(text, m, p);
    int marks_seen = 0;
    for (std::size_t q = text.find('$'); step > 1 && q != std::string::npos && marks_seen++ < 8;
         q = text.find('$', q + 1))
      for (std::size_t back : {0, 1, 511, 512, 513, 514})
        if (q >= back) check_byte(text, m, q - back);
  }
  std::string saying;
  if (proverb_pick(text, text.size(), saying) != PROVERB_NOTHING_READ)
    fault("a byte past the text read a saying", text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text;
  text_problem bad;
  text_decode_marked(raw, text, bad);
  check_text(text);
  if (raw != text) check_text(raw);  // the bytes as they are, when decoding changed them
  return 0;
}
