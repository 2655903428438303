// The B-tree layer's global state, control records, handles, files and the
// pool calls; raw block access; allocation and release of blocks.
//
// Control block (block 0), little-endian:
//   0 blk_size 16 | 2 root 32 | 6 last_blk 32 | 10 first_leaf 32 |
//   14 last_leaf 32 | 18 free_list 32 | 22 depth 16 | 24 parity 16
// parity is the XOR of the twelve 16-bit words at 0..22. Bytes from 26 on
// are never touched by the engine.
#include <cstring>

#include "engine/btree/member.h"
#include "engine/btree/pool_impl.h"
#include "engine/btree/tree_impl.h"
#include "platform/dos/file.h"

std::int16_t cberrcode = 0;
std::int16_t cbfcncode = 0;
std::int16_t cbconcode = 0;

Pool_Obj* B_cbtpool = nullptr;
Member_List<Tree_Obj> B_valid_trees;

namespace {

int pool_size = 0;
int pool_count = 0;
Member_List<Ctl_Obj> open_ctls;

constexpr int CTL_BYTES = 26;

void enter(int fcn) {
  cbfcncode = static_cast<std::int16_t>(fcn);
  cberrcode = 0;
  cbconcode = 0;
}

bool B_is_ctl_valid(const Ctl_Obj* c) { return is_member(open_ctls, c); }

Ctl_Obj* find_ctl(const char* name) {
  for (const auto& p : open_ctls)
    if (p->path == name) return p.get();
  return nullptr;
}

Ctl_Obj* make_ctl(const char* name) {
  Ctl_Obj* c = add_member(open_ctls);
  if (c) c->path = name;
  return c;
}

void drop_ctl(Ctl_Obj* c) { del_member(open_ctls, c); }

Tree_Obj* B_treealloc(Cmp_Fn cmp, Ctl_Obj* c) {
  Tree_Obj* t = add_member(B_valid_trees);
  if (t) {
    t->ctl = c;
    t->cmp_fn = cmp ? cmp : cbkeycmp;
  }
  return t;
}

void B_treefree(Tree_Obj* t) { del_member(B_valid_trees, t); }

std::uint16_t B_calc_parity(const unsigned char* words, int count) {
  std::uint16_t p = 0;
  for (int i = 0; i < count; i++) p ^= get16(words + 2 * i);
  return p;
}

void ctl_to_bytes(const Ctl_Obj* c, unsigned char* d) {
  put16(d, c->blk_size);
  put32(d + 2, static_cast<std::uint32_t>(c->root));
  put32(d + 6, static_cast<std::uint32_t>(c->last_blk));
  put32(d + 10, static_cast<std::uint32_t>(c->first_leaf));
  put32(d + 14, static_cast<std::uint32_t>(c->last_leaf));
  put32(d + 18, static_cast<std::uint32_t>(c->free_list));
  put16(d + 22, static_cast<std::uint16_t>(c->depth));
  put16(d + 24, B_calc_parity(d, 12));
}

// A control record whose numbers cannot describe a tree of this file.
bool ctl_sane(const Ctl_Obj* c, std::uint16_t file_blk_size) {
  auto blk_ok = [&](Blk_Nbr b) { return b >= 0 && b <= c->last_blk; };
  if (c->blk_size != file_blk_size || c->last_blk < 0) return false;
  if (!blk_ok(c->root) || !blk_ok(c->first_leaf) || !blk_ok(c->last_leaf) ||
      !blk_ok(c->free_list))
    return false;
  if (c->depth < 0 || c->depth > B_MAX_DEPTH) return false;
  if ((c->root == 0) != (c->depth == 0)) return false;
  if ((c->root == 0) != (c->first_leaf == 0) || (c->root == 0) != (c->last_leaf == 0)) return false;
  return true;
}

int B_ctlload(Ctl_Obj* c) {
  unsigned char* d = get_blk(c->blk_file, 0);
  if (!d) return B_fail(6, 7);
  unsigned char bytes[CTL_BYTES];
  std::memcpy(bytes, d, CTL_BYTES);
  if (rlse_blk(c->blk_file, d) != 1) return B_fail(9, 7);
  if (B_calc_parity(bytes, 12) != get16(bytes + 24)) return B_fail(12, 7);
  c->blk_size = get16(bytes);
  c->root = static_cast<Blk_Nbr>(get32(bytes + 2));
  c->last_blk = static_cast<Blk_Nbr>(get32(bytes + 6));
  c->first_leaf = static_cast<Blk_Nbr>(get32(bytes + 10));
  c->last_leaf = static_cast<Blk_Nbr>(get32(bytes + 14));
  c->free_list = static_cast<Blk_Nbr>(get32(bytes + 18));
  c->depth = static_cast<std::int16_t>(get16(bytes + 22));
  c->parity = get16(bytes + 24);
  std::memcpy(c->on_disk, bytes, CTL_BYTES);
  if (!ctl_sane(c, static_cast<std::uint16_t>(blk_file_size(c->blk_file)))) return B_fail(20, 7);
  c->file_blocks = blk_file_blocks(c->blk_file);
  // Every allocated block is written when it is allocated: a highest block
  // past the end of the file is damage, and trusting it would make the
  // next allocation write far beyond the end.
  if (c->file_blocks < 0 || c->last_blk >= c->file_blocks) return B_fail(20, 7);
  return 1;
}

// Writes the control fields into block 0 at once: a saved file reads the
// old block (keeping bytes 26 on), a new one starts from zeros.
int write_ctl(Ctl_Obj* c, bool fresh, int con) {
  unsigned char now[CTL_BYTES];
  ctl_to_bytes(c, now);
  if (!fresh && std::memcmp(now, c->on_disk, CTL_BYTES) == 0) return 1;
  if (c->read_only) return B_fail(8, con);
  unsigned char* d = fresh ? empty_blk(c->blk_file, 0) : get_blk(c->blk_file, 0);
  if (!d) return B_fail(fresh ? 7 : 6, con);
  std::memcpy(d, now, CTL_BYTES);
  if (put_blk(c->blk_file, d, 1) != 1) return B_fail(8, con);
  std::memcpy(c->on_disk, now, CTL_BYTES);
  return 1;
}

int B_ctlsave(Ctl_Obj* c) { return write_ctl(c, false, 8); }
int B_ctlmake(Ctl_Obj* c) { return write_ctl(c, true, 9); }

void reset_ctl(Ctl_Obj* c, std::uint16_t blk_size) {
  c->blk_size = blk_size;
  c->root = c->last_blk = c->first_leaf = c->last_leaf = c->free_list = 0;
  c->depth = 0;
  c->file_blocks = 1;
}

// Releases a handle made by a failed create or open, and its control record
// when no other handle uses it.
void undo_open(Tree_Obj* t, Ctl_Obj* c) {
  if (t) B_treefree(t);
  if (c && c->open_count == 0) {
    if (c->blk_file) (void)close_blks(c->blk_file);
    drop_ctl(c);
  }
}

int normalise_size(int size) {
  if (size <= 0) return 512;
  return size < 33 ? 33 : size;
}

std::int16_t pool_error_code() { return bufpool_err == 7 ? 13 : 2; }

}  // namespace

