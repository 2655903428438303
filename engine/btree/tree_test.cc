// Behaviours of B-tree files: the file layout, search and cursor rules,
// insertion, deletion and key change, and the layer's calls and messages.
#include <algorithm>
#include <cstring>

#include "engine/btree/pool_impl.h"
#include "engine/btree/testing.h"

namespace {

// Runs the B-tree layer on real files and compares return codes, error and context codes, cursors,
// decoded nodes and raw file bytes with values worked out by hand. A test gets its tree from
// create(), which also starts the buffer pool when none is running, changes it through the calls
// under test, and then reads the outcome through leaf_of() or, after a flush or close, from the
// file itself. The pool and the list of valid handles are global to the layer, so the pool a test
// starts first serves all its files. Blocks of 64 or 33 bytes make splits and merges happen after
// a handful of entries.
class TreeTest : public BtreeTest {
 protected:
  // cbbufsize() gives 0 while there is no pool, so pool and bufsize count only for the first
  // start; a test that needs another pool calls cbinit before this. A blk of 0 becomes 512 in
  // cbcreate. The checks are EXPECT because ASSERT can't be used in a function that returns a
  // value.
  Tree_Obj* create(const std::string& name, int blk = 512, int pool = 5, int bufsize = 1024) {
    if (cbbufsize() == 0) {
      EXPECT_EQ(cbinit(pool, bufsize), 1);
    }
    Tree_Obj* t = cbcreate(path(name).c_str(), nullptr, blk);
    EXPECT_NE(t, nullptr);
    return t;
  }
  // The leading zeros make byte order agree with number order: "000009" sorts before "000010". The
  // number must not have more digits than width, since the difference is unsigned and would wrap.
  static std::string num(int i, int width = 6) {
    std::string s = std::to_string(i);
    return std::string(width - s.size(), '0') + s;
  }
  // Decodes an inner node just as well as a leaf. The Node holds its own copy of the block, so it
  // stays a snapshot when the tree changes later; moving it out keeps the key pointers good,
  // because a moved vector hands over its buffer.
  static Node leaf_of(Tree_Obj* t, Blk_Nbr b) {
    Node n;
    EXPECT_EQ(B_read(t, b, n, 0), 1);
    return n;
  }
};

// Reads the file bytes without the engine's own get16, so that the layout is checked
// independently. The shift binds tighter than the OR.
std::uint16_t le16(const std::vector<unsigned char>& d, std::size_t off) {
  return static_cast<std::uint16_t>(d[off] | d[off + 1] << 8);
}

// ---- file layout and control record ----

TEST_F(TreeTest, NewFileHasBlockSizeAndParity) {
  Tree_Obj* t = create("a.idx", 0);
  ASSERT_EQ(cbclose(t), 1);
  auto d = bytes("a.idx");
  ASSERT_EQ(d.size(), 512u);
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x02);
  // The other eleven words are zero, so their XOR with the block size is the block size itself.
  EXPECT_EQ(le16(d, 24), 512);
  for (std::size_t i = 2; i < 24; i++) EXPECT_EQ(d[i], 0) << i;
}

TEST_F(TreeTest, LeafAndControlBlockBytes) {
  Tree_Obj* t = create("a.idx", 64);
  ASSERT_EQ(ins(t, "B", 1), 1);
  ASSERT_EQ(ins(t, "A", 2), 1);
  ASSERT_EQ(ins(t, "C", 3), 1);
  ASSERT_EQ(cbflush(t), 1);
  auto d = bytes("a.idx");
  ASSERT_EQ(d.size(), 128u);
  // In order: block size 64, root, last block, first leaf and last leaf all 1, free list 0, depth
  // 1. The parity is 64 XOR 1 taken five times, which gives 65.
  const std::vector<unsigned char> control = {64, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                                              0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 65, 0};
  EXPECT_EQ(std::vector<unsigned char>(d.begin(), d.begin() + 26), control);
  std::vector<unsigned char> leaf(64, 0);
  // Three entries end at 16 + 3 * 8 = 40 and the three key bytes start at 61, so bytes 40 to 60
  // are the zeroed gap. The entries stand in key order, not in the order of insertion.
  const unsigned char head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 61, 0,
                                61, 0, 1, 0, 2, 0, 0, 0,    // "A" / 2
                                62, 0, 1, 0, 1, 0, 0, 0,    // "B" / 1
                                63, 0, 1, 0, 3, 0, 0, 0};   // "C" / 3
  std::copy(std::begin(head), std::end(head), leaf.begin());
  leaf[61] = 'A';
  leaf[62] = 'B';
  leaf[63] = 'C';
  EXPECT_EQ(std::vector<unsigned char>(d.begin() + 64, d.end()), leaf);
  ASSERT_EQ(del(t, "B", 1), 1);
  ASSERT_EQ(cbflush(t), 1);
  d = bytes("a.idx");
  EXPECT_EQ(d[64 + 12], 2);
  EXPECT_EQ(d[64 + 14], 62);                        // heap start
  EXPECT_EQ(le16(d, 64 + 16), 62);                  // "A" moved up over the hole
  EXPECT_EQ(le16(d, 64 + 24), 63);                  // "C" stays at the end
  EXPECT_EQ(d[64 + 62], 'A');
}

