// Block files and the buffer pool: pinning, LRU replacement, write-back,
// block size limits, and the pool calls of the B-tree layer.
#include <algorithm>
#include "engine/btree/pool_impl.h"
#include "engine/btree/testing.h"
#include "platform/dos/file.h"

namespace {

class PoolTest : public BtreeTest {
 protected:
  // A block file of `blocks` blocks of `size` bytes, block n filled with n.
  std::string make_file(const std::string& name, int size, int blocks) {
    std::vector<unsigned char> d(static_cast<std::size_t>(size * blocks));
    for (int b = 0; b < blocks; b++)
      for (int i = 0; i < size; i++) d[b * size + i] = static_cast<unsigned char>(b);
    d[0] = static_cast<unsigned char>(size & 0xFF);
    d[1] = static_cast<unsigned char>(size >> 8);
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    return path(name);
  }
  void TearDown() override {
    dos_fail_after(-1, -1);
    BtreeTest::TearDown();
  }
};

TEST_F(PoolTest, SameBlockTwiceIsOneBufferPinnedTwice) {
  Pool_Obj* p = mk_pool(64, 2);
  ASSERT_NE(p, nullptr);
  Blk_File* f = open_blks(make_file("a", 64, 4).c_str(), p);
  ASSERT_NE(f, nullptr);
  unsigned char* a = get_blk(f, 1);
  unsigned char* b = get_blk(f, 1);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a[5], 1);
  unsigned char* other = get_blk(f, 2);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(get_blk(f, 3), nullptr);  // both buffers pinned
  EXPECT_EQ(bufpool_err, 3);
  EXPECT_EQ(rlse_blk(f, a), 1);
  EXPECT_EQ(get_blk(f, 3), nullptr);  // block 1 still pinned once
  EXPECT_EQ(rlse_blk(f, b), 1);
  unsigned char* c = get_blk(f, 3);
  ASSERT_EQ(c, a);  // the buffer of block 1 was the only free one
  EXPECT_EQ(c[0], 3);
  EXPECT_EQ(rlse_blk(f, c), 1);
  EXPECT_EQ(rlse_blk(f, other), 1);
  EXPECT_EQ(rlse_blk(f, other), -1);  // not pinned any more
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, ReplacesTheLeastRecentlyUsedUnpinnedBuffer) {
  Pool_Obj* p = mk_pool(64, 3);
  Blk_File* f = open_blks(make_file("a", 64, 8).c_str(), p);
  ASSERT_NE(f, nullptr);
  for (Blk_Nbr b : {1, 2, 3}) ASSERT_EQ(rlse_blk(f, get_blk(f, b)), 1);
  ASSERT_EQ(rlse_blk(f, get_blk(f, 1)), 1);  // 1 becomes newest; 2 is oldest
  unsigned char* pinned = get_blk(f, 3);     // 3 newest and pinned
  ASSERT_EQ(rlse_blk(f, get_blk(f, 4)), 1);  // replaces 2
  std::vector<Blk_Nbr> order;
  pool_lru_order(p, order);
  EXPECT_EQ(order, (std::vector<Blk_Nbr>{4, 3, 1}));
  ASSERT_EQ(rlse_blk(f, get_blk(f, 5)), 1);  // replaces 1, skipping pinned 3? no: 1 is oldest
  pool_lru_order(p, order);
  EXPECT_EQ(order, (std::vector<Blk_Nbr>{5, 4, 3}));
  ASSERT_EQ(rlse_blk(f, get_blk(f, 6)), 1);  // 3 is oldest but pinned: 4 goes
  pool_lru_order(p, order);
  EXPECT_EQ(order, (std::vector<Blk_Nbr>{6, 5, 3}));
  EXPECT_EQ(rlse_blk(f, pinned), 1);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

// In a larger pool a block used between every two others stays in the
// pool, and the oldest one unused is the one replaced, whether the blocks
// are reached through peek_blk (a cached block found without pinning it)
// or get_blk.
TEST_F(PoolTest, ABlockUsedAllTheTimeStaysWhileTheOldestGoes) {
  const int count = 64;
  Pool_Obj* p = mk_pool(64, count);
  Blk_File* f = open_blks(make_file("a", 64, 600).c_str(), p);
  ASSERT_NE(f, nullptr);
  const long before = dos_counts().reads;
  for (Blk_Nbr b = 2; b < 500; ++b) {
    const unsigned char* hot = b % 2 ? peek_blk(f, 1) : nullptr;
    if (!hot) {
      unsigned char* d = get_blk(f, 1);
      ASSERT_NE(d, nullptr);
      hot = d;
      ASSERT_EQ(rlse_blk(f, d), 1);
    }
    ASSERT_EQ(hot[5], 1);
    const unsigned char* d = peek_blk(f, b);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d[5], b & 0xFF);
  }
  EXPECT_EQ(dos_counts().reads - before, 1 + 498) << "block 1 was read again";
  // The oldest blocks are the ones that go: the last count - 1 blocks read
  // are all still there, block 1 too, and an older one is not.
  const long held = dos_counts().reads;
  for (Blk_Nbr b = 500 - (count - 1); b < 500; ++b) ASSERT_NE(peek_blk(f, b), nullptr);
  ASSERT_NE(peek_blk(f, 1), nullptr);
  EXPECT_EQ(dos_counts().reads, held);
  ASSERT_NE(peek_blk(f, 400), nullptr);
  EXPECT_EQ(dos_counts().reads, held + 1);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, DirtyBufferIsWrittenToItsOwnFile) {
  Pool_Obj* p = mk_pool(64, 1);
  Blk_File* f = open_blks(make_file("a", 64, 3).c_str(), p);
  Blk_File* g = open_blks(make_file("b", 64, 3).c_str(), p);
  unsigned char* d = get_blk(f, 2);
  d[10] = 0xAA;
  ASSERT_EQ(put_blk(f, d, 0), 1);
  EXPECT_EQ(bytes("a")[128 + 10], 2);  // not written yet
  unsigned char* e = get_blk(g, 1);    // reuses the one buffer
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[10], 1);
  EXPECT_EQ(bytes("a")[128 + 10], 0xAA);
  EXPECT_EQ(bytes("b")[64 + 10], 1);
  EXPECT_EQ(rlse_blk(g, e), 1);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(close_blks(g), 1);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, DelayedWriteReachesDiskOnCloseOnly) {
  Pool_Obj* p = mk_pool(64, 4);
  Blk_File* f = open_blks(make_file("a", 64, 3).c_str(), p);
  unsigned char* d = get_blk(f, 1);
  d[3] = 0x55;
  ASSERT_EQ(put_blk(f, d, 0), 1);
  EXPECT_EQ(bytes("a")[64 + 3], 1);  // a crash now would lose it
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(bytes("a")[64 + 3], 0x55);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, FileBlockSizeMustFitThePool) {
  std::string name = make_file("big", 1024, 2);
  Pool_Obj* small = mk_pool(512, 4);
  EXPECT_EQ(open_blks(name.c_str(), small), nullptr);
  EXPECT_EQ(bufpool_err, 7);
  Pool_Obj* big = mk_pool(1024, 4);
  Blk_File* f = open_blks(name.c_str(), big);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(blk_file_size(f), 1024);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(small), 1);
  EXPECT_EQ(free_pool(big), 1);
}

