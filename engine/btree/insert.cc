// Insertion: adding a pair to a leaf, making room by shifting entries into
// a sibling under the same parent (right first, then left) or by splitting,
// renewing the separators of the parent level, and growing a new root.
//
// Each step keeps the file consistent in the pool: a block that has no
// separator in its parent yet (the new half of a split, or a block whose
// separator was removed by a shift) is never shifted from or into; the
// parent step adds a separator for every such block, walking the sibling
// chain from the last child it still holds up to the next one it holds.
//
// Several handles with different orders may share a file, each keeping its
// own keys (the ISAM layer tells them apart by the first byte); a node can
// hold separators of all of them. So the handle's order decides only where
// its own pair goes in a leaf: a separator is placed right after the entry
// of its child's left sibling, and keys that are moved or copied share only
// identical bytes. Comparing another handle's keys by this handle's order
// would misplace them (a case-folding order finds keys equal that a byte
// order keeps apart) and could change their bytes.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "engine/btree/tree_impl.h"

namespace {

struct Ins {
  Tree_Obj* t;
  Ctl_Obj* c;
  B_Arena arena;
};

// Where a block hangs: the parent and the vector index of its entry there.
struct PRef {
  Blk_Nbr parent = 0;
  int idx = 0;
  bool held = false;
};

struct Outcome {
  int result = 1;              // 1, 2 split, 4 shifted, 5 shifted with the new entry
  bool self_removed = false;   // the block's own separator left the parent
  Blk_Nbr where = 0;           // the block that took the new entry
};

int B_size(const Ctl_Obj* c) { return c->blk_size; }

bool fits(const Ins& in, const Node& n) { return B_used(n) <= B_size(in.c); }

// n with x inserted at vector index v, settled.
int insert_at(Ins& in, Node& n, int v, const Ent& x, int height, int con) {
  n.e.insert(n.e.begin() + v, x);
  return B_settle(in.t, n, height, in.arena, con);
}

// The same for the call's new entry: in a leaf it is the handle's own pair,
// which shares the bytes of a neighbour that the handle's order finds equal.
int insert_new(Ins& in, Node& n, int v, const Ent& x, int height, int con) {
  if (insert_at(in, n, v, x, height, con) != 1) return -1;
  if (n.leaf) B_adopt(in.t, n, v);
  return 1;
}

int read_kind(Ins& in, Blk_Nbr b, Node& n, bool leaf, int con) {
  if (B_read(in.t, b, n, con) != 1) return -1;
  if (n.leaf != leaf) return B_fail(20, con);
  return 1;
}

// Duplicate check against the neighbours of a leaf position, also across
// the ends of the leaf.
int dup_check(Tree_Obj* t, const Node& leaf, int pos, const unsigned char* k, int len, int con) {
  const int n = static_cast<int>(leaf.e.size());
  if (pos > 0 && B_cmp_key(t, k, len, leaf.e[pos - 1]) == 0) return B_fail(17, con);
  if (pos < n && B_cmp_key(t, k, len, leaf.e[pos]) == 0) return B_fail(17, con);
  Blk_Nbr side = pos == 0 ? leaf.left : pos == n ? leaf.right : 0;
  if (side == 0) return 1;
  Node s;
  if (B_read(t, side, s, con) != 1) return -1;
  if (!s.leaf || s.e.empty()) return B_fail(20, con);
  const Ent& y = pos == 0 ? s.e.back() : s.e.front();
  if (B_cmp_key(t, k, len, y) == 0) return B_fail(17, con);
  return 1;
}

// Cursor mapping of a leaf whose entries, with a new entry virtually at v,
// are cut at sp: the first part stays in a, the rest goes to b (a middle
// block holding only the new entry when mid is set).
void cursors_split(Ctl_Obj* c, Blk_Nbr a, int v, int sp, Blk_Nbr b, bool mid) {
  B_each_cursor(c, [&](Tree_Cursor& k) {
    if (k.cur_status != 1 || k.cur_blk != a) return;
    int ci = k.cur_index < v ? k.cur_index : k.cur_index + 1;
    int to = mid ? v + 1 : sp;
    if (ci >= to) {
      k.cur_blk = b;
      k.cur_index = static_cast<std::int16_t>(ci - to);
    } else {
      k.cur_index = static_cast<std::int16_t>(ci);
    }
  });
}

// ---- making room ----

struct Room {
  Ins& in;
  Node& n;       // the block
  const Ent& x;  // the new entry
  int v;         // its vector index in n
  int height;
  PRef pref;
  Outcome& out;
  Node parent;
  bool parent_loaded = false;
  bool parent_changed = false;
};

int load_parent(Room& r) {
  if (r.parent_loaded) return 1;
  if (read_kind(r.in, r.pref.parent, r.parent, false, 44) != 1) return -1;
  r.parent_loaded = true;
  if (r.pref.idx >= static_cast<int>(r.parent.e.size()) ||
      r.parent.e[r.pref.idx].child != r.n.nbr)
    return B_fail(20, 44);
  return 1;
}

int remove_parent_entry(Room& r, int vidx) {
  r.parent.e.erase(r.parent.e.begin() + vidx);
  r.parent_changed = true;
  return B_settle(r.in.t, r.parent, r.height + 1, r.in.arena, 46);
}

// Tries the new entry at its place in the block.
int try_place(Room& r, bool* placed) {
  if (r.n.leaf) {
    // A leaf entry changes no other entry: insert it in place and take it
    // out again when the block overflows.
    r.n.e.insert(r.n.e.begin() + r.v, r.x);
    B_adopt(r.in.t, r.n, r.v);
    *placed = fits(r.in, r.n);
    if (!*placed) {
      r.n.e.erase(r.n.e.begin() + r.v);
      return 1;
    }
    B_cur_insert(r.in.c, r.n.nbr, r.v);
    r.out.where = r.n.nbr;
    return 1;
  }
  Node cand = B_copy_node(r.n);
  if (insert_new(r.in, cand, r.v, r.x, r.height, 21) != 1) return -1;
  *placed = fits(r.in, cand);
  if (*placed) {
    r.n.e = std::move(cand.e);
    r.out.where = r.n.nbr;
  }
  return 1;
}

int shift_right(Room& r, bool* placed) {
  if (!r.pref.held || r.n.right == 0) return 1;
  if (load_parent(r) != 1) return -1;
  const int pi = r.pref.idx;
  if (pi + 1 >= static_cast<int>(r.parent.e.size()) || r.parent.e[pi + 1].child != r.n.right)
    return 1;
  Node sib;
  if (read_kind(r.in, r.n.right, sib, r.n.leaf, 28) != 1) return -1;
  bool moved = false, into_sib = false;
  while (!*placed && static_cast<int>(r.n.e.size()) > r.v) {
    Node cand = B_copy_node(sib);
    if (insert_at(r.in, cand, 0, r.n.e.back(), r.height, 28) != 1) return -1;
    if (!fits(r.in, cand)) break;
    int last = static_cast<int>(r.n.e.size()) - 1;
    if (r.n.leaf) {
      B_cur_shift(r.in.c, sib.nbr, 0, 1);
      B_cur_move(r.in.c, r.n.nbr, last, last + 1, sib.nbr, 0);
    }
    sib.e = std::move(cand.e);
    r.n.e.pop_back();
    moved = true;
    if (try_place(r, placed) != 1) return -1;
  }
  if (!*placed && static_cast<int>(r.n.e.size()) == r.v) {
    Node cand = B_copy_node(sib);
    if (insert_new(r.in, cand, 0, r.x, r.height, 28) != 1) return -1;
    if (fits(r.in, cand)) {
      if (r.n.leaf) B_cur_shift(r.in.c, sib.nbr, 0, 1);
      sib.e = std::move(cand.e);
      *placed = into_sib = true;
      r.out.where = sib.nbr;
    }
  }
  if (!moved && !into_sib) return 1;
  if (remove_parent_entry(r, pi + 1) != 1) return -1;
  if (B_write(r.in.t, sib, 28) != 1) return -1;
  r.out.result = into_sib ? 5 : 4;
  return 1;
}

int shift_left(Room& r, bool* placed) {
  if (!r.pref.held || r.pref.idx < 1 || r.n.left == 0) return 1;
  if (load_parent(r) != 1) return -1;
  const int pi = r.pref.idx;
  if (pi >= static_cast<int>(r.parent.e.size()) || r.parent.e[pi - 1].child != r.n.left)
    return 1;
  Node sib;
  if (read_kind(r.in, r.n.left, sib, r.n.leaf, 29) != 1) return -1;
  bool moved = false, into_sib = false;
  while (!*placed && r.v > 0) {
    Node cand = B_copy_node(sib);
    int at = static_cast<int>(cand.e.size());
    if (insert_at(r.in, cand, at, r.n.e.front(), r.height, 29) != 1) return -1;
    if (!fits(r.in, cand)) break;
    if (r.n.leaf) {
      B_cur_move(r.in.c, r.n.nbr, 0, 1, sib.nbr, at);
      B_cur_shift(r.in.c, r.n.nbr, 1, -1);
    }
    sib.e = std::move(cand.e);
    r.n.e.erase(r.n.e.begin());
    if (B_settle(r.in.t, r.n, r.height, r.in.arena, 29) != 1) return -1;
    r.v--;
    moved = true;
    if (try_place(r, placed) != 1) return -1;
  }
  if (!*placed && r.v == 0) {
    Node cand = B_copy_node(sib);
    if (insert_new(r.in, cand, static_cast<int>(cand.e.size()), r.x, r.height, 29) != 1) return -1;
    if (fits(r.in, cand)) {
      sib.e = std::move(cand.e);
      *placed = into_sib = true;
      r.out.where = sib.nbr;
    }
  }
  if (!moved && !into_sib) return 1;
  if (remove_parent_entry(r, pi) != 1) return -1;
  r.pref.held = false;
  r.out.self_removed = true;
  if (B_write(r.in.t, sib, 29) != 1) return -1;
  if (into_sib || r.out.result != 5) r.out.result = into_sib ? 5 : 4;
  return 1;
}

// ---- splitting ----

// Space of the entries that stay (before sp) and that move (from sp; in a
// node the first of them becomes the new block's low_path and loses its key).
int left_side(const Node& c, int sp) { return B_space(c, c.first_key(), sp); }
int right_side(const Node& c, int sp) {
  return B_space(c, sp + (c.leaf ? 0 : 1), static_cast<int>(c.e.size()));
}

// The split point by balancing the bytes of both sides; cand holds the
// block's entries with the new one at v.
int choose_split(const Ins& in, const Node& cand, int v) {
  const int limit = B_size(in.c) - B_HEADER;
  const int end = static_cast<int>(cand.e.size());
  const int fk = cand.first_key();
  const int esz = cand.esz();
  const int left = left_side(cand, v);
  const int e = left_side(cand, v + 1) - left;
  const int right = right_side(cand, v + 1);
  auto key_bytes = [&](int i, int nb) {
    return nb >= fk && nb < end && B_same_bytes(cand.e[i], cand.e[nb]) ? 0 : cand.e[i].len;
  };
  if (right >= left && left + e < limit) {
    int sp = v + 1, L = left + e, R = right;
    while (L < R && sp < end) {
      int nl = L + esz + key_bytes(sp, sp - 1);
      if (nl >= limit) break;
      int nr = right_side(cand, sp + 1);
      if (std::abs(nl - nr) >= std::abs(L - R)) break;
      sp++;
      L = nl;
      R = nr;
    }
    return sp;
  }
  int sp = v, L = left, R = right + (cand.leaf ? e : 0);
  while (R < L && sp - fk > 1) {
    int nr = R + esz + key_bytes(sp - 1, sp);
    if (nr >= limit) break;
    int nl = left_side(cand, sp - 1);
    if (std::abs(nl - nr) >= std::abs(L - R)) break;
    sp--;
    L = nl;
    R = nr;
  }
  return sp;
}

// Cuts cand (the new entry at v) at sp into the two blocks' entries; false
// when either side is empty or does not fit.
int cut(Ins& in, const Node& cand, int v, int sp, int height, Node& a, Node& b, bool* ok) {
  *ok = false;
  const int end = static_cast<int>(cand.e.size());
  if (sp <= 0 || sp >= end || sp < cand.first_key()) return 1;
  a.leaf = b.leaf = cand.leaf;
  a.e.assign(cand.e.begin(), cand.e.begin() + sp);
  b.e.assign(cand.e.begin() + sp, cand.e.end());
  // The first entry that moves to a new node becomes its low_path and loses
  // its key. When the new entry lands before it, the new child becomes the
  // low_path and that entry is keyed again by the smallest pair under its
  // child, not by the key it had (which a deletion may have left stale).
  if (!cand.leaf && v == sp && b.e.size() > 1) b.e[1].nokey = true;
  if (B_settle(in.t, b, height, in.arena, 34) != 1) return -1;
  *ok = fits(in, a) && fits(in, b);
  return 1;
}

// Allocates blocks for the nodes given and chains them, in order, to the
// right of n.
int chain_new(Ins& in, Node& n, std::initializer_list<Node*> news, int con) {
  for (Node* m : news) {
    m->nbr = B_get_empty_block(in.t);
    if (m->nbr < 0) return -1;
    m->leaf = n.leaf;
  }
  Blk_Nbr prev = n.nbr, old_right = n.right;
  for (Node* m : news) {
    m->left = prev;
    prev = m->nbr;
  }
  for (auto it = news.begin(); it != news.end(); ++it)
    (*it)->right = it + 1 != news.end() ? (*(it + 1))->nbr : old_right;
  if (old_right) {
    if (B_set_left(in.t, old_right, prev, con) != 1) return -1;
  } else if (n.leaf) {
    in.c->last_leaf = prev;
  }
  n.right = (*news.begin())->nbr;
  return 1;
}

int split(Room& r) {
  Ins& in = r.in;
  Node cand = B_copy_node(r.n);
  if (insert_new(in, cand, r.v, r.x, r.height, 34) != 1) return -1;
  Node a, b;
  bool ok = false;
  for (int sp : {choose_split(in, cand, r.v), r.v + 1, r.v}) {
    if (cut(in, cand, r.v, sp, r.height, a, b, &ok) != 1) return -1;
    if (ok) {
      if (chain_new(in, r.n, {&b}, 34) != 1) return -1;
      if (r.n.leaf) cursors_split(in.c, r.n.nbr, r.v, sp, b.nbr, false);
      r.n.e = std::move(a.e);
      if (B_write(in.t, b, 34) != 1) return -1;
      r.out.result = 2;
      r.out.where = r.v < sp ? r.n.nbr : b.nbr;
      return 1;
    }
  }
  // Neither half can take the new entry: it gets a block of its own
  // between the two halves.
  const int end = static_cast<int>(cand.e.size());
  if (r.v <= 0 || r.v + 1 >= end) return B_fail(20, 34);
  Node mid, rest;
  mid.leaf = rest.leaf = r.n.leaf;
  mid.e.assign(cand.e.begin() + r.v, cand.e.begin() + r.v + 1);
  rest.e.assign(cand.e.begin() + r.v + 1, cand.e.end());
  if (B_settle(in.t, mid, r.height, in.arena, 34) != 1 || B_settle(in.t, rest, r.height, in.arena, 34) != 1) return -1;
  if (chain_new(in, r.n, {&mid, &rest}, 34) != 1) return -1;
  if (r.n.leaf) cursors_split(in.c, r.n.nbr, r.v, r.v, rest.nbr, true);
  r.n.e.assign(cand.e.begin(), cand.e.begin() + r.v);
  if (B_write(in.t, rest, 34) != 1 || B_write(in.t, mid, 34) != 1) return -1;
  r.out.result = 2;
  r.out.where = mid.nbr;
  return 1;
}

// ---- adding to a block ----

// The place of the handle's pair in a leaf, refusing an existing pair and,
// with dup_ok 0, an equal key; nothing is changed before these checks.
int leaf_position(Ins& in, const Node& n, const Ent& x, int dup_ok, int* v) {
  int res;
  int p = B_loc_key(in.t, n, x.key, x.len, x.item, &res);
  if (res == 0) return B_fail(18, 21);
  if (!dup_ok && dup_check(in.t, n, p, x.key, x.len, 21) != 1) return -1;
  *v = p;
  return 1;
}

// Adds x at vector index v of block n (already read; n then holds the
// block as written).
int B_ins_node(Ins& in, Node& n, PRef pref, const Ent& x, int v, int height, Outcome& out) {
  if (n.leaf != (height == 1)) return B_fail(20, 21);
  if (v < n.first_key() || v > static_cast<int>(n.e.size())) return B_fail(20, 21);
  out = Outcome{};
  Room r{in, n, x, v, height, pref, out, {}, false, false};
  bool placed = false;
  if (try_place(r, &placed) != 1) return -1;
  if (!placed && shift_right(r, &placed) != 1) return -1;
  if (!placed && shift_left(r, &placed) != 1) return -1;
  if (!placed && split(r) != 1) return -1;
  if (r.parent_changed && B_write(in.t, r.parent, 46) != 1) return -1;
  return B_write(in.t, n, 21);
}

// ---- the parent level ----

int find_child(const Node& n, Blk_Nbr child) {
  for (int i = 0; i < static_cast<int>(n.e.size()); i++)
    if (n.e[i].child == child) return i;
  return -1;
}

// The child after entry i of n in the parent level's order (the first child
// of n's right sibling when i is n's last entry), 0 at the end of the level.
int next_held(Ins& in, const Node& n, int i, Blk_Nbr* out) {
  if (i + 1 < static_cast<int>(n.e.size())) {
    *out = n.e[i + 1].child;
    return 1;
  }
  *out = 0;
  if (n.right == 0) return 1;
  Blk_Head r;
  if (B_peek_head(in.t, n.right, r, 42) != 1) return -1;
  if (r.leaf) return B_fail(20, 42);
  *out = r.low;
  return 1;
}

// Finds the parent-level node that holds child x: the node given or one of
// its siblings (where a shift or split may have put it).
int holder_of(Ins& in, Blk_Nbr near, Blk_Nbr x, Node& h, int* idx) {
  Node n;
  if (read_kind(in, near, n, false, 42) != 1) return -1;
  Blk_Nbr sides[2] = {n.left, n.right};
  if ((*idx = find_child(n, x)) >= 0) {
    h = std::move(n);
    return 1;
  }
  for (Blk_Nbr s : sides) {
    if (s == 0) continue;
    Node m;
    if (read_kind(in, s, m, false, 42) != 1) return -1;
    if ((*idx = find_child(m, x)) >= 0) {
      h = std::move(m);
      return 1;
    }
  }
  return B_fail(20, 42);
}

// Adds a separator to the parent p for every child that has none, from the
// child at vector index s on (B_add_low_key for each).
int renew(Ins& in, Blk_Nbr p, PRef pref, int s, int height, Outcome& out) {
  out = Outcome{};
  Node tn;  // the parent-level node that takes the next separator, as read
  if (read_kind(in, p, tn, false, 42) != 1) return -1;
  if (s < 0 || s >= static_cast<int>(tn.e.size())) return B_fail(20, 42);
  Blk_Nbr stop = 0;
  if (next_held(in, tn, s, &stop) != 1) return -1;
  Blk_Head ch;
  if (B_peek_head(in.t, tn.e[s].child, ch, 42) != 1) return -1;
  Blk_Nbr x = ch.right;
  Blk_Nbr target = p;
  PRef tpref = pref;
  int after = s;
  std::vector<Blk_Nbr> passed;
  for (std::int64_t guard = 0; x != 0 && x != stop; guard++) {
    // A child met twice, or one the parent holds already, means the sibling
    // chain runs in a circle or past its parent's children: damage, which
    // would otherwise add separators (and blocks) without end.
    if (guard > in.c->visit_limit || find_child(tn, x) >= 0 ||
        std::find(passed.begin(), passed.end(), x) != passed.end())
      return B_fail(20, 42);
    passed.push_back(x);
    Ent sep;
    Blk_Nbr after_x = 0;
    if (B_smallest(in.t, x, height - 1, in.arena, sep, 42, &after_x) != 1) return -1;
    sep.child = x;
    Outcome o;
    // x follows its left sibling, the child of entry after.
    if (B_ins_node(in, tn, tpref, sep, after + 1, height, o) != 1) return -1;
    if (o.result != 1) out.result = o.result;
    if (target == p && o.self_removed) {
      out.self_removed = true;
      pref.held = false;
    }
    Node h;
    int hi = -1;
    if (o.where == target) {
      h = std::move(tn);
      hi = find_child(h, x);
    } else if (o.where != 0) {
      if (read_kind(in, o.where, h, false, 42) != 1) return -1;
      hi = find_child(h, x);
    }
    if (hi < 0 && holder_of(in, target, x, h, &hi) != 1) return -1;
    if (next_held(in, h, hi, &stop) != 1) return -1;
    target = h.nbr;
    tpref = target == p ? pref : PRef{};
    tn = std::move(h);
    after = hi;
    x = after_x;
  }
  return 1;
}

int new_roots(Ins& in) {
  for (int guard = 0;; guard++) {
    Node root;
    if (B_read(in.t, in.c->root, root, 38) != 1) return -1;
    if (root.right == 0) return 1;
    if (guard > B_MAX_DEPTH || in.c->depth >= B_MAX_DEPTH) return B_fail(20, 38);
    Blk_Nbr b = B_get_empty_block(in.t);
    if (b < 0) return -1;
    Node r;
    B_init_node(r, b, false, 0, 0);
    Ent low;
    low.child = root.nbr;
    low.nokey = true;
    r.e.push_back(low);
    if (B_write(in.t, r, 38) != 1) return -1;
    in.c->root = b;
    in.c->depth++;
    Outcome o;
    if (renew(in, b, PRef{}, 0, in.c->depth, o) != 1) return -1;
  }
}

int first_leaf(Ins& in) {
  Blk_Nbr b = B_get_empty_block(in.t);
  if (b < 0) return -1;
  Node n;
  B_init_node(n, b, true, 0, 0);
  if (B_write(in.t, n, 22) != 1) return -1;
  in.c->root = in.c->first_leaf = in.c->last_leaf = b;
  in.c->depth = 1;
  return 1;
}

// The pair added in the leaf's bytes when it fits there (see B_leaf_add),
// after the checks the long way makes: 1 or -1 as B_insert, 0 for the long
// way, with path (to the leaf) made either way. A key that is checked for
// equal keys in the neighbouring leaves takes the long way.
int add_in_place(Tree_Obj* t, const unsigned char* k, int len, Item item, int dup_ok,
                 std::vector<B_Step>& path) {
  if (B_descend_nodes(t, k, len, item, path, 21) != 1) return -1;
  if (!B_in_place) return 0;
  const Blk_Nbr blk = path.back().blk;
  Blk_Head h;
  Ent at;
  int pos = 0, res = 0;
  if (B_leaf_search(t, blk, k, len, item, &pos, &res, h, at, 21) != 1) return 0;
  if (!B_laid_out(h, t->ctl->blk_size)) return 0;
  if (res == 0) return B_fail(18, 21);
  if (!dup_ok) {
    if (pos == 0 || pos == h.count) return 0;
    Ent before;
    if (!B_entry_at(t, h, pos - 1, before)) return 0;
    if (B_cmp_key(t, k, len, before) == 0 || B_cmp_key(t, k, len, at) == 0) return B_fail(17, 21);
  }
  return B_leaf_add(t, blk, h, pos, k, len, item, 21);
}

}  // namespace

