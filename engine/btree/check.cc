// Integrity check of a B-tree file: reads every block once through the
// pool (without changing anything) and reports what breaks the layout.
#include "engine/btree/check.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/btree/tree_impl.h"

namespace {

// Cap on problem lines. One closing line is added past it, so a full report holds 201 lines, and a
// size above MAX_LINES is how bad_blk knows that nothing more will be stored.
constexpr std::size_t MAX_LINES = 200;

struct Pair {
  std::string key;
  Item item;
};

// Decoded copy of one block. When ok is true, a node has one child more than it has pairs:
// children[0] is the low path and children[i + 1] belongs to pairs[i]. With ok false the other
// fields may be partly filled, and walk ignores them.
struct Raw {
  bool ok = false;
  bool leaf = false;
  Blk_Nbr low = 0, left = 0, right = 0;
  int count = 0;
  std::vector<Pair> pairs;
  std::vector<Blk_Nbr> children;
};

enum : char { UNSEEN = 0, IN_TREE = 1, FREE = 2 };

// Holds the state of one check. walk descends from the root and fills state, levels, links and
// leaf_count, which the sibling, free chain, lost block and cursor checks then read, so run must
// call it first. The vectors indexed by block number have limit + 1 elements, so a number read
// from the file has to pass a range test before it is used as an index.
struct Checker {
  Tree_Obj* t;
  Ctl_Obj* c;
  Cmp_Fn cmp;
  Btree_Report rep;
  std::vector<char> state;
  // One row per tree level, in the left to right order in which the depth-first walk meets the
  // blocks.
  std::vector<std::vector<Blk_Nbr>> levels;
  std::vector<std::pair<Blk_Nbr, Blk_Nbr>> links;  // left, right of each block
  // Entries per block. It stays 0 for nodes and for blocks that failed to parse, which lets
  // check_cursor reject both with one test.
  std::vector<int> leaf_count;

  void bad(const std::string& s) {
    rep.ok = false;
    if (rep.lines.size() < MAX_LINES) rep.lines.push_back(s);
    else if (rep.lines.size() == MAX_LINES) rep.lines.push_back("... more problems");
  }
  void bad_blk(Blk_Nbr b, const std::string& s) {
    // ok must still be cleared here, because bad is not reached.
    if (rep.lines.size() > MAX_LINES) {  // the report is full: no text to build
      rep.ok = false;
      return;
    }
    bad("block " + std::to_string(b) + ": " + s);
  }

  int cmp_pair(const Pair& a, const Pair& b) const {
    int r = cmp(a.key.data(), static_cast<int>(a.key.size()), b.key.data(),
                static_cast<int>(b.key.size()));
    if (r != 0) return r < 0 ? -1 : 1;
    // Equal keys are ordered by Item, so two pairs compare as 0 only when both parts match.
    return a.item < b.item ? -1 : a.item > b.item ? 1 : 0;
  }

  // Copies the block and releases the pool buffer at once, so the recursion in walk holds no
  // buffers however deep it goes.
  bool load(Blk_Nbr b, std::vector<unsigned char>& out) {
    unsigned char* d = get_blk(c->blk_file, b);
    if (!d) {
      bad_blk(b, "cannot be read");
      return false;
    }
    out.assign(d, d + c->blk_size);
    (void)rlse_blk(c->blk_file, d);
    return true;
  }

  Blk_Nbr limit = 0;  // the highest block that exists: last_blk or the file's end
  // Accepts 0, which stands for no sibling. Callers that need a real block test for 0 themselves.
  bool in_range(Blk_Nbr b) const { return b >= 0 && b <= limit; }