TEST_F(TreeTest, BlockSizeRules) {
  ASSERT_EQ(cbinit(5, 512), 1);
  Tree_Obj* t = cbcreate(path("small.idx").c_str(), nullptr, 20);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(cbclose(t), 1);
  // The requested 20 is raised to the minimum of 33, and a tree without entries consists of the
  // control block alone.
  EXPECT_EQ(bytes("small.idx").size(), 33u);
  // The size is compared with the pool's 512 bytes before the file is created, so a refused call
  // leaves nothing on disk.
  EXPECT_EQ(cbcreate(path("big.idx").c_str(), nullptr, 1024), nullptr);
  EXPECT_EQ(cberrcode, 13);
  EXPECT_EQ(cbconcode, 9);
  EXPECT_FALSE(std::filesystem::exists(path("big.idx")));
}

TEST_F(TreeTest, OpenNeedsAPoolLargeEnough) {
  ASSERT_EQ(cbinit(5, 1024), 1);
  ASSERT_EQ(cbclose(cbcreate(path("a.idx").c_str(), nullptr, 1024)), 1);
  ASSERT_EQ(cbexit(), 1);
  EXPECT_EQ(cbopen(path("a.idx").c_str(), nullptr), nullptr);
  EXPECT_EQ(cberrcode, 3);
  // The first refusal came from the missing pool; now there is one, but its 512-byte buffers
  // cannot hold a block of 1024.
  ASSERT_EQ(cbinit(5, 512), 1);
  EXPECT_EQ(cbopen(path("a.idx").c_str(), nullptr), nullptr);
  EXPECT_EQ(cberrcode, 13);
  EXPECT_EQ(cbconcode, 2);
}

TEST_F(TreeTest, ParityGuardsTheControlFields) {
  Tree_Obj* t = create("a.idx");
  ASSERT_EQ(ins(t, "x", 1), 1);
  ASSERT_EQ(cbclose(t), 1);
  auto good = bytes("a.idx");
  // The offsets fall in five different fields: block size, root, first leaf, free list and depth.
  // Flipping one bit changes one word and so the XOR. Each byte is put back before the next turn,
  // so only one field is damaged at a time.
  for (long off : {0L, 3L, 10L, 19L, 23L}) {
    SCOPED_TRACE(off);
    poke("a.idx", off, {static_cast<unsigned char>(good[off] ^ 0x10)});
    EXPECT_EQ(cbopen(path("a.idx").c_str(), nullptr), nullptr);
    EXPECT_TRUE(cberrcode == 12 || cberrcode == 13) << cberrcode;
    poke("a.idx", off, {good[off]});
  }
  // Byte 26 lies behind the parity word and outside the twelve words it covers, so the file still
  // opens. Closing finds the control fields unchanged and writes nothing.
  poke("a.idx", 26, {0x99});
  Tree_Obj* u = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(cbclose(u), 1);
  EXPECT_EQ(bytes("a.idx")[26], 0x99);  // the application's bytes stay
}

TEST_F(TreeTest, HandlesShareAFileWithOwnCursors) {
  Tree_Obj* a = create("a.idx");
  for (int i = 0; i < 5; i++) ASSERT_EQ(ins(a, num(i), i), 1);
  Tree_Obj* b = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(b, nullptr);
  Item it;
  EXPECT_EQ(cbtail(a, &it), 1);
  EXPECT_EQ(it, 4);
  // A new handle starts before the first entry, whatever the cursor of the other handle does, so
  // this step reaches item 0 and not the tail.
  EXPECT_EQ(cbnext(b, &it), 1);
  EXPECT_EQ(it, 0);
  ASSERT_EQ(cbclose(a), 1);
  // Closing took the handle off the list of valid handles, which is what error 15 reports. The
  // file stays open, as its open count only fell from 2 to 1.
  EXPECT_EQ(cbnext(a, &it), -1);
  EXPECT_EQ(cberrcode, 15);
  EXPECT_EQ(cbnext(b, &it), 1);
  EXPECT_EQ(it, 1);
  ASSERT_EQ(cbclose(b), 1);
  // The last close dropped the shared control record, so this open has to load it from block 0
  // again.
  Tree_Obj* c = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(walk(c).size(), 5u);
}

TEST_F(TreeTest, CreateRefusesAFileThatIsOpen) {
  Tree_Obj* a = create("a.idx");
  ASSERT_EQ(ins(a, "keep", 1), 1);
  // The open count is looked at before the file would be truncated, so the entry inserted above is
  // still found afterwards.
  EXPECT_EQ(cbcreate(path("a.idx").c_str(), nullptr, 512), nullptr);
  EXPECT_EQ(cberrcode, 1);
  Item it;
  EXPECT_EQ(find(a, "keep", &it), 2);
}

