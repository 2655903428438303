// B-tree index files over a shared block cache.
//
// A B-tree file is a block file of fixed-size blocks (the block size is the
// first two bytes of the file, little-endian). Block 0 is the control block:
//   0 blk_size(16) 2 root(32) 6 last_blk(32) 10 first_leaf(32)
//   14 last_leaf(32) 18 free_list(32) 22 depth(16) 24 parity(16)
// (parity = XOR of the twelve 16-bit words before it; bytes from 26 on belong
// to the application and are reached with cbgetkey/cbputkey). Every other
// block is a leaf (low_path 0xFFFFFFFF, 8-byte entries), an inner node
// (12-byte entries with a child block each) or a released block on the free
// chain. Keys live in a heap packed at the end of the block in entry order;
// neighbouring equal keys share one copy of their bytes.
//
// Every handle (Tree_Obj) has its own comparison function, cursor and three
// marks; all handles on one file share one control record and one block
// file, and every change through any handle keeps every cursor and mark on
// its entry (also when the entry moves to another block); a cursor on a
// removed entry moves to the entry that followed it, or past the end.
// Handles are checked against the list of live handles before use: a stale
// handle gives cberrcode 15, never a crash.
//
// With dup_ok 0 a key equal to any key in the tree is refused (17), also
// when the equal key sits at the end of the neighbouring leaf.
//
// Results: 1 success, -1 failure (reason in cberrcode / cbfcncode /
// cbconcode); searches and moves also give 2 found, 3 not found (positioned
// on the next pair), -2 before the first and -3 past the last key.
// Nothing read from a file is trusted: damaged blocks give cberrcode 6 or 20.
//
// Deliberate departures from the DOS engine's B-tree (the files stay
// byte-compatible):
// - Duplicates across a leaf boundary: with dup_ok 0 a key equal to the last
//   key of the left neighbour leaf or the first of the right one is refused
//   with 17, where the DOS engine looks only inside the target leaf. Its
//   check lets an equal key in at a leaf's end, so a descriptor or a hole's
//   offset key could be stored twice and one of them never found again.
// - Cursors after a left shift: a cursor or mark on a leaf entry that is
//   shifted into the left sibling follows it, where the DOS engine leaves it
//   on the entry that came after (index 0 of the block). Leaving it there
//   silently moves a program's position (and its marks) to another record.
// - A control record whose highest block lies at or past the end of the
//   file is refused at open (cberrcode 20, context 7): every block is
//   written when it is allocated, so this is damage, and trusting it makes
//   the next allocation write far beyond the end (gigabytes from 4 bytes).
// - A flush writes the control block only when its fields changed.
// - cbinsert_sorted (an addition) lays a sorted run of pairs into leaves
//   filled as far as each block allows, where inserting the same pairs one
//   at a time leaves split blocks half full until shifts fill them: the
//   pairs, their order and their stored bytes are the same, the blocks'
//   layout is not (the file format is). The tree it leaves is a tree like
//   any other for every later call.
#pragma once

#include <cstdint>
#include <cstdio>

using Blk_Nbr = std::int32_t;
using Item = std::int32_t;

// Key comparison: (key1, len1, key2, len2) -> exactly -1, 0 or 1.
using Cmp_Fn = int (*)(const char* k1, int len1, const char* k2, int len2);

// Default order: ASCII letters compared case-insensitively (a-z as A-Z, every
// byte, also Shift-JIS trail bytes), otherwise unsigned bytes; a shorter key
// that is a prefix of a longer one is below it; the empty key is lowest.
int cbkeycmp(const char* k1, int len1, const char* k2, int len2);
// Plain unsigned byte order with the same empty/shorter rules.
int pure_cbkeycmp(const char* k1, int len1, const char* k2, int len2);
// Descending order inside each one-byte index prefix (see rev_alpha's
// definition for the treatment of bare prefixes below 0x20).
int rev_alpha(const char* k1, int len1, const char* k2, int len2);