int B_fail(int err, int con) {
  cberrcode = static_cast<std::int16_t>(err);
  cbconcode = static_cast<std::int16_t>(con);
  return -1;
}

bool B_is_tree_valid(const Tree_Obj* t) { return is_member(B_valid_trees, t); }

int B_check_handle(Tree_Obj* t) {
  if (!B_is_tree_valid(t)) return B_fail(15, 10);
  if (!B_is_ctl_valid(t->ctl)) return B_fail(14, 10);
  return 1;
}

// A walk of a tree that does not change passes each block at most once, and
// only blocks that exist on disk or were added since can be read.
std::int64_t B_walk_limit(const Ctl_Obj* c) {
  Blk_Nbr n = c->file_blocks < c->last_blk ? c->file_blocks : c->last_blk;
  return static_cast<std::int64_t>(n) + 1;
}

std::int32_t B_alloc_limit(const Ctl_Obj* c) { return 16 * (c->depth + 2); }

int B_max_key(const Ctl_Obj* c) {
  int by_pool = pool_size - 28;
  int by_file = c->blk_size - B_HEADER - B_NODE_ENTRY;
  return by_pool < by_file ? by_pool : by_file;
}

// ---- layer ----

int cbinit(int bufcnt, int bufsize) {
  cbfcncode = 1;
  if (B_cbtpool) return B_fail(4, 4);
  if (bufcnt == 0) bufcnt = 5;
  if (bufcnt < 4) bufcnt = 4;
  if (bufsize <= 0 || bufsize < 26) bufsize = 512;
  if (bufsize > 65535) return B_fail(5, 4);
  B_cbtpool = mk_pool(bufsize, bufcnt);
  if (!B_cbtpool) return B_fail(5, 4);
  pool_size = bufsize;
  pool_count = bufcnt;
  return 1;
}

