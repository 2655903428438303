// Internals of the B-tree layer, shared by its source files and the checker.
//
// Block layout (all numbers little-endian):
//
//   offset width  leaf                  inner node               released
//   0      32     0xFFFFFFFF            low_path child           0
//   4      32     left leaf or 0        left node of the level   next free block
//   8      32     right leaf or 0       right node of the level  (stale)
//   12     16     entry count           separator count          (stale)
//   14     16     heap_start            heap_start               (stale)
//   16     ...    entries: 8 bytes      entries: 12 bytes
//                 (key offset 16, key length 16, Item 32 [, child 32])
//
// The key heap holds the keys of the entries in entry order, packed, ending
// at the last byte of the block; neighbouring equal keys share one copy (both
// entries carry the same offset). The gap between the entry array and the
// heap is written as zeros.
//
// In memory a block is a Node: its raw bytes and its entries decoded. For an
// inner node e[0] stands for the low_path child (no key) and e[1..] are the
// separators, so that shifting, splitting and merging treat both kinds alike:
// an entry that becomes first of a node loses its key, and one that stops
// being first is keyed by the smallest pair under its child.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/coding.h"
#include "engine/btree/member.h"

constexpr int B_HEADER = 16;
constexpr int B_LEAF_ENTRY = 8;
constexpr int B_NODE_ENTRY = 12;
constexpr int B_MAX_DEPTH = 64;
constexpr std::uint32_t B_LEAF_MARK = 0xFFFFFFFFu;

struct Ctl_Obj {
  std::uint16_t blk_size = 0;
  Blk_Nbr root = 0, last_blk = 0, first_leaf = 0, last_leaf = 0, free_list = 0;
  std::int16_t depth = 0;
  std::uint16_t parity = 0;
  int open_count = 0;
  Blk_File* blk_file = nullptr;
  std::string path;
  std::uint64_t changes = 0;  // raised by every change of the tree
  Blk_Nbr file_blocks = 0;    // blocks on disk when opened, raised as it grows
  // The control fields as last read from or written to block 0: a flush
  // that would write the same bytes again writes nothing.
  unsigned char on_disk[26] = {};
  bool read_only = false;
  // Guards of one insertion (set when it begins): the blocks it may still
  // allocate, and the most blocks a walk inside it may pass. A sound tree
  // never comes near either; a damaged one (a sibling chain in a circle,
  // separators that never catch up) would otherwise write new blocks
  // without end.
  std::int32_t alloc_left = 0;
  std::int64_t visit_limit = 0;
};

struct Tree_Obj {
  Ctl_Obj* ctl = nullptr;
  Cmp_Fn cmp_fn = nullptr;
  Tree_Cursor cur{-2, -1, -1};
  Tree_Cursor mark[3]{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  // Walk guard: leaves stepped since the last change of the tree; a static
  // tree has no more leaves than blocks, so more steps mean a loop.
  std::uint64_t walk_changes = 0;
  std::int64_t walk_steps = 0;
};

struct Ent {
  const unsigned char* key = nullptr;
  int len = 0;
  Item item = 0;
  Blk_Nbr child = 0;
  bool nokey = false;  // the low_path entry of a node
};

struct Node {
  Blk_Nbr nbr = 0;
  bool leaf = true;
  Blk_Nbr left = 0, right = 0;
  std::vector<Ent> e;
  std::vector<unsigned char> raw;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  Node(Node&&) = default;
  Node& operator=(Node&&) = default;
  ~Node();  // gives its vectors back for reuse (blocks are read very often)