TEST_F(TreeTest, FreedBlocksAreReusedLastReleasedFirst) {
  Tree_Obj* t = create("a.idx", 64);
  for (int i = 0; i < 60; i++) ASSERT_EQ(ins(t, num(i), i), 1);
  Blk_Nbr last = t->ctl->last_blk;
  ASSERT_GT(last, 3);
  for (int i = 0; i < 60; i++) ASSERT_EQ(del(t, num(i), i), 1);
  EXPECT_EQ(t->ctl->root, 0);
  EXPECT_EQ(t->ctl->depth, 0);
  EXPECT_EQ(t->ctl->first_leaf, 0);
  EXPECT_EQ(t->ctl->last_leaf, 0);
  // Released blocks go to the free list and the file never shrinks: last_blk keeps its value, and
  // all blocks from 1 to last are counted as free.
  EXPECT_EQ(t->ctl->last_blk, last);
  expect_ok(t);
  Btree_Report r = cbcheck(t);
  EXPECT_EQ(r.free_blocks, last);
  // The free list works as a stack, so its head must become the first leaf, and with it the root,
  // of the refilled tree. The file size of last + 1 blocks, control block included, shows that
  // nothing was appended.
  Blk_Nbr head = t->ctl->free_list;
  ASSERT_EQ(ins(t, "new", 1), 1);
  EXPECT_EQ(t->ctl->root, head);
  ASSERT_EQ(cbflush(t), 1);
  EXPECT_EQ(bytes("a.idx").size(), static_cast<std::size_t>((last + 1) * 64));
}

// ---- search and cursor ----

TEST_F(TreeTest, CaseInsensitiveKeysShareBytes) {
  Tree_Obj* t = create("a.idx");
  ASSERT_EQ(ins(t, "ab", 5), 1);
  ASSERT_EQ(ins(t, "AB", 9), 1);
  Item it = 0;
  EXPECT_EQ(find(t, "aB", &it), 2);
  EXPECT_EQ(it, 5);
  EXPECT_EQ(cbnext(t, &it), 1);
  EXPECT_EQ(it, 9);
  Node n = leaf_of(t, t->ctl->root);
  ASSERT_EQ(n.e.size(), 2u);
  EXPECT_EQ(n.e[0].key, n.e[1].key);  // one copy of the key bytes
  // The cursor stands on the pair inserted as "AB", yet the key reads "ab": an equal key of equal
  // length takes over the bytes of its neighbour, and its own spelling is lost.
  EXPECT_EQ(key_at(t), "ab");
}

// Fixes the status values: 2 for an exact key, 3 for the next greater entry, -3 behind the last
// entry and -2 before the first. An empty tree gives only the last two.
TEST_F(TreeTest, SearchEdges) {
  Tree_Obj* t = create("a.idx");
  Item it = 0;
  EXPECT_EQ(find(t, "a", &it), -3);
  EXPECT_EQ(cbnext(t, &it), -3);
  EXPECT_EQ(cbprev(t, &it), -2);
  EXPECT_EQ(cbtail(t, &it), -2);
  for (std::string k : {"b", "c", "d"}) ASSERT_EQ(ins(t, k, 1), 1);
  Tree_Obj* fresh = cbopen(path("a.idx").c_str(), nullptr);
  EXPECT_EQ(cbprev(fresh, &it), -2);
  EXPECT_EQ(cbnext(fresh, &it), 1);
  EXPECT_EQ(key_at(fresh), "b");
  EXPECT_EQ(find(t, "", &it), 3);
  EXPECT_EQ(key_at(t), "b");
  EXPECT_EQ(find(t, "cc", &it), 3);
  EXPECT_EQ(key_at(t), "d");
  EXPECT_EQ(find(t, "e", &it), -3);
  EXPECT_EQ(cbcurr(t, &it), -3);
  // From behind the end, one step back reaches the last entry rather than the one before it.
  EXPECT_EQ(cbprev(t, &it), 1);
  EXPECT_EQ(key_at(t), "d");
  ASSERT_EQ(ins(t, "", 7), 1);
  EXPECT_EQ(find(t, "", &it), 2);
  EXPECT_EQ(it, 7);
  it = 1;
  EXPECT_EQ(cbfinditem(t, "c", 1, &it), 2);
  // The item goes in as part of the pair sought and comes out as the one found. (c, 0) sorts just
  // before (c, 1), so the search stops there with 3 and sets the item to 1.
  it = 0;
  EXPECT_EQ(cbfinditem(t, "c", 1, &it), 3);
  EXPECT_EQ(it, 1);
}

TEST_F(TreeTest, KeyCopyRules) {
  Tree_Obj* t = create("a.idx");
  ASSERT_EQ(ins(t, "ABCDEFG", 1), 1);
  Item it;
  ASSERT_EQ(cbnext(t, &it), 1);
  char small[4] = {'x', 'x', 'x', 'x'};
  // A buffer shorter than the key is filled to its end without a terminator.
  EXPECT_EQ(cbkey(t, small, 4), 1);
  EXPECT_EQ(std::memcmp(small, "ABCD", 4), 0);
  char big[10];
  std::memset(big, 'x', sizeof big);
  // With room to spare, one zero byte follows the seven key bytes and the rest of the buffer is
  // left alone, which is why byte 8 keeps its x.
  EXPECT_EQ(cbkey(t, big, 10), 1);
  EXPECT_STREQ(big, "ABCDEFG");
  EXPECT_EQ(big[8], 'x');
  int len = 0;
  EXPECT_EQ(cbkeylen(t, &len), 1);
  EXPECT_EQ(len, 7);
}

