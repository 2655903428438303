// Damaged files: a file that is not a B-tree file, control records and
// blocks overwritten at known offsets, loops in chains, truncation. Every
// case must end in B-tree error codes or a checker report, never a crash,
// a read outside a block or an endless walk.
#include "engine/btree/testing.h"
#include "platform/dos/file.h"

namespace {

constexpr int B = 64;

class CorruptTest : public BtreeTest {
 protected:
  void SetUp() override {
    BtreeTest::SetUp();
    ASSERT_EQ(cbinit(5, 512), 1);
    Tree_Obj* t = cbcreate(path("c.idx").c_str(), nullptr, B);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 300; i++) ASSERT_EQ(ins(t, key(i), i), 1);
    for (int i = 100; i < 160; i++) ASSERT_EQ(del(t, key(i), i), 1);  // some free blocks
    root_ = t->ctl->root;
    first_leaf_ = t->ctl->first_leaf;
    last_leaf_ = t->ctl->last_leaf;
    last_blk_ = t->ctl->last_blk;
    free_ = t->ctl->free_list;
    ASSERT_GE(t->ctl->depth, 3);
    ASSERT_NE(free_, 0);
    ASSERT_EQ(cbclose(t), 1);
  }
  static std::string key(int i) { return "K" + std::to_string(1000 + i); }