int cbexit() {
  enter(2);
  if (!B_cbtpool) return B_fail(3, 3);
  std::int16_t err = 0, con = 0;
  while (!B_valid_trees.empty()) {
    Tree_Obj* t = B_valid_trees.front().get();
    if (cbclose(t) != 1) {
      if (err == 0) {
        err = cberrcode;
        con = cbconcode;
      }
      // The handle goes all the same; the file with it when it was the last.
      (void)cbrelease(t);
    }
  }
  B_free_spares();
  if (free_pool(B_cbtpool) != 1 && err == 0) {
    err = 4;
    con = 5;
  }
  B_cbtpool = nullptr;
  pool_size = pool_count = 0;
  cbfcncode = 2;
  cberrcode = err;
  cbconcode = con;
  return err == 0 ? 1 : -1;
}

int cbbufsize() {
  cbfcncode = 22;
  return B_cbtpool ? pool_size : 0;
}

int cbbufcnt() {
  cbfcncode = 21;
  return B_cbtpool ? pool_count : 0;
}

int cbaddbufs(int n) {
  cbfcncode = 23;
  if (!B_cbtpool) {
    B_fail(3, 4);
    return 0;
  }
  int added = n > 0 ? expand_pool(B_cbtpool, n) : 0;
  pool_count += added;
  if (added < n) B_fail(5, 4);
  return added;
}

int cbrmbufs(int n) {
  cbfcncode = 24;
  if (!B_cbtpool) {
    B_fail(3, 4);
    return 0;
  }
  if (pool_count - n < 4) n = pool_count - 4;
  int removed = n > 0 ? shrink_pool(B_cbtpool, n) : 0;
  pool_count -= removed;
  return removed;
}

// ---- files ----

namespace {

// Undoes a create or open and reports err/con (-1: keep the codes set).
Tree_Obj* refuse(Tree_Obj* t, Ctl_Obj* c, int err, int con) {
  std::int16_t e = cberrcode, k = cbconcode;
  undo_open(t, c);
  B_fail(err < 0 ? e : err, err < 0 ? k : con);
  return nullptr;
}

// A new handle on the control record of the file (made when it is new).
Tree_Obj* new_handle(const char* name, Cmp_Fn cmp, Ctl_Obj** ctl) {
  Ctl_Obj* c = find_ctl(name);
  if (!c && !(c = make_ctl(name))) return refuse(nullptr, nullptr, 5, 6);
  Tree_Obj* t = B_treealloc(cmp, c);
  if (!t) return refuse(nullptr, c, 5, 11);
  *ctl = c;
  return t;
}

}  // namespace

Tree_Obj* cbcreate(const char* name, Cmp_Fn cmp, int blksize) {
  enter(4);
  if (!name) return refuse(nullptr, nullptr, 1, 1);
  if (!B_cbtpool) return refuse(nullptr, nullptr, 3, 1);
  int size = normalise_size(blksize);
  if (size > pool_size || size > 65535) return refuse(nullptr, nullptr, 13, 9);
  Ctl_Obj* c = find_ctl(name);
  // Never truncate a file that handles are open on.
  if (c && c->open_count > 0) return refuse(nullptr, nullptr, 1, 1);
  Tree_Obj* t = new_handle(name, cmp, &c);
  if (!t) return nullptr;
  int fd = dos_create(name);
  if (fd < 0) return refuse(t, c, 1, 1);
  unsigned char head[2];
  put16(head, static_cast<std::uint16_t>(size));
  int wrote = dos_pwrite(fd, 0, head, 2);
  (void)dos_close(fd);
  if (wrote != 1) return refuse(t, c, 8, 1);
  c->blk_file = open_blks(name, B_cbtpool);
  if (!c->blk_file) return refuse(t, c, 2, 2);
  reset_ctl(c, static_cast<std::uint16_t>(size));
  if (B_ctlmake(c) != 1) return refuse(t, c, -1, 0);
  c->open_count++;
  return t;
}

