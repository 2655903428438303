// Searches, the cursor moves and the marks of a handle.
#include <cstring>

#include "engine/btree/tree_impl.h"

namespace {

constexpr Tree_Cursor BEFORE{-2, -1, -1};
constexpr Tree_Cursor PAST{-3, -1, -1};

int begin_call(Tree_Obj* t, int fcn) {
  cbfcncode = static_cast<std::int16_t>(fcn);
  return B_check_handle(t);
}

// The entry under the cursor, read in place in the pool (its key is good
// until the next pool call), with its leaf's checked header; the cursor
// must be inside the leaf.
int entry_at_cursor(Tree_Obj* t, Blk_Head& h, Ent& e, int con) {
  if (B_peek_head(t, t->cur.cur_blk, h, con) != 1) return -1;
  if (!h.leaf || t->cur.cur_index < 0 || t->cur.cur_index >= h.count) return B_fail(16, con);
  if (!B_entry_at(t, h, t->cur.cur_index, e)) return B_fail(20, con);
  return 1;
}

int item_at_cursor(Tree_Obj* t, Item* item) {
  Blk_Head h;
  Ent e;
  if (entry_at_cursor(t, h, e, 13) != 1) return -1;
  if (item) *item = e.item;
  return 1;
}

// Counts one step from leaf to leaf; a static tree cannot need more steps
// than it has blocks, so more means the chain runs in a circle.
int count_leaf_step(Tree_Obj* t, int con) {
  if (t->walk_changes != t->ctl->changes) {
    t->walk_changes = t->ctl->changes;
    t->walk_steps = 0;
  }
  if (++t->walk_steps > B_walk_limit(t->ctl)) return B_fail(20, con);
  return 1;
}

int status_result(Tree_Obj* t, Item* item) {
  return t->cur.cur_status == 1 ? (item_at_cursor(t, item) == 1 ? 1 : -1) : t->cur.cur_status;
}

// Puts the cursor on the pair or the first one above it (B_loc_leaf_blk)
// and gives the entry there in *at (its key good until the next pool call).
int locate(Tree_Obj* t, const unsigned char* k, int len, Item item, Ent* at) {
  Ctl_Obj* c = t->ctl;
  t->walk_steps = 0;
  if (c->root == 0) {
    t->cur = PAST;
    return -3;
  }
  static std::vector<B_Step> path;  // kept between calls: a lookup allocates nothing
  if (B_descend_nodes(t, k, len, item, path, 20) != 1) return -1;
  Blk_Head h;
  int pos, res;
  if (B_leaf_search(t, path.back().blk, k, len, item, &pos, &res, h, *at, 20) != 1) return -1;
  if (res != 1) {
    t->cur = Tree_Cursor{1, path.back().blk, static_cast<std::int16_t>(pos)};
    return 1;
  }
  if (h.right == 0) {
    t->cur = PAST;
    return -3;
  }
  t->cur = Tree_Cursor{1, h.right, 0};
  Blk_Head r;
  if (B_peek_head(t, h.right, r, 13) != 1) return -1;
  if (!B_entry_at(t, r, 0, *at)) return B_fail(r.leaf && r.count == 0 ? 16 : 20, 13);
  return 1;
}

// The key and item at the cursor compared with a searched key.
int found_result(Tree_Obj* t, const Ent& e, const unsigned char* k, int len, Item* item,
                 bool with_item, Item wanted) {
  if (item) *item = e.item;
  bool same = B_cmp_key(t, k, len, e) == 0 && (!with_item || e.item == wanted);
  return same ? 2 : 3;
}

int tail(Tree_Obj* t, Item* item) {
  Ctl_Obj* c = t->ctl;
  if (c->root == 0) {
    t->cur = BEFORE;
    return -2;
  }
  // The last entry read in place when the leaf is laid out as this engine
  // writes it (then decoding it would find nothing wrong either).
  Blk_Head h;
  Ent last;
  if (B_peek_head(t, c->last_leaf, h, 14) == 1 && h.leaf && h.count > 0 &&
      B_laid_out(h, c->blk_size) && B_entry_at(t, h, h.count - 1, last)) {
    t->cur = Tree_Cursor{1, c->last_leaf, static_cast<std::int16_t>(h.count - 1)};
    t->walk_steps = 0;
    if (item) *item = last.item;
    return 1;
  }
  Node leaf;
  if (B_read(t, c->last_leaf, leaf, 14) != 1) return -1;
  if (!leaf.leaf || leaf.e.empty()) return B_fail(20, 14);
  t->cur = Tree_Cursor{1, c->last_leaf, static_cast<std::int16_t>(leaf.e.size() - 1)};
  t->walk_steps = 0;
  if (item) *item = leaf.e.back().item;
  return 1;
}

int set_mark(Tree_Obj* t, int m) {
  if (begin_call(t, 19) != 1) return -1;
  t->mark[m] = t->cur;
  return 1;
}

int find_mark(Tree_Obj* t, int m, Item* item) {
  if (begin_call(t, 20) != 1) return -1;
  const Tree_Cursor mk = t->mark[m];
  if (mk.cur_status == -1) return B_fail(22, 50);
  Tree_Cursor saved = t->cur;
  t->cur = mk;
  t->walk_steps = 0;
  if (mk.cur_status != 1) return mk.cur_status;
  if (item_at_cursor(t, item) != 1) {
    t->cur = saved;
    return -1;
  }
  return 1;
}

}  // namespace

