// Adding pairs given in ascending order: each run of pairs that lies between
// two neighbouring pairs of the tree (a gap) is written straight into
// leaves. The leaf that holds the gap is cut there; its entries before the
// gap, the run and its entries after the gap are laid into that leaf and
// new ones chained after it, each filled left to right as far as its block
// allows (the last one with what is left). The node above takes the new
// leaves the same way (laid out again with a separator for each after the
// cut leaf's own), and so on up, with new roots while the top level has
// more than one block. Every block of the run is as full as it can be,
// where inserting the same pairs one at a time fills them through shifts
// and leaves the blocks of a split half full.
//
// What goes in is what cbinsert would put in, pair by pair: a pair already
// present is refused (18); with dup_ok 0 a key equal to its neighbour's,
// the last pair put in or the pair after the gap, is refused (17). A pair
// that takes its place next to a key equal to its own by the handle's order
// (and of the same length) shares that key's bytes, as in cbinsert, so the
// stored bytes are the same both ways. Cursors and marks on the entries of
// the cut leaf follow them.
#include <cstring>
#include <optional>

#include "engine/btree/tree_impl.h"

namespace {

// Runs shorter than this go in through cbinsert: a gap that takes only a
// few pairs is better served by the usual shifting and splitting.
constexpr std::size_t MIN_RUN = 8;

struct Gap {
  std::vector<B_Step> path;
  Node leaf;
  int pos = 0;           // where the run goes in the leaf
  bool has_before = false, has_after = false;
  Ent before, after;     // the neighbours of the gap (keys in the arena or the leaf)
  bool bounded = false;
  Ent bound;             // every pair of the run must lie below this one
};

Ent pair_ent(const Key_Pair& p) {
  Ent e;
  e.key = reinterpret_cast<const unsigned char*>(p.key);
  e.len = p.len;
  e.item = p.item;
  return e;
}

// Keys of the same bytes are equal in every order; a run of records with
// one value has thousands of them, each cheaper to compare so than by the
// order's own (byte by byte) comparison.
int cmp_key(const Tree_Obj* t, const Ent& x, const Ent& y) {
  if (x.len == y.len && (x.key == y.key || std::memcmp(x.key, y.key, x.len) == 0)) return 0;
  return B_cmp_key(t, x.key, x.len, y);
}

bool ascending(const Tree_Obj* t, const Key_Pair& a, const Key_Pair& b) {
  const Ent x = pair_ent(b), y = pair_ent(a);
  int r = cmp_key(t, x, y);
  return r != 0 ? r > 0 : x.item > y.item;
}

bool same_key(const Tree_Obj* t, const Ent& x, const Ent& y) { return cmp_key(t, x, y) == 0; }

// The last entry of leaf blk (first when last is false), its key kept.
int leaf_end(Tree_Obj* t, Blk_Nbr blk, bool last, B_Arena& a, Ent& out) {
  Blk_Head h;
  if (B_peek_head(t, blk, h, 21) != 1) return -1;
  if (!h.leaf || h.count <= 0 || !B_entry_at(t, h, last ? h.count - 1 : 0, out))
    return B_fail(20, 21);
  out.key = a.keep(out.key, out.len);
  return 1;
}

// Finds the gap of pair x: its leaf and position, its neighbours, and the
// separators right of the descent, below which the whole run must stay so
// that a search for any of its pairs comes to this leaf. *res as B_loc_key.
int find_gap(Tree_Obj* t, const Ent& x, B_Arena& a, Gap& g, int* res) {
  t->ctl->alloc_left = B_alloc_limit(t->ctl);
  if (t->ctl->root == 0 && B_first_leaf(t) != 1) return -1;
  if (B_descend(t, x.key, x.len, x.item, g.path, g.leaf, 21) != 1) return -1;
  g.pos = B_loc_key(t, g.leaf, x.key, x.len, x.item, res);
  if (*res == 0) return 1;
  const int n = static_cast<int>(g.leaf.e.size());
  g.has_before = g.pos > 0 || g.leaf.left != 0;
  if (g.pos > 0) g.before = g.leaf.e[g.pos - 1];
  else if (g.leaf.left && leaf_end(t, g.leaf.left, true, a, g.before) != 1) return -1;
  g.has_after = g.pos < n || g.leaf.right != 0;
  if (g.pos < n) g.after = g.leaf.e[g.pos];
  else if (g.leaf.right && leaf_end(t, g.leaf.right, false, a, g.after) != 1) return -1;
  // The lowest of the pair after the gap and the separators right of the
  // descent (one left stale by deletions may lie below that pair).
  g.bounded = g.has_after;
  if (g.has_after) g.bound = g.after;
  for (std::size_t level = 0; level + 1 < g.path.size(); level++) {
    Node node;
    if (B_read(t, g.path[level].blk, node, 21) != 1) return -1;
    const int next = g.path[level + 1].idx + 1;
    if (node.leaf || next <= 0 || next > static_cast<int>(node.e.size())) return B_fail(20, 21);
    if (next == static_cast<int>(node.e.size())) continue;
    const Ent& sep = node.e[next];
    if (g.bounded && B_cmp_pair(t, sep.key, sep.len, sep.item, g.bound) >= 0) continue;
    g.bound = sep;
    g.bound.key = a.keep(sep.key, sep.len);
    g.bounded = true;
  }
  return 1;
}

bool below_bound(const Tree_Obj* t, const Ent& x, const Gap& g) {
  return !g.bounded || B_cmp_pair(t, x.key, x.len, x.item, g.bound) < 0;
}

// Lays entries into the gap's leaf and new leaves chained after it, one at
// a time, so that a run of any length needs the memory of one leaf: first
// the leaf's own entries before the gap, then the run, then (finish) the
// leaf's entries after the gap, whose cursors and marks follow them.
class Layer {
 public:
  explicit Layer(Tree_Obj* t, Gap& g) : t_(t), c_(t->ctl), g_(g) {
    B_init_node(cur_, g.leaf.nbr, true, g.leaf.left, 0);
    for (int i = 0; i < g.pos; i++) cur_.e.push_back(g.leaf.e[i]);
    used_ = B_used(cur_);
  }
  int add(const Ent& x) {
    bool shared = !cur_.e.empty() && B_same_bytes(cur_.e.back(), x);
    int cost = B_LEAF_ENTRY + (shared ? 0 : x.len);
    if (used_ + cost > c_->blk_size && !cur_.e.empty()) {
      c_->alloc_left = 1;  // one block for each leaf filled
      Blk_Nbr next = B_get_empty_block(t_);
      if (next < 0) return -1;
      cur_.right = next;
      if (B_write(t_, cur_, 34) != 1) return -1;
      B_init_node(cur_, next, true, cur_.nbr, 0);
      used_ = B_HEADER;
      cost = B_LEAF_ENTRY + x.len;
      Ent sep = x;  // the new leaf's smallest pair keys it in the level above
      sep.child = next;
      news_.push_back(sep);
    }
    cur_.e.push_back(x);
    used_ += cost;
    return 1;
  }
  int finish() {
    Node& old = g_.leaf;
    const int n = static_cast<int>(old.e.size());
    std::vector<Moved> moved;
    for (int i = g_.pos; i < n; i++) {
      if (add(old.e[i]) != 1) return -1;
      moved.push_back({cur_.nbr, static_cast<int>(cur_.e.size()) - 1});
    }
    cur_.right = old.right;
    if (B_write(t_, cur_, 34) != 1) return -1;
    if (old.right) {
      if (B_set_left(t_, old.right, cur_.nbr, 34) != 1) return -1;
    } else {
      c_->last_leaf = cur_.nbr;
    }
    const int pos = g_.pos;
    B_each_cursor(c_, [&](Tree_Cursor& k) {
      if (k.cur_status != 1 || k.cur_blk != old.nbr || k.cur_index < pos || k.cur_index >= n) return;
      const Moved& m = moved[static_cast<std::size_t>(k.cur_index - pos)];
      k.cur_blk = m.blk;
      k.cur_index = static_cast<std::int16_t>(m.index);
    });
    return 1;
  }
  // The new leaves, each keyed by its first pair (the keys stay where the
  // run's and the cut leaf's are).
  std::vector<Ent>& news() { return news_; }

