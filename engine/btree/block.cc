// Reading, checking and writing tree blocks; key comparison inside a block;
// the cursors of all handles; descent from the root.
#include <algorithm>
#include <cstring>

#include "engine/btree/pool_impl.h"
#include "engine/btree/tree_impl.h"

namespace {

// Vectors of finished nodes, kept for the next reads: most calls read a few
// blocks each, so this saves two allocations per block read.
constexpr std::size_t KEEP_VECTORS = 32;
// Both lists hold emptied vectors that still own their storage, shared by the nodes of all trees.
std::vector<std::vector<unsigned char>> spare_raw;
std::vector<std::vector<Ent>> spare_ents;

template <class T>
void recycle(std::vector<std::vector<T>>& spare, std::vector<T>& v) {
  // A vector that was moved from has no storage worth keeping. Beyond KEEP_VECTORS the vector
  // stays with its owner, whose destructor frees it.
  if (v.capacity() == 0 || spare.size() >= KEEP_VECTORS) return;
  v.clear();
  spare.push_back(std::move(v));
}

}  // namespace

// Swapping with an empty temporary frees the storage, where clear() would keep the lists' own
// capacity.
void B_free_spares() {
  std::vector<std::vector<unsigned char>>{}.swap(spare_raw);
  std::vector<std::vector<Ent>>{}.swap(spare_ents);
}

namespace {

// The vector handed out is empty but may have capacity, since recycle clears it before storing it.
template <class T>
std::vector<T> fresh(std::vector<std::vector<T>>& spare) {
  if (spare.empty()) return {};
  std::vector<T> v = std::move(spare.back());
  spare.pop_back();
  return v;
}

// Block 0 passes, because a zero neighbour link means there is none. A place that needs a real
// block must test for more than 0 as well.
bool in_file(const Ctl_Obj& c, std::int64_t blk) { return blk >= 0 && blk <= c.last_blk; }

// Appends count entries to n.e. Their keys are pointers into n.raw, not copies, so they hold only
// while that buffer is alive and unchanged.
bool decode_entries(Node& n, int count, const Ctl_Obj& c) {
  const int esz = n.esz();
  // Leaves room for the keyless first child of an inner node and for one more entry, so a single
  // insertion does not reallocate.
  n.e.reserve(static_cast<std::size_t>(count) + 2);
  const int b = static_cast<int>(n.raw.size());
  const int array_end = B_HEADER + count * esz;
  for (int i = 0; i < count; i++) {
    const unsigned char* p = n.raw.data() + B_HEADER + i * esz;
    Ent x;
    int off = get16(p);
    x.len = get16(p + 2);
    x.item = static_cast<Item>(get32(p + 4));
    // The key must start behind the entry array and end inside the block, or later comparisons
    // would read entry fields or foreign memory as key bytes.
    if (off < array_end || off + x.len > b) return false;
    x.key = n.raw.data() + off;
    if (!n.leaf) {
      x.child = static_cast<Blk_Nbr>(get32(p + 8));
      if (x.child <= 0 || !in_file(c, x.child) || x.child == n.nbr) return false;
    }
    n.e.push_back(x);
  }
  return true;
}

}  // namespace

// The next B_read may refill this buffer, so an entry that outlives its node needs its key copied
// into a B_Arena first.
Node::~Node() {
  recycle(spare_raw, raw);
  recycle(spare_ents, e);
}

// Checks the header alone; the entries are checked when they are decoded or looked at. h.d refers
// to the caller's bytes without copying them.
bool B_parse_head(const unsigned char* d, Blk_Nbr nbr, const Ctl_Obj& c, Blk_Head& h) {
  const int b = c.blk_size;
  std::uint32_t low = get32(d);
  h.d = d;
  h.leaf = low == B_LEAF_MARK;
  h.low = h.leaf ? 0 : static_cast<Blk_Nbr>(low);
  h.left = static_cast<Blk_Nbr>(get32(d + 4));
  h.right = static_cast<Blk_Nbr>(get32(d + 8));
  h.count = static_cast<std::int16_t>(get16(d + 12));
  h.heap = get16(d + 14);
  const int esz = h.leaf ? B_LEAF_ENTRY : B_NODE_ENTRY;
  if (!in_file(c, h.left) || !in_file(c, h.right) || h.left == nbr || h.right == nbr) return false;
  // The entry array must fit before anything walks it. A count of -1, which B_encode writes for an
  // inner node without children, is refused here.
  if (h.count < 0 || B_HEADER + h.count * esz > b) return false;
  // The key area starts at or behind the end of the entries; a start equal to the block size means
  // that no key bytes are stored.
  if (h.heap < B_HEADER + h.count * esz || h.heap > b) return false;
  return h.leaf || (h.low > 0 && in_file(c, h.low) && h.low != nbr);
}

