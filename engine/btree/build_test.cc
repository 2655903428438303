// cbinsert_sorted against a loop of cbinsert on the same pairs: the same
// results and error codes, the same pairs with the same stored bytes, a
// tree the checker accepts, leaves filled left to right, cursors that stay
// on their pairs, and a tree that later inserts and deletes keep sound.
#include <algorithm>
#include <random>

#include "engine/btree/testing.h"

namespace {

struct P {
  std::string key;
  Item item;
};

struct Case {
  std::string name;
  int blk = 512;
  Cmp_Fn cmp = nullptr;
  std::vector<P> before;  // put in first, one by one
  std::vector<P> run;     // then given to cbinsert_sorted, or inserted one by one
  int dup_ok = 1;
  bool sort = true;       // sort the run by the order first (as a caller does)
  int pool = 64;
};

// The checker's complaints, one per line ("" for a sound tree).
std::string problems(Tree_Obj* t) {
  Btree_Report r = cbcheck(t);
  std::string all;
  for (auto& l : r.lines) all += l + "\n";
  return all;
}

Cmp_Fn order_of(const Case& c) { return c.cmp ? c.cmp : cbkeycmp; }

void sort_run(const Case& c, std::vector<P>& run) {
  Cmp_Fn cmp = order_of(c);
  std::stable_sort(run.begin(), run.end(), [cmp](const P& a, const P& b) {
    int r = cmp(a.key.data(), static_cast<int>(a.key.size()), b.key.data(),
                static_cast<int>(b.key.size()));
    return r != 0 ? r < 0 : a.item < b.item;
  });
}

std::string num(int i, int width) {
  std::string s = std::to_string(i);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

// n keys "<prefix><number>" with items from item0 on.
std::vector<P> keys(const std::string& prefix, int n, int width = 5, Item item0 = 1) {
  std::vector<P> v;
  for (int i = 0; i < n; i++) v.push_back({prefix + num(i, width), item0 + i});
  return v;
}

std::vector<Case> cases() {
  std::vector<Case> cs;
  auto add = [&](Case c) { cs.push_back(std::move(c)); };
  add({"nothing", 512, nullptr, {}, {}});
  add({"nothing_into_a_tree", 512, nullptr, keys("A", 50), {}});
  add({"one_key", 512, nullptr, {}, {{"K", 7}}});
  // Block 64: 48 bytes for entries; an entry of a 4-byte key takes 12.
  add({"one_leaf_exactly_full", 64, nullptr, {}, keys("k", 4, 3)});
  add({"one_past_a_full_leaf", 64, nullptr, {}, keys("k", 5, 3)});
  add({"a_run_of_a_full_leaf_and_one", 64, nullptr, {}, keys("k", 9, 3)});
  add({"many_leaves", 512, nullptr, {}, keys("R", 5000)});
  add({"many_leaves_small_blocks", 33, nullptr, {}, keys("", 600, 1), 1, true, 4});
  {
    Case c{"longest_keys", 512, nullptr, {}, {}};
    for (int i = 0; i < 60; i++) c.run.push_back({std::string(484, static_cast<char>('A' + i % 26)) + "", i});
    for (auto& p : c.run) p.key[483] = static_cast<char>('0' + p.item % 10);
    add(c);
  }
  {
    Case c{"long_and_short_keys", 256, nullptr, {}, {}};
    std::mt19937 rng(5);
    for (int i = 0; i < 700; i++)
      c.run.push_back({std::string(rng() % 200, 'x') + num(i, 4), static_cast<Item>(i)});
    add(c);
  }
  {
    Case c{"many_equal_keys", 512, nullptr, {}, {}};
    for (int i = 0; i < 900; i++) c.run.push_back({"same", i});
    add(c);
  }
  {
    // Under cbkeycmp "ab" and "AB" are one key: each later pair takes the
    // bytes of the first one beside it, as cbinsert does.
    Case c{"equal_keys_in_other_case", 64, nullptr, {{"ab", 500}}, {}};
    for (int i = 0; i < 40; i++) c.run.push_back({i % 2 ? "aB" : "Ab", i});
    add(c);
  }
  {
    Case c{"duplicates_refused", 128, nullptr, {{"d00010", 1}}, {}, 0};
    for (int i = 0; i < 300; i++) c.run.push_back({"d" + num(i / 3, 5), i});
    add(c);
  }
  {
    Case c{"duplicates_refused_at_the_gap_end", 128, nullptr, keys("B", 30), {}, 0};
    c.before.push_back({"A00030", 99});
    for (int i = 0; i < 40; i++) c.run.push_back({"A" + num(i, 5), i + 1000});
    add(c);
  }
  {
    Case c{"pairs_present_already", 128, nullptr, keys("A", 40), keys("A", 80)};
    add(c);
  }
  {
    Case c{"into_the_middle", 128, nullptr, keys("A", 200), keys("B", 400)};
    auto more = keys("C", 200);
    c.before.insert(c.before.end(), more.begin(), more.end());
    add(c);
  }
  {
    Case c{"into_the_middle_of_a_leaf", 512, nullptr, {}, keys("M", 300)};
    c.before = {{"L", 1}, {"L", 2}, {"N", 1}, {"N", 2}, {"N", 3}};
    add(c);
  }
  {
    Case c{"interleaving_with_the_tree", 128, nullptr, {}, {}};
    for (int i = 0; i < 400; i++) (i % 2 ? c.run : c.before).push_back({"I" + num(i, 5), i});
    add(c);
  }
  {
    Case c{"out_of_order", 128, nullptr, {}, keys("U", 300)};
    std::mt19937 rng(9);
    std::shuffle(c.run.begin() + 100, c.run.end(), rng);
    c.run.push_back(c.run[150]);  // a pair given twice
    c.sort = false;
    add(c);
  }
  {
    Case c{"empty_and_prefix_keys", 64, nullptr, {}, {}};
    for (int i = 0; i < 100; i++) c.run.push_back({std::string(static_cast<std::size_t>(i % 5), 'e'), i});
    add(c);
  }
  for (Cmp_Fn cmp : {pure_cbkeycmp, rev_alpha}) {
    Case c{cmp == rev_alpha ? "descending_order" : "byte_order", 128, cmp, {}, {}};
    std::mt19937 rng(3);
    for (int i = 0; i < 800; i++) {
      std::string k(1, '\x05');
      int len = 1 + static_cast<int>(rng() % 6);
      for (int j = 0; j < len; j++) k += static_cast<char>(rng() % 2 ? 'a' + rng() % 3 : 'A' + rng() % 3);
      c.run.push_back({k, static_cast<Item>(rng() % 50)});
    }
    c.before = {{std::string(1, '\x04'), 1}, {"\x06z", 2}};
    add(c);
    Case d = c;
    d.name += "_duplicates_refused";
    d.dup_ok = 0;
    add(d);
  }
  return cs;
}

class BuildTest : public BtreeTest, public ::testing::WithParamInterface<Case> {
 protected:
  struct Side {
    Tree_Obj* t = nullptr;
    int result = 1;
    int err = 0;
  };

  Side make(const Case& c, const std::string& name, const std::vector<P>& run, bool bulk) {
    Side s;
    s.t = cbcreate(path(name).c_str(), c.cmp, c.blk);
    EXPECT_NE(s.t, nullptr);
    if (!s.t) return s;
    for (const P& p : c.before) EXPECT_EQ(ins(s.t, p.key, p.item, 1), 1) << p.key;
    cberrcode = 0;
    if (bulk) {
      std::vector<Key_Pair> kp;
      for (const P& p : run) kp.push_back({p.key.data(), static_cast<int>(p.key.size()), p.item});
      s.result = cbinsert_sorted(s.t, kp.data(), static_cast<long>(kp.size()), c.dup_ok);
    } else {
      for (const P& p : run)
        if (ins(s.t, p.key, p.item, c.dup_ok) != 1) s.result = -1;
    }
    s.err = s.result == 1 ? 0 : cberrcode;
    return s;
  }

};

TEST_P(BuildTest, AgreesWithInsertingOneByOne) {
  const Case& c = GetParam();
  ASSERT_EQ(cbinit(c.pool, 1024), 1);
  std::vector<P> run = c.run;
  if (c.sort) sort_run(c, run);
  Side one = make(c, "one.idx", run, false);
  Side bulk = make(c, "bulk.idx", run, true);
  ASSERT_TRUE(one.t && bulk.t);
  EXPECT_EQ(bulk.result, one.result);
  EXPECT_EQ(bulk.err, one.err);
  EXPECT_EQ(problems(bulk.t), "");
  auto want = walk(one.t), got = walk(bulk.t);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++)
    ASSERT_TRUE(got[i] == want[i]) << "pair " << i << ": " << got[i].first << "/" << got[i].second
                                   << " instead of " << want[i].first << "/" << want[i].second;
  // A clean run into an empty tree never takes more leaves, nor more
  // blocks in all, than inserting it (a run spliced into a full tree may
  // leave one short block at its end on each level).
  if (c.before.empty() && one.result == 1) {
    EXPECT_LE(cbcheck(bulk.t).leaves, cbcheck(one.t).leaves);
    EXPECT_LE(bulk.t->ctl->last_blk, one.t->ctl->last_blk);
    EXPECT_EQ(cbcheck(bulk.t).free_blocks, 0);
  }

  // Later changes work on both trees alike.
  std::mt19937 rng(77);
  for (int op = 0; op < 600; op++) {
    if (rng() % 2 && !want.empty()) {
      auto& p = want[rng() % want.size()];
      int r0 = del(one.t, p.first, p.second), r1 = del(bulk.t, p.first, p.second);
      ASSERT_EQ(r1, r0) << "delete at op " << op;
    } else {
      std::string k = run.empty() ? "x" : run[rng() % run.size()].key;
      if (rng() % 3 == 0 && !k.empty()) k.back() = static_cast<char>('0' + rng() % 10);
      Item it = static_cast<Item>(rng() % 2000);
      int dup_ok = static_cast<int>(rng() % 2);
      int r0 = ins(one.t, k, it, dup_ok), r1 = ins(bulk.t, k, it, dup_ok);
      ASSERT_EQ(r1, r0) << "insert at op " << op;
    }
    if (op % 150 == 149) {
      ASSERT_EQ(problems(bulk.t), "") << "after op " << op;
    }
  }
  // The same pairs; a key stored next to one that the order finds equal
  // takes that one's bytes only inside a leaf, so after later inserts the
  // bytes may differ where the leaves end elsewhere (letter case under
  // cbkeycmp): the keys are compared by the order.
  auto after_one = walk(one.t), after_bulk = walk(bulk.t);
  ASSERT_EQ(after_bulk.size(), after_one.size());
  Cmp_Fn cmp = order_of(c);
  for (std::size_t i = 0; i < after_one.size(); i++) {
    const auto &x = after_bulk[i], &y = after_one[i];
    ASSERT_TRUE(cmp(x.first.data(), static_cast<int>(x.first.size()), y.first.data(),
                    static_cast<int>(y.first.size())) == 0 && x.second == y.second)
        << "pair " << i << " after the changes: " << x.first << "/" << x.second << " instead of "
        << y.first << "/" << y.second;
  }
  EXPECT_EQ(problems(bulk.t), "");
  ASSERT_EQ(cbclose(one.t), 1);
  ASSERT_EQ(cbclose(bulk.t), 1);
  Btree_Report r = cbcheck_file(path("bulk.idx").c_str(), c.cmp);
  EXPECT_TRUE(r.ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

class BuildShape : public BtreeTest {};

// Reads the leaf chain: the entries' used bytes of each leaf and the space
// the first entry of the next one takes.
TEST_F(BuildShape, LeavesAreFilledLeftToRight) {
  ASSERT_EQ(cbinit(16, 512), 1);
  for (int blk : {33, 64, 128, 512}) {
    SCOPED_TRACE("block size " + std::to_string(blk));
    Tree_Obj* t = cbcreate(path("shape" + std::to_string(blk) + ".idx").c_str(), nullptr, blk);
    ASSERT_NE(t, nullptr);
    std::vector<P> run;
    std::mt19937 rng(static_cast<unsigned>(blk));
    for (int i = 0; i < 3000; i++) run.push_back({"S" + num(i / 3, 5), static_cast<Item>(i)});
    for (int i = 0; i < 300; i++) run[rng() % run.size()].key += std::string(rng() % 8, 'z');
    for (P& p : run) p.key.resize(std::min<std::size_t>(p.key.size(), static_cast<std::size_t>(blk - 28)));
    sort_run(Case{}, run);
    std::vector<Key_Pair> kp;
    for (const P& p : run) kp.push_back({p.key.data(), static_cast<int>(p.key.size()), p.item});
    ASSERT_EQ(cbinsert_sorted(t, kp.data(), static_cast<long>(kp.size()), 1), 1);
    Btree_Report rep = cbcheck(t);
    ASSERT_TRUE(rep.ok);
    ASSERT_EQ(rep.pairs, 3000);
    long leaves = 0;
    for (Blk_Nbr b = t->ctl->first_leaf; b != 0;) {
      Node n;
      ASSERT_EQ(B_read(t, b, n, 0), 1);
      leaves++;
      if (n.right != 0) {
        Node r;
        ASSERT_EQ(B_read(t, n.right, r, 0), 1);
        ASSERT_FALSE(r.e.empty());
        bool shared = B_same_bytes(n.e.back(), r.e.front());
        int next = B_LEAF_ENTRY + (shared ? 0 : r.e.front().len);
        EXPECT_GT(B_used(n) + next, blk) << "leaf " << b << " had room for the next entry";
      }
      b = n.right;
    }
    EXPECT_EQ(leaves, rep.leaves);
    ASSERT_EQ(cbclose(t), 1);
  }
}

// Cursors and marks of other handles on entries after the gap follow them
// into the leaves they move to.
TEST_F(BuildShape, CursorsStayOnTheirPairs) {
  ASSERT_EQ(cbinit(8, 128), 1);
  Tree_Obj* t = cbcreate(path("cur.idx").c_str(), nullptr, 128);
  ASSERT_NE(t, nullptr);
  Tree_Obj* other = cbopen(path("cur.idx").c_str(), nullptr);
  ASSERT_NE(other, nullptr);
  for (const P& p : {P{"A", 1}, P{"A", 2}, P{"C1", 3}, P{"C2", 4}, P{"C3", 5}}) ASSERT_EQ(ins(t, p.key, p.item), 1);
  Item it = 0;
  ASSERT_EQ(find(other, "C3", &it), 2);
  ASSERT_EQ(cbmark(other), 1);
  ASSERT_EQ(find(other, "C1", &it), 2);
  ASSERT_EQ(cbmark1(other), 1);
  ASSERT_EQ(find(other, "A", &it), 2);
  ASSERT_EQ(cbnext(other, &it), 1);  // on A/2, before the gap
  std::vector<P> run = keys("B", 200);
  std::vector<Key_Pair> kp;
  for (const P& p : run) kp.push_back({p.key.data(), static_cast<int>(p.key.size()), p.item});
  ASSERT_EQ(cbinsert_sorted(t, kp.data(), static_cast<long>(kp.size()), 1), 1);
  EXPECT_EQ(problems(t), "");
  ASSERT_GT(cbcheck(t).leaves, 10);
  EXPECT_EQ(key_at(other), "A");
  ASSERT_EQ(cbnext(other, &it), 1);
  EXPECT_EQ(key_at(other), "B00000");
  ASSERT_EQ(cbfindmark(other, &it), 1);
  EXPECT_EQ(key_at(other), "C3");
  EXPECT_EQ(it, 5);
  ASSERT_EQ(cbfindmark1(other, &it), 1);
  EXPECT_EQ(key_at(other), "C1");
  ASSERT_EQ(cbnext(other, &it), 1);
  EXPECT_EQ(key_at(other), "C2");
  ASSERT_EQ(cbclose(other), 1);
  ASSERT_EQ(cbclose(t), 1);
}

}  // namespace