 private:
  struct Moved {  // where an entry of the cut leaf went
    Blk_Nbr blk;
    int index;
  };
  Tree_Obj* t_;
  Ctl_Obj* c_;
  Gap& g_;
  Node cur_;
  int used_ = B_HEADER;
  std::vector<Ent> news_;
};

// Lays the entries of inner nodes into a block (an existing one, or a new
// one when first is 0) and new blocks chained after it, each filled as far
// as it allows. The first entry of each block is its low_path child: a
// later block's first entry gives its key (kept in the arena) to the
// separator that the level above gets for that block.
class Node_Layer {
 public:
  Node_Layer(Tree_Obj* t, B_Arena& a) : t_(t), c_(t->ctl), a_(a) {}
  int begin(Blk_Nbr first, Blk_Nbr left) {
    if (first == 0 && (first = new_block()) < 0) return -1;
    B_init_node(cur_, first, false, left, 0);
    first_ = first;
    return 1;
  }
  int add(const Ent& x) {
    int cost = 0;
    if (!cur_.e.empty()) {
      bool shared = cur_.e.size() > 1 && B_same_bytes(cur_.e.back(), x);
      cost = B_NODE_ENTRY + (shared ? 0 : x.len);
    }
    if (used_ + cost > c_->blk_size) {
      Blk_Nbr next = new_block();
      if (next < 0) return -1;
      cur_.right = next;
      if (B_write(t_, cur_, 38) != 1) return -1;
      B_init_node(cur_, next, false, cur_.nbr, 0);
      used_ = B_HEADER;
      cost = 0;
      Ent sep = x;
      sep.key = a_.keep(x.key, x.len);
      sep.child = next;
      sep.nokey = false;
      news_.push_back(sep);
    }
    Ent e = x;
    if (cur_.e.empty()) e = Ent{nullptr, 0, 0, x.child, true};
    cur_.e.push_back(e);
    used_ += cost;
    return 1;
  }
  // Ends the level's run before block right (0: the level's end).
  int finish(Blk_Nbr right) {
    cur_.right = right;
    if (B_write(t_, cur_, 38) != 1) return -1;
    if (right == 0) return 1;
    Node r;
    if (B_read(t_, right, r, 38) != 1) return -1;
    if (r.leaf) return B_fail(20, 38);
    r.left = cur_.nbr;
    return B_write(t_, r, 38);
  }
  Blk_Nbr first() const { return first_; }
  std::vector<Ent>& news() { return news_; }