struct Tree_Obj;  // an open handle; opaque

// A cursor or mark: status 1 on entry cur_index of leaf cur_blk, -2 before
// the first key, -3 past the last, -1 never set (marks only).
struct Tree_Cursor {
  std::int16_t cur_status;
  Blk_Nbr cur_blk;
  std::int16_t cur_index;
};

// ---- layer start and stop, pool size ----
int cbinit(int bufcnt, int bufsize);   // count 0 -> 5, <4 -> 4; size 0/<26 -> 512
int cbexit();                          // closes every handle, frees the pool
int cbbufsize();                       // pool block size, 0 while no pool
int cbbufcnt();
int cbaddbufs(int n);                  // number added
int cbrmbufs(int n);                   // number removed; never below 4 left

// ---- files ----
// cmp null means cbkeycmp. blksize 0 -> 512, below 33 -> 33.
[[nodiscard]] Tree_Obj* cbcreate(const char* name, Cmp_Fn cmp, int blksize);
// read_only 1 opens the file for reading only (every change then fails
// with cberrcode 8, "write error"); handles of one file share the mode of
// its first opener.
[[nodiscard]] Tree_Obj* cbopen(const char* name, Cmp_Fn cmp, int read_only = 0);
[[nodiscard]] int cbflush(Tree_Obj* t);
int cbclose(Tree_Obj* t);

// ---- search and cursor ----
int cbfind(Tree_Obj* t, const char* key, int len, Item* item);
int cbfinditem(Tree_Obj* t, const char* key, int len, Item* item);
int cbcurr(Tree_Obj* t, Item* item);
int cbkey(Tree_Obj* t, char* buf, int buflen);
int cbkeylen(Tree_Obj* t, int* len);
int cbnext(Tree_Obj* t, Item* item);
int cbprev(Tree_Obj* t, Item* item);
int cbtail(Tree_Obj* t, Item* item);
int cbmark(Tree_Obj* t);
int cbmark1(Tree_Obj* t);
int cbmark2(Tree_Obj* t);
int cbfindmark(Tree_Obj* t, Item* item);
int cbfindmark1(Tree_Obj* t, Item* item);
int cbfindmark2(Tree_Obj* t, Item* item);

// ---- changes ----
// Keys are 0 to cbbufsize() - 28 bytes; a longer key (or one that cannot fit
// a block of this file) gives -1 with the error codes unchanged.
[[nodiscard]] int cbinsert(Tree_Obj* t, const char* key, int len, Item item, int dup_ok);
[[nodiscard]] int cbdelete(Tree_Obj* t, const char* key, int len, Item item);
[[nodiscard]] int cbmodify(Tree_Obj* t, const char* okey, int olen, Item oitem,
             const char* nkey, int nlen, Item nitem, int dup_ok);
// Adds pairs as cbinsert would one after the other with dup_ok, for pairs
// given in ascending order (by the handle's comparison, then Item): a pair
// that cbinsert would refuse (18, or 17 with dup_ok 0) is left out and the
// rest go in. A run of pairs that falls between two neighbouring pairs of
// the tree is written straight into leaves filled left to right, with the
// levels above built over them, instead of key by key; pairs out of order
// or few in a gap go in through cbinsert. Result 1 when every pair went in;
// -1 when any was refused (the codes of the last refusal) or a block could
// not be read, allocated or written (then the call stops there, and the
// blocks changed so far stay changed, as in a failed cbinsert).
struct Key_Pair {
  const char* key;
  int len;
  Item item;
};
[[nodiscard]] int cbinsert_sorted(Tree_Obj* t, const Key_Pair* pairs, long count, int dup_ok);

// ---- raw bytes of a block (the application's records in block 0) ----
// The byte range must lie inside the block: otherwise -1, cberrcode 16.
[[nodiscard]] int cbgetkey(Tree_Obj* t, void* dest, int len, Blk_Nbr blk, int offset);
[[nodiscard]] int cbputkey(Tree_Obj* t, const void* src, int len, Blk_Nbr blk, int offset);