TEST_F(TreeTest, MarksFollowTheirStatus) {
  Tree_Obj* t = create("a.idx");
  Item it;
  EXPECT_EQ(cbfindmark(t, &it), -1);
  EXPECT_EQ(cberrcode, 22);
  EXPECT_EQ(cbconcode, 50);
  ASSERT_EQ(ins(t, "a", 1), 1);
  EXPECT_EQ(find(t, "z", &it), -3);
  // A mark stores the whole cursor with its status. This one is taken behind the end, so going
  // back to it gives -3 again and not an entry.
  EXPECT_EQ(cbmark(t), 1);
  EXPECT_EQ(find(t, "a", &it), 2);
  EXPECT_EQ(cbfindmark(t, &it), -3);
  EXPECT_EQ(cbcurr(t, &it), -3);
  EXPECT_EQ(find(t, "a", &it), 2);
  EXPECT_EQ(cbmark2(t), 1);
  EXPECT_EQ(cbtail(t, &it), 1);
  ASSERT_EQ(ins(t, "0", 1), 1);  // shifts the marked entry up
  EXPECT_EQ(cbfindmark2(t, &it), 1);
  EXPECT_EQ(key_at(t), "a");
}

TEST_F(TreeTest, CursorsFollowChangesOfOtherHandles) {
  Tree_Obj* a = create("a.idx");
  Tree_Obj* b = cbopen(path("a.idx").c_str(), nullptr);
  for (int i = 0; i < 10; i++) ASSERT_EQ(ins(a, num(i), i), 1);
  Item it;
  ASSERT_EQ(find(b, num(5), &it), 2);
  ASSERT_EQ(b->cur.cur_index, 5);
  // Entry 2 lies before b's cursor, so the index drops from 5 to 4 while the key under it stays
  // the same. The insertion of "000001x" below raises it again.
  ASSERT_EQ(del(a, num(2), 2), 1);
  EXPECT_EQ(b->cur.cur_index, 4);
  EXPECT_EQ(key_at(b), num(5));
  ASSERT_EQ(ins(a, num(1) + "x", 0), 1);
  EXPECT_EQ(key_at(b), num(5));
  // When the entry under a cursor goes, the cursor keeps its place and so names the entry that
  // moves up into it.
  ASSERT_EQ(del(a, num(5), 5), 1);
  EXPECT_EQ(key_at(b), num(6));
  ASSERT_EQ(cbtail(b, &it), 1);
  // Here no entry follows in the leaf and there is no leaf to the right, so the cursor ends behind
  // the last entry.
  ASSERT_EQ(del(a, num(9), 9), 1);
  EXPECT_EQ(cbcurr(b, &it), -3);
}

TEST_F(TreeTest, CursorOnDeletedLastEntryMovesToNextLeaf) {
  Tree_Obj* t = create("a.idx", 64);
  for (int i = 0; i < 20; i++) ASSERT_EQ(ins(t, num(i), i), 1);
  ASSERT_GE(t->ctl->depth, 2);
  Blk_Nbr first = t->ctl->first_leaf;
  Node n = leaf_of(t, first);
  Item last_item = n.e.back().item;
  Item it;
  it = last_item;
  // Items equal the key numbers in this tree, so last_item serves both to build the key and as the
  // item of the pair.
  ASSERT_EQ(cbfinditem(t, num(last_item).c_str(), 6, &it), 2);
  ASSERT_EQ(del(t, num(last_item), last_item), 1);
  EXPECT_EQ(cbcurr(t, &it), 1);
  EXPECT_EQ(it, last_item + 1);
  EXPECT_EQ(t->cur.cur_index, 0);
  expect_ok(t);
}

// ---- insertion ----

