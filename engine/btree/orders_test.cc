// One file shared by handles with different key orders: each handle keeps
// its own keys, told apart by their first byte (as the ISAM layer does with
// its free-space keys under the byte order and its index keys under the
// case-folding order). Changes made through one handle move the other
// handle's keys and separators; those must keep their bytes and their order.
#include <set>

#include "engine/btree/testing.h"

namespace {

// The order of the whole file: keys from 0xFE on by their bytes, the others
// as cbkeycmp sees them.
int file_order(const char* a, int al, const char* b, int bl) {
  bool ra = al > 0 && static_cast<unsigned char>(a[0]) >= 0xFE;
  bool rb = bl > 0 && static_cast<unsigned char>(b[0]) >= 0xFE;
  if (ra && rb) return pure_cbkeycmp(a, al, b, bl);
  if (ra != rb) return ra ? 1 : -1;
  return cbkeycmp(a, al, b, bl);
}

class OrdersTest : public BtreeTest {};

// Byte-order keys that differ only in the case of a letter: cbkeycmp finds
// (FE 'A', i) and (FE 'a', i) equal, so a cbkeycmp handle that placed or
// shared them by its own order would misplace their separators, refuse a
// separator as an existing pair, or give one key the other's bytes.
TEST_F(OrdersTest, HandlesWithDifferentOrdersShareOneFile) {
  struct Case {
    int blk_size;
    int pairs;  // of each case
  };
  const Case cases[] = {{48, 12}, {64, 20}, {128, 40}, {512, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE("block size " + std::to_string(c.blk_size));
    ASSERT_EQ(cbinit(5, 512), 1);
    const std::string file = path("shared-" + std::to_string(c.blk_size) + ".idx");
    Tree_Obj* bytes = cbcreate(file.c_str(), pure_cbkeycmp, c.blk_size);
    ASSERT_NE(bytes, nullptr);
    Tree_Obj* folded = cbopen(file.c_str(), cbkeycmp);
    ASSERT_NE(folded, nullptr);

    std::multiset<std::pair<std::string, Item>> want;  // every pair by its bytes
    for (Item i = 1; i <= c.pairs; i++) {
      for (const char* k : {"\xFE" "A", "\xFE" "a"}) {
        ASSERT_EQ(ins(bytes, k, i), 1) << i;
        want.insert({k, i});
      }
    }
    // The folding handle's keys sort below the byte-order keys: each one
    // pushes byte-order entries to the right through shifts and splits.
    for (Item i = 1; i <= 3 * c.pairs; i++) {
      std::string k = "\x01" "k" + std::to_string(1000 + i);
      ASSERT_EQ(ins(folded, k, i), 1) << "cberrcode " << cberrcode << " cbconcode " << cbconcode
                                      << " at " << i;
      want.insert({k, i});
    }

    Btree_Report r = cbcheck(folded, file_order);
    std::string all;
    for (auto& l : r.lines) all += l + "\n";
    EXPECT_TRUE(r.ok) << all;
    using Pairs = std::multiset<std::pair<std::string, Item>>;
    auto got = walk(bytes);
    EXPECT_EQ(Pairs(got.begin(), got.end()), want);
    for (Item i = 1; i <= c.pairs; i++) {
      for (const std::string k : {"\xFE" "A", "\xFE" "a"}) {
        Item it = i;
        EXPECT_EQ(cbfinditem(bytes, k.data(), 2, &it), 2) << k << " " << i;
        EXPECT_EQ(key_at(bytes), k);
      }
    }
    ASSERT_EQ(cbexit(), 1);
  }
}

}  // namespace