Tree_Obj* cbopen(const char* name, Cmp_Fn cmp, int read_only) {
  enter(6);
  if (!B_cbtpool) return refuse(nullptr, nullptr, 3, 2);
  if (!name) return refuse(nullptr, nullptr, 2, 2);
  Ctl_Obj* c = nullptr;
  Tree_Obj* t = new_handle(name, cmp, &c);
  if (!t) return nullptr;
  if (c->open_count == 0) {
    c->read_only = read_only != 0;
    c->blk_file = open_blks(name, B_cbtpool, c->read_only);
    if (!c->blk_file) return refuse(t, c, pool_error_code(), 2);
    // No tree block can be smaller than this.
    if (blk_file_size(c->blk_file) < 33) return refuse(t, c, 13, 2);
    if (B_ctlload(c) != 1) return refuse(t, c, -1, 0);
  }
  c->open_count++;
  return t;
}

int cbflush(Tree_Obj* t) {
  enter(5);
  if (B_check_handle(t) != 1) return -1;
  Ctl_Obj* c = t->ctl;
  // The control block goes last, and only after every data block it
  // refers to is on disk: otherwise the disk keeps the previous one.
  if (flush_blks(c->blk_file) != 1) return B_fail(10, 49);
  return B_ctlsave(c);
}

int cbclose(Tree_Obj* t) {
  enter(3);
  if (B_check_handle(t) != 1) return -1;
  if (cbflush(t) != 1) {
    cbfcncode = 3;
    return -1;
  }
  cbfcncode = 3;
  Ctl_Obj* c = t->ctl;
  B_treefree(t);
  if (--c->open_count <= 0) {
    int r = close_blks(c->blk_file);
    drop_ctl(c);
    if (r != 1) return B_fail(11, 18);
  }
  return 1;
}

// ---- raw bytes ----

namespace {

int raw_range(Tree_Obj* t, int len, Blk_Nbr blk, int offset) {
  if (B_check_handle(t) != 1) return -1;
  const Ctl_Obj* c = t->ctl;
  if (len < 0 || offset < 0 || offset + len > c->blk_size || blk < 0 || blk > c->last_blk)
    return B_fail(16, 15);
  return 1;
}

}  // namespace

int cbgetkey(Tree_Obj* t, void* dest, int len, Blk_Nbr blk, int offset) {
  cbfcncode = 12;
  if (raw_range(t, len, blk, offset) != 1) return -1;
  if (!dest && len > 0) return B_fail(16, 15);
  Blk_File* f = t->ctl->blk_file;
  unsigned char* d = get_blk(f, blk);
  if (!d) return B_fail(6, 15);
  if (len > 0) std::memcpy(dest, d + offset, static_cast<std::size_t>(len));
  if (rlse_blk(f, d) != 1) return B_fail(9, 15);
  return 1;
}

int cbputkey(Tree_Obj* t, const void* src, int len, Blk_Nbr blk, int offset) {
  cbfcncode = 12;
  if (raw_range(t, len, blk, offset) != 1) return -1;
  if (!src && len > 0) return B_fail(16, 15);
  Blk_File* f = t->ctl->blk_file;
  unsigned char* d = get_blk(f, blk);
  if (!d) return B_fail(6, 15);
  if (len > 0) std::memcpy(d + offset, src, static_cast<std::size_t>(len));
  if (put_blk(f, d, 1) != 1) return B_fail(9, 15);
  if (blk != 0) t->ctl->changes++;
  return 1;
}

int cbguard(Tree_Obj* t, Blk_Guard guard, void* ctx) {
  if (B_check_handle(t) != 1) return -1;
  set_blk_guard(t->ctl->blk_file, guard, ctx);
  return 1;
}

int cbfile_fd(Tree_Obj* t) {
  if (B_check_handle(t) != 1) return -1;
  return blk_file_fd(t->ctl->blk_file);
}