// ---- the handle's cursor as raw values (saving and restoring a position) ----
// Not calls of the original layer: they set no codes. A cursor put back that
// no longer fits the tree is reported (cberrcode 16) by the next read at it.
int cbgetcursor(Tree_Obj* t, Tree_Cursor* cur);
int cbsetcursor(Tree_Obj* t, const Tree_Cursor* cur);

// ---- write guard, failures and discarding (for a journal above) ----
// A guard is called before blocks of a file that are in the pool are
// written to the file, with the block numbers about to be written (a batch
// that may hold more than the one written at once); it returns 1 to let
// the writes go ahead, -1 to refuse them (then they fail like a write
// error and the blocks stay dirty).
using Blk_Guard = int (*)(void* ctx, const Blk_Nbr* blks, int count);
struct Blk_File;
void set_blk_guard(Blk_File* bf, Blk_Guard guard, void* ctx);
// The same for the file of a handle; 1 or -1.
int cbguard(Tree_Obj* t, Blk_Guard guard, void* ctx);
// The host handle of the handle's file (to sync it), or -1.
int cbfile_fd(Tree_Obj* t);
// 1 when a block write of the handle's file failed or was refused since it
// was opened or last discarded, 0 if not, -1 for a bad handle.
int cbio_failed(Tree_Obj* t);
// Drops every cached block of the handle's file (changes not written are
// lost), reads the control record again from block 0, and puts the cursor
// of every handle on the file before the first key with its marks cleared:
// after the file was put back as it was on disk. 1 or -1.
int cbdiscard(Tree_Obj* t);
// Releases a handle whose cbclose failed (which keeps it for a retry)
// without writing anything: when it is the file's last handle, the file's
// cached blocks are dropped (changes not written are lost) and the file is
// closed, so that it can be opened or made again. 1, or -1 for a bad handle.
int cbrelease(Tree_Obj* t);

// ---- errors ----
extern std::int16_t cberrcode;   // what went wrong, 0..22
extern std::int16_t cbfcncode;   // which call, 0..26
extern std::int16_t cbconcode;   // which step, 0..50
const char* cberrmsg(int code);  // Shift-JIS texts
const char* cbfcnmsg(int code);
const char* cbconmsg(int code);
// "context: <ctx>, function: <fcn>\n<err>\n" to out (standard output by default).
void cbprterr(std::FILE* out = stdout);

// ---- block files and buffer pool ----
struct Pool_Obj;
struct Blk_File;
extern std::int16_t bufpool_err;  // 0 ok, 1 not a pool, 2 memory, 3 no free
                                  // buffer, 4 i/o, 6 pinned at close,
                                  // 7 block too big, 8 not a block file

Pool_Obj* mk_pool(int blk_size, int count);
int free_pool(Pool_Obj* pool);
int expand_pool(Pool_Obj* pool, int count);  // number added
int shrink_pool(Pool_Obj* pool, int count);  // number removed
Blk_File* open_blks(const char* name, Pool_Obj* pool, bool read_only = false);
int close_blks(Blk_File* bf);
// Pinned block data (the file's block size bytes; the buffer is the pool's
// block size), or null.
unsigned char* get_blk(Blk_File* bf, Blk_Nbr blk);
unsigned char* empty_blk(Blk_File* bf, Blk_Nbr blk);
int put_blk(Blk_File* bf, unsigned char* data, int flush);
int rlse_blk(Blk_File* bf, unsigned char* data);
int flush_blks(Blk_File* bf);
int blk_file_size(Blk_File* bf);  // the file's block size, or -1
int readblk(int fd, Blk_Nbr blk, int size, void* data);
int writeblk(int fd, Blk_Nbr blk, int size, const void* data);