TEST_F(PoolTest, StaleObjectsAreRefused) {
  Pool_Obj* p = mk_pool(64, 4);
  Blk_File* f = open_blks(make_file("a", 64, 2).c_str(), p);
  unsigned char* d = get_blk(f, 1);
  EXPECT_EQ(close_blks(f), -1);  // still pinned
  EXPECT_EQ(bufpool_err, 6);
  EXPECT_EQ(get_blk(f, 1), nullptr);
  EXPECT_EQ(bufpool_err, 8);
  EXPECT_EQ(put_blk(f, d, 0), -1);
  EXPECT_EQ(pool_pinned_count(p), 0);  // the closed file's buffers were emptied
  EXPECT_EQ(free_pool(p), 1);
  EXPECT_EQ(free_pool(p), -1);
  EXPECT_EQ(bufpool_err, 1);
  EXPECT_EQ(expand_pool(p, 3), 0);
  EXPECT_EQ(bufpool_err, 1);
}

TEST_F(PoolTest, ExpandAndShrink) {
  Pool_Obj* p = mk_pool(64, 2);
  EXPECT_EQ(expand_pool(p, 3), 3);
  EXPECT_EQ(pool_buffer_count(p), 5);
  Blk_File* f = open_blks(make_file("a", 64, 6).c_str(), p);
  std::vector<unsigned char*> pinned;
  for (Blk_Nbr b = 1; b <= 3; b++) pinned.push_back(get_blk(f, b));
  pinned[0][7] = 9;
  EXPECT_EQ(put_blk(f, pinned[0], 0), 1);  // dirty, unpinned
  EXPECT_EQ(shrink_pool(p, 10), 3);          // two empty ones and the dirty one
  EXPECT_EQ(bytes("a")[64 + 7], 9);          // written before it went
  EXPECT_EQ(pool_buffer_count(p), 2);
  for (std::size_t i = 1; i < pinned.size(); i++) EXPECT_EQ(rlse_blk(f, pinned[i]), 1);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, BuffersStayInPlaceAndEachFileKeepsItsOwn) {
  Pool_Obj* p = mk_pool(64, 2);
  Blk_File* f = open_blks(make_file("a", 64, 8).c_str(), p);
  Blk_File* g = open_blks(make_file("b", 64, 8).c_str(), p);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  unsigned char* held = get_blk(f, 1);
  ASSERT_NE(held, nullptr);
  // More buffers come in a block of their own: a pinned one does not move.
  ASSERT_EQ(expand_pool(p, 40), 40);
  EXPECT_EQ(pool_buffer_count(p), 42);
  for (Blk_Nbr b = 2; b < 8; b++) {
    unsigned char* d = get_blk(g, b);
    ASSERT_NE(d, nullptr);
    d[9] = static_cast<unsigned char>(0x40 + b);
    ASSERT_EQ(put_blk(g, d, 0), 1);
  }
  held[9] = 0x33;
  EXPECT_EQ(put_blk(g, held, 0), -1) << "a buffer of another file";
  EXPECT_EQ(bufpool_err, 8);
  EXPECT_EQ(put_blk(f, held + 1, 0), -1) << "not the start of a buffer";
  EXPECT_EQ(put_blk(f, held, 0), 1);
  EXPECT_EQ(pool_dirty_count(p), 7);
  // A flush writes its own file's blocks only; a close empties only its own.
  ASSERT_EQ(flush_blks(f), 1);
  EXPECT_EQ(bytes("a")[64 + 9], 0x33);
  EXPECT_EQ(bytes("b")[2 * 64 + 9], 2);
  EXPECT_EQ(pool_dirty_count(p), 6);
  ASSERT_EQ(close_blks(f), 1);
  EXPECT_EQ(pool_dirty_count(p), 6);
  unsigned char* again = get_blk(g, 5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[9], 0x45) << "still the changed block, from the pool";
  EXPECT_EQ(rlse_blk(g, again), 1);
  // The pool's end writes what is left.
  EXPECT_EQ(free_pool(p), 1);
  for (Blk_Nbr b = 2; b < 8; b++) EXPECT_EQ(bytes("b")[b * 64 + 9], 0x40 + b) << b;
}

