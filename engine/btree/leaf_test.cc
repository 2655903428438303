// Leaves changed in place (one entry added to or removed from the block's
// bytes) against the long way (the leaf decoded, changed and written
// again): the same random work on two files, one of them with changes in
// place switched off, gives the same results, error codes and cursors, and
// leaves the two files the same byte for byte.
#include <algorithm>

#include "engine/btree/testing.h"

namespace {

class LeafTest : public BtreeTest {};

struct Work {
  int blk_size;
  Cmp_Fn cmp;    // the order of the first handle on each file
  int alphabet;  // few letters: many equal keys
  int max_key;
  int ops;
};

// A key of up to max letters, in both cases (equal under cbkeycmp, not the
// same bytes); keys of the second handle start with 0xFF, after all others
// in every order, as the ISAM layer keeps each order's keys apart.
std::string random_key(std::mt19937& rng, const Work& w, int handle) {
  std::string k = handle == 1 ? "\xff" : "";
  int n = static_cast<int>(rng() % static_cast<unsigned>(w.max_key + 1));
  for (int i = 0; i < n; i++)
    k += static_cast<char>((rng() % 2 ? 'a' : 'A') + static_cast<int>(rng() % static_cast<unsigned>(w.alphabet)));
  return k;
}

TEST_F(LeafTest, AChangeInPlaceWritesWhatTheLongWayWrites) {
  const Work works[] = {
      {512, cbkeycmp, 3, 12, 4000},
      {64, pure_cbkeycmp, 2, 6, 3000},
      {33, cbkeycmp, 4, 3, 2000},
      {256, rev_alpha, 26, 20, 3000},
      {100, cbkeycmp, 1, 30, 2000},
  };
  for (const Work& w : works) {
    SCOPED_TRACE("block size " + std::to_string(w.blk_size));
    ASSERT_EQ(cbinit(48, 512), 1);
    Tree_Obj* t[2][2];  // [file][handle]
    std::string name[2];
    for (int f = 0; f < 2; f++) {
      name[f] = "leaf" + std::to_string(f) + "-" + std::to_string(w.blk_size);
      t[f][0] = cbcreate(path(name[f]).c_str(), w.cmp, w.blk_size);
      ASSERT_NE(t[f][0], nullptr);
      t[f][1] = cbopen(path(name[f]).c_str(), pure_cbkeycmp);
      ASSERT_NE(t[f][1], nullptr);
    }
    std::mt19937 rng(static_cast<unsigned>(w.blk_size));
    std::vector<std::pair<std::string, Item>> put[2];  // pairs given to each handle
    // Runs a call on both files, with changes in place on file 0 only, and
    // compares what the calls return and leave behind.
    auto both = [&](const char* what, auto call) {
      int r[2], err[2];
      Tree_Cursor cur[2][2];
      for (int f = 0; f < 2; f++) {
        B_in_place = f == 0;
        cberrcode = 0;
        r[f] = call(f);
        err[f] = cberrcode;
        B_in_place = true;
        for (int h = 0; h < 2; h++) cbgetcursor(t[f][h], &cur[f][h]);
      }
      EXPECT_EQ(r[0], r[1]) << what;
      EXPECT_EQ(err[0], err[1]) << what;
      for (int h = 0; h < 2; h++) {
        EXPECT_EQ(cur[0][h].cur_status, cur[1][h].cur_status) << what;
        EXPECT_EQ(cur[0][h].cur_blk, cur[1][h].cur_blk) << what;
        EXPECT_EQ(cur[0][h].cur_index, cur[1][h].cur_index) << what;
      }
      return r[0];
    };
    for (int op = 0; op < w.ops && !HasFailure(); op++) {
      const int h = static_cast<int>(rng() % 4 == 0);
      auto& mine = put[h];
      const unsigned kind = rng() % 10;
      if (kind < 5 || mine.empty()) {
        std::string k = random_key(rng, w, h);
        Item item = static_cast<Item>(rng() % 6);
        int dup_ok = static_cast<int>(rng() % 3 != 0);
        if (both("insert", [&](int f) { return cbinsert(t[f][h], k.data(), static_cast<int>(k.size()), item, dup_ok); }) == 1)
          mine.push_back({k, item});
      } else if (kind < 8) {
        std::size_t i = rng() % mine.size();
        auto [k, item] = mine[i];
        if (both("delete", [&](int f) { return cbdelete(t[f][h], k.data(), static_cast<int>(k.size()), item); }) == 1) {
          mine[i] = mine.back();
          mine.pop_back();
        }
      } else if (kind < 9) {
        std::size_t i = rng() % mine.size();
        auto [k, item] = mine[i];
        std::string nk = random_key(rng, w, h);
        Item ni = static_cast<Item>(rng() % 6);
        if (both("modify", [&](int f) {
              return cbmodify(t[f][h], k.data(), static_cast<int>(k.size()), item, nk.data(),
                              static_cast<int>(nk.size()), ni, 1);
            }) == 1)
          mine[i] = {nk, ni};
      } else {
        std::string k = random_key(rng, w, h);
        both("find", [&](int f) {
          Item item = 0;
          int r = cbfind(t[f][h], k.data(), static_cast<int>(k.size()), &item);
          return r == 1 || r == 2 || r == 3 ? cbnext(t[f][h], &item) : r;
        });
      }
      if (op % 250 == 249 || op + 1 == w.ops) {
        ASSERT_EQ(cbflush(t[0][0]), 1);
        ASSERT_EQ(cbflush(t[1][0]), 1);
        ASSERT_EQ(bytes(name[0]), bytes(name[1])) << "after " << op + 1 << " calls";
      }
    }
    // Each handle's pairs, in its own order, are the ones it put in.
    auto all = walk(t[0][0]);
    for (int h = 0; h < 2; h++) {
      Cmp_Fn cmp = h == 0 ? w.cmp : pure_cbkeycmp;
      auto less = [&](const std::pair<std::string, Item>& a, const std::pair<std::string, Item>& b) {
        int r = cmp(a.first.data(), static_cast<int>(a.first.size()), b.first.data(), static_cast<int>(b.first.size()));
        return r != 0 ? r < 0 : a.second < b.second;
      };
      std::vector<std::pair<std::string, Item>> found;
      for (auto& p : all)
        if ((!p.first.empty() && p.first[0] == '\xff') == (h == 1)) found.push_back(p);
      EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), less)) << "handle " << h;
      // (A stored key may be the bytes of an equal neighbour.)
      std::sort(put[h].begin(), put[h].end(), less);
      ASSERT_EQ(found.size(), put[h].size()) << "handle " << h;
      for (std::size_t i = 0; i < found.size(); i++)
        EXPECT_TRUE(!less(found[i], put[h][i]) && !less(put[h][i], found[i])) << "handle " << h << " pair " << i;
    }
    ASSERT_EQ(cbexit(), 1);
  }
}

}  // namespace