TEST_F(TreeTest, DuplicatesShareOneCopyInItemOrder) {
  Tree_Obj* t = create("a.idx");
  for (Item i : {3, 1, 2}) ASSERT_EQ(ins(t, "KEY", i), 1);
  // The same pair is refused with 18 even where duplicates are allowed; a new item under an
  // existing key is refused with 17 only when dup_ok is 0.
  EXPECT_EQ(ins(t, "KEY", 2), -1);
  EXPECT_EQ(cberrcode, 18);
  EXPECT_EQ(ins(t, "KEY", 4, 0), -1);
  EXPECT_EQ(cberrcode, 17);
  Node n = leaf_of(t, t->ctl->root);
  ASSERT_EQ(n.e.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(n.e[i].item, i + 1);
  EXPECT_EQ(n.e[0].key, n.e[1].key);
  EXPECT_EQ(n.e[1].key, n.e[2].key);
  ASSERT_EQ(cbflush(t), 1);
  auto d = bytes("a.idx");
  std::size_t b1 = 512;
  EXPECT_EQ(le16(d, b1 + 14), 512 - 3);  // one copy of the three key bytes
  EXPECT_EQ(le16(d, b1 + 12), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(le16(d, b1 + 16 + 8 * i), 509);
  ASSERT_EQ(del(t, "KEY", 1), 1);  // the owner of the bytes goes; they stay
  Item it;
  EXPECT_EQ(find(t, "KEY", &it), 2);
  EXPECT_EQ(key_at(t), "KEY");
  ASSERT_EQ(del(t, "KEY", 2), 1);
  EXPECT_EQ(find(t, "KEY", &it), 2);
  EXPECT_EQ(it, 3);
}

// Each key has four entries, with items 4i to 4i + 3, and their runs may cross leaf ends. Item -5
// sorts before the run and 1000 after it, so the insert position can fall at the edge of a leaf
// where the equal key is visible only in the neighbour.
TEST_F(TreeTest, DuplicateKeysAreRefusedAcrossLeafEnds) {
  Tree_Obj* t = create("a.idx", 64);
  for (int i = 0; i < 40; i++) ASSERT_EQ(ins(t, num(i / 4), i), 1);
  ASSERT_GE(t->ctl->depth, 2);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(ins(t, num(i), -5, 0), -1) << i;
    EXPECT_EQ(cberrcode, 17);
    EXPECT_EQ(ins(t, num(i), 1000, 0), -1) << i;
    EXPECT_EQ(cberrcode, 17);
  }
  expect_ok(t);
}

TEST_F(TreeTest, FirstLeafAndFirstRootSplit) {
  Tree_Obj* t = create("a.idx", 64);
  ASSERT_EQ(ins(t, "a", 1), 1);
  EXPECT_EQ(t->ctl->root, 1);
  EXPECT_EQ(t->ctl->depth, 1);
  EXPECT_EQ(t->ctl->first_leaf, 1);
  int i = 0;
  while (t->ctl->depth == 1) ASSERT_EQ(ins(t, num(i++), 0), 1);
  EXPECT_EQ(t->ctl->depth, 2);
  Node root = leaf_of(t, t->ctl->root);
  ASSERT_FALSE(root.leaf);
  // Entry 0 is the low_path child: the old leaf keeps its block number and the lower half of the
  // entries.
  EXPECT_EQ(root.e[0].child, 1);
  expect_ok(t);
}

TEST_F(TreeTest, KeyLengthLimit) {
  ASSERT_EQ(cbinit(5, 512), 1);
  Tree_Obj* t = cbcreate(path("a.idx").c_str(), nullptr, 512);
  // The limit is 484 from both sides: pool 512 - 28, and block 512 - 16 - 12, the room for a
  // single separator. The codes are cleared first because a key that is too long returns -1
  // without setting them.
  std::string too_long(512 - 27, 'x'), longest(512 - 28, 'y');
  cberrcode = 0;
  cbconcode = 0;
  EXPECT_EQ(ins(t, too_long, 1), -1);
  EXPECT_EQ(cberrcode, 0);
  EXPECT_EQ(cbconcode, 0);
  EXPECT_EQ(ins(t, longest, 1), 1);
  // Even with shared key bytes, two entries would need 16 + 2 * 8 + 484 = 516 bytes, so equal keys
  // of this length have to go on separate leaves.
  EXPECT_EQ(ins(t, longest, 2), 1);
  EXPECT_EQ(ins(t, longest + "", 3), 1);
  EXPECT_EQ(ins(t, std::string(484, 'z'), 3), 1);
  EXPECT_EQ(ins(t, std::string(484, 'a'), 3), 1);
  EXPECT_EQ(ins(t, std::string(100, 'm'), 3), 1);
  expect_ok(t);
  EXPECT_EQ(walk(t).size(), 6u);
}

TEST_F(TreeTest, EntryThatFitsNeitherHalfGetsItsOwnBlock) {
  Tree_Obj* t = create("a.idx", 64);
  ASSERT_EQ(ins(t, std::string(20, 'A'), 1), 1);
  ASSERT_EQ(ins(t, std::string(10, 'C'), 1), 1);
  // The leaf has 48 bytes for entries and already uses 28 + 18 = 46. The new 44 bytes fit beside
  // neither neighbour, hence three leaves. A key of 36 is also the longest allowed, as a separator
  // takes 12 bytes more.
  ASSERT_EQ(ins(t, std::string(36, 'B'), 1), 1);  // 44 bytes between two that fill the leaf
  expect_ok(t);
  EXPECT_EQ(cbcheck(t).leaves, 3);
  auto all = walk(t);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].first, std::string(36, 'B'));
  EXPECT_EQ(ins(t, std::string(37, 'D'), 1), -1);  // a separator of 37 bytes fits no node
}

TEST_F(TreeTest, SplitBalancesBytesThenFullLeafShiftsLeft) {
  Tree_Obj* t = create("a.idx", 64);  // 48 bytes of entries: five 1-byte keys
  auto keys_of = [&](Blk_Nbr b) {
    std::string s;
    // Naming the member directly keeps the temporary Node alive for the whole loop, and with it
    // the bytes the keys point into.
    for (const Ent& e : leaf_of(t, b).e) s += static_cast<char>(e.key[0]);
    return s;
  };
  // Each entry takes 9 bytes, so five use 45 of 48 and the sixth forces the split into 27 bytes on
  // each side.
  for (std::string k : {"A", "B", "C", "D", "E", "F"}) ASSERT_EQ(ins(t, k, 1), 1);
  ASSERT_EQ(t->ctl->depth, 2);
  EXPECT_EQ(keys_of(1), "ABC");
  EXPECT_EQ(keys_of(2), "DEF");
  for (std::string k : {"G", "H"}) ASSERT_EQ(ins(t, k, 1), 1);
  EXPECT_EQ(keys_of(2), "DEFGH");
  ASSERT_EQ(ins(t, "I", 1), 1);  // the last leaf is full: D moves left, no split
  EXPECT_EQ(keys_of(1), "ABCD");
  EXPECT_EQ(keys_of(2), "EFGHI");
  EXPECT_EQ(t->ctl->last_blk, 3);  // blocks 1 and 2 and the root
  Node root = leaf_of(t, t->ctl->root);
  ASSERT_EQ(root.e.size(), 2u);
  EXPECT_EQ(root.e[1].key[0], 'E');  // the renewed separator
  expect_ok(t);
}