int B_dup_check(Tree_Obj* t, const Node& leaf, int pos, const unsigned char* k, int len, int con) {
  return dup_check(t, leaf, pos, k, len, con);
}

int B_leaf_add_if_fits(Tree_Obj* t, Node& leaf, int pos, const unsigned char* k, int len,
                       Item item) {
  Ins in{t, t->ctl, {}};
  Ent x;
  x.key = k;
  x.len = len;
  x.item = item;
  Node cand = B_copy_node(leaf);
  if (insert_new(in, cand, pos, x, 1, 21) != 1) return -1;
  if (!fits(in, cand)) return 0;
  B_cur_insert(t->ctl, leaf.nbr, pos);
  leaf.e = std::move(cand.e);
  return B_write(t, leaf, 21);
}

int B_insert(Tree_Obj* t, const unsigned char* k, int len, Item item, int dup_ok) {
  Ins in{t, t->ctl, {}};
  in.c->alloc_left = B_alloc_limit(in.c);
  in.c->visit_limit = B_walk_limit(in.c) + in.c->alloc_left;
  if (in.c->root == 0 && first_leaf(in) != 1) return -1;
  std::vector<B_Step> path;
  int fast = add_in_place(t, k, len, item, dup_ok, path);
  if (fast != 0) return fast;
  Node leaf;
  if (B_read(t, path.back().blk, leaf, 21) != 1) return -1;
  if (!leaf.leaf) return B_fail(20, 21);
  Ent x;
  x.key = k;  // the caller's bytes stay put for the whole call
  x.len = len;
  x.item = item;
  const int leaf_level = static_cast<int>(path.size()) - 1;
  auto pref_of = [&](int level) {
    return level == 0 ? PRef{} : PRef{path[level - 1].blk, path[level].idx, true};
  };
  int v = 0;
  if (leaf_position(in, leaf, x, dup_ok, &v) != 1) return -1;
  Outcome o;
  if (B_ins_node(in, leaf, pref_of(leaf_level), x, v, 1, o) != 1) return -1;
  for (int level = leaf_level - 1; level >= 0; level--) {
    if (o.result == 1) return 1;
    int s = path[level + 1].idx - (o.self_removed ? 1 : 0);
    if (renew(in, path[level].blk, pref_of(level), s, leaf_level - level + 1, o) != 1) return -1;
  }
  if (o.result == 1) return 1;
  return new_roots(in);
}

int B_first_leaf(Tree_Obj* t) {
  Ins in{t, t->ctl, {}};
  return first_leaf(in);
}

int cbinsert(Tree_Obj* t, const char* key, int len, Item item, int dup_ok) {
  cbfcncode = 14;
  if (B_check_handle(t) != 1) return -1;
  if (len < 0 || len > B_max_key(t->ctl) || (len > 0 && !key)) return -1;
  return B_insert(t, reinterpret_cast<const unsigned char*>(key), len, item, dup_ok);
}
