// Deletion and key change: removing a pair, releasing empty leaves,
// merging neighbours under one parent, removing the separators of released
// children and the root; cbmodify.
#include <algorithm>

#include "engine/btree/tree_impl.h"

namespace {

struct Del {
  Tree_Obj* t;
  Ctl_Obj* c;
  B_Arena arena;
  std::vector<Blk_Nbr> released;

  bool is_released(Blk_Nbr b) const {
    return std::find(released.begin(), released.end(), b) != released.end();
  }
};

// Under-fill threshold: three quarters of a block's entry space, in the
// 16-bit arithmetic the file format was made with.
int threshold(const Ctl_Obj* c) {
  auto room = static_cast<std::uint16_t>(c->blk_size - B_HEADER);
  auto three = static_cast<std::uint16_t>(3 * room);
  return three / 4;
}

int release(Del& d, Node& n) {
  if (n.leaf) B_cur_release(d.c, n.nbr, n.right);
  if (B_release_node(d.t, n) != 1) return -1;
  d.released.push_back(n.nbr);
  return 1;
}

// Merges block r into its left neighbour l when they are small enough
// together; *merged tells whether it happened.
int merge(Del& d, Blk_Nbr lb, Blk_Nbr rb, int height, bool* merged) {
  *merged = false;
  Node l, r;
  if (B_read(d.t, lb, l, 35) != 1 || B_read(d.t, rb, r, 35) != 1) return -1;
  if (l.leaf != r.leaf || l.leaf != (height == 1) || l.right != rb || r.left != lb)
    return B_fail(20, 35);
  Node m = B_copy_node(l);
  const int at = static_cast<int>(m.e.size());
  m.e.insert(m.e.end(), r.e.begin(), r.e.end());
  if (!l.leaf && r.e.size() >= 1) m.e[at].nokey = true;
  if (B_settle(d.t, m, height, d.arena, 35) != 1) return -1;
  bool both_empty = !l.leaf && l.keys() == 0 && r.keys() == 0;
  if (!both_empty && B_used(m) >= threshold(d.c)) return 1;
  if (B_used(m) > d.c->blk_size) return 1;
  if (l.leaf) B_cur_move(d.c, rb, 0, static_cast<int>(r.e.size()), lb, at);
  if (B_write(d.t, m, 47) != 1) return -1;
  if (release(d, r) != 1) return -1;
  *merged = true;
  return 1;
}

// B_compress_tree: offers the block at vector index i of parent p for
// merging with its neighbours; 3 when a block was merged away.
int compress(Del& d, Blk_Nbr blk, Blk_Nbr p, int i, int height) {
  Node pn;
  if (B_read(d.t, p, pn, 45) != 1) return -1;
  if (pn.leaf || i < 0 || i >= static_cast<int>(pn.e.size()) || pn.e[i].child != blk)
    return B_fail(20, 45);
  bool merged = false, any = false;
  Blk_Nbr holder = blk;
  if (i >= 1) {
    holder = pn.e[i - 1].child;
    if (merge(d, holder, blk, height, &merged) != 1) return -1;
    if (!merged) return 1;
    any = true;
  }
  if (i + 1 < static_cast<int>(pn.e.size())) {
    if (merge(d, holder, pn.e[i + 1].child, height, &merged) != 1) return -1;
    any = any || merged;
  }
  return any ? 3 : 1;
}

int leaf_step(Del& d, Node& leaf, int pos, const std::vector<B_Step>& path) {
  if (leaf.e.size() <= 1) return release(d, leaf) == 1 ? 3 : -1;
  B_leaf_remove(d.t, leaf, pos);
  if (B_write(d.t, leaf, 27) != 1) return -1;
  if (path.size() < 2 || B_used(leaf) >= threshold(d.c)) return 1;
  const B_Step& me = path.back();
  return compress(d, leaf.nbr, path[path.size() - 2].blk, me.idx, 1);
}

// A parent whose child step returned 3: drops the entries of released
// children, then releases, reports or merges itself.
int node_step(Del& d, const std::vector<B_Step>& path, int level, int height) {
  Node n;
  if (B_read(d.t, path[level].blk, n, 46) != 1) return -1;
  if (n.leaf) return B_fail(20, 46);
  auto gone = [&](const Ent& x) { return d.is_released(x.child); };
  n.e.erase(std::remove_if(n.e.begin(), n.e.end(), gone), n.e.end());
  if (B_settle(d.t, n, height, d.arena, 46) != 1) return -1;
  if (n.e.empty()) {
    if (release(d, n) != 1) return -1;
    if (level != 0) return 3;
    // The root lost its last child: a chain of nodes above the last leaf
    // is gone with it and the tree is empty.
    d.c->root = d.c->first_leaf = d.c->last_leaf = 0;
    d.c->depth = 0;
    return 1;
  }
  if (B_write(d.t, n, 46) != 1) return -1;
  if (level == 0) return n.keys() == 0 ? 3 : 1;
  return compress(d, n.nbr, path[level - 1].blk, path[level].idx, height);
}

// B_del_tree's last step at the root.
int remove_root(Del& d) {
  Ctl_Obj* c = d.c;
  if (d.is_released(c->root)) {
    c->root = 0;
    c->depth = 0;
    return 1;
  }
  Node r;
  if (B_read(d.t, c->root, r, 48) != 1) return -1;
  if (r.leaf) return 1;
  Blk_Nbr child = r.e[0].child;
  if (release(d, r) != 1) return -1;
  c->root = child;
  c->depth--;
  return 1;
}

int find_pair(Tree_Obj* t, const unsigned char* k, int len, Item item, std::vector<B_Step>& path,
              Node& leaf, int* pos, int con) {
  if (B_descend(t, k, len, item, path, leaf, con) != 1) return -1;
  int res;
  *pos = B_loc_key(t, leaf, k, len, item, &res);
  return res == 0 ? 2 : 3;
}

}  // namespace