// Takes over raw and fills n from it. On false n may be partly filled and must not be used.
bool B_decode(Node& n, Blk_Nbr nbr, std::vector<unsigned char>&& raw, const Ctl_Obj& c) {
  n.nbr = nbr;
  n.raw = std::move(raw);
  if (n.e.capacity() == 0) n.e = fresh(spare_ents);
  n.e.clear();
  Blk_Head h;
  if (static_cast<int>(n.raw.size()) != c.blk_size || !B_parse_head(n.raw.data(), nbr, c, h))
    return false;
  n.leaf = h.leaf;
  n.left = h.left;
  n.right = h.right;
  // An inner node has one child more than it has keys. The extra one, for pairs below the first
  // key, becomes e[0] and is marked nokey, so key searches start at first_key().
  if (!n.leaf) {
    Ent lp;
    lp.child = h.low;
    lp.nokey = true;
    n.e.push_back(lp);
  }
  return decode_entries(n, h.count, c);
}

// Gives a header that points straight into the pool's block, sparing the copy B_read makes. Fails
// with 20 for a bad number or header and with 6 when the pool gives no block.
int B_peek_head(Tree_Obj* t, Blk_Nbr nbr, Blk_Head& h, int con) {
  Ctl_Obj* c = t->ctl;
  if (nbr <= 0 || nbr > c->last_blk) return B_fail(20, con);
  const unsigned char* d = peek_blk(c->blk_file, nbr);
  if (!d) return B_fail(6, con);
  return B_parse_head(d, nbr, *c, h) ? 1 : B_fail(20, con);
}

// Compares the bytes themselves, not the tree's order: two keys that the order finds equal may
// still differ here and then need separate storage.
bool B_same_bytes(const Ent& a, const Ent& b) {
  if (a.len != b.len) return false;
  if (a.key == b.key || a.len == 0) return true;
  // Neighbouring keys mostly differ in their last bytes (the last one of
  // an index key is its NUL, so the one before it is looked at too).
  if (a.key[a.len - 1] != b.key[a.len - 1]) return false;
  if (a.len > 1 && a.key[a.len - 2] != b.key[a.len - 2]) return false;
  return std::memcmp(a.key, b.key, a.len) == 0;
}

// Counts the bytes that entries from up to, but not including, to would take in a block. A key
// equal to the one before it costs nothing, except at from, where it would open a block and need
// its own copy. Three entries with one 10-byte key take three entry sizes plus 10.
int B_space(const Node& n, int from, int to) {
  int s = 0;
  for (int i = from; i < to; i++) {
    s += n.esz();
    if (i == from || i == n.first_key() || !B_same_bytes(n.e[i], n.e[i - 1])) s += n.e[i].len;
  }
  return s;
}

int B_used(const Node& n) {
  return B_HEADER + B_space(n, n.first_key(), static_cast<int>(n.e.size()));
}