  // Needs a count and a heap start that parse has already checked, so that the entry table lies
  // inside the block. A key outside the block clears ok and stops; a packing fault is only
  // reported. Example with heap 50 in a 64-byte block: entries (50, 5), (50, 5), (55, 9) pass,
  // since the second shares its neighbour's bytes, the third starts at 50 + 5, and 55 + 9 ends the
  // block.
  void parse_entries(Blk_Nbr b, const std::vector<unsigned char>& d, Raw& r, int heap) {
    const int esz = r.leaf ? B_LEAF_ENTRY : B_NODE_ENTRY;
    const int size = c->blk_size;
    int prev_off = heap, prev_len = 0;
    for (int i = 0; i < r.count; i++) {
      const unsigned char* p = d.data() + B_HEADER + i * esz;
      int off = get16(p), len = get16(p + 2);
      // Both values come from 16-bit fields, so their sum cannot overflow an int.
      if (off < B_HEADER + r.count * esz || off + len > size) {
        bad_blk(b, "entry " + std::to_string(i) + " key outside the block");
        r.ok = false;
        return;
      }
      bool shared = i > 0 && off == prev_off && len == prev_len;
      bool packed = off == (i == 0 ? heap : prev_off + prev_len);
      if (!shared && !packed) bad_blk(b, "entry " + std::to_string(i) + " key not packed");
      Pair x{std::string(reinterpret_cast<const char*>(d.data() + off), len),
             static_cast<Item>(get32(p + 4))};
      if (!r.leaf) {
        Blk_Nbr child = static_cast<Blk_Nbr>(get32(p + 8));
        r.children.push_back(child);
      }
      r.pairs.push_back(std::move(x));
      prev_off = off;
      prev_len = len;
    }
    if (r.count > 0 && prev_off + prev_len != size) bad_blk(b, "key heap does not end the block");
    if (r.count == 0 && heap != size) bad_blk(b, "empty block with a key heap");
  }

  Raw parse(Blk_Nbr b) {
    Raw r;
    std::vector<unsigned char> d;
    if (!load(b, d)) return r;
    r.low = static_cast<Blk_Nbr>(get32(d.data()));
    // The first header word serves two purposes: the leaf mark in a leaf, the leftmost child in a
    // node.
    r.leaf = get32(d.data()) == B_LEAF_MARK;
    r.left = static_cast<Blk_Nbr>(get32(d.data() + 4));
    r.right = static_cast<Blk_Nbr>(get32(d.data() + 8));
    // Read as signed, so stored bytes FF FF give -1 and fail the range test below.
    r.count = static_cast<std::int16_t>(get16(d.data() + 12));
    int heap = get16(d.data() + 14);
    const int esz = r.leaf ? B_LEAF_ENTRY : B_NODE_ENTRY;
    if (r.count < 0 || B_HEADER + r.count * esz > c->blk_size) {
      bad_blk(b, "entry count " + std::to_string(r.count) + " out of range");
      return r;
    }
    if (heap < B_HEADER + r.count * esz || heap > c->blk_size) {
      bad_blk(b, "heap start " + std::to_string(heap) + " out of range");
      return r;
    }
    // Not fatal: sibling numbers are only compared later, never followed or used as an index.
    if (!in_range(r.left) || !in_range(r.right)) bad_blk(b, "sibling number out of range");
    r.ok = true;
    if (!r.leaf) r.children.push_back(r.low);
    parse_entries(b, d, r, heap);
    return r;
  }

  // The lower bound is inclusive and the upper one exclusive, so a separator may equal the
  // smallest pair of its child. An empty bound means the block lies on that edge of the tree and
  // has no limit there.
  void check_order(Blk_Nbr b, const Raw& r, const std::optional<Pair>& lo,
                   const std::optional<Pair>& hi) {
    for (std::size_t i = 0; i < r.pairs.size(); i++) {
      const Pair& p = r.pairs[i];
      if (i > 0 && cmp_pair(r.pairs[i - 1], p) >= 0)
        bad_blk(b, "entries " + std::to_string(i - 1) + " and " + std::to_string(i) +
                       " out of order");
      if (lo && cmp_pair(p, *lo) < 0)
        bad_blk(b, "entry " + std::to_string(i) + " below its separator");
      if (hi && cmp_pair(p, *hi) >= 0)
        bad_blk(b, "entry " + std::to_string(i) + " not below the next separator");
    }
  }

