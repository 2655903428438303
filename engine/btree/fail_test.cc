// Failed reads and writes (a full disk, a bad sector): every failing call
// reports the B-tree codes, the pool stays consistent with nothing pinned,
// no call reports success for a write that did not happen, and once the
// disk works again the data that was in the pool reaches it.
#include "engine/btree/pool_impl.h"
#include "engine/btree/testing.h"
#include "platform/dos/file.h"

namespace {

class FailTest : public BtreeTest {
 protected:
  void TearDown() override {
    dos_fail_after(-1, -1);
    BtreeTest::TearDown();
  }
  static std::string key(int i) { return "K" + std::to_string(10000 + i); }
};

TEST_F(FailTest, CreateWithFailingWrites) {
  ASSERT_EQ(cbinit(5, 512), 1);
  dos_fail_after(-1, 0);
  EXPECT_EQ(cbcreate(path("a.idx").c_str(), nullptr, 512), nullptr);
  EXPECT_EQ(cberrcode, 8);
  EXPECT_EQ(cbconcode, 1);
  dos_fail_after(-1, 1);  // the header goes, block 0 does not
  EXPECT_EQ(cbcreate(path("a.idx").c_str(), nullptr, 512), nullptr);
  EXPECT_EQ(cberrcode, 8);
  EXPECT_EQ(cbconcode, 9);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  dos_fail_after(-1, -1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cbclose(t), 1);
}

TEST_F(FailTest, FlushAndCloseReportFailedWritesAndCanBeRetried) {
  ASSERT_EQ(cbinit(64, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  for (int i = 0; i < 4000; i++) ASSERT_EQ(ins(t, key(i), i), 1);
  auto control = bytes("a.idx");
  control.resize(26);
  // A flush writes neighbouring blocks with one write, at most 64 at a
  // time: the first run of data blocks goes, then the disk is full.
  dos_fail_after(-1, 1);
  EXPECT_EQ(cbflush(t), -1);
  EXPECT_EQ(cberrcode, 10);
  EXPECT_EQ(cbconcode, 49);
  auto after = bytes("a.idx");
  after.resize(26);
  EXPECT_EQ(after, control);  // no control record naming unwritten blocks
  dos_fail_after(-1, 0);
  EXPECT_EQ(cbclose(t), -1);
  EXPECT_EQ(cbfcncode, 3);
  Item it;
  EXPECT_EQ(find(t, key(7), &it), 2);  // the handle is still open
  EXPECT_GT(pool_dirty_count(B_cbtpool), 0);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  dos_fail_after(-1, -1);
  EXPECT_EQ(cbclose(t), 1);
  Btree_Report rep = cbcheck_file(path("a.idx").c_str(), nullptr);
  EXPECT_TRUE(rep.ok);
  EXPECT_EQ(rep.pairs, 4000);
}

TEST_F(FailTest, AHandleWhoseCloseFailedCanBeReleased) {
  ASSERT_EQ(cbinit(64, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 200; i++) ASSERT_EQ(ins(t, key(i), i), 1);
  ASSERT_EQ(cbflush(t), 1);
  for (int i = 200; i < 400; i++) ASSERT_EQ(ins(t, key(i), i), 1);
  dos_fail_after(-1, 0);
  EXPECT_EQ(cbclose(t), -1);
  EXPECT_EQ(cbrelease(t), 1);
  dos_fail_after(-1, -1);
  EXPECT_EQ(pool_dirty_count(B_cbtpool), 0) << "the file's changes went with it";
  Item it;
  EXPECT_EQ(find(t, key(7), &it), -1);
  EXPECT_EQ(cberrcode, 15) << "the handle is gone";
  EXPECT_EQ(cbrelease(t), -1);
  // The file is closed: it opens again as it was at the flush.
  Tree_Obj* again = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(find(again, key(199), &it), 2);
  EXPECT_NE(find(again, key(300), &it), 2) << "not flushed, not there";
  EXPECT_EQ(cbclose(again), 1);
  EXPECT_TRUE(cbcheck_file(path("a.idx").c_str(), nullptr).ok);
}

TEST_F(FailTest, NewBlockThatCannotBeWrittenIsNotCounted) {
  ASSERT_EQ(cbinit(64, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  ASSERT_EQ(ins(t, key(0), 0), 1);
  Blk_Nbr last = t->ctl->last_blk;
  dos_fail_after(-1, 0);
  int r = 1, i = 1;
  while (r == 1 && i < 100) r = ins(t, key(i++), 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(cberrcode, 8);
  EXPECT_EQ(cbconcode, 23);
  EXPECT_EQ(t->ctl->last_blk, last);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  dos_fail_after(-1, -1);
  for (int j = 0; j < i - 1; j++) {
    Item it;
    EXPECT_EQ(find(t, key(j), &it), 2) << j;
  }
  expect_ok(t);
}

TEST_F(FailTest, InsertsWithASmallPoolAndAFullDisk) {
  ASSERT_EQ(cbinit(4, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  for (int i = 0; i < 300; i++) ASSERT_EQ(ins(t, key(i * 2), i), 1);
  dos_fail_after(-1, 0);
  int r = 1, i = 0;
  while (r == 1 && i < 300) r = ins(t, key(i * 2 + 1), i), i++;
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(cberrcode == 6 || cberrcode == 7 || cberrcode == 8) << cberrcode;
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  EXPECT_EQ(cbflush(t), -1);  // never success while the disk refuses
  dos_fail_after(-1, -1);
  EXPECT_EQ(cbflush(t), 1);
}

TEST_F(FailTest, ReadErrors) {
  ASSERT_EQ(cbinit(5, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 64);
  for (int i = 0; i < 100; i++) ASSERT_EQ(ins(t, key(i), i), 1);
  ASSERT_EQ(cbclose(t), 1);
  t = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(t, nullptr);
  dos_fail_after(0, -1);
  Item it;
  EXPECT_EQ(find(t, key(50), &it), -1);
  EXPECT_EQ(cberrcode, 6);
  EXPECT_EQ(cbconcode, 20);
  EXPECT_EQ(ins(t, key(500), 1), -1);
  EXPECT_EQ(cberrcode, 6);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  dos_fail_after(-1, -1);
  EXPECT_EQ(find(t, key(50), &it), 2);
  EXPECT_EQ(it, 50);
  // A read failing while stepping back leaves the cursor where it was.
  ASSERT_EQ(cbclose(t), 1);
  t = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_EQ(find(t, key(50), &it), 2);
  while (t->cur.cur_index > 0) ASSERT_EQ(cbprev(t, &it), 1);
  Tree_Cursor at = t->cur;
  ASSERT_EQ(cbexit(), 1);  // empty the pool so that the left leaf must be read
  ASSERT_EQ(cbinit(5, 512), 1);
  t = cbopen(path("a.idx").c_str(), nullptr);
  cbsetcursor(t, &at);
  ASSERT_EQ(cbcurr(t, &it), 1);
  dos_fail_after(0, -1);
  EXPECT_EQ(cbprev(t, &it), -1);
  EXPECT_EQ(cberrcode, 6);
  EXPECT_EQ(cbconcode, 17);
  EXPECT_EQ(t->cur.cur_blk, at.cur_blk);
  EXPECT_EQ(t->cur.cur_index, 0);
}

TEST_F(FailTest, PutKeyWriteFailure) {
  ASSERT_EQ(cbinit(5, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  const char rec[4] = {1, 2, 3, 4};
  dos_fail_after(-1, 0);
  EXPECT_EQ(cbputkey(t, rec, 4, 0, 300), -1);
  EXPECT_EQ(cberrcode, 9);
  EXPECT_EQ(cbconcode, 15);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  EXPECT_EQ(cbflush(t), -1);
  dos_fail_after(-1, -1);
  EXPECT_EQ(cbflush(t), 1);
  EXPECT_EQ(bytes("a.idx")[302], 3);  // kept in the pool and written later
}

}  // namespace