// Needs B_used(n) <= blk_size, and keys that lie outside out, since out is overwritten while they
// are still being read.
void B_encode(const Node& n, int blk_size, unsigned char* out) {
  const int fk = n.first_key();
  const int count = static_cast<int>(n.e.size()) - fk;
  int bytes = 0;
  for (int i = fk; i < static_cast<int>(n.e.size()); i++)
    if (i == fk || !B_same_bytes(n.e[i], n.e[i - 1])) bytes += n.e[i].len;
  // Keys are packed against the block's end. In a 512-byte block, keys of 3, 3 and 2 bytes, the
  // first two the same, need 5 bytes: heap is 507 and the offsets are 507, 507 and 510.
  int heap = blk_size - bytes;
  const int array_end = B_HEADER + count * n.esz();
  // Zeroing the gap removes old key bytes and makes the block depend on the node's contents alone,
  // which the in-place changes below rely on to give identical bytes.
  if (heap > array_end) std::memset(out + array_end, 0, heap - array_end);
  put32(out, n.leaf ? B_LEAF_MARK : (n.e.empty() ? 0u : static_cast<std::uint32_t>(n.e[0].child)));
  put32(out + 4, static_cast<std::uint32_t>(n.left));
  put32(out + 8, static_cast<std::uint32_t>(n.right));
  put16(out + 12, static_cast<std::uint16_t>(n.leaf || !n.e.empty() ? count : -1));
  put16(out + 14, static_cast<std::uint16_t>(heap));
  // prev_off lets a whole run of same keys point to the first copy, while at moves on only when
  // bytes are stored.
  int at = heap, prev_off = heap;
  for (int i = fk; i < static_cast<int>(n.e.size()); i++) {
    const Ent& x = n.e[i];
    int off;
    if (i > fk && B_same_bytes(x, n.e[i - 1])) {
      off = prev_off;
    } else {
      off = at;
      if (x.len) std::memmove(out + at, x.key, x.len);
      at += x.len;
    }
    prev_off = off;
    unsigned char* p = out + B_HEADER + (i - fk) * n.esz();
    put16(p, static_cast<std::uint16_t>(off));
    put16(p + 2, static_cast<std::uint16_t>(x.len));
    put32(p + 4, static_cast<std::uint32_t>(x.item));
    if (!n.leaf) put32(p + 8, static_cast<std::uint32_t>(x.child));
  }
}

// n.raw is left alone, so entries taken from this node before still have their key bytes.
void B_init_node(Node& n, Blk_Nbr nbr, bool leaf, Blk_Nbr left, Blk_Nbr right) {
  n.nbr = nbr;
  n.leaf = leaf;
  n.left = left;
  n.right = right;
  n.e.clear();
}

// Copies the block out of the pool, so the node stays usable whatever happens to the pool's
// buffer. Reading into a node again replaces its buffer, and key pointers taken from it before are
// then dead.
int B_read(Tree_Obj* t, Blk_Nbr nbr, Node& n, int con) {
  Ctl_Obj* c = t->ctl;
  if (nbr <= 0 || nbr > c->last_blk) return B_fail(20, con);
  const unsigned char* d = peek_blk(c->blk_file, nbr);
  if (!d) return B_fail(6, con);
  std::vector<unsigned char> raw = fresh(spare_raw);
  raw.assign(d, d + c->blk_size);
  if (!B_decode(n, nbr, std::move(raw), *c)) return B_fail(20, con);
  return 1;
}

// The node must already fit the block; B_encode does not check it.
int B_write(Tree_Obj* t, const Node& n, int con) {
  Ctl_Obj* c = t->ctl;
  unsigned char* d = write_blk(c->blk_file, n.nbr);
  if (!d) return B_fail(6, con);
  B_encode(n, c->blk_size, d);
  c->changes++;
  return 1;
}

// Goes through a full decode and encode, so a block laid out in another way is also packed anew.
int B_set_left(Tree_Obj* t, Blk_Nbr nbr, Blk_Nbr left, int con) {
  Node n;
  if (B_read(t, nbr, n, con) != 1) return -1;
  n.left = left;
  return B_write(t, n, con);
}

int B_set_right(Tree_Obj* t, Blk_Nbr nbr, Blk_Nbr right, int con) {
  Node n;
  if (B_read(t, nbr, n, con) != 1) return -1;
  n.right = right;
  return B_write(t, n, con);
}

