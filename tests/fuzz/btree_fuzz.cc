// Fuzz target: an arbitrary byte string opened as a B-tree file, then
// walked, searched and changed, one pair at a time and by a sorted run. Input layout: 16 bytes that choose the pool
// and drive the operations, then the file itself. The control record's
// parity is usually repaired so that the blocks behind it get exercised.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/btree/btree.h"
#include "engine/btree/check.h"
#include "platform/dos/file.h"

namespace {

constexpr int kOps = 16;
constexpr long kMaxSteps = 1000000;  // far beyond any file of fuzz size

void repair_parity(std::string& file) {
  if (file.size() < 26) return;
  std::uint16_t p = 0;
  for (int i = 0; i < 24; i += 2)
    p ^= static_cast<std::uint16_t>(static_cast<unsigned char>(file[i]) |
                                     static_cast<unsigned char>(file[i + 1]) << 8);
  file[24] = static_cast<char>(p & 0xFF);
  file[25] = static_cast<char>(p >> 8);
}

void walk(Tree_Obj* t, bool forward) {
  Item it;
  long steps = 0;
  while ((forward ? cbnext(t, &it) : cbprev(t, &it)) == 1) {
    char key[64];
    (void)cbkey(t, key, sizeof key);
    if (++steps > kMaxSteps) __builtin_trap();  // an endless walk
  }
}

// A run of 8 to 40 pairs put in at once (cbinsert_sorted), with keys of 0
// to 3 bytes made from the op bytes: in the handle's order (cbkeycmp, then
// Item) unless bit 0 of ops[2] leaves them as they come, which the call
// must take too (pairs out of order go in one by one).
void insert_run(Tree_Obj* t, const unsigned char* ops) {
  constexpr int kMaxRun = 40;
  char keys[kMaxRun][3];
  Key_Pair pairs[kMaxRun];
  const int n = 8 + ops[4] % (kMaxRun - 7);
  for (int k = 0; k < n; k++) {
    keys[k][0] = static_cast<char>(ops[k % kOps]);
    keys[k][1] = static_cast<char>('a' + k % 26);
    keys[k][2] = static_cast<char>(ops[(k + 7) % kOps] + k);
    pairs[k] = {keys[k], ops[(k + 3) % kOps] % 4, static_cast<Item>(k * 3 + ops[(k + 5) % kOps] % 3)};
  }
  if (!(ops[2] & 1))
    std::sort(pairs, pairs + n, [](const Key_Pair& a, const Key_Pair& b) {
      int r = cbkeycmp(a.key, a.len, b.key, b.len);
      return r != 0 ? r < 0 : a.item < b.item;
    });
  (void)cbinsert_sorted(t, pairs, n, ops[3] & 1);
}

void drive(Tree_Obj* t, const unsigned char* ops) {
  walk(t, true);
  walk(t, false);
  Item it = 0;
  for (int i = 0; i < kOps; i++) {
    char key[4] = {static_cast<char>(ops[i]), static_cast<char>(ops[(i + 1) % kOps]),
                   static_cast<char>(ops[(i + 5) % kOps]), 0};
    int len = ops[i] % 4;
    Item item = ops[(i + 3) % kOps] % 16;
    switch (ops[i] >> 5) {
      case 0: (void)cbfind(t, key, len, &it); break;
      case 1: it = item; (void)cbfinditem(t, key, len, &it); break;
      case 2: (void)cbinsert(t, key, len, item, ops[i] & 1); break;
      case 3: (void)cbdelete(t, key, len, item); break;
      case 4: (void)cbmodify(t, key, len, item, key + 1, len ? len - 1 : 0, item + 1, 1); break;
      case 5: (void)cbtail(t, &it); (void)cbmark1(t); (void)cbprev(t, &it); break;
      case 6: (void)cbfindmark1(t, &it); (void)cbnext(t, &it); break;
      default:
        for (int k = 0; k < 40; k++) (void)cbinsert(t, key, len, item + k * 16, 1);
        break;
    }
  }
  insert_run(t, ops);
  walk(t, true);
  (void)cbcheck(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kOps + 2) return 0;
  const unsigned char* ops = data;
  std::string file(reinterpret_cast<const char*>(data + kOps), size - kOps);
  if (ops[0] & 0x80) repair_parity(file);
  // The file lives in the in-memory file layer: no disk I/O per input.
  dos_memfs(true);
  const char* name = "C:\\FUZZ.IDX";
  dos_memfs_write(name, file);
  if (cbinit(4 + ops[1] % 8, 2048) != 1) return 0;
  Tree_Obj* t = cbopen(name, nullptr);
  if (t) {
    Tree_Obj* u = cbopen(name, nullptr);
    drive(t, ops);
    if (u) drive(u, ops);
    (void)cbflush(t);
  }
  (void)cbexit();
  // Every file of the input goes with it: what an input allocates it also
  // frees, or libFuzzer would run its costly leak check after each input
  // that wrote more than the one before.
  dos_memfs(false);
  dos_memfs(true);
  return 0;
}