void B_leaf_remove(Tree_Obj* t, Node& leaf, int pos) {
  leaf.e.erase(leaf.e.begin() + pos);
  B_cur_remove(t->ctl, leaf.nbr, pos, static_cast<int>(leaf.e.size()), leaf.right);
}

namespace {

// The leaf step done in the leaf's bytes when it can be (see B_leaf_cut):
// its result as leaf_step's, or 0 for the long way (also when the pair is
// not found, so that the long way reports it as before).
int leaf_step_in_place(Del& d, const unsigned char* k, int len, Item item, std::vector<B_Step>& path) {
  if (!B_in_place) return 0;
  if (B_descend_nodes(d.t, k, len, item, path, 27) != 1) return -1;
  const Blk_Nbr blk = path.back().blk;
  Blk_Head h;
  Ent at;
  int pos = 0, res = 0, used = 0;
  if (B_leaf_search(d.t, blk, k, len, item, &pos, &res, h, at, 27) != 1) return -1;
  if (res != 0) return 0;
  int r = B_leaf_cut(d.t, blk, h, pos, &used, 27);
  if (r != 1) return r;
  if (path.size() < 2 || used >= threshold(d.c)) return 1;
  return compress(d, blk, path[path.size() - 2].blk, path.back().idx, 1);
}

}  // namespace

int B_delete(Tree_Obj* t, const unsigned char* k, int len, Item item) {
  Del d{t, t->ctl, {}, {}};
  if (d.c->root == 0) return B_fail(19, 25);
  std::vector<B_Step> path;
  int r = leaf_step_in_place(d, k, len, item, path);
  if (r < 0) return -1;
  if (r == 0) {
    Node leaf;
    int pos;
    int f = find_pair(t, k, len, item, path, leaf, &pos, 27);
    if (f < 0) return -1;
    if (f != 2) return B_fail(21, 27);
    r = leaf_step(d, leaf, pos, path);
  }
  for (int level = static_cast<int>(path.size()) - 2; level >= 0 && r == 3; level--)
    r = node_step(d, path, level, static_cast<int>(path.size()) - level);
  if (r < 0) return -1;
  if (r == 3) return remove_root(d);
  return 1;
}

int cbdelete(Tree_Obj* t, const char* key, int len, Item item) {
  cbfcncode = 15;
  if (B_check_handle(t) != 1) return -1;
  if (len < 0 || (len > 0 && !key)) return B_fail(21, 27);
  return B_delete(t, reinterpret_cast<const unsigned char*>(key), len, item);
}

int cbmodify(Tree_Obj* t, const char* okey, int olen, Item oitem, const char* nkey, int nlen,
             Item nitem, int dup_ok) {
  cbfcncode = 16;
  if (B_check_handle(t) != 1) return -1;
  if (nlen < 0 || nlen > B_max_key(t->ctl) || (nlen > 0 && !nkey)) return -1;
  if (olen < 0 || (olen > 0 && !okey)) return B_fail(21, 20);
  const auto* ok = reinterpret_cast<const unsigned char*>(okey);
  const auto* nk = reinterpret_cast<const unsigned char*>(nkey);
  if (t->cmp_fn(okey, olen, nkey, nlen) == 0 && oitem == nitem) return 1;
  if (t->ctl->root == 0) return B_fail(18, 21);
  std::vector<B_Step> path;
  Node leaf;
  int pos;
  if (find_pair(t, nk, nlen, nitem, path, leaf, &pos, 21) != 3) return B_fail(18, 21);
  if (!dup_ok && B_dup_check(t, leaf, pos, nk, nlen, 21) != 1) return -1;
  std::vector<B_Step> opath;
  Node oleaf;
  int opos;
  int f = find_pair(t, ok, olen, oitem, opath, oleaf, &opos, 20);
  if (f < 0) return -1;
  if (f != 2) return B_fail(21, 20);
  if (oleaf.nbr != leaf.nbr) {
    if (B_delete(t, ok, olen, oitem) != 1) return -1;
    return B_insert(t, nk, nlen, nitem, dup_ok);
  }
  B_leaf_remove(t, leaf, opos);
  if (opos < pos) pos--;
  int added = B_leaf_add_if_fits(t, leaf, pos, nk, nlen, nitem);
  if (added != 0) return added;
  if (B_write(t, leaf, 27) != 1) return -1;
  return B_insert(t, nk, nlen, nitem, dup_ok);
}