int B_cmp_key(const Tree_Obj* t, const unsigned char* k, int len, const Ent& e) {
  int r = t->cmp_fn(reinterpret_cast<const char*>(k), len, reinterpret_cast<const char*>(e.key),
                    e.len);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Equal keys are ordered by item, so duplicates of a key have a definite place: the same key with
// item 5 comes before the one with item 7.
int B_cmp_pair(const Tree_Obj* t, const unsigned char* k, int len, Item item, const Ent& e) {
  int r = B_cmp_key(t, k, len, e);
  if (r != 0) return r;
  return item < e.item ? -1 : item > e.item ? 1 : 0;
}

namespace {

// The binary search of a pair among count entries; get(i, e) fetches entry
// i and is false when it lies outside its block (then *bad is set).
template <class Get>
int loc_in(const Tree_Obj* t, int count, Get get, const unsigned char* k, int len, Item item,
           int* res, bool* bad) {
  *bad = false;
  // In an empty block the pair belongs at position 0, behind the last entry, which res 1 says.
  if (count <= 0) {
    *res = 1;
    return 0;
  }
  Ent e;
  // Finds the first entry not below the pair. Among 10, 20, 30 a search for 25 looks at 20, then
  // 30, and ends at position 2 with res -1; 35 ends at position 3 with res 1.
  int low = 0, high = count - 1, middle = 0, r = 0;
  while (low <= high) {
    middle = (low + high) / 2;
    if (!get(middle, e)) return *bad = true, 0;
    r = B_cmp_pair(t, k, len, item, e);
    if (r == 0) {
      *res = 0;
      return middle;
    }
    if (r < 0) high = middle - 1; else low = middle + 1;
  }
  // The last entry compared is either just below the pair, so the place is one further, or it is
  // the place itself.
  int pos = r > 0 ? middle + 1 : middle;
  if (pos >= count) {
    *res = 1;
    return pos;
  }
  // The entry at pos need not be the last one compared: for 15 among 10, 20, 30 that was 10, while
  // pos is 1. It is fetched and compared again so that res speaks of pos.
  if (!get(pos, e)) return *bad = true, 0;
  *res = B_cmp_pair(t, k, len, item, e);
  return pos;
}

// Chooses the child of an inner node for a pair straight from the block's
// bytes in the pool, checking the header and every entry it looks at.
bool node_child(const Tree_Obj* t, const unsigned char* d, Blk_Nbr nbr, const unsigned char* k,
                int len, Item item, int* idx, Blk_Nbr* child) {
  const Ctl_Obj& c = *t->ctl;
  const int b = c.blk_size;
  Blk_Head h;
  if (!B_parse_head(d, nbr, c, h) || h.leaf) return false;
  const int count = h.count;
  const int array_end = B_HEADER + count * B_NODE_ENTRY;
  // A child that is its own parent is refused, as are 0 and numbers beyond the file.
  auto blk_ok = [&](std::int64_t x) { return x > 0 && x <= c.last_blk && x != nbr; };
  auto get = [&](int i, Ent& e) {
    const unsigned char* p = d + B_HEADER + i * B_NODE_ENTRY;
    int off = get16(p);
    e.len = get16(p + 2);
    e.item = static_cast<Item>(get32(p + 4));
    e.key = d + off;
    return off >= array_end && off + e.len <= b;
  };
  int res;
  bool bad;
  // An equal pair goes to that entry's own child, any other to the child before the place found.
  // With keys 10 and 20, 5 gives index 0 (the low child), while 10 and 15 both give index 1. The
  // index matches Node::e, where e[0] is the low child.
  int p = loc_in(t, count, get, k, len, item, &res, &bad);
  if (bad) return false;
  *idx = res == 0 ? p + 1 : p;
  *child = *idx == 0 ? h.low
                     : static_cast<Blk_Nbr>(get32(d + B_HEADER + (*idx - 1) * B_NODE_ENTRY + 8));
  return blk_ok(*child);
}

}  // namespace

// The position counts keys only; in an inner node first_key() must be added to get the index in
// n.e. This get never fails, so bad needs no test.
int B_loc_key(const Tree_Obj* t, const Node& n, const unsigned char* k, int len, Item item,
              int* res) {
  const int fk = n.first_key();
  auto get = [&](int i, Ent& e) {
    e = n.e[fk + i];
    return true;
  };
  bool bad;
  return loc_in(t, n.keys(), get, k, len, item, res, &bad);
}

// Adding at the front does not move the strings already kept, so pointers given out earlier stay
// valid for the arena's life, even for short keys stored inside the string object.
const unsigned char* B_Arena::keep(const unsigned char* k, int len) {
  keys.emplace_front(reinterpret_cast<const char*>(k), static_cast<std::size_t>(len));
  return reinterpret_cast<const unsigned char*>(keys.front().data());
}

// The copy gets its own entries but not raw: its keys still point where those of n do, so n's
// buffer must outlive the copy.
Node B_copy_node(const Node& n) {
  Node m;
  m.nbr = n.nbr;
  m.leaf = n.leaf;
  m.left = n.left;
  m.right = n.right;
  m.e = fresh(spare_ents);
  m.e.assign(n.e.begin(), n.e.end());
  return m;
}

// Lets entry i use the key bytes of a neighbour that the tree's order finds equal at the same
// length, so that B_encode stores them once. If the order ignores case, "Abe" next to "ABE"
// becomes "ABE". The entry before is tried first.
void B_adopt(const Tree_Obj* t, Node& n, int i) {
  const int fk = n.first_key();
  Ent& x = n.e[i];
  if (x.nokey) return;
  auto same = [&](const Ent& y) {
    return !y.nokey && y.len == x.len && B_cmp_key(t, x.key, x.len, y) == 0;
  };
  if (i > fk && same(n.e[i - 1])) {
    x.key = n.e[i - 1].key;
  } else if (i + 1 < static_cast<int>(n.e.size()) && same(n.e[i + 1])) {
    x.key = n.e[i + 1].key;
  }
}

// Restores the rule that e[0] alone has no key, after entries were moved about. An entry further
// on without a key gets the smallest pair below its child. The arena must live until n is written,
// as the new keys point into it.
int B_settle(Tree_Obj* t, Node& n, int height, B_Arena& a, int con) {
  if (n.leaf || n.e.empty()) return 1;
  n.e[0] = Ent{nullptr, 0, 0, n.e[0].child, true};
  for (int i = 1; i < static_cast<int>(n.e.size()); i++) {
    if (!n.e[i].nokey) continue;
    Ent k;
    if (B_smallest(t, n.e[i].child, height - 1, a, k, con) != 1) return -1;
    n.e[i] = Ent{k.key, k.len, k.item, n.e[i].child, false};
  }
  return 1;
}

// Follows the low children down to a leaf and returns its first pair. With levels > 0 the height
// must match exactly: for 3 the first two blocks must be inner nodes and the third a leaf.
// Otherwise the height is open, up to B_MAX_DEPTH.
int B_smallest(Tree_Obj* t, Blk_Nbr blk, int levels, B_Arena& a, Ent& out, int con,
               Blk_Nbr* right) {
  const int limit = levels > 0 ? levels : B_MAX_DEPTH;
  for (int step = 0; step < limit; step++) {
    Blk_Head h;
    if (B_peek_head(t, blk, h, con) != 1) return -1;
    // Reports the right neighbour of the starting block, not of the leaf reached.
    if (step == 0 && right) *right = h.right;
    bool want_leaf = levels > 0 && step == levels - 1;
    if (levels > 0 && h.leaf != want_leaf) return B_fail(20, con);
    if (!h.leaf) {
      blk = h.low;
      continue;
    }
    // An empty leaf has no smallest pair and counts as a damaged tree.
    if (!B_entry_at(t, h, 0, out)) return B_fail(20, con);
    // Until this copy the key points into the pool's block.
    out.key = a.keep(out.key, out.len);
    return 1;
  }
  return B_fail(20, con);
}

// Records the blocks from the root to the leaf, each with its child index in the block above and
// -1 for the root. At depth 2 the path is the root with -1, then the leaf with its index. The leaf
// is named but not read.
int B_descend_nodes(Tree_Obj* t, const unsigned char* k, int len, Item item,
                    std::vector<B_Step>& path, int con) {
  Ctl_Obj* c = t->ctl;
  path.clear();
  path.reserve(static_cast<std::size_t>(c->depth));
  Blk_Nbr blk = c->root;
  int idx = -1;
  for (int level = 1; level <= c->depth; level++) {
    path.push_back({blk, idx});
    if (level == c->depth) return 1;
    if (blk <= 0 || blk > c->last_blk) return B_fail(20, con);
    const unsigned char* d = peek_blk(c->blk_file, blk);
    if (!d) return B_fail(6, con);
    Blk_Nbr child = 0;
    if (!node_child(t, d, blk, k, len, item, &idx, &child)) return B_fail(20, con);
    blk = child;
  }
  return B_fail(20, con);
}

int B_descend(Tree_Obj* t, const unsigned char* k, int len, Item item, std::vector<B_Step>& path,
              Node& leaf, int con) {
  if (B_descend_nodes(t, k, len, item, path, con) != 1) return -1;
  if (B_read(t, path.back().blk, leaf, con) != 1) return -1;
  // The recorded depth says this block is a leaf; an inner node here means that depth and tree
  // disagree.
  return leaf.leaf ? 1 : B_fail(20, con);
}

// e is filled before the bounds are checked, so it may be used only when the result is true. Its
// key points into the block.
bool B_entry_at(const Tree_Obj* t, const Blk_Head& h, int i, Ent& e) {
  if (!h.leaf || i < 0 || i >= h.count) return false;
  const unsigned char* p = h.d + B_HEADER + i * B_LEAF_ENTRY;
  int off = get16(p);
  e = Ent{h.d + off, get16(p + 2), static_cast<Item>(get32(p + 4)), 0, false};
  return off >= B_HEADER + h.count * B_LEAF_ENTRY && off + e.len <= t->ctl->blk_size;
}

// Searches the leaf in the pool without decoding it. at is filled only when *pos is below h.count;
// behind the last entry it is left as it was.
int B_leaf_search(Tree_Obj* t, Blk_Nbr blk, const unsigned char* k, int len, Item item, int* pos,
                  int* res, Blk_Head& h, Ent& at, int con) {
  if (B_peek_head(t, blk, h, con) != 1) return -1;
  if (!h.leaf) return B_fail(20, con);
  auto get = [&](int i, Ent& e) { return B_entry_at(t, h, i, e); };
  bool bad;
  *pos = loc_in(t, h.count, get, k, len, item, res, &bad);
  if (bad || (*pos < h.count && !get(*pos, at))) return B_fail(20, con);
  return 1;
}

// Cursors at or behind the new entry move on with the entry they stand on: after an insertion at
// 2, cursors at 1, 2 and 4 stand at 1, 3 and 5.
void B_cur_insert(Ctl_Obj* c, Blk_Nbr blk, int pos) {
  B_each_cursor(c, [&](Tree_Cursor& k) {
    if (k.cur_status == 1 && k.cur_blk == blk && k.cur_index >= pos) k.cur_index++;
  });
}

// Call it with the count left after the removal. A cursor on the removed entry keeps its index and
// so stands on the following one. If there is none in this block it goes to the first entry of
// right, or loses its place when right is 0.
void B_cur_remove(Ctl_Obj* c, Blk_Nbr blk, int pos, int count_after, Blk_Nbr right) {
  B_each_cursor(c, [&](Tree_Cursor& k) {
    if (k.cur_status != 1 || k.cur_blk != blk) return;
    if (k.cur_index > pos) k.cur_index--;
    if (k.cur_index < count_after) return;
    if (right) {
      k.cur_blk = right;
      k.cur_index = 0;
    } else {
      k = Tree_Cursor{-3, -1, -1};
    }
  });
}

// Entries from begin up to, but not including, end went to another block, and their cursors keep
// the distance from the start: with begin 5 and to_begin 0, a cursor at 7 lands at 2.
void B_cur_move(Ctl_Obj* c, Blk_Nbr from, int begin, int end, Blk_Nbr to, int to_begin) {
  B_each_cursor(c, [&](Tree_Cursor& k) {
    if (k.cur_status == 1 && k.cur_blk == from && k.cur_index >= begin && k.cur_index < end) {
      k.cur_blk = to;
      k.cur_index = static_cast<std::int16_t>(k.cur_index - begin + to_begin);
    }
  });
}

void B_cur_shift(Ctl_Obj* c, Blk_Nbr blk, int from, int delta) {
  B_each_cursor(c, [&](Tree_Cursor& k) {
    if (k.cur_status == 1 && k.cur_blk == blk && k.cur_index >= from)
      k.cur_index = static_cast<std::int16_t>(k.cur_index + delta);
  });
}

// For a block that goes out of use: the index within it no longer matters, so its cursors all go
// to the first entry of right.
void B_cur_release(Ctl_Obj* c, Blk_Nbr blk, Blk_Nbr right) {
  B_each_cursor(c, [&](Tree_Cursor& k) {
    if (k.cur_status != 1 || k.cur_blk != blk) return;
    if (right) {
      k.cur_blk = right;
      k.cur_index = 0;
    } else {
      k = Tree_Cursor{-3, -1, -1};
    }
  });
}

// ---- a leaf changed in place ----
//
// A leaf whose bytes are laid out as B_encode lays them out (its keys packed
// in entry order from heap_start to the block's end, a key sharing the bytes
// of the one before it exactly when the two are the same bytes) can have one
// entry added or removed in its bytes, without decoding it: the result is
// byte for byte what decoding, changing and encoding it gives (the gap
// between the entries and the keys is zeroed as B_encode does). A leaf laid
// out otherwise (by another program) takes the long way, which lays it out
// again.

bool B_in_place = true;

namespace {

struct Raw {
  int off = 0, len = 0;
};

Raw raw_at(const unsigned char* d, int i) {
  const unsigned char* p = d + B_HEADER + i * B_LEAF_ENTRY;
  return {get16(p), get16(p + 2)};
}

bool raw_same(const unsigned char* d, Raw a, Raw b) {
  if (a.len != b.len) return false;
  if (a.off == b.off || a.len == 0) return true;
  // Neighbouring keys mostly differ in their last bytes.
  if (d[a.off + a.len - 1] != d[b.off + a.len - 1]) return false;
  return std::memcmp(d + a.off, d + b.off, a.len) == 0;
}

// Asks whether two entries use the same stored copy, where raw_same asks whether the bytes are
// alike.
bool raw_shared(Raw a, Raw b) { return a.off == b.off && a.len == b.len; }

}  // namespace

// Walks the keys with the offset where the next stored copy must begin. A gap, an unexpected order
// or a second copy of the same bytes gives false, and the last key must end exactly at the block's
// end. An empty leaf passes only when heap equals the block size.
bool B_laid_out(const Blk_Head& h, int blk_size) {
  int expect = h.heap;
  Raw prev{-1, 0};
  for (int i = 0; i < h.count; i++) {
    Raw x = raw_at(h.d, i);
    if (i > 0 && raw_shared(x, prev)) continue;
    if (x.off != expect || (i > 0 && raw_same(h.d, x, prev))) return false;
    prev = x;
    expect = x.off + x.len;
  }
  return expect == blk_size;
}

namespace {

std::vector<unsigned char> scratch;  // the leaf's bytes before the change

// The leaf's bytes copied aside and its buffer for writing; null (6).
unsigned char* begin_edit(Tree_Obj* t, Blk_Nbr blk, const Blk_Head& h, const unsigned char** src,
                          int con) {
  Ctl_Obj* c = t->ctl;
  // Copied before the write buffer is asked for, so that filling the buffer cannot destroy bytes
  // still to be read, even if it is the memory h.d points to.
  scratch.assign(h.d, h.d + c->blk_size);
  *src = scratch.data();
  unsigned char* out = write_blk(c->blk_file, blk);
  if (!out) B_fail(6, con);
  return out;
}

// shift corrects the key offset alone; length and item stay as they are.
void copy_entry(unsigned char* out, int to, const unsigned char* src, int from, int shift) {
  unsigned char* p = out + B_HEADER + to * B_LEAF_ENTRY;
  std::memcpy(p, src + B_HEADER + from * B_LEAF_ENTRY, B_LEAF_ENTRY);
  if (shift) put16(p, static_cast<std::uint16_t>(get16(p) + shift));
}

}  // namespace

// Returns 1 when done, -1 on a failure, and 0 with nothing changed when the leaf must take the
// long way. A leaf with a single entry is declined, so this never leaves an empty leaf.
int B_leaf_cut(Tree_Obj* t, Blk_Nbr blk, const Blk_Head& h, int p, int* used, int con) {
  const int bs = t->ctl->blk_size, n = h.count;
  if (!B_in_place || !h.leaf || n < 2 || p < 0 || p >= n || !B_laid_out(h, bs)) return 0;
  const Raw x = raw_at(h.d, p);
  const bool with_prev = p > 0 && raw_shared(raw_at(h.d, p - 1), x);
  const bool with_next = p + 1 < n && raw_shared(raw_at(h.d, p + 1), x);
  // Its neighbours meeting with the same bytes would have to share them.
  if (!with_prev && !with_next && p > 0 && p + 1 < n &&
      raw_same(h.d, raw_at(h.d, p - 1), raw_at(h.d, p + 1)))
    return 0;
  // Key bytes still used by a neighbour stay; only the entry goes.
  const int cut = with_prev || with_next ? 0 : x.len;
  const int heap = h.heap + cut;
  const unsigned char* s = nullptr;
  unsigned char* out = begin_edit(t, blk, h, &s, con);
  if (!out) return -1;
  std::memcpy(out, s, 12);
  put16(out + 12, static_cast<std::uint16_t>(n - 1));
  put16(out + 14, static_cast<std::uint16_t>(heap));
  // Keys stored before the removed one slide up by cut, those behind it stay. With keys of 4, 3
  // and 5 bytes at 500, 504 and 507 in a 512-byte block, removing the middle one gives heap 503
  // and offsets 503 and 507.
  for (int i = 0; i < p; i++) copy_entry(out, i, s, i, cut);
  for (int i = p + 1; i < n; i++) copy_entry(out, i - 1, s, i, 0);
  const int array_end = B_HEADER + (n - 1) * B_LEAF_ENTRY;
  std::memset(out + array_end, 0, static_cast<std::size_t>(heap - array_end));
  std::memcpy(out + heap, s + h.heap, static_cast<std::size_t>(x.off - h.heap));
  std::memcpy(out + x.off + cut, s + x.off + cut, static_cast<std::size_t>(bs - x.off - cut));
  t->ctl->changes++;
  B_cur_remove(t->ctl, blk, p, n - 1, h.right);
  *used = array_end + (bs - heap);
  return 1;
}

// Inserts the pair at v, which must be its sorted place, as only the range of v is checked.
// Results are those of B_leaf_cut. k must lie outside this block, because it is read after the
// block has begun to change.
int B_leaf_add(Tree_Obj* t, Blk_Nbr blk, const Blk_Head& h, int v, const unsigned char* k, int len,
               Item item, int con) {
  const int bs = t->ctl->blk_size, n = h.count;
  if (!B_in_place || !h.leaf || v < 0 || v > n || !B_laid_out(h, bs)) return 0;
  // The length -1 matches no real key, so a missing neighbour cannot pass for an equal one.
  const Raw none{-1, -1};
  const Raw pv = v > 0 ? raw_at(h.d, v - 1) : none, nx = v < n ? raw_at(h.d, v) : none;
  // The new pair takes the bytes of a neighbour its order finds equal (as
  // B_adopt does), and shares them when they are the same bytes.
  auto equal = [&](Raw r) {
    return r.len == len && B_cmp_key(t, k, len, Ent{h.d + r.off, r.len, 0, 0, false}) == 0;
  };
  const unsigned char* key = k;
  if (v > 0 && equal(pv)) key = h.d + pv.off;
  else if (v < n && equal(nx)) key = h.d + nx.off;
  auto same = [&](Raw r) {
    return r.len == len && (key == h.d + r.off || len == 0 || std::memcmp(key, h.d + r.off, len) == 0);
  };
  // ip is where the following entry's key begins, or the block's end for a new last entry; stored
  // bytes from there on do not move.
  int add = 0, at = 0, ip = v < n ? nx.off : bs;
  if (v > 0 && same(pv)) {
    at = pv.off;
  } else if (v < n && same(nx)) {
    at = nx.off;
  } else {
    // Between two entries that share their bytes the one after would need
    // a copy of its own.
    if (v > 0 && v < n && raw_shared(pv, nx)) return 0;
    add = len;
    // The earlier keys slide down by len and the new key fills the room before ip. With 4 and 5
    // bytes at 503 and 507, a 3-byte key between them goes to 504, and the first key moves to 500.
    at = ip - len;
  }
  const int heap = h.heap - add;
  const int array_end = B_HEADER + (n + 1) * B_LEAF_ENTRY;
  if (array_end > heap) return 0;  // does not fit: shifts or a split
  const unsigned char* s = nullptr;
  unsigned char* out = begin_edit(t, blk, h, &s, con);
  if (!out) return -1;
  std::memcpy(out, s, 12);
  put16(out + 12, static_cast<std::uint16_t>(n + 1));
  put16(out + 14, static_cast<std::uint16_t>(heap));
  for (int i = 0; i < v; i++) copy_entry(out, i, s, i, -add);
  unsigned char* e = out + B_HEADER + v * B_LEAF_ENTRY;
  put16(e, static_cast<std::uint16_t>(at));
  put16(e + 2, static_cast<std::uint16_t>(len));
  put32(e + 4, static_cast<std::uint32_t>(item));
  for (int i = v; i < n; i++) copy_entry(out, i + 1, s, i, 0);
  std::memset(out + array_end, 0, static_cast<std::size_t>(heap - array_end));
  std::memcpy(out + heap, s + h.heap, static_cast<std::size_t>(ip - h.heap));
  // Copying from k is right even after a neighbour's bytes were adopted above: an adopted key is
  // always shared, so add is then 0.
  if (add) std::memcpy(out + at, k, static_cast<std::size_t>(len));
  std::memcpy(out + ip, s + ip, static_cast<std::size_t>(bs - ip));
  t->ctl->changes++;
  B_cur_insert(t->ctl, blk, v);
  return 1;
}