TEST_F(TreeTest, AscendingInsertsFillLeavesByShiftingLeft) {
  Tree_Obj* t = create("a.idx", 512);
  for (int i = 0; i < 2000; i++) ASSERT_EQ(ins(t, num(i, 20), i), 1);
  expect_ok(t);
  Btree_Report r = cbcheck(t);
  // Each leaf holds at most (512 - 16) / 28 = 17 entries of 20-byte keys.
  EXPECT_LE(r.leaves, 2000 / 17 + 2 + 2000 / 17 / 10);
}

TEST_F(TreeTest, CursorOnLastKeyOfFullLeafFollowsItsEntry) {
  Tree_Obj* t = create("a.idx", 512);
  Tree_Obj* b = cbopen(path("a.idx").c_str(), nullptr);
  for (int i = 0; i < 17; i += 1) ASSERT_EQ(ins(t, num(i * 10, 20), i), 1);
  Item it;
  ASSERT_EQ(cbtail(b, &it), 1);
  // 17 entries of 28 bytes use 476 of the 496 available, and one more needs 504. The entry under
  // b's cursor moves to another block, and the cursor has to go with it.
  ASSERT_EQ(ins(t, num(5, 20), 99), 1);  // the leaf splits
  EXPECT_EQ(cbcurr(b, &it), 1);
  EXPECT_EQ(it, 16);
  EXPECT_EQ(key_at(b), num(160, 20));
  expect_ok(t);
}

// ---- deletion and change ----

TEST_F(TreeTest, DeletingTheOnlyKeyEmptiesTheTree) {
  Tree_Obj* t = create("a.idx");
  ASSERT_EQ(ins(t, "only", 1), 1);
  ASSERT_EQ(del(t, "only", 1), 1);
  EXPECT_EQ(t->ctl->root, 0);
  EXPECT_EQ(t->ctl->depth, 0);
  EXPECT_EQ(t->ctl->free_list, 1);
  Item it;
  Tree_Cursor before{-2, -1, -1};
  cbsetcursor(t, &before);
  EXPECT_EQ(cbnext(t, &it), -3);
  // An empty tree reports 19 in context 25; a tree with entries that lacks the pair, as further
  // down, reports 21 in context 27.
  EXPECT_EQ(del(t, "only", 1), -1);
  EXPECT_EQ(cberrcode, 19);
  EXPECT_EQ(cbconcode, 25);
  ASSERT_EQ(ins(t, "x", 1), 1);
  EXPECT_EQ(del(t, "only", 1), -1);
  EXPECT_EQ(cberrcode, 21);
  EXPECT_EQ(cbconcode, 27);
}

TEST_F(TreeTest, UnderfilledLeavesMergeWhenSmallTogether) {
  Tree_Obj* t = create("a.idx", 512);
  for (int i = 0; i < 40; i++) ASSERT_EQ(ins(t, num(i, 20), i), 1);
  ASSERT_EQ(t->ctl->depth, 2);
  Node root = leaf_of(t, t->ctl->root);
  const std::size_t children = root.e.size();
  // Both are snapshots taken before any deletion; second stays accurate until the merge because
  // only the first leaf loses entries.
  Node first = leaf_of(t, root.e[0].child), second = leaf_of(t, root.e[1].child);
  // Empty the first leaf from its front: once it and its right neighbour
  // fit below three quarters of a block, the neighbour joins it.
  std::size_t removed = 0;
  for (; removed + 1 < first.e.size(); removed++) {
    Item item = first.e[removed].item;
    ASSERT_EQ(del(t, num(item, 20), item), 1);
    Node now = leaf_of(t, root.e[0].child);
    if (leaf_of(t, t->ctl->root).e.size() < children) {
      // 372 is three quarters of the 496 bytes behind the header. With 28 bytes an entry, 12
      // entries make 352 and may merge, while 13 make 380 and may not.
      int together = B_HEADER + static_cast<int>(now.e.size()) * 28;
      EXPECT_LT(together, 372);
      // removed has not yet been raised for the deletion just made, hence the extra 1.
      EXPECT_EQ(now.e.size(), first.e.size() - removed - 1 + second.e.size());
      EXPECT_EQ(now.e.back().item, second.e.back().item);
      break;
    }
    // B_used counts a header for each leaf, but a merged leaf has only one.
    EXPECT_GE(B_used(now) + B_used(second) - B_HEADER, 372) << "should have merged";
  }
  EXPECT_EQ(leaf_of(t, t->ctl->root).e.size(), children - 1);
  expect_ok(t);
}

