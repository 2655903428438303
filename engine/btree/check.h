// Integrity check of one B-tree file.
//
// Walks the whole file through the buffer pool without changing it and
// reports, as readable lines, everything that breaks the file's invariants:
//   - the control block: field ranges, root/depth agreement, first_leaf and
//     last_leaf at the ends of the leaf chain, last_blk covering every block;
//   - every block: header ranges, entry offsets and lengths inside the block,
//     the key heap packed in entry order up to the end of the block (an
//     entry either shares its left neighbour's bytes or follows them; equal
//     neighbours stored twice are not a fault: whether two keys are equal
//     depends on the handle that put them side by side);
//   - the tree: every level at the same depth, key order of all pairs by the
//     given comparison (then by Item), every separator at or below the
//     smallest pair of its child and above every pair to its left;
//   - the sibling chains of every level, left and right links agreeing;
//   - the free chain: released blocks only, no loop, no block both in the
//     tree and on the chain, and no block lost (neither used nor free);
//   - optionally the cursors and marks of every handle open on the file.
// A damaged file never makes the checker read outside a block or loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/btree/btree.h"

struct Btree_Report {
  bool ok = true;                  // no problem found
  std::vector<std::string> lines;  // one line per problem (ASCII)
  long pairs = 0;                  // (key, Item) pairs in the leaves
  int depth = 0;                   // levels found
  long leaves = 0, nodes = 0;      // blocks in use
  long free_blocks = 0;            // blocks on the free chain
  Blk_Nbr last_blk = 0;
};

// Checks the file under an open handle, ordering keys by cmp (the handle's
// own comparison when cmp is null). With check_cursors the cursor and marks
// of every handle on the file must stand on an entry (or be -2/-3/-1).
Btree_Report cbcheck(Tree_Obj* t, Cmp_Fn cmp = nullptr, bool check_cursors = true);

// Opens the file (cbinit must have been called), checks it and closes it.
// A file that cannot be opened gives ok false and the B-tree error text.
Btree_Report cbcheck_file(const char* name, Cmp_Fn cmp = nullptr);
