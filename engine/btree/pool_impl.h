// Internal calls of the block cache for the B-tree layer and its tests.
#pragma once

#include <vector>

#include "engine/btree/btree.h"

// A pinned buffer for the block, from the cache when it is there, else a
// reused buffer whose contents are left as they were (the caller overwrites
// the whole block): writing a block without reading it first.
unsigned char* claim_blk(Blk_File* bf, Blk_Nbr blk);

// The block's data in the pool without pinning it: the address is good only
// until the next call of the pool. Counts as a use for the LRU order.
const unsigned char* peek_blk(Blk_File* bf, Blk_Nbr blk);
// The buffer for the block, marked dirty and not pinned, to be overwritten
// completely by the caller before the next call of the pool.
unsigned char* write_blk(Blk_File* bf, Blk_Nbr blk);

// The file's host handle (for syncing it), or -1.
int blk_file_fd(Blk_File* bf);
// True when a write of one of the file's blocks failed (or its guard
// refused it) since it was opened or last discarded.
bool blk_write_failed(Blk_File* bf);
// Empties every buffer of the file, dropping changes not yet written.
int discard_blks(Blk_File* bf);

// Whole blocks in the file on disk, or -1.
std::int32_t blk_file_blocks(Blk_File* bf);

// Inspection for tests.
int pool_buffer_count(Pool_Obj* pool);
int pool_pinned_count(Pool_Obj* pool);
int pool_dirty_count(Pool_Obj* pool);
int pool_made_count(Pool_Obj* pool);  // buffers made so far, dropped ones too
void pool_lru_order(Pool_Obj* pool, std::vector<Blk_Nbr>& out);  // newest first