TEST_F(TreeTest, ModifyRules) {
  Tree_Obj* t = create("a.idx");
  ASSERT_EQ(ins(t, "A", 7), 1);
  ASSERT_EQ(ins(t, "B", 1), 1);
  // With dup_ok 0 the entry's own old key counts as a duplicate, so changing only the item is
  // refused.
  EXPECT_EQ(cbmodify(t, "A", 1, 7, "A", 1, 9, 0), -1);
  EXPECT_EQ(cberrcode, 17);
  EXPECT_EQ(cbmodify(t, "A", 1, 7, "A", 1, 9, 1), 1);
  Item it;
  EXPECT_EQ(find(t, "A", &it), 2);
  EXPECT_EQ(it, 9);
  ASSERT_EQ(cbflush(t), 1);
  auto before = bytes("a.idx");
  EXPECT_EQ(cbmodify(t, "Q", 1, 1, "R", 1, 1, 1), -1);
  EXPECT_EQ(cberrcode, 21);
  EXPECT_EQ(cbconcode, 20);
  // The flush above left no dirty block, so a count of 0 shows that a change of a missing pair
  // touched nothing.
  EXPECT_EQ(pool_dirty_count(B_cbtpool), 0);
  EXPECT_EQ(cbmodify(t, "A", 1, 9, "B", 1, 1, 1), -1);
  EXPECT_EQ(cberrcode, 18);
  EXPECT_EQ(cbmodify(t, "a", 1, 9, "A", 1, 9, 0), 1);  // equal pairs: nothing to do
  ASSERT_EQ(cbflush(t), 1);
  EXPECT_EQ(bytes("a.idx"), before);
}

TEST_F(TreeTest, ModifyKeepsEveryPairFindable) {
  Tree_Obj* t = create("a.idx", 64);
  for (int i = 0; i < 50; i++) ASSERT_EQ(ins(t, num(i), i), 1);
  // The new keys run from 100 down to 51, above all the old ones, so no target collides with a
  // pair still waiting to be changed.
  for (int i = 0; i < 50; i++)
    ASSERT_EQ(cbmodify(t, num(i).c_str(), 6, i, num(100 - i).c_str(), 6, i, 0), 1) << i;
  expect_ok(t);
  auto all = walk(t);
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all.front().first, num(51));
  EXPECT_EQ(all.back().first, num(100));
}

// ---- the layer ----

TEST_F(TreeTest, MessagesAndReport) {
  EXPECT_STREQ(cbfcnmsg(27), "未定義 cbt ｴﾗｰｺｰﾄﾞ");
  EXPECT_STREQ(cberrmsg(-1), "Unknown cbt error number");
  EXPECT_STREQ(cbconmsg(51), "Unknown cbt context number");
  EXPECT_STREQ(cberrmsg(22), "no mark in index");
  EXPECT_STREQ(cbconmsg(42), "re-syncronizing parent and child nodes");
  EXPECT_STREQ(cbfcnmsg(26), "cbblksize");
  Tree_Obj* t = create("a.idx");
  ASSERT_EQ(cbclose(t), 1);
  Item it;
  // The closed handle leaves function cbfind, error 15 and context 10 behind, which cbprterr turns
  // into the two lines compared below.
  EXPECT_EQ(cbfind(t, "a", 1, &it), -1);
  std::FILE* out = std::tmpfile();
  cbprterr(out);
  std::rewind(out);
  char buf[200] = {};
  std::string text(buf, std::fread(buf, 1, sizeof buf - 1, out));
  std::fclose(out);
  EXPECT_EQ(text, "context: validating arguments, function: cbfind\ninvalid tree pointer\n");
}

TEST_F(TreeTest, RawBytesOfABlock) {
  Tree_Obj* t = create("a.idx");
  const char rec[10] = {1, 0, 1, 0, 5, 0, 0, 0, 3, 0};
  ASSERT_EQ(cbputkey(t, rec, 10, 0, 240), 1);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
  char back[10] = {};
  ASSERT_EQ(cbgetkey(t, back, 10, 0, 240), 1);
  EXPECT_EQ(std::memcmp(rec, back, 10), 0);
  EXPECT_EQ(cbgetkey(t, back, 10, 0, 508), -1);  // past the block
  // The insertion changes root and depth, so closing rewrites block 0. The old block is read first
  // and only its first 26 bytes replaced, so the record at 240 survives.
  ASSERT_EQ(ins(t, "k", 1), 1);
  ASSERT_EQ(cbclose(t), 1);
  EXPECT_EQ(bytes("a.idx")[244], 5);
  Tree_Obj* u = cbopen(path("a.idx").c_str(), nullptr);
  std::memset(back, 0, sizeof back);
  ASSERT_EQ(cbgetkey(u, back, 10, 0, 240), 1);
  EXPECT_EQ(std::memcmp(rec, back, 10), 0);
  EXPECT_EQ(pool_pinned_count(B_cbtpool), 0);
}

TEST_F(TreeTest, ExitClosesEveryHandle) {
  Tree_Obj* t = create("a.idx");
  Tree_Obj* u = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(ins(t, "k", 1), 1);
  EXPECT_EQ(cbexit(), 1);
  // Closing the two handles sets the function code to 3 on the way; cbexit puts its own code back
  // at the end.
  EXPECT_EQ(cbfcncode, 2);
  ASSERT_EQ(cbinit(5, 512), 1);
  Tree_Obj* v = cbopen(path("a.idx").c_str(), nullptr);
  ASSERT_NE(v, nullptr);
  Item it;
  EXPECT_EQ(find(v, "k", &it), 2);
}