  int esz() const { return leaf ? B_LEAF_ENTRY : B_NODE_ENTRY; }
  int first_key() const { return leaf ? 0 : 1; }     // index of the first keyed entry
  int keys() const { return static_cast<int>(e.size()) - first_key(); }  // header count
};

// Global state of the layer.
extern Pool_Obj* B_cbtpool;
extern Member_List<Tree_Obj> B_valid_trees;

// ---- errors ----
int B_fail(int err, int con);

// ---- blocks ----
// The header of a block, checked: numbers inside the file, counts and heap
// start inside the block. d points at the block's bytes.
struct Blk_Head {
  const unsigned char* d = nullptr;
  bool leaf = true;
  Blk_Nbr low = 0, left = 0, right = 0;
  int count = 0, heap = 0;
};
bool B_parse_head(const unsigned char* d, Blk_Nbr nbr, const Ctl_Obj& c, Blk_Head& h);
// The header straight from the pool (d good until the next pool call).
int B_peek_head(Tree_Obj* t, Blk_Nbr nbr, Blk_Head& h, int con);

// Decodes raw block bytes; false when a header field or entry is out of range.
bool B_decode(Node& n, Blk_Nbr nbr, std::vector<unsigned char>&& raw, const Ctl_Obj& c);
void B_encode(const Node& n, int blk_size, unsigned char* out);
int B_used(const Node& n);                        // 16 + entries + key bytes
int B_space(const Node& n, int from, int to);     // entries from..to-1 and their key bytes
bool B_same_bytes(const Ent& a, const Ent& b);
int B_read(Tree_Obj* t, Blk_Nbr nbr, Node& n, int con);
int B_write(Tree_Obj* t, const Node& n, int con);
// Sets the left (or right) sibling number of block nbr: read, change,
// write. 1, or -1 (the error set for context con).
int B_set_left(Tree_Obj* t, Blk_Nbr nbr, Blk_Nbr left, int con);
int B_set_right(Tree_Obj* t, Blk_Nbr nbr, Blk_Nbr right, int con);
void B_init_node(Node& n, Blk_Nbr nbr, bool leaf, Blk_Nbr left, Blk_Nbr right);

// ---- comparison ----
int B_cmp_pair(const Tree_Obj* t, const unsigned char* k, int len, Item item, const Ent& e);
int B_cmp_key(const Tree_Obj* t, const unsigned char* k, int len, const Ent& e);
// Position of a pair among the keyed entries of n (binary search):
// *res -1 below the entry at the position, 0 exact, 1 above all.
int B_loc_key(const Tree_Obj* t, const Node& n, const unsigned char* k, int len, Item item,
              int* res);

// ---- handles and control record ----
bool B_is_tree_valid(const Tree_Obj* t);
int B_check_handle(Tree_Obj* t);  // 1, or -1 with 15/14 and context 10
Blk_Nbr B_get_empty_block(Tree_Obj* t);
int B_release_node(Tree_Obj* t, Node& n);
std::int64_t B_walk_limit(const Ctl_Obj* c);
// The most blocks one insertion may allocate: a few per level of the tree
// (a split makes at most two, and each new block needs one separator
// above it), far more than a sound tree ever needs.
std::int32_t B_alloc_limit(const Ctl_Obj* c);
// Frees the node vectors kept for reuse (at cbexit: what the layer
// allocated after cbinit is all given back).
void B_free_spares();

// ---- cursors of every handle on a file ----
template <class F>
void B_each_cursor(Ctl_Obj* c, F f) {
  for (auto& h : B_valid_trees) {
    if (h->ctl != c) continue;
    f(h->cur);
    for (auto& m : h->mark) f(m);
  }
}
void B_cur_insert(Ctl_Obj* c, Blk_Nbr blk, int pos);
void B_cur_remove(Ctl_Obj* c, Blk_Nbr blk, int pos, int count_after, Blk_Nbr right);
void B_cur_move(Ctl_Obj* c, Blk_Nbr from, int begin, int end, Blk_Nbr to, int to_begin);
void B_cur_shift(Ctl_Obj* c, Blk_Nbr blk, int from, int delta);
void B_cur_release(Ctl_Obj* c, Blk_Nbr blk, Blk_Nbr right);

// ---- smallest pair under a block ----
// Copies the first pair of the leftmost leaf under blk into the arena;
// *right (when given) receives blk's right sibling.
struct B_Arena {
  std::forward_list<std::string> keys;  // stable addresses, nothing allocated until used
  const unsigned char* keep(const unsigned char* k, int len);
};
int B_smallest(Tree_Obj* t, Blk_Nbr blk, int levels, B_Arena& a, Ent& out, int con,
               Blk_Nbr* right = nullptr);

// ---- editing decoded blocks ----
// A copy of the entries and links; its keys still point into n's bytes, so
// n must outlive the copy.
Node B_copy_node(const Node& n);
// A handle's new pair added to a leaf next to an equal key (equal length,
// compared by the handle's function) takes that key's bytes, which it then
// shares. Entries that the tree moves or makes (shifts, splits, merges,
// separators) are never passed here: their keys may belong to another
// handle's order and keep their bytes; B_encode shares identical bytes.
void B_adopt(const Tree_Obj* t, Node& n, int i);
// Drops the key of a node's first entry (its low_path) and keys every other
// entry that has none by the smallest pair under its child.
int B_settle(Tree_Obj* t, Node& n, int height, B_Arena& a, int con);

// ---- descent ----
struct B_Step {
  Blk_Nbr blk;
  int idx;  // entry index in the parent (0 = low_path), -1 for the root
};
// Descends through the inner nodes to the leaf for the pair, reading the
// nodes in place; path[0] is the root, path.back() the leaf (not read).
int B_descend_nodes(Tree_Obj* t, const unsigned char* k, int len, Item item,
                    std::vector<B_Step>& path, int con);
// Entry i of a leaf read in place; false when it lies outside the block.
bool B_entry_at(const Tree_Obj* t, const Blk_Head& h, int i, Ent& e);
// Searches a leaf in place: *pos and *res as B_loc_key, the entry at *pos
// in at (its key good until the next pool call) when *pos is inside.
int B_leaf_search(Tree_Obj* t, Blk_Nbr blk, const unsigned char* k, int len, Item item, int* pos,
                  int* res, Blk_Head& h, Ent& at, int con);
// Descends to the leaf for the pair; path[0] is the root, path.back() the leaf.
int B_descend(Tree_Obj* t, const unsigned char* k, int len, Item item, std::vector<B_Step>& path,
              Node& leaf, int con);

// Keys longer than this cannot be stored in the file (nor in the pool).
int B_max_key(const Ctl_Obj* c);
// The duplicate check of a new key at position pos of a leaf, also against
// the neighbouring leaves at the ends: 1 when allowed, -1 with cberrcode 17.
int B_dup_check(Tree_Obj* t, const Node& leaf, int pos, const unsigned char* k, int len, int con);
// Adds a pair at a position of a leaf when it fits; 1, 0 when it does not fit.
int B_leaf_add_if_fits(Tree_Obj* t, Node& leaf, int pos, const unsigned char* k, int len, Item item);
// Removes entry pos of a leaf in memory with the cursor rules (not written).
void B_leaf_remove(Tree_Obj* t, Node& leaf, int pos);
int B_insert(Tree_Obj* t, const unsigned char* k, int len, Item item, int dup_ok);
// The first, empty leaf of an empty tree (root, first and last leaf, depth 1).
int B_first_leaf(Tree_Obj* t);
int B_delete(Tree_Obj* t, const unsigned char* k, int len, Item item);

// ---- one entry of a leaf changed in its bytes (block.cc) ----
// Each gives 1 when done, 0 when the leaf must take the long way (decoded
// and written again: its bytes are not laid out as B_encode lays them out,
// or the change touches the sharing of key bytes beyond the entry, or it
// does not fit), -1 on a write error. h is the leaf's checked header read in
// place just before (no pool call since).
// True when a leaf's bytes are laid out as B_encode lays them out.
bool B_laid_out(const Blk_Head& h, int blk_size);
// Removes entry p (the leaf keeps at least one); *used gets the bytes the
// leaf then uses.
int B_leaf_cut(Tree_Obj* t, Blk_Nbr blk, const Blk_Head& h, int p, int* used, int con);
// Adds the handle's pair at position v when it fits (sharing the bytes of
// an equal neighbour as B_adopt does).
int B_leaf_add(Tree_Obj* t, Blk_Nbr blk, const Blk_Head& h, int v, const unsigned char* k, int len,
               Item item, int con);
// False makes both give 0 (for the tests that hold the two ways side by side).
extern bool B_in_place;