int cbfind(Tree_Obj* t, const char* key, int len, Item* item) {
  if (begin_call(t, 17) != 1) return -1;
  if (len < 0 || (len > 0 && !key)) return B_fail(16, 10);
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  Ent at;
  int r = locate(t, k, len, 0, &at);
  if (r != 1) return r;
  return found_result(t, at, k, len, item, false, 0);
}

int cbfinditem(Tree_Obj* t, const char* key, int len, Item* item) {
  if (begin_call(t, 18) != 1) return -1;
  if (len < 0 || (len > 0 && !key) || !item) return B_fail(16, 10);
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  Item wanted = *item;
  Ent at;
  int r = locate(t, k, len, wanted, &at);
  if (r != 1) return r;
  return found_result(t, at, k, len, item, true, wanted);
}

int cbcurr(Tree_Obj* t, Item* item) {
  if (begin_call(t, 11) != 1) return -1;
  return status_result(t, item);
}

int cbkey(Tree_Obj* t, char* buf, int buflen) {
  if (begin_call(t, 12) != 1) return -1;
  if (t->cur.cur_status != 1) return t->cur.cur_status;
  Blk_Head h;
  Ent e;
  if (entry_at_cursor(t, h, e, 15) != 1) return -1;
  if (buflen < 0 || (buflen > 0 && !buf)) return B_fail(16, 15);
  int n = e.len < buflen ? e.len : buflen;
  if (n > 0) std::memcpy(buf, e.key, static_cast<std::size_t>(n));
  if (e.len < buflen) buf[e.len] = 0;
  return 1;
}

int cbkeylen(Tree_Obj* t, int* len) {
  if (begin_call(t, 13) != 1) return -1;
  if (t->cur.cur_status != 1) return t->cur.cur_status;
  Blk_Head h;
  Ent e;
  if (entry_at_cursor(t, h, e, 15) != 1) return -1;
  if (len) *len = e.len;
  return 1;
}

int cbnext(Tree_Obj* t, Item* item) {
  if (begin_call(t, 9) != 1) return -1;
  Ctl_Obj* c = t->ctl;
  if (t->cur.cur_status == -3) return -3;
  if (t->cur.cur_status == -2) {
    if (c->root == 0) {
      t->cur = PAST;
      return -3;
    }
    t->cur = Tree_Cursor{1, c->first_leaf, 0};
    t->walk_steps = 0;
    return status_result(t, item);
  }
  Blk_Head h;
  Ent e;
  if (entry_at_cursor(t, h, e, 16) != 1) return -1;
  if (t->cur.cur_index + 1 < h.count) {
    if (!B_entry_at(t, h, t->cur.cur_index + 1, e)) return B_fail(20, 16);
    t->cur.cur_index++;
    if (item) *item = e.item;
    return 1;
  }
  if (h.right == 0) {
    t->cur = PAST;
    return -3;
  }
  if (count_leaf_step(t, 16) != 1) return -1;
  t->cur = Tree_Cursor{1, h.right, 0};
  return status_result(t, item);
}

int cbprev(Tree_Obj* t, Item* item) {
  if (begin_call(t, 10) != 1) return -1;
  if (t->cur.cur_status == -2) return -2;
  if (t->cur.cur_status == -3) return tail(t, item);
  Blk_Head h;
  Ent e;
  if (entry_at_cursor(t, h, e, 17) != 1) return -1;
  if (t->cur.cur_index > 0) {
    if (!B_entry_at(t, h, t->cur.cur_index - 1, e)) return B_fail(20, 17);
    t->cur.cur_index--;
    if (item) *item = e.item;
    return 1;
  }
  if (h.left == 0) {
    t->cur = BEFORE;
    return -2;
  }
  if (count_leaf_step(t, 17) != 1) return -1;
  const Blk_Nbr here = t->cur.cur_blk, left_nbr = h.left;
  Blk_Head lh;
  int r = B_peek_head(t, left_nbr, lh, 17);
  if (r == 1 && (!lh.leaf || lh.count == 0 || !B_entry_at(t, lh, lh.count - 1, e))) r = B_fail(20, 17);
  if (r != 1) {
    t->cur = Tree_Cursor{1, here, 0};
    return -1;
  }
  t->cur = Tree_Cursor{1, left_nbr, static_cast<std::int16_t>(lh.count - 1)};
  if (item) *item = e.item;
  return 1;
}

int cbtail(Tree_Obj* t, Item* item) {
  if (begin_call(t, 8) != 1) return -1;
  return tail(t, item);
}

int cbmark(Tree_Obj* t) { return set_mark(t, 0); }
int cbmark1(Tree_Obj* t) { return set_mark(t, 1); }
int cbmark2(Tree_Obj* t) { return set_mark(t, 2); }
int cbfindmark(Tree_Obj* t, Item* item) { return find_mark(t, 0, item); }
int cbfindmark1(Tree_Obj* t, Item* item) { return find_mark(t, 1, item); }
int cbfindmark2(Tree_Obj* t, Item* item) { return find_mark(t, 2, item); }