// Borrowing buffers and giving them back, as every index build does, never
// makes more buffers than the pool held at its largest.
TEST_F(PoolTest, BorrowedBuffersComeBackInsteadOfNewOnes) {
  Pool_Obj* p = mk_pool(64, 4);
  Blk_File* f = open_blks(make_file("a", 64, 80).c_str(), p);
  ASSERT_NE(f, nullptr);
  for (int round = 0; round < 10; round++) {
    ASSERT_EQ(expand_pool(p, 50), 50) << round;
    EXPECT_EQ(pool_buffer_count(p), 54);
    for (Blk_Nbr b = 1; b < 80; b++) {
      unsigned char* d = get_blk(f, b);
      ASSERT_NE(d, nullptr) << round << " " << b;
      EXPECT_EQ(d[5], b);
      ASSERT_EQ(rlse_blk(f, d), 1);
    }
    ASSERT_EQ(shrink_pool(p, 50), 50) << round;
    EXPECT_EQ(pool_buffer_count(p), 4);
    EXPECT_LE(pool_made_count(p), 54) << round;
  }
  // Buffers never made are given back first, and cost nothing.
  ASSERT_EQ(expand_pool(p, 100), 100);
  EXPECT_EQ(shrink_pool(p, 60), 60);
  EXPECT_EQ(pool_buffer_count(p), 44);
  EXPECT_LE(pool_made_count(p), 54);
  unsigned char* d = get_blk(f, 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d[5], 3);
  EXPECT_EQ(rlse_blk(f, d), 1);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, FailedWritesKeepBuffersDirty) {
  Pool_Obj* p = mk_pool(64, 1);
  Blk_File* f = open_blks(make_file("a", 64, 3).c_str(), p);
  unsigned char* d = get_blk(f, 1);
  d[4] = 0x77;
  dos_fail_after(-1, 0);
  EXPECT_EQ(put_blk(f, d, 1), -1);
  EXPECT_EQ(bufpool_err, 4);
  EXPECT_EQ(pool_pinned_count(p), 0);
  EXPECT_EQ(get_blk(f, 2), nullptr);  // the only buffer cannot be written back
  EXPECT_EQ(bufpool_err, 3);
  EXPECT_EQ(flush_blks(f), -1);
  EXPECT_EQ(pool_dirty_count(p), 1);
  dos_fail_after(-1, -1);
  EXPECT_EQ(flush_blks(f), 1);
  EXPECT_EQ(bytes("a")[64 + 4], 0x77);
  dos_fail_after(0, -1);
  EXPECT_EQ(get_blk(f, 2), nullptr);  // a failed read leaves no trace
  EXPECT_EQ(bufpool_err, 4);
  dos_fail_after(-1, -1);
  unsigned char* again = get_blk(f, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[4], 0x77);
  EXPECT_EQ(rlse_blk(f, again), 1);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

// A flush writes neighbouring dirty blocks with one write (in block
// order, whatever the order of the changes); a run whose write fails stays
// dirty and is written by the next flush.
TEST_F(PoolTest, AFlushWritesNeighbouringBlocksTogether) {
  Pool_Obj* p = mk_pool(64, 40);
  Blk_File* f = open_blks(make_file("a", 64, 40).c_str(), p);
  ASSERT_NE(f, nullptr);
  const std::vector<Blk_Nbr> changed = {12, 3, 22, 4, 5, 6, 20, 7, 8, 9, 10, 11};  // runs 3-12, 20, 22
  auto change = [&](unsigned char v) {
    for (Blk_Nbr b : changed) {
      unsigned char* d = get_blk(f, b);
      ASSERT_NE(d, nullptr);
      d[9] = static_cast<unsigned char>(v + b);
      ASSERT_EQ(put_blk(f, d, 0), 1);
    }
  };
  auto expect_file = [&](unsigned char v) {
    const std::vector<unsigned char> now = bytes("a");
    for (Blk_Nbr b = 0; b < 40; ++b) {
      const bool was_changed = std::find(changed.begin(), changed.end(), b) != changed.end();
      EXPECT_EQ(now[b * 64 + 9], static_cast<unsigned char>(was_changed ? v + b : b)) << b;
      EXPECT_EQ(now[b * 64 + 5], b) << b << ": the rest of the block as it was";
    }
  };
  change(0x40);
  long before = dos_counts().writes;
  ASSERT_EQ(flush_blks(f), 1);
  EXPECT_EQ(dos_counts().writes - before, 3) << "one write per run";
  expect_file(0x40);
  change(0x80);
  dos_fail_after(-1, 1);  // the first run goes, then the disk refuses
  EXPECT_EQ(flush_blks(f), -1);
  EXPECT_EQ(bufpool_err, 4);
  EXPECT_EQ(pool_dirty_count(p), 2) << "blocks 20 and 22 stay dirty";
  dos_fail_after(-1, -1);
  ASSERT_EQ(flush_blks(f), 1);
  expect_file(0x80);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(p), 1);
}