int cbio_failed(Tree_Obj* t) {
  if (B_check_handle(t) != 1) return -1;
  return blk_write_failed(t->ctl->blk_file) ? 1 : 0;
}

int cbrelease(Tree_Obj* t) {
  if (!B_is_tree_valid(t)) return -1;
  Ctl_Obj* c = t->ctl;
  B_treefree(t);
  if (B_is_ctl_valid(c) && --c->open_count <= 0) {
    (void)discard_blks(c->blk_file);
    (void)close_blks(c->blk_file);
    drop_ctl(c);
  }
  return 1;
}

int cbdiscard(Tree_Obj* t) {
  if (B_check_handle(t) != 1) return -1;
  Ctl_Obj* c = t->ctl;
  if (discard_blks(c->blk_file) != 1) return B_fail(6, 7);
  c->changes++;
  B_each_cursor(c, [](Tree_Cursor& k) { k = Tree_Cursor{-1, -1, -1}; });
  for (auto& h : B_valid_trees)
    if (h->ctl == c) {
      h->cur = Tree_Cursor{-2, -1, -1};
      h->walk_steps = 0;
    }
  return B_ctlload(c);
}

int cbgetcursor(Tree_Obj* t, Tree_Cursor* cur) {
  if (!B_is_tree_valid(t) || !cur) return -1;
  *cur = t->cur;
  return 1;
}

int cbsetcursor(Tree_Obj* t, const Tree_Cursor* cur) {
  if (!B_is_tree_valid(t) || !cur) return -1;
  Tree_Cursor k = *cur;
  if (k.cur_status != 1) k = Tree_Cursor{k.cur_status == -3 ? std::int16_t(-3) : std::int16_t(-2), -1, -1};
  t->cur = k;
  t->walk_steps = 0;
  return 1;
}

// ---- blocks ----

Blk_Nbr B_get_empty_block(Tree_Obj* t) {
  Ctl_Obj* c = t->ctl;
  Blk_File* f = c->blk_file;
  cbconcode = 23;
  // More blocks than any sound insertion needs: the tree is damaged.
  if (c->alloc_left <= 0) return B_fail(20, 23);
  c->alloc_left--;
  if (c->free_list != 0) {
    Blk_Nbr b = c->free_list;
    if (b < 0 || b > c->last_blk) return B_fail(20, 23);
    unsigned char* d = get_blk(f, b);
    if (!d) return B_fail(6, 23);
    std::uint32_t low = get32(d);
    auto next = static_cast<Blk_Nbr>(get32(d + 4));
    if (rlse_blk(f, d) != 1) return B_fail(9, 23);
    // Only a released block may be taken: a loop in the chain would hand
    // out a block the tree still uses.
    if (low != 0 || next < 0 || next > c->last_blk || next == b) return B_fail(20, 23);
    c->free_list = next;
    c->changes++;
    return b;
  }
  Blk_Nbr b = c->last_blk + 1;
  if (b <= 0 || static_cast<std::int64_t>(b + 1) * c->blk_size > INT32_MAX) return B_fail(7, 23);
  unsigned char* d = empty_blk(f, b);
  if (!d) return B_fail(7, 23);
  // The file grows at once; last_blk counts the block only once it is there.
  if (put_blk(f, d, 1) != 1) return B_fail(8, 23);
  c->last_blk = b;
  if (c->file_blocks < b + 1) c->file_blocks = b + 1;
  c->changes++;
  return b;
}

int B_release_node(Tree_Obj* t, Node& n) {
  Ctl_Obj* c = t->ctl;
  if (n.leaf) {
    if (n.left == 0) c->first_leaf = n.right;
    if (n.right == 0) c->last_leaf = n.left;
  }
  if (n.left && B_set_right(t, n.left, n.right, 32) != 1) return -1;
  if (n.right && B_set_left(t, n.right, n.left, 33) != 1) return -1;
  Blk_File* f = c->blk_file;
  unsigned char* d = get_blk(f, n.nbr);
  if (!d) return B_fail(6, 47);
  put32(d, 0);
  put32(d + 4, static_cast<std::uint32_t>(c->free_list));
  if (put_blk(f, d, 0) != 1) return B_fail(8, 47);
  c->free_list = n.nbr;
  c->changes++;
  return 1;
}