  void walk(Blk_Nbr b, int level, std::optional<Pair> lo, std::optional<Pair> hi) {
    // Tested before state is indexed. If last_blk is 9 but the file ends at block 5, limit is 5:
    // child 7 is reported as beyond the end of the file, child 12 as out of range.
    if (b <= 0 || b > limit) {
      bad_blk(b, b > 0 && b <= c->last_blk ? "child beyond the end of the file"
                                           : "child number out of range");
      return;
    }
    // Also ends the recursion when a child number leads back to an ancestor.
    if (state[b] != UNSEEN) {
      bad_blk(b, "reached twice in the tree");
      return;
    }
    // Marked before parsing, so an unreadable or malformed block is not reported a second time as
    // lost.
    state[b] = IN_TREE;
    Raw r = parse(b);
    if (!r.ok) return;
    links[b] = {r.left, r.right};
    levels[level].push_back(b);
    bool want_leaf = level == c->depth - 1;
    // Returning on a mismatch keeps level below depth, and so inside levels, because a node at the
    // bottom level is never descended into.
    if (r.leaf != want_leaf) {
      bad_blk(b, r.leaf ? "leaf above the bottom level" : "node at the leaf level");
      return;
    }
    check_order(b, r, lo, hi);
    if (r.leaf) {
      if (r.count == 0) bad_blk(b, "leaf without entries in the tree");
      rep.leaves++;
      rep.pairs += r.count;
      leaf_count[b] = r.count;
      return;
    }
    rep.nodes++;
    // Child i lies between pairs i - 1 and i, and the outermost children inherit the bounds of
    // this block. With pairs p0 and p1, the children get (lo, p0), (p0, p1) and (p1, hi).
    for (std::size_t i = 0; i < r.children.size(); i++) {
      std::optional<Pair> clo = i == 0 ? lo : std::optional<Pair>(r.pairs[i - 1]);
      std::optional<Pair> chi = i < r.pairs.size() ? std::optional<Pair>(r.pairs[i]) : hi;
      walk(r.children[i], level + 1, clo, chi);
    }
  }

  // Compares the stored links with the order found by the walk instead of following them, so a
  // looped chain cannot trap it. A block that failed to parse is absent from its row, so its
  // neighbours are reported too.
  void check_chains() {
    for (std::size_t lv = 0; lv < levels.size(); lv++) {
      const auto& row = levels[lv];
      for (std::size_t i = 0; i < row.size(); i++) {
        Blk_Nbr want_left = i == 0 ? 0 : row[i - 1];
        Blk_Nbr want_right = i + 1 == row.size() ? 0 : row[i + 1];
        if (links[row[i]].first != want_left)
          bad_blk(row[i], "left sibling " + std::to_string(links[row[i]].first) + ", expected " +
                              std::to_string(want_left));
        if (links[row[i]].second != want_right)
          bad_blk(row[i], "right sibling " + std::to_string(links[row[i]].second) +
                              ", expected " + std::to_string(want_right));
      }
    }
    if (!levels.empty() && !levels.back().empty()) {
      if (c->first_leaf != levels.back().front()) bad("first_leaf is not the leftmost leaf");
      if (c->last_leaf != levels.back().back()) bad("last_leaf is not the rightmost leaf");
    }
  }

  // Must run after walk, which marks the tree's blocks. Each step turns one UNSEEN block into FREE
  // or returns, which bounds the loop by the number of blocks.
  void check_free() {
    Blk_Nbr b = c->free_list;
    while (b != 0) {
      if (!in_range(b) || b == 0) {
        bad("free chain leaves the file at " + std::to_string(b));
        return;
      }
      if (state[b] == IN_TREE) {
        bad_blk(b, "on the free chain and in the tree");
        return;
      }
      if (state[b] == FREE) {
        bad_blk(b, "free chain runs in a loop");
        return;
      }
      state[b] = FREE;
      rep.free_blocks++;
      std::vector<unsigned char> d;
      if (!load(b, d)) return;
      if (get32(d.data()) != 0) bad_blk(b, "on the free chain but not released");
      // A released block keeps the number of the next free one in its second word; 0 ends the
      // chain.
      b = static_cast<Blk_Nbr>(get32(d.data() + 4));
    }
  }

  void check_control() {
    rep.last_blk = c->last_blk;
    if (c->last_blk < 0) bad("last_blk is negative");
    if (c->depth < 0 || c->depth > B_MAX_DEPTH) bad("depth out of range");
    if ((c->root == 0) != (c->depth == 0)) bad("root and depth disagree");
    if (c->root == 0 && (c->first_leaf != 0 || c->last_leaf != 0))
      bad("empty tree with first_leaf or last_leaf set");
  }