TEST_F(PoolTest, LayerPoolRules) {
  ASSERT_EQ(cbinit(0, 0), 1);
  EXPECT_EQ(cbbufcnt(), 5);
  EXPECT_EQ(cbbufsize(), 512);
  EXPECT_EQ(cbinit(8, 1024), -1);  // a pool exists already
  EXPECT_EQ(cberrcode, 4);
  EXPECT_EQ(cbbufsize(), 512);
  EXPECT_EQ(cbaddbufs(1), 1);
  EXPECT_EQ(cbbufcnt(), 6);
  EXPECT_EQ(cbfcncode, 21);
  EXPECT_EQ(cbrmbufs(10), 2);
  EXPECT_EQ(cbfcncode, 24);
  EXPECT_EQ(cbbufcnt(), 4);
  EXPECT_EQ(cbrmbufs(10), 0);
  EXPECT_EQ(cbbufcnt(), 4);
  EXPECT_EQ(cbexit(), 1);
  EXPECT_EQ(cbbufsize(), 0);
  EXPECT_EQ(cbexit(), -1);
  EXPECT_EQ(cberrcode, 3);
  EXPECT_EQ(cbaddbufs(2), 0);
  EXPECT_EQ(cberrcode, 3);
  EXPECT_EQ(cbconcode, 4);
  ASSERT_EQ(cbinit(2, 20), 1);
  EXPECT_EQ(cbbufcnt(), 4);
  EXPECT_EQ(cbbufsize(), 512);
  EXPECT_EQ(pool_buffer_count(B_cbtpool), 4);
}

}  // namespace
