// The key orders offered to the callers of the B-tree layer.
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/btree/btree.h"

namespace {

struct Fold_Table {
  unsigned char to[256];
  constexpr Fold_Table() : to() {
    for (int c = 0; c < 256; c++) to[c] = static_cast<unsigned char>(c >= 0x61 && c <= 0x7A ? c - 0x20 : c);
  }
};
constexpr Fold_Table fold_table;

unsigned char fold(unsigned char c) { return fold_table.to[c]; }

// Rules shared by the orders: the empty key is below every other key.
bool empty_order(int len1, int len2, int* r) {
  if (len1 > 0 && len2 > 0) return false;
  *r = len1 == len2 ? 0 : len1 == 0 ? -1 : 1;
  return true;
}

int by_length(int len1, int len2) { return len1 < len2 ? -1 : len1 > len2 ? 1 : 0; }

// Index of the first byte from i on where a and b differ, or n.
int first_difference(const unsigned char* a, const unsigned char* b, int i, int n) {
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      std::uint64_t d = x ^ y;
      if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(d) / 8;
      else return i + std::countl_zero(d) / 8;
    }
  }
  while (i < n && a[i] == b[i]) i++;
  return i;
}

template <bool Fold>
int ascending(const char* k1, int len1, const char* k2, int len2) {
  int r;
  if (empty_order(len1, len2, &r)) return r;
  const auto* a = reinterpret_cast<const unsigned char*>(k1);
  const auto* b = reinterpret_cast<const unsigned char*>(k2);
  int n = len1 < len2 ? len1 : len2;
  for (int i = first_difference(a, b, 0, n); i < n; i = first_difference(a, b, i + 1, n)) {
    unsigned char x = Fold ? fold(a[i]) : a[i];
    unsigned char y = Fold ? fold(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return by_length(len1, len2);
}

}  // namespace

int cbkeycmp(const char* k1, int len1, const char* k2, int len2) {
  return ascending<true>(k1, len1, k2, len2);
}

int pure_cbkeycmp(const char* k1, int len1, const char* k2, int len2) {
  return ascending<false>(k1, len1, k2, len2);
}

int rev_alpha(const char* k1, int len1, const char* k2, int len2) {
  int r;
  if (empty_order(len1, len2, &r)) return r;
  const auto* a = reinterpret_cast<const unsigned char*>(k1);
  const auto* b = reinterpret_cast<const unsigned char*>(k2);
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  // A bare prefix below 0x20 (the key that finds an index's first entry)
  // stays below every longer key of its prefix.
  bool bare1 = len1 == 1 && a[0] < 0x20, bare2 = len2 == 1 && b[0] < 0x20;
  if (bare1 || bare2) return bare1 && bare2 ? 0 : bare1 ? -1 : 1;
  int n = len1 < len2 ? len1 : len2;
  for (int i = 0; i < n; i++)
    if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
  return -by_length(len1, len2);
}