// Every separator (key bytes, Item) of the inner nodes of a closed file.
std::vector<std::pair<std::string, Item>> separators(const std::vector<unsigned char>& d, int blk) {
  std::vector<std::pair<std::string, Item>> out;
  // Starts behind the control block and takes whole blocks only.
  for (std::size_t b = 1; (b + 1) * blk <= d.size(); ++b) {
    const unsigned char* p = d.data() + b * blk;
    std::uint32_t low = get32(p);
    if (low == B_LEAF_MARK || low == 0) continue;  // a leaf or a released block
    int count = static_cast<std::int16_t>(get16(p + 12));
    for (int i = 0; i < count; ++i) {
      const unsigned char* e = p + B_HEADER + B_NODE_ENTRY * i;
      out.push_back({std::string(reinterpret_cast<const char*>(p + get16(e)), get16(e + 2)),
                     static_cast<Item>(get32(e + 4))});
    }
  }
  return out;
}

// A node split in which the new entry lands before the first entry that
// moves (it becomes the new node's low_path): that entry gets the smallest
// pair under its child as its separator, not the key it carried, which the
// deletion of (6233, 1) had left stale.
TEST_F(TreeTest, SplitKeysTheOldLowPathByItsSmallestPair) {
  // Blocks of 33 bytes leave 17 behind the header: room for one separator with a key of at most 5
  // bytes, so a few insertions already split inner nodes.
  Tree_Obj* t = create("sep.idx", 33, 8, 512);
  // Two hex digits make one key byte, and "-" stands for the empty key.
  auto hex = [](const std::string& h) {
    std::string s;
    for (std::size_t i = 0; h != "-" && i < h.size(); i += 2)
      s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
  };
  struct Step {
    char op;  // i insert, d delete, m modify
    const char* key;
    Item item;
    int dup_ok;
  };
  const Step steps[] = {
      {'i', "ff", 1, 1},       {'i', "-", 2, 1},     {'i', "6b3142", 1, 1}, {'m', "4b3162", 1, 0},
      {'i', "61626365", 3, 1}, {'i', "-", 1, 1},     {'i', "61", 3, 1},     {'i', "82", 1, 1},
      {'i', "4162304363", 2, 0}, {'d', "82", 1, 0},  {'i', "4231", 3, 1},   {'i', "7a", 3, 1},
      {'i', "6233", 1, 0},     {'i', "413931", 0, 1}, {'i', "6b31", 3, 0},  {'d', "6233", 1, 0},
      {'i', "6162334361", 3, 1},
  };
  for (const Step& s : steps) {
    std::string k = hex(s.key);
    if (s.op == 'i') {
      ASSERT_EQ(ins(t, k, s.item, s.dup_ok), 1) << s.key;
    } else if (s.op == 'd') {
      ASSERT_EQ(del(t, k, s.item), 1) << s.key;
    } else {
      std::string to = hex("42");  // (4b3162, 1) to (42, 1), no duplicates
      // The target is fixed here, as the table has one such step. Its source "K1b" finds the
      // stored "k1B" because the default comparison ignores case.
      ASSERT_EQ(cbmodify(t, k.data(), static_cast<int>(k.size()), s.item, to.data(), 1, 1, 0), 1);
    }
  }
  expect_ok(t);
  ASSERT_EQ(cbclose(t), 1);
  auto seps = separators(bytes("sep.idx"), 33);
  auto has = [&](const std::string& k, Item i) {
    return std::find(seps.begin(), seps.end(), std::make_pair(k, i)) != seps.end();
  };
  EXPECT_TRUE(has("k1", 3)) << "the new node's separator is the smallest pair of its child";
  EXPECT_FALSE(has("b3", 1)) << "no separator keeps the deleted pair";
}

TEST_F(TreeTest, OtherKeyOrders) {
  auto cmp = [](Cmp_Fn f, const std::string& a, const std::string& b) {
    return f(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
  };
  EXPECT_EQ(cmp(pure_cbkeycmp, "a", "B"), 1);
  EXPECT_EQ(cmp(cbkeycmp, "a", "B"), -1);
  EXPECT_EQ(cmp(pure_cbkeycmp, "", ""), 0);
  EXPECT_EQ(cmp(pure_cbkeycmp, "ab", "a"), 1);
  // Descending inside a prefix: b, ab, a; the bare prefix first.
  EXPECT_EQ(cmp(rev_alpha, "\x01" "b", "\x01" "ab"), -1);
  // The literals are split because a hex escape takes in every hex digit that follows, and a and b
  // are such digits.
  EXPECT_EQ(cmp(rev_alpha, "\x01" "ab", "\x01" "a"), -1);
  EXPECT_EQ(cmp(rev_alpha, "\x01", "\x01" "b"), -1);
  EXPECT_EQ(cmp(rev_alpha, "\x01", "\x01"), 0);
  // The first byte sorts upwards; the descending order applies only between keys that share it.
  EXPECT_EQ(cmp(rev_alpha, "\x02" "a", "\x01" "b"), 1);
  Tree_Obj* t = nullptr;
  ASSERT_EQ(cbinit(5, 512), 1);
  t = cbcreate(path("r.idx").c_str(), rev_alpha, 512);
  for (std::string k : {"\x01" "a", "\x01" "ab", "\x01" "b"}) ASSERT_EQ(ins(t, k, 1), 1);
  auto all = walk(t);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, "\x01" "b");
  EXPECT_EQ(all[2].first, "\x01" "a");
}

}  // namespace