  void put32_at(long off, std::uint32_t v) {
    poke("c.idx", off, {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)});
  }
  void put16_at(long off, std::uint16_t v) {
    poke("c.idx", off, {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
  }
  // Rewrites the parity of the control block after a change of its fields.
  void fix_parity() {
    auto d = bytes("c.idx");
    std::uint16_t p = 0;
    for (int i = 0; i < 24; i += 2) p ^= static_cast<std::uint16_t>(d[i] | d[i + 1] << 8);
    put16_at(24, p);
  }

  // Drives every kind of call over the damaged file. Returns the number of
  // calls that failed with a corruption or read error.
  int exercise(Tree_Obj* t) {
    int errors = 0;
    auto note = [&](int r) {
      if (r == -1) {
        EXPECT_TRUE(cberrcode == 6 || cberrcode == 20 || cberrcode == 16 || cberrcode == 21 ||
                    cberrcode == 17 || cberrcode == 18 || cberrcode == 7)
            << "unexpected code " << cberrcode;
        if (cberrcode == 6 || cberrcode == 20 || cberrcode == 16) errors++;
      }
    };
    Item it;
    Tree_Cursor before{-2, -1, -1};
    cbsetcursor(t, &before);
    int steps = 0, r;
    while ((r = cbnext(t, &it)) == 1) EXPECT_LT(++steps, 100000) << "endless forward walk";
    note(r);
    Tree_Cursor past{-3, -1, -1};
    cbsetcursor(t, &past);
    steps = 0;
    while ((r = cbprev(t, &it)) == 1) EXPECT_LT(++steps, 100000) << "endless backward walk";
    note(r);
    for (int i = 0; i < 300; i += 3) {
      note(find(t, key(i), &it));
      char buf[16];
      note(cbkey(t, buf, sizeof buf));
    }
    for (int i = 300; i < 420; i++) note(ins(t, key(i), i));
    for (int i = 1; i < 100; i += 5) note(del(t, key(i), i));
    note(cbmodify(t, key(2).c_str(), 5, 2, "Z", 1, 2, 1));
    return errors;
  }

  void expect_damage_found(const char* what) {
    SCOPED_TRACE(what);
    Btree_Report rep = cbcheck_file(path("c.idx").c_str(), nullptr);
    EXPECT_FALSE(rep.ok);
    Tree_Obj* t = cbopen(path("c.idx").c_str(), nullptr);
    if (!t) {
      EXPECT_TRUE(cberrcode == 12 || cberrcode == 13 || cberrcode == 20 || cberrcode == 2);
      return;
    }
    EXPECT_GT(exercise(t), 0);
    (void)cbcheck(t);  // must not crash on whatever the calls left
    (void)cbclose(t);
  }

  Blk_Nbr root_ = 0, first_leaf_ = 0, last_leaf_ = 0, last_blk_ = 0, free_ = 0;
};

TEST_F(CorruptTest, IntactFileIsClean) {
  Btree_Report rep = cbcheck_file(path("c.idx").c_str(), nullptr);
  EXPECT_TRUE(rep.ok);
  Tree_Obj* t = cbopen(path("c.idx").c_str(), nullptr);
  EXPECT_EQ(exercise(t), 0);
  expect_ok(t);
}

TEST_F(CorruptTest, FilesThatAreNotTreeFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    int err;
  };
  const Case cases[] = {
      {"empty", "", 2},
      {"one byte", "x", 2},
      {"text", std::string("This is a text file, not an index.\r\n") + std::string(200, '.'), 13},
      {"bad parity", std::string("\x00\x02", 2) + std::string(600, 'x'), 12},
      {"tiny blocks", std::string("\x05\x00", 2) + std::string(40, '\0'), 13},
      {"zero size", std::string(64, '\0'), 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path("x.idx"), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(cbopen(path("x.idx").c_str(), nullptr), nullptr);
    EXPECT_EQ(cberrcode, c.err);
  }
}

TEST_F(CorruptTest, ControlFieldsOutOfRange) {
  const std::pair<long, std::uint32_t> cases[] = {
      {2, 99999}, {2, 0}, {10, 0xFFFFFFF0u}, {18, 77777}, {6, 0x80000000u}};
  auto good = bytes("c.idx");
  for (auto [off, v] : cases) {
    SCOPED_TRACE(off);
    put32_at(off, v);
    fix_parity();
    EXPECT_EQ(cbopen(path("c.idx").c_str(), nullptr), nullptr);
    EXPECT_EQ(cberrcode, 20);
    EXPECT_EQ(cbconcode, 7);
    poke("c.idx", 0, std::vector<unsigned char>(good.begin(), good.begin() + 26));
  }
  // A highest block at or past the end of the file: the next allocation
  // would write far beyond it (a 4-byte change once grew a file to 2 GB).
  for (std::uint32_t last : {static_cast<std::uint32_t>(good.size() / B), 1000000u}) {
    put32_at(6, last);
    fix_parity();
    EXPECT_EQ(cbopen(path("c.idx").c_str(), nullptr), nullptr) << last;
    EXPECT_EQ(cberrcode, 20);
    poke("c.idx", 0, std::vector<unsigned char>(good.begin(), good.begin() + 26));
  }
  put16_at(22, 500);  // depth beyond any tree
  fix_parity();
  EXPECT_EQ(cbopen(path("c.idx").c_str(), nullptr), nullptr);
  EXPECT_EQ(cberrcode, 20);
}

TEST_F(CorruptTest, DamagedLeafHeaders) {
  const long leaf = static_cast<long>(first_leaf_) * B;
  auto good = bytes("c.idx");
  struct Case {
    const char* what;
    long off;
    std::vector<unsigned char> b;
  };
  const Case cases[] = {
      {"count too large", leaf + 12, {200, 0}},
      {"negative count", leaf + 12, {0xFF, 0xFF}},
      {"heap start inside the header", leaf + 14, {3, 0}},
      {"heap start past the block", leaf + 14, {0xFF, 0x7F}},
      {"key offset past the block", leaf + 16, {62, 0}},
      {"key length past the block", leaf + 18, {200, 0}},
      {"key offset inside the entries", leaf + 16, {8, 0}},
      {"right sibling out of range", leaf + 8, {0xFF, 0xFF, 0, 0}},
      {"right sibling is itself", leaf + 8,
       {static_cast<unsigned char>(first_leaf_), static_cast<unsigned char>(first_leaf_ >> 8), 0,
        0}},
      {"leaf turned into a node", leaf, {5, 0, 0, 0}},
      {"leaf turned into a node without child", leaf, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    poke("c.idx", c.off, c.b);
    expect_damage_found(c.what);
    poke("c.idx", 0, good);
  }
}

TEST_F(CorruptTest, DamagedNodes) {
  const long root = static_cast<long>(root_) * B;
  auto good = bytes("c.idx");
  const std::pair<const char*, std::pair<long, std::vector<unsigned char>>> cases[] = {
      {"low_path out of range", {root, {0xFF, 0xFF, 0, 0}}},
      {"low_path points at the root", {root, {static_cast<unsigned char>(root_), 0, 0, 0}}},
      {"child out of range", {root + 16 + 8, {0xFF, 0xFF, 0xFF, 0x0F}}},
      {"child is a free block", {root + 16 + 8, {static_cast<unsigned char>(free_), 0, 0, 0}}},
      {"node turned into a leaf", {root, {0xFF, 0xFF, 0xFF, 0xFF}}},
  };
  for (const auto& [what, change] : cases) {
    poke("c.idx", change.first, change.second);
    expect_damage_found(what);
    poke("c.idx", 0, good);
  }
}

TEST_F(CorruptTest, LoopInTheLeafChainEndsTheWalk) {
  // The last leaf's right link back to the first leaf: a circle.
  put32_at(static_cast<long>(last_leaf_) * B + 8, static_cast<std::uint32_t>(first_leaf_));
  Tree_Obj* t = cbopen(path("c.idx").c_str(), nullptr);
  ASSERT_NE(t, nullptr);
  Item it;
  int steps = 0, r;
  while ((r = cbnext(t, &it)) == 1) ASSERT_LT(++steps, 100000);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(cberrcode, 20);
  EXPECT_EQ(cbconcode, 16);
  EXPECT_FALSE(cbcheck(t).ok);
}

// A leaf whose right link runs back to its left neighbour: when the leaf
// splits, renewing the separators above it would walk that circle and add
// separators (and blocks) without end. It ends in a B-tree error.
TEST_F(CorruptTest, ALeafChainRunningBackEndsAnInsert) {
  auto d = bytes("c.idx");
  auto link = [&](Blk_Nbr b, int off) {
    return static_cast<Blk_Nbr>(get32(d.data() + static_cast<long>(b) * B + off));
  };
  Blk_Nbr second = link(first_leaf_, 8), third = link(second, 8);
  ASSERT_GT(third, 0);
  put32_at(static_cast<long>(third) * B + 8, static_cast<std::uint32_t>(second));
  const unsigned char* e0 = d.data() + static_cast<long>(third) * B + 16;
  std::string first(reinterpret_cast<const char*>(d.data()) + static_cast<long>(third) * B + get16(e0),
                    get16(e0 + 2));
  Tree_Obj* t = cbopen(path("c.idx").c_str(), nullptr);
  ASSERT_NE(t, nullptr);
  // A program that goes on after a failed insert (as a loader does) must
  // meet errors, not an insert that never returns: without a guard the
  // walk writes until the disk is full (here the writes give out first,
  // with another error).
  dos_fail_after(-1, 20000);
  int failed = 0;
  for (int k = 0; k < 100; k++) {
    if (ins(t, first, 10000 + k) == 1) continue;
    failed++;
    EXPECT_EQ(cberrcode, 20) << k;
  }
  dos_fail_after(-1, -1);
  EXPECT_GT(failed, 0);
  EXPECT_FALSE(cbcheck(t).ok);
}

TEST_F(CorruptTest, FreeChainIntoTheTreeIsNotFollowed) {
  put32_at(18, static_cast<std::uint32_t>(first_leaf_));  // free list head: a leaf in use
  fix_parity();
  Tree_Obj* t = cbopen(path("c.idx").c_str(), nullptr);
  ASSERT_NE(t, nullptr);
  int r = 1;
  for (int i = 300; i < 2000 && r == 1; i++) r = ins(t, key(i), i);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(cberrcode, 20);
  EXPECT_EQ(cbconcode, 23);
  Item it;
  EXPECT_EQ(find(t, key(1), &it), 2);  // the leaf was not handed out again
}

// A file cut short holds fewer blocks than its control record counts: it is
// refused at open, before any walk could read past its end or any new
// block be written beyond it.
TEST_F(CorruptTest, TruncatedFileIsRefusedAtOpen) {
  std::filesystem::resize_file(path("c.idx"), static_cast<std::uintmax_t>(B * (last_blk_ / 2)));
  EXPECT_EQ(cbopen(path("c.idx").c_str(), nullptr), nullptr);
  EXPECT_EQ(cberrcode, 20);
  EXPECT_EQ(cbconcode, 7);
  std::filesystem::resize_file(path("c.idx"), static_cast<std::uintmax_t>(B * last_blk_));
  EXPECT_EQ(cbopen(path("c.idx").c_str(), nullptr), nullptr) << "one block short";
}

// 300 blocks past the tree that neither it nor the free chain holds: each
// is a problem, and the report stops at 200 lines and says there are more.
TEST_F(CorruptTest, ReportOfManyLostBlocksIsCapped) {
  const Blk_Nbr lost = 300;
  std::filesystem::resize_file(path("c.idx"), static_cast<std::uintmax_t>(B * (last_blk_ + 1 + lost)));
  put32_at(6, static_cast<std::uint32_t>(last_blk_ + lost));
  fix_parity();
  Btree_Report rep = cbcheck_file(path("c.idx").c_str(), nullptr);
  EXPECT_FALSE(rep.ok);
  ASSERT_EQ(rep.lines.size(), 201u);
  EXPECT_EQ(rep.lines.front(), "block " + std::to_string(last_blk_ + 1) + ": neither in the tree nor on the free chain");
  EXPECT_EQ(rep.lines[199], "block " + std::to_string(last_blk_ + 200) + ": neither in the tree nor on the free chain");
  EXPECT_EQ(rep.lines.back(), "... more problems");
}

TEST_F(CorruptTest, RandomDamageNeverCrashes) {
  auto good = bytes("c.idx");
  std::mt19937 rng(7);
  for (int round = 0; round < 60; round++) {
    std::vector<unsigned char> d = good;
    int hits = 1 + static_cast<int>(rng() % 6);
    for (int h = 0; h < hits; h++)
      d[B + rng() % (d.size() - B)] = static_cast<unsigned char>(rng());
    poke("c.idx", 0, d);
    Tree_Obj* t = cbopen(path("c.idx").c_str(), nullptr);
    ASSERT_NE(t, nullptr);
    (void)exercise(t);
    (void)cbcheck(t);
    (void)cbclose(t);
  }
}

}  // namespace