  void check_cursor(const Tree_Cursor& k, bool mark, const std::string& what) {
    if (k.cur_status == 1) {
      // The range tests come first because state and leaf_count are indexed by cur_blk.
      if (!in_range(k.cur_blk) || k.cur_blk == 0 || state[k.cur_blk] != IN_TREE ||
          leaf_count[k.cur_blk] == 0)
        bad(what + " on block " + std::to_string(k.cur_blk) + ", not a leaf of the tree");
      else if (k.cur_index < 0 || k.cur_index >= leaf_count[k.cur_blk])
        bad(what + " at index " + std::to_string(k.cur_index) + " past the end of leaf " +
            std::to_string(k.cur_blk));
      return;
    }
    // Status -1 is accepted for a mark but not for the cursor.
    if (k.cur_status != -2 && k.cur_status != -3 && !(mark && k.cur_status == -1))
      bad(what + " with status " + std::to_string(k.cur_status));
  }

  void check_cursors() {
    int h = 0;
    for (auto& p : B_valid_trees) {
      // Handles on the same file share one control object. The number in the report counts only
      // those handles, not the position in B_valid_trees.
      if (p->ctl != c) continue;
      std::string name = "handle " + std::to_string(h++);
      check_cursor(p->cur, false, name + " cursor");
      for (int m = 0; m < 3; m++) check_cursor(p->mark[m], true, name + " mark " + std::to_string(m));
    }
  }

  void run(bool cursors) {
    check_control();
    // The control fields size the vectors below, so nothing further is read when one of them is
    // bad.
    if (!rep.ok) return;
    limit = c->last_blk;
    Blk_Nbr on_disk = c->file_blocks - 1;
    if (on_disk < limit) {
      bad("last_blk " + std::to_string(c->last_blk) + " is beyond the end of the file (" +
          std::to_string(c->file_blocks) + " blocks)");
      // Checking goes on over the blocks that exist. With last_blk 9 and 6 blocks in the file,
      // limit becomes 5.
      limit = on_disk < 0 ? 0 : on_disk;
    }
    state.assign(static_cast<std::size_t>(limit) + 1, UNSEEN);
    links.assign(state.size(), {0, 0});
    leaf_count.assign(state.size(), 0);
    if (c->root != 0) {
      levels.assign(c->depth, {});
      walk(c->root, 0, std::nullopt, std::nullopt);
      rep.depth = c->depth;
      check_chains();
    }
    check_free();
    // Starts at 1 because block 0 is the control block. After an earlier break in the tree or the
    // free chain, the blocks behind it show up here as well.
    for (Blk_Nbr b = 1; b <= limit; b++)
      if (state[b] == UNSEEN) bad_blk(b, "neither in the tree nor on the free chain");
    if (cursors) check_cursors();
  }
};

}  // namespace

Btree_Report cbcheck(Tree_Obj* t, Cmp_Fn cmp, bool check_cursors) {
  Btree_Report rep;
  // Comes before any use of t, since the control object is reached through it.
  if (!B_is_tree_valid(t)) {
    rep.ok = false;
    rep.lines.push_back("not an open B-tree handle");
    return rep;
  }
  Checker k{t, t->ctl, cmp ? cmp : t->cmp_fn, {}, {}, {}, {}, {}};
  k.run(check_cursors);
  return std::move(k.rep);
}

Btree_Report cbcheck_file(const char* name, Cmp_Fn cmp) {
  Tree_Obj* t = cbopen(name, cmp);
  if (!t) {
    Btree_Report rep;
    rep.ok = false;
    rep.lines.push_back(std::string("cannot open: ") + cberrmsg(cberrcode) + " (" +
                        cbconmsg(cbconcode) + ")");
    return rep;
  }
  Btree_Report rep = cbcheck(t, cmp, false);
  // A failed close makes the result not ok even if the check found nothing; its line is added
  // after the findings, outside the cap.
  if (cbclose(t) != 1) {
    rep.ok = false;
    rep.lines.push_back(std::string("cannot close: ") + cberrmsg(cberrcode));
  }
  return rep;
}