 private:
  Blk_Nbr new_block() {
    c_->alloc_left = 1;  // one block for each node filled
    return B_get_empty_block(t_);
  }
  Tree_Obj* t_;
  Ctl_Obj* c_;
  B_Arena& a_;
  Node cur_;
  Blk_Nbr first_ = 0;
  int used_ = B_HEADER;
  std::vector<Ent> news_;
};

// After the leaves: the new blocks of each level go into the node above
// (laid out again with them after the child they follow), level by level
// up to the root, and new roots above it while a level has more than one
// block.
int climb(Tree_Obj* t, Gap& g, std::vector<Ent> news) {
  Ctl_Obj* c = t->ctl;
  B_Arena arena;
  for (int level = static_cast<int>(g.path.size()) - 2; level >= 0 && !news.empty(); level--) {
    Node n;
    if (B_read(t, g.path[level].blk, n, 42) != 1) return -1;
    const int s = g.path[level + 1].idx;
    if (n.leaf || s < 0 || s >= static_cast<int>(n.e.size()) || n.e[s].child != g.path[level + 1].blk)
      return B_fail(20, 42);
    Node_Layer lay(t, arena);
    if (lay.begin(n.nbr, n.left) != 1) return -1;
    for (int i = 0; i <= s; i++)
      if (lay.add(n.e[i]) != 1) return -1;
    for (const Ent& x : news)
      if (lay.add(x) != 1) return -1;
    for (int i = s + 1; i < static_cast<int>(n.e.size()); i++)
      if (lay.add(n.e[i]) != 1) return -1;
    if (lay.finish(n.right) != 1) return -1;
    news = std::move(lay.news());
  }
  while (!news.empty()) {
    if (c->depth >= B_MAX_DEPTH) return B_fail(20, 38);
    Node_Layer lay(t, arena);
    if (lay.begin(0, 0) != 1) return -1;
    if (lay.add(Ent{nullptr, 0, 0, c->root, true}) != 1) return -1;
    for (const Ent& x : news)
      if (lay.add(x) != 1) return -1;
    if (lay.finish(0) != 1) return -1;
    c->root = lay.first();
    c->depth++;
    news = std::move(lay.news());
  }
  return 1;
}

struct Bulk {
  Tree_Obj* t;
  const Key_Pair* p;
  long count;
  int dup_ok;
  int result = 1;
  int max_key;
};

void refuse(Bulk& b, int err) {
  b.result = B_fail(err, 21);
}

bool usable(const Bulk& b, const Key_Pair& x) {
  return x.len >= 0 && x.len <= b.max_key && (x.len == 0 || x.key);
}

// Takes the run that starts at pair i into the gap of pair i; *next is the
// first pair after it.
int take_run(Bulk& b, long i, long* next) {
  Tree_Obj* t = b.t;
  B_Arena arena;
  Gap g;
  int res = 0;
  const Ent first = pair_ent(b.p[i]);
  if (find_gap(t, first, arena, g, &res) != 1) return -1;
  if (res == 0) {
    refuse(b, 18);
    *next = i + 1;
    return 1;
  }
  // The first pairs wait in pending until there are enough of them for
  // leaves of their own; from then on each goes straight into a leaf.
  std::vector<Ent> pending;
  std::vector<long> from;  // the pair each pending entry comes from
  std::optional<Layer> layer;
  bool has_last = g.has_before, last_in_leaf = g.pos > 0;
  Ent last = g.before;  // the pair before the next one: the gap's left end, then the last taken
  long j = i, prev = i;  // prev: the last pair looked at (taken or refused)
  for (; j < b.count; j++) {
    const Key_Pair& kp = b.p[j];
    if (!usable(b, kp)) {
      b.result = -1;
      continue;
    }
    // Above the pair before it, and so above the gap's first pair and its
    // left neighbour, and below its right end: in the gap.
    Ent x = pair_ent(kp);
    if (j > i && (!ascending(t, b.p[prev], kp) || !below_bound(t, x, g))) break;
    prev = j;
    if (!b.dup_ok && ((has_last && same_key(t, x, last)) || (g.has_after && same_key(t, x, g.after)))) {
      refuse(b, 17);
      continue;
    }
    // The bytes of an equal neighbour in the same leaf, the left one first.
    if (has_last && last_in_leaf && last.len == x.len && same_key(t, x, last)) x.key = last.key;
    else if (g.pos < static_cast<int>(g.leaf.e.size()) && g.after.len == x.len &&
             same_key(t, x, g.after))
      x.key = g.after.key;
    last = x;
    has_last = last_in_leaf = true;
    if (layer) {
      if (layer->add(x) != 1) return -1;
      continue;
    }
    pending.push_back(x);
    from.push_back(j);
    if (pending.size() < MIN_RUN) continue;
    layer.emplace(t, g);
    for (const Ent& y : pending)
      if (layer->add(y) != 1) return -1;
  }
  *next = j;
  if (layer) return layer->finish() == 1 ? climb(t, g, std::move(layer->news())) : -1;
  for (long k : from) {
    const Key_Pair& kp = b.p[k];
    if (B_insert(t, reinterpret_cast<const unsigned char*>(kp.key), kp.len, kp.item, 1) != 1)
      return -1;
  }
  return 1;
}

}  // namespace

int cbinsert_sorted(Tree_Obj* t, const Key_Pair* pairs, long count, int dup_ok) {
  cbfcncode = 14;
  if (B_check_handle(t) != 1) return -1;
  if (count < 0 || (count > 0 && !pairs)) return -1;
  Bulk b{t, pairs, count, dup_ok, 1, B_max_key(t->ctl)};
  for (long i = 0; i < count;) {
    if (!usable(b, pairs[i])) {
      b.result = -1;
      i++;
      continue;
    }
    if (take_run(b, i, &i) != 1) return -1;
  }
  return b.result;
}
